#include "shell/startup.h"

int main() {
    zelvatra::start_up();
    zelvatra::shut_down();
    return 0;
}

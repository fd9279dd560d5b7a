// Unit-test entry: the engine's tables are built once, as at program start.
#include <gtest/gtest.h>

#include "shell/startup.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    zelvatra::start_up();
    int result = RUN_ALL_TESTS();
    zelvatra::shut_down();
    return result;
}

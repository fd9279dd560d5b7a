// Unit-test entry: the engine's tables are built once, as at program start.
// No tablebases are configured, so that results do not depend on which
// tables the machine has; the tablebase tests set their own.
#include <gtest/gtest.h>

#include "options/options.h"
#include "shell/startup.h"
#include "tablebases/tablebases.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    zelvatra::start_up();
    zelvatra::assign_option("GaviotaTbPath", ";");
    zelvatra::configure_tablebases();
    int result = RUN_ALL_TESTS();
    zelvatra::shut_down();
    return result;
}

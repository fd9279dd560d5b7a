/*
 * Starts the engine, then enters the command loop without arguments, runs the benchmark for a
 * well-formed "bench" call, or prints the usage text.
 */
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "shell/bench.h"
#include "shell/startup.h"
#include "shell/uci.h"

namespace {

constexpr const char* UsageText =
    "Usage: zelvatra bench [hash size = 128] [threads = 1] "
    "[limit = 12] [fen positions file = default] "
    "[depth, time, perft or node limited = depth] "
    "[MultiPV = 1]";

// "bench" takes at most six further arguments.
bool is_bench_invocation(int argc, char* argv[]) {
    // argc counts the program name and "bench", hence 8 for six more. It is tested first because
    // argv[1] is null without arguments.
    return argc >= 2 && argc <= 8 && std::strcmp(argv[1], "bench") == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    zelvatra::start_up();

    int exit_code = 0;
    if (argc == 1) {
        zelvatra::run_command_loop();
    } else if (is_bench_invocation(argc, argv)) {
        zelvatra::run_benchmark(std::vector<std::string>(argv, argv + argc));
    } else {
        std::cout << UsageText << std::endl;
    }

    zelvatra::shut_down();
    return exit_code;
}

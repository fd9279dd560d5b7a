// The benchmark: searches (or perft-counts) a fixed list of positions, or
// those of a file, under one limit, and reports total time, nodes and speed
// on standard error. With one thread its node count is reproducible and
// serves as the engine's signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/go.h"

namespace zelvatra {

// Built-in positions, searched in this order.
const std::vector<std::string>& bench_positions();

// Limits for a limit text and a limit type ("depth", "time", anything else
// meaning nodes; "perft" runs no search and sets nothing).
SearchLimits bench_limits(const std::string& limit, const std::string& type);

// Speed of the report: nodes over the elapsed seconds, truncated to 32 bits.
int32_t bench_speed(uint64_t nodes, int64_t elapsed_ms);

// Runs the benchmark for the program's arguments: the program name, "bench",
// then up to six optional arguments (hash, threads, limit, positions file or
// "default", limit type, MultiPV). An unreadable positions file ends the
// process with exit code 1.
void run_benchmark(const std::vector<std::string>& args);

}  // namespace zelvatra

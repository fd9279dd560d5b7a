// Tablebase configuration: turns the options "UseGaviotaTb", "GaviotaTbPath",
// "GaviotaTbCache" and "GaviotaTbCompression" into start, restart or stop of
// the Gaviota probing component, and keeps what the probe adapter needs.
//
// The component is either stopped or started with the recorded cache size,
// paths and scheme. Every change goes through a full stop (cache, component,
// path list) and a full start, so nothing is ever stopped twice.
#pragma once

#include <string>

namespace zelvatra {

// Called at start-up and after every "setoption"; does nothing while the
// settings are unchanged. Main thread, between searches only.
void configure_tablebases();

// The compression scheme of a "GaviotaTbCompression" text: 0 to 3 for the
// first four choices, 4 for the last and for any other text.
int tablebase_scheme(const std::string& compression);

class Board;

// For the probe adapter on every search thread.
bool tablebases_started();
bool tablebases_chess960();

// Whether a directory handed to the component holds a table file for the
// board's material (in either colouring); without one the library can only
// fail.
bool tablebase_present(const Board& board);

}  // namespace zelvatra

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

// The file name ending the library looks for in scheme 0 to 4.
const char* tablebase_suffix(int scheme);

// The first file in the directory, of the scheme's suffix, that cannot be a
// table (not a regular file, unreadable, empty or with a broken block
// index): the library would crash on its first probe. Empty when there is
// none, also when the directory cannot be listed.
std::string unusable_table_file(const std::string& directory, int scheme);

class Board;

// For the probe adapter on every search thread.
bool tablebases_started();
bool tablebases_chess960();

// Whether a directory handed to the component holds a table file for the
// board's material (in either colouring); without one the library can only
// fail.
bool tablebase_present(const Board& board);

}  // namespace zelvatra

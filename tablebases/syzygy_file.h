// What a Syzygy table file must show before the probing library may map it.
// The library trusts every byte: the pieces its header lists are looked up
// on the board (a table of other pieces under this name fails an assertion),
// its symbol pairs are expanded recursively (a loop among them overflows the
// stack) and the offsets it derives are read without bounds. So the file
// name's material is held against the header's, the symbol pairs and code
// lengths against their table, the index, size tables and blocks the header
// implies against the file's length, and, where they are small, each entry
// of the index and size tables against the others. The compressed blocks,
// the value maps and the index of the largest tables cannot be checked
// without reading the whole file: a published checksum tells those.
#pragma once

#include <string>

namespace zelvatra {

enum class SyzygyFault {
    None,
    NotATable,      // unreadable, of the wrong length pattern or magic
    OtherMaterial,  // the header lists other pieces than the name
    Damaged,        // the header is malformed, or its index or the length disagrees
};

// The file name ("KQvKR.rtbw", "KPvKP.rtbz") gives the material and kind.
SyzygyFault syzygy_file_fault(const std::string& path);

// The words for a fault in an "info string": "is not a table" and so on.
const char* syzygy_fault_text(SyzygyFault fault);

// A name such as "KQvKR.rtbw": a king, pieces, "v", a king, pieces, and the
// win/draw/loss or distance-to-zeroing suffix. Sets the stem ("KQvKR").
bool syzygy_table_name(const std::string& name, std::string& stem, bool& wdl);

}  // namespace zelvatra

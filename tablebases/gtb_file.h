// What a Gaviota table file must show before the probing library may read
// it. The library trusts its file: a block index that runs past the end, an
// empty block or one larger than its buffer brings it down or has it read
// stray memory; a block that does not decompress fails every probe it
// holds, or with Huffman coding overruns the library's buffer. So every
// file's block index is held against the file's length, and every block of
// the small tables (up to four pieces: 27 MB for the whole set) is
// decompressed through the library's own decoders (of a Huffman block only
// its length is read: that decoder runs past the end of noise). Damage that still
// decodes is not seen: most bit errors in Huffman (cp1) and LZF (cp2) data,
// a few in a hundred in zlib (cp3) and LZMA (cp4) data; nor is damage in the
// blocks of five-piece tables or in uncompressed files. A published checksum
// tells those.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelvatra {

// The file name ending the library looks for in scheme 0 to 4.
const char* tablebase_suffix(int scheme);

// The entries of a directory whose names end in the scheme's suffix, sorted;
// none when it cannot be listed.
std::vector<std::filesystem::path> table_files(const std::string& directory, int scheme);

enum class GtbFault {
    None,
    NotATable,      // not a regular file, unreadable, empty, or a broken block index
    Damaged,        // a block does not decompress
    OtherMaterial,  // its values do not follow its pieces' moves (found by probing)
    Unread,         // the library will not read it (found by probing)
};

// Tables of at most this many pieces have all their blocks decompressed.
constexpr int BlockCheckedPieces = 4;

// The file's fault as a table of the scheme (0 to 4); its name (such as
// "krpkr.gtb.cp4") gives the number of pieces. Files whose blocks were
// found sound are not decompressed again until they change.
GtbFault gtb_file_fault(const std::string& path, int scheme);

// The faults of many files, in their order; several threads decompress.
std::vector<GtbFault> gtb_file_faults(const std::vector<std::filesystem::path>& files, int scheme);

// The words for a fault in an "info string": "is not a table" and so on.
const char* gtb_fault_text(GtbFault fault);

// The first file in the directory, of the scheme's suffix, with a fault;
// empty when there is none, also when the directory cannot be listed.
std::string unusable_table_file(const std::string& directory, int scheme);

}  // namespace zelvatra

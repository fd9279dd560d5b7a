#include "tablebases/gtb_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "tablebases/gtb.h"

namespace zelvatra {

namespace {

namespace fs = std::filesystem;

uint32_t read_u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A compressed table starts with a 40-byte header of ten words, then the
// offsets of its blocks, one more than there are blocks: the blocks of the
// white-to-move values, then as many of the black-to-move ones.
constexpr uint64_t HeaderBytes = 40;
constexpr int ValuesWord = 2;                      // values of a block
constexpr int LastValuesWords[2] = {4, 6};         // of each side's last block; 0 for a full one
constexpr int FirstBlockWord = 8;

struct BlockIndex {
    uint32_t values = 0;
    uint32_t last_values[2] = {0, 0};
    std::vector<uint32_t> offsets;
};

// The index as the library reads it, false when it cannot be one: the
// first offset just past the offsets, each block of at least two bytes (the
// first is the library's own) and no larger than the library's buffer, the
// last ending the file, an even number of blocks.
bool read_block_index(std::ifstream& file, uint64_t size, BlockIndex& index) {
    unsigned char header[HeaderBytes];
    if (size < HeaderBytes + 8 || !file.seekg(0) || !file.read(reinterpret_cast<char*>(header), HeaderBytes))
        return false;
    const uint64_t first = read_u32(header + 4 * FirstBlockWord);
    if (first < HeaderBytes + 8 || first > size || (first - HeaderBytes) % 4 != 0) return false;
    const size_t count = size_t(first - HeaderBytes) / 4;
    if ((count - 1) % 2 != 0) return false;
    std::vector<unsigned char> words(4 * count);
    if (!file.read(reinterpret_cast<char*>(words.data()), std::streamsize(words.size()))) return false;
    index.offsets.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t offset = read_u32(&words[4 * i]);
        const uint64_t previous = i == 0 ? first : index.offsets[i - 1];
        const bool sound = i == 0 ? offset == first : offset >= previous + 2 && offset - previous <= GtbMaxBlockBytes;
        if (!sound) return false;
        index.offsets[i] = offset;
    }
    if (index.offsets.back() != size) return false;
    index.values = read_u32(header + 4 * ValuesWord);
    for (int side = 0; side < 2; ++side) index.last_values[side] = read_u32(header + 4 * LastValuesWords[side]);
    return true;
}

// Whether every block decompresses to its number of values. The library's
// Huffman decoder (scheme 1) writes as many values as the block's first
// four bytes say and reads its input without bounds, so noise would bring
// the engine down: of those blocks only that count is checked.
bool blocks_decode(const std::string& path, const BlockIndex& index, int scheme) {
    if (index.values == 0 || index.values > GtbMaxBlockBytes) return false;
    std::ifstream file(path, std::ios::binary);
    const size_t blocks = index.offsets.size() - 1, per_side = blocks / 2;
    std::vector<unsigned char> block(GtbMaxBlockBytes);
    for (size_t b = 0; b < blocks; ++b) {
        const uint32_t last = index.last_values[b / per_side];
        const size_t values = b % per_side == per_side - 1 && last != 0 ? last : index.values;
        const size_t bytes = index.offsets[b + 1] - index.offsets[b];
        if (values > index.values || !file.seekg(std::streamoff(index.offsets[b])) ||
            !file.read(reinterpret_cast<char*>(block.data()), std::streamsize(bytes)))
            return false;
        const unsigned char* data = block.data() + 1;
        const bool sound = scheme == 1 ? bytes >= 5 && read_u32(data) == values
                                       : gtb_component().gtb_block_decodes(scheme, data, bytes - 1, values);
        if (!sound) return false;
    }
    return true;
}

// The pieces of a table's name ("krpkr.gtb.cp4").
int table_pieces(const fs::path& path) {
    const std::string name = path.filename().string();
    return int(std::min(name.find('.'), name.size()));
}

// Files whose blocks were all found to decompress, as they were then: a
// restart with the same files does not read them again. Main thread only.
std::map<std::string, platform::FileStamp>& sound_files() {
    static std::map<std::string, platform::FileStamp> files;
    return files;
}

// The checks short of decompressing the blocks; due tells whether that is
// still to be done.
GtbFault layout_fault(const std::string& path, int scheme, BlockIndex& index, platform::FileStamp& stamp,
                      bool& due) {
    due = false;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return GtbFault::NotATable;
    const uint64_t size = fs::file_size(path, error);
    if (error || size == 0) return GtbFault::NotATable;
    std::ifstream file(path, std::ios::binary);
    char first;
    if (!file || !file.read(&first, 1)) return GtbFault::NotATable;
    // The layout of uncompressed files is not checked beyond this.
    if (scheme == 0) return GtbFault::None;
    if (!read_block_index(file, size, index)) return GtbFault::NotATable;
    if (table_pieces(path) > BlockCheckedPieces) return GtbFault::None;
    stamp = platform::file_stamp(path);
    const auto known = sound_files().find(path);
    due = known == sound_files().end() || !(known->second == stamp);
    return GtbFault::None;
}

// Threads that decompress blocks at once: the decoders keep no state
// between calls.
constexpr unsigned MaxCheckingThreads = 8;

}  // namespace

const char* tablebase_suffix(int scheme) {
    // Uncompressed files carry no ".cp0": the library looks for ".gtb".
    static const char* const Suffixes[] = {".gtb", ".gtb.cp1", ".gtb.cp2", ".gtb.cp3", ".gtb.cp4"};
    return Suffixes[scheme];
}

std::vector<fs::path> table_files(const std::string& directory, int scheme) {
    const std::string suffix = tablebase_suffix(scheme);
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<GtbFault> gtb_file_faults(const std::vector<fs::path>& files, int scheme) {
    std::vector<GtbFault> faults(files.size());
    std::vector<BlockIndex> indexes(files.size());
    std::vector<platform::FileStamp> stamps(files.size());
    std::vector<size_t> due;
    for (size_t i = 0; i < files.size(); ++i) {
        bool blocks_due;
        faults[i] = layout_fault(files[i].string(), scheme, indexes[i], stamps[i], blocks_due);
        if (blocks_due) due.push_back(i);
    }
    // The largest first, so that no thread is left with a large one at the end.
    std::sort(due.begin(), due.end(),
              [&](size_t a, size_t b) { return indexes[a].offsets.back() > indexes[b].offsets.back(); });
    std::atomic<size_t> next{0};
    auto check = [&] {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < due.size();)
            if (!blocks_decode(files[due[k]].string(), indexes[due[k]], scheme)) faults[due[k]] = GtbFault::Damaged;
    };
    const size_t helpers = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, MaxCheckingThreads),
                                            std::max<size_t>(due.size(), 1)) - 1;
    std::vector<std::thread> threads;
    try {
        while (threads.size() < helpers) threads.emplace_back(check);
    } catch (const std::system_error&) {
        // Fewer threads do the same work.
    }
    check();
    for (std::thread& thread : threads) thread.join();
    for (size_t i : due)
        if (faults[i] == GtbFault::None) sound_files()[files[i].string()] = stamps[i];
    return faults;
}

GtbFault gtb_file_fault(const std::string& path, int scheme) { return gtb_file_faults({fs::path(path)}, scheme)[0]; }

const char* gtb_fault_text(GtbFault fault) {
    switch (fault) {
        case GtbFault::None: return "is sound";
        case GtbFault::NotATable: return "is not a table";
        case GtbFault::Damaged: return "is damaged: a block does not decompress";
        case GtbFault::OtherMaterial: return "holds other pieces than its name says";
        case GtbFault::Unread: return "cannot be read by the library";
    }
    return "";
}

std::string unusable_table_file(const std::string& directory, int scheme) {
    for (const fs::path& file : table_files(directory, scheme))
        if (gtb_file_fault(file.string(), scheme) != GtbFault::None) return file.string();
    return {};
}

}  // namespace zelvatra

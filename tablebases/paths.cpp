/*
 * Cuts a list into folder names in one pass from left to right, keeping their order and any
 * duplicates.
 */
#include "tablebases/paths.h"

namespace zelvatra {

namespace {

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\n\r";
    const size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone ends here; substr would throw on a start of npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::vector<std::string> split_path_list(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        const std::string piece = trimmed(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string::npos) return pieces;
        // After a trailing separator this equals the text's length, where substr still returns an
        // empty piece, which is dropped.
        begin = end + 1;
    }
}

}  // namespace zelvatra

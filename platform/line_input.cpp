#include "platform/line_input.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/platform.h"

namespace zelvatra {

namespace {

constexpr size_t NoLineEnd = size_t(-1);

// The bytes read and not yet taken are [head, tail) of bytes; its size only
// grows, to at most MaxLineBytes and two blocks.
struct InputBuffer {
    std::vector<char> bytes;
    size_t head = 0;
    size_t tail = 0;
    size_t searched = 0;    // no line feed in [head, searched)
    bool ended = false;     // the system reported the end of input
    bool skipping = false;  // inside a refused line, dropped up to its line feed
};

InputBuffer input;

size_t line_end() {
    const size_t from = std::max(input.head, input.searched);
    if (from < input.tail) {
        const char* data = input.bytes.data();
        if (const void* found = std::memchr(data + from, '\n', input.tail - from))
            return size_t(static_cast<const char*>(found) - data);
    }
    input.searched = input.tail;
    return NoLineEnd;
}

void drop_unread() { input.head = input.searched = input.tail; }

void report_refused_line() {
    std::cout << "info string Input line longer than " << MaxLineBytes << " bytes ignored" << std::endl;
}

// After a read: the rest of a refused line dropped, and a line that has grown
// past the limit without ending refused at once, so that it is never held.
void settle() {
    if (input.skipping) {
        const size_t end = line_end();
        if (end == NoLineEnd) {
            drop_unread();
            return;
        }
        input.head = input.searched = end + 1;
        input.skipping = false;
    }
    if (input.tail - input.head > MaxLineBytes && line_end() == NoLineEnd) {
        report_refused_line();
        input.skipping = true;
        drop_unread();
    }
}

// One read from the system, which waits when nothing has come.
void fill() {
    if (input.head > 0) {
        std::memmove(input.bytes.data(), input.bytes.data() + input.head, input.tail - input.head);
        input.tail -= input.head;
        input.searched -= input.head;
        input.head = 0;
    }
    if (input.bytes.size() < input.tail + InputBlockBytes)
        input.bytes.resize(input.tail + InputBlockBytes);
    const size_t got = platform::read_input(input.bytes.data() + input.tail, InputBlockBytes);
    if (got == 0)
        input.ended = true;
    input.tail += got;
    settle();
}

bool partial_line() { return input.tail > input.head; }

}  // namespace

bool input_line_waiting() {
    return line_end() != NoLineEnd || input.ended || platform::input_waiting(partial_line());
}

void read_waiting_input() {
    if (line_end() == NoLineEnd && !input.ended && platform::input_waiting(partial_line()))
        fill();
}

LineRead take_buffered_line(std::string& line) {
    for (;;) {
        size_t end = line_end();
        if (end == NoLineEnd) {
            if (!input.ended)
                return LineRead::Nothing;
            if (!partial_line())
                return LineRead::End;
            end = input.tail;
        }
        const size_t begin = input.head;
        input.head = input.searched = std::min(end + 1, input.tail);
        if (end - begin > MaxLineBytes) {
            report_refused_line();
            continue;
        }
        line.assign(input.bytes.data() + begin, end - begin);
        // Some front ends end lines with "\r\n".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return LineRead::Line;
    }
}

bool read_input_line(std::string& line) {
    for (;;) {
        const LineRead read = take_buffered_line(line);
        if (read != LineRead::Nothing)
            return read == LineRead::Line;
        fill();
    }
}

void reset_line_input() { input = InputBuffer(); }

}  // namespace zelvatra

// What the engine needs from the operating system beyond standard C++: one
// source per system implements it (linux.cpp, windows.cpp; CMake picks one),
// so that no other file depends on the system it is built for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zelvatra::platform {

// Standard output unbuffered, so that replies reach the front end at once;
// on Windows the standard streams also in binary mode (no "\r\n" written,
// no Ctrl-Z end). Standard input is read through read_input alone.
void set_up_streams();

// A front end that closes its end of our output must not kill the engine
// (Linux sends a signal on such a write; Windows has nothing to do).
void ignore_broken_pipe();

// The system's half of "is a line waiting on standard input": whether a read
// would return at once (input, the end of input, or a failing query). The
// caller has already looked at its own line buffer (line_input.h);
// line_started says that the start of the current line has been read (a
// console shows the rest of such a line to no query, but a read returns it
// at once).
bool input_waiting(bool line_started);

// Reads from standard input into buffer, at most size bytes, waiting until
// something has come; what a read returns at once is never waited for beyond
// (a pipe's waiting bytes, a console's typed line). 0 at the end of input; a
// failing read counts as the end.
size_t read_input(char* buffer, size_t size);

// Logical processors this process may run on: its affinity mask (on
// Windows, within its processor group); the processors online when the
// mask cannot be read.
int processor_count();

// Sleeps while word holds value, until wake_word is called on it or the
// timeout passes; it may also return early for no reason. The system's
// address wait (Linux's futex, Windows' WaitOnAddress): neither side takes a
// lock, so a waker never waits for a sleeper to get a processor, and a wake
// between the caller's check and its sleep is not lost.
void wait_on_word(std::atomic<int32_t>& word, int32_t value, std::chrono::microseconds timeout);
// Wakes one thread (or every thread) waiting on word.
void wake_word(std::atomic<int32_t>& word, bool all);

// Memory for the transposition table: zero-filled, its start on a 2 MB
// boundary, in large pages where the system lets us have them. A failed
// reservation has a null start.
struct TableMemory {
    void* start = nullptr;
    void* base = nullptr;  // what the system returned, for the release
    size_t bytes = 0;      // what the system reserved
};
TableMemory reserve_table_memory(size_t bytes);
void release_table_memory(TableMemory& memory);

// Physical memory that could be handed to this process now without pushing
// anything out (Linux: MemAvailable; Windows: the available physical
// memory); 0 when the system does not say. A table beyond it would not fail
// to reserve where memory is overcommitted: it would fail later, when its
// pages are backed, and take the process (or another) with it.
uint64_t available_memory();

// What a file on disk looks like: size (-1 when missing), modification time
// in ns and its identity on the volume (the inode; Windows' file index), so
// that a file rewritten or replaced by renaming is told from the old one.
struct FileStamp {
    int64_t size = -1;
    int64_t modified_ns = 0;
    uint64_t identity = 0;
    bool operator==(const FileStamp& o) const {
        return size == o.size && modified_ns == o.modified_ns && identity == o.identity;
    }
};
FileStamp file_stamp(const std::string& name);

// Runs work with standard error on the null device, for libraries that
// write there: a front end may leave that pipe unread, and once it is full
// the next write would stall the engine for good. Standard error is the
// same again afterwards; where it cannot be moved, work runs as it is.
void without_standard_error(const std::function<void()>& work);

// Between the folders of a list such as "SyzygyPath", as the system's PATH
// has it: ':' on Linux, ';' on Windows (whose paths hold ':').
extern const char PathListSeparator;

// Default of "GaviotaTbPath": Debian's tables on Linux, a "gtb" folder beside
// the executable on Windows (where a GUI's engine folder is the natural home).
std::string default_gaviota_path();

}  // namespace zelvatra::platform

#include "tests/test_system.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>

#include "platform/line_input.h"

namespace zelvatra::testing_support {

StdinPipe::StdinPipe() {
    // A pipe of Windows' own, as a GUI gives the engine: it can be peeked.
    int fds[2];
    if (::_pipe(fds, 65536, _O_BINARY) != 0)
        return;
    saved_stdin_ = ::_dup(0);
    ::_dup2(fds[0], 0);
    ::_close(fds[0]);
    writer_ = fds[1];
    reset_line_input();
}

bool StdinPipe::write(const std::string& text) {
    return writer_ >= 0 && ::_write(writer_, text.data(), unsigned(text.size())) == int(text.size());
}

void StdinPipe::close_writer() {
    if (writer_ >= 0)
        ::_close(writer_);
    writer_ = -1;
}

void StdinPipe::restore() {
    close_writer();
    if (saved_stdin_ >= 0) {
        ::_dup2(saved_stdin_, 0);
        ::_close(saved_stdin_);
    }
    saved_stdin_ = -1;
    reset_line_input();
}

int process_id() { return ::_getpid(); }

bool long_paths_allowed() { return false; }

// Windows caps the memory a job commits, not a process's address space.
bool can_limit_address_space() { return false; }

void limit_address_space(size_t) {}

}  // namespace zelvatra::testing_support

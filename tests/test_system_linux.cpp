#include "tests/test_system.h"

#include <sys/resource.h>
#include <unistd.h>

#include "platform/line_input.h"

namespace zelvatra::testing_support {

StdinPipe::StdinPipe() {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    saved_stdin_ = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    writer_ = fds[1];
    reset_line_input();
}

bool StdinPipe::write(const std::string& text) {
    return writer_ >= 0 && ::write(writer_, text.data(), text.size()) == ssize_t(text.size());
}

void StdinPipe::close_writer() {
    if (writer_ >= 0)
        ::close(writer_);
    writer_ = -1;
}

void StdinPipe::restore() {
    close_writer();
    if (saved_stdin_ >= 0) {
        ::dup2(saved_stdin_, 0);
        ::close(saved_stdin_);
    }
    saved_stdin_ = -1;
    reset_line_input();
}

int process_id() { return int(::getpid()); }

bool long_paths_allowed() { return true; }

// qemu-user accepts the cap but applies it to nothing (it would cap the
// emulator itself), and reports the host's limit back: a soft limit lowered
// and read back shows whether it holds. The old one is set again.
bool can_limit_address_space() {
    rlimit old{};
    if (::getrlimit(RLIMIT_AS, &old) != 0)
        return false;
    const rlim_t probe = old.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 46 : old.rlim_cur - 4096;
    rlimit lowered{probe, old.rlim_max};
    rlimit seen{};
    const bool held = ::setrlimit(RLIMIT_AS, &lowered) == 0 && ::getrlimit(RLIMIT_AS, &seen) == 0 &&
                      seen.rlim_cur == probe;
    ::setrlimit(RLIMIT_AS, &old);
    return held;
}

// Soft and hard limits are equal, so an unprivileged process cannot raise the cap again.
void limit_address_space(size_t bytes) {
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace zelvatra::testing_support

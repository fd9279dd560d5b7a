// The few fixtures that need the operating system, one source per system
// (test_system_linux.cpp, test_system_windows.cpp), so that every test
// builds for both.
#pragma once

#include <cstddef>
#include <string>

namespace zelvatra::testing_support {

// Standard input replaced by an empty pipe that the test writes to, until
// restore() or the end of the object's life; the engine's input buffer is
// emptied at both ends.
class StdinPipe {
public:
    StdinPipe();
    ~StdinPipe() { restore(); }
    StdinPipe(const StdinPipe&) = delete;
    StdinPipe& operator=(const StdinPipe&) = delete;

    bool installed() const { return saved_stdin_ >= 0; }
    bool write(const std::string& text);
    // The engine then reads the end of its input.
    void close_writer();
    void restore();

private:
    int writer_ = -1;
    int saved_stdin_ = -1;
};

int process_id();

// Whether a path may be longer than Windows' 260 characters.
bool long_paths_allowed();

// Caps this process's address space, where the system has such a cap.
bool can_limit_address_space();
void limit_address_space(size_t bytes);

}  // namespace zelvatra::testing_support

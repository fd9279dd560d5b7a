#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace zelvatra::platform {

namespace {

// Offset of the file time's epoch (1601) from the Unix one, in 100 ns ticks.
constexpr int64_t UnixEpochTicks = 116444736000000000LL;

uint64_t join(DWORD high, DWORD low) { return uint64_t(high) << 32 | low; }

// Large pages need the lock-memory privilege, which an administrator grants
// to the account; a process must still switch it on in its own token.
bool enable_lock_memory_privilege() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = false;
    if (LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid)) {
        // Succeeds without granting when the account lacks the privilege;
        // only the last error tells.
        enabled = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                  GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(token);
    return enabled;
}

void* reserve_large_pages(size_t& bytes) {
    const size_t page = GetLargePageMinimum();
    if (page == 0 || !enable_lock_memory_privilege())
        return nullptr;
    const size_t rounded = (bytes + page - 1) / page * page;
    void* start = VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
    if (start)
        bytes = rounded;
    return start;
}

}  // namespace

void set_up_streams() {
    for (int fd = 0; fd <= 2; ++fd)
        _setmode(fd, _O_BINARY);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void ignore_broken_pipe() {}

namespace {

constexpr size_t ConsoleReadBytes = 4096;

// The handle behind standard input, looked at afresh when it changes (tests
// replace it), and whether it is a console.
struct InputHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool console = false;
};

const InputHandle& input_handle() {
    static InputHandle input;
    const HANDLE current = HANDLE(_get_osfhandle(0));
    if (current != input.handle) {
        input.handle = current;
        DWORD mode;
        input.console = GetConsoleMode(current, &mode);
        if (input.console) {
            SetConsoleMode(current, mode & ~DWORD(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT));
            FlushConsoleInputBuffer(current);
        }
    }
    return input;
}

}  // namespace

bool input_waiting(bool line_started) {
    const InputHandle& input = input_handle();
    if (!input.console) {
        // A failing query (a closed pipe, or no pipe at all) reads as
        // waiting: the read then returns at once, with the end of input.
        DWORD bytes = 0;
        return !PeekNamedPipe(input.handle, nullptr, 0, nullptr, &bytes, nullptr) || bytes > 0;
    }
    // The console hands a typed line over whole once its first byte is read.
    if (line_started)
        return true;
    DWORD events = 0;
    if (!GetNumberOfConsoleInputEvents(input.handle, &events))
        return true;
    if (events == 0)
        return false;
    INPUT_RECORD records[256];
    DWORD seen = 0;
    if (!PeekConsoleInputA(input.handle, records, std::min<DWORD>(events, 256), &seen))
        return true;
    return std::any_of(records, records + seen, [](const INPUT_RECORD& r) { return r.EventType == KEY_EVENT; });
}

size_t read_input(char* buffer, size_t size) {
    const InputHandle& input = input_handle();
    // A pipe is read no further than the bytes it holds, so that a read
    // after a positive peek returns at once; an empty pipe is waited on. A
    // console hands over a typed line; reads of tens of KB can fail for
    // lack of its own buffer, so it is asked for less.
    DWORD waiting = 0;
    if (input.console)
        size = std::min<size_t>(size, ConsoleReadBytes);
    else if (PeekNamedPipe(input.handle, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0)
        size = std::min<size_t>(size, waiting);
    DWORD got = 0;
    if (!ReadFile(input.handle, buffer, DWORD(std::min<size_t>(size, MAXDWORD)), &got, nullptr))
        return 0;  // a closed pipe, or a failing read: the end of input
    return size_t(got);
}

int processor_count() {
    // The processors of our group this process may run on (a GUI or "start
    // /affinity" may pin it), else the group's count.
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0)
        return std::max(1, __builtin_popcountll(uint64_t(process_mask)));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max(1, int(info.dwNumberOfProcessors));
}

void wait_on_word(std::atomic<int32_t>& word, int32_t value, std::chrono::microseconds timeout) {
    const DWORD ms = DWORD(std::max<int64_t>(1, (timeout.count() + 999) / 1000));
    WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &value, sizeof value, ms);
}

void wake_word(std::atomic<int32_t>& word, bool all) {
    if (all)
        WakeByAddressAll(reinterpret_cast<PVOID>(&word));
    else
        WakeByAddressSingle(reinterpret_cast<PVOID>(&word));
}

TableMemory reserve_table_memory(size_t bytes) {
    // Windows hands out memory on 64 KB boundaries; with large pages (2 MB)
    // the boundary is the page. Ordinary pages are backed lazily like Linux's.
    TableMemory memory;
    size_t reserved = bytes;
    void* start = reserve_large_pages(reserved);
    if (!start) {
        start = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        reserved = bytes;
    }
    if (!start)
        return memory;
    memory.start = memory.base = start;
    memory.bytes = reserved;
    return memory;
}

void release_table_memory(TableMemory& memory) {
    if (memory.base)
        VirtualFree(memory.base, 0, MEM_RELEASE);
    memory = TableMemory{};
}

uint64_t available_memory() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullAvailPhys) : 0;
}

FileStamp file_stamp(const std::string& name) {
    // MinGW's stat has whole seconds, no inode and a 32-bit size.
    FileStamp stamp;
    HANDLE file = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return stamp;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        stamp.size = int64_t(join(info.nFileSizeHigh, info.nFileSizeLow));
        const int64_t ticks = int64_t(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
        stamp.modified_ns = (ticks - UnixEpochTicks) * 100;
        stamp.identity = join(info.nFileIndexHigh, info.nFileIndexLow) ^ (uint64_t(info.dwVolumeSerialNumber) << 32);
    }
    CloseHandle(file);
    return stamp;
}

// The C runtime's standard error is its descriptor 2, as on Linux. A GUI
// program started without one has no descriptor 2 to move.
void without_standard_error(const std::function<void()>& work) {
    std::fflush(stderr);
    const int saved = _dup(2);
    const int null = saved < 0 ? -1 : _open("NUL", _O_WRONLY);
    const bool moved = null >= 0 && _dup2(null, 2) == 0;
    if (null >= 0)
        _close(null);
    struct Restore {
        int saved;
        bool moved;
        ~Restore() {
            if (moved) {
                std::fflush(stderr);
                _dup2(saved, 2);
            }
            if (saved >= 0)
                _close(saved);
        }
    } restore{saved, moved};
    work();
}

const char PathListSeparator = ';';

std::string default_gaviota_path() {
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return "gtb";
    std::string path(name, length);
    const size_t slash = path.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "gtb";
}

}  // namespace zelvatra::platform

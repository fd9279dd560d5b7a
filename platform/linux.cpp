#include "platform/platform.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <csignal>
#include <cstdio>

namespace zelvatra::platform {

namespace {
constexpr size_t HugePage = size_t(2) << 20;
}

void set_up_streams() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

bool input_waiting(bool) {
    pollfd fd{0, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 0);
    if (ready < 0)
        return errno != EINTR;  // a failing query reads as the end of input
    return ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

size_t read_input(char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(0, buffer, size);
        if (got >= 0)
            return size_t(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // An input left non-blocking by whoever started us: wait for it.
            pollfd fd{0, POLLIN, 0};
            ::poll(&fd, 1, -1);
        } else if (errno != EINTR) {
            return 0;
        }
    }
}

int processor_count() {
    // The processors this process may run on: a pinned engine, or one in a
    // container's CPU set, must not start a thread for every processor of
    // the machine. The set is sized for machines beyond CPU_SETSIZE.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (size_t count = 1024; count <= (size_t(1) << 20); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (!set)
            break;
        const size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, set);
        if (::sched_getaffinity(0, size, set) == 0) {
            const int usable = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            if (usable > 0)
                return usable;
            break;
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            break;
    }
    return online > 0 ? int(online) : 1;
}

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "an atomic word is the word the futex reads");

void wait_on_word(std::atomic<int32_t>& word, int32_t value, std::chrono::microseconds timeout) {
    const auto us = timeout.count();
    const timespec limit{time_t(us / 1000000), long(us % 1000000) * 1000};
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_PRIVATE, value, &limit, nullptr, 0);
}

void wake_word(std::atomic<int32_t>& word, bool all) {
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, all ? INT32_MAX : 1, nullptr,
              nullptr, 0);
}

TableMemory reserve_table_memory(size_t bytes) {
    // One huge page more than asked for, so that the start can be moved up
    // to a 2 MB boundary where the kernel can back the table with huge
    // pages: a probe then costs one cache line and rarely a page walk.
    TableMemory memory;
    const size_t length = bytes + HugePage;
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return memory;
    memory.base = mapping;
    memory.bytes = length;
    const uintptr_t address = (reinterpret_cast<uintptr_t>(mapping) + HugePage - 1) & ~uintptr_t(HugePage - 1);
    memory.start = reinterpret_cast<void*>(address);
#ifdef MADV_HUGEPAGE
    ::madvise(memory.start, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}

void release_table_memory(TableMemory& memory) {
    if (memory.base)
        ::munmap(memory.base, memory.bytes);
    memory = TableMemory{};
}

uint64_t available_memory() {
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
            break;
    std::fclose(info);
    return uint64_t(kb) * 1024;
}

FileStamp file_stamp(const std::string& name) {
    FileStamp stamp;
    struct stat info;
    if (::stat(name.c_str(), &info) != 0)
        return stamp;
    stamp.size = int64_t(info.st_size);
    stamp.modified_ns = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.identity = uint64_t(info.st_ino);
    return stamp;
}

void without_standard_error(const std::function<void()>& work) {
    std::fflush(stderr);
    const int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 0);
    const int null = saved < 0 ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool moved = null >= 0 && ::dup2(null, 2) == 2;
    if (null >= 0)
        ::close(null);
    struct Restore {
        int saved;
        bool moved;
        ~Restore() {
            if (moved) {
                std::fflush(stderr);
                ::dup2(saved, 2);
            }
            if (saved >= 0)
                ::close(saved);
        }
    } restore{saved, moved};
    work();
}

const char PathListSeparator = ':';

std::string default_gaviota_path() { return "/usr/share/gaviotatb/gtb4"; }

}  // namespace zelvatra::platform

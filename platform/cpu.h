// The processor instructions the engine names itself, one spelling per
// architecture and a portable fallback for any other. None changes a result.
#pragma once

namespace zelvatra::platform {

// Hint that the cache line holding the address is read soon. Written as an
// instruction of its own on x86-64 and 64-bit ARM: link-time optimisation
// finds that a function doing nothing but __builtin_prefetch has no effect
// and drops its calls, so the builtin would not survive every caller.
inline void prefetch_line(const void* address) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#elif defined(__GNUC__) && defined(__aarch64__)
    asm volatile("prfm pldl1keep, %0" : : "Q"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address);
#endif
}

// One turn of a short spin-wait: lets the other hardware thread of the core
// run and saves power (x86 pause, ARM yield); nothing where there is none.
inline void cpu_relax() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_ia32_pause();
#elif defined(__GNUC__) && defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace zelvatra::platform

// Coverage for AFL++ from GCC's own -fsanitize-coverage=trace-pc, which calls this at
// every basic block. Debian's AFL++ GCC plugin refuses the Debian compiler it ships with
// (a version string mismatch), so the tree is compiled with plain g++ and each block's
// address is folded into AFL++'s edge map through its runtime (afl-compiler-rt.o), which
// also provides the fork server and the persistent loop that libAFLDriver.a runs.
#include <cstdint>

extern "C" void __afl_trace(uint32_t location);

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void
__sanitizer_cov_trace_pc() {
    auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    // Fibonacci hashing spreads nearby addresses over the 64 KiB map.
    auto h = static_cast<uint32_t>(pc ^ (pc >> 32)) * 0x9E3779B1u;
    __afl_trace(h >> 16);
}

#pragma once
// FUZZ_CHECK(cond, what): a broken invariant found by a harness is a crash, so that
// the fuzzer keeps the input and the replay test fails on it.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                          \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #cond, (what)); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

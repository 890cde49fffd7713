#pragma once

// What a fuzz target asserts: a broken rule ends the run at once, so the fuzzer keeps the
// input that broke it. Unlike assert(), it holds in every build type.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                           \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (false)

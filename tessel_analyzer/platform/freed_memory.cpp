#include "tessel_analyzer/platform/freed_memory.hpp"

// Any C library header tells which C library this is.
#include <cstdlib>
#if defined(_WIN32) || defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessel::platform {

void return_freed_memory() {
#ifdef _WIN32
    _heapmin();
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace tessel::platform

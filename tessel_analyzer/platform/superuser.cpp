#include "tessel_analyzer/platform/superuser.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tessel::platform {

bool runs_as_root() {
#ifdef _WIN32
    return false;
#else
    return geteuid() == 0;
#endif
}

}  // namespace tessel::platform

#pragma once

#include <string>

#include <sys/types.h>

namespace tessel::crawler::testing {

// An Xvfb server on a free display number, for the lifetime of the object: browsers with a
// window need one, and CI has no display of its own.
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }

    // True when Xvfb is installed.
    static bool available();

  private:
    pid_t process_ = -1;
    std::string name_;
};

}  // namespace tessel::crawler::testing

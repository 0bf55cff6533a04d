#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessel::gui {

// The single-instance lock: a TCP socket listening on 127.0.0.1 at a fixed port with a backlog
// of 1, bound without any address-reuse option so that a second holder is refused. It never
// accepts a connection. The socket is not inherited by child processes, so a browser started
// by the program cannot keep the port after the program has ended.
class InstanceLock {
  public:
    // Binds and listens; nullptr with the system's reason in error when that fails (as a rule
    // because another instance holds the port). Port 0 takes any free port.
    static std::unique_ptr<InstanceLock> acquire(std::uint16_t port, std::string& error);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Releases the port; errors are ignored. Safe to call more than once.
    void close();

  private:
    explicit InstanceLock(std::intptr_t socket) : socket_(socket) {}

    std::intptr_t socket_;
};

}  // namespace tessel::gui

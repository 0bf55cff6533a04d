#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessel::gui {

// The single-instance lock: a TCP socket listening on 127.0.0.1 at a fixed port with a backlog
// of 1, bound without any address-reuse option so that a second holder is refused. A start
// that finds the port taken connects to it: the window that holds it answers with a greeting
// (and comes to the front), one that is closing or another program does not. The socket is
// not inherited by child processes, so a browser started by the program cannot keep the port
// after the program has ended.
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

    // The listening socket, for a notifier that tells of a caller; -1 once closed.
    std::intptr_t native_socket() const { return socket_; }
    // Takes the caller waiting on the port and answers it with the greeting.
    void answer_caller();
    // Connects to the holder of the port and waits up to timeout_ms for its greeting. On
    // Windows the holder is allowed to take the foreground first, which the starting process
    // may hand on and the holder, a background process, may not take by itself.
    static bool holder_answers(std::uint16_t port, int timeout_ms);

  private:
    explicit InstanceLock(std::intptr_t socket) : socket_(socket) {}

    std::intptr_t socket_;
};

}  // namespace tessel::gui

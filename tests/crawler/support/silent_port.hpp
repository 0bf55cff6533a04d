#pragma once

#include <memory>

namespace tessel::crawler::testing {

// A local port where something takes connections and then keeps the caller waiting, as a
// stopped or hung browser does: for the waits that a stop must cut short.
class SilentPort {
  public:
    enum class Kind {
        // Takes every connection and never answers anything.
        never_answers,
        // Answers /json/version as a DevTools endpoint does, and never answers the WebSocket
        // handshake on the browser's socket path.
        silent_socket,
    };

    explicit SilentPort(Kind kind);
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    int port() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessel::crawler::testing

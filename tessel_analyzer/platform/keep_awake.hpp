#pragma once

namespace tessel::platform {

// Keeps the computer from going to sleep for lack of input while it lives: a job runs for
// hours without anyone at the keyboard. The display may still turn off, and closing a laptop's
// lid still sends it to sleep. On Windows this is the thread's execution state, which holds
// for the thread that made the holder only: make it on a thread that lasts the whole job, and
// end it there (it cannot be copied or moved). Holders may overlap; the computer may sleep again
// once the last one on the thread has gone. Elsewhere it does nothing.
class KeepAwake {
  public:
    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // Whether the system took the request: false where there is nothing to ask, or when the
    // system refused.
    bool held() const { return held_; }

  private:
    bool held_ = false;
};

}  // namespace tessel::platform

#pragma once

#include <exception>

#include "tessel_analyzer/crawler/browser.hpp"

namespace tessel::bench {

// The browser that a job starts on `port`, quit with the object however the job ends.
class BrowserAtPort {
  public:
    explicit BrowserAtPort(int port) : port_(port) {}
    ~BrowserAtPort() {
        try {
            crawler::quit_browser_at(port_);
        } catch (const std::exception&) {
            // Already gone.
        }
    }
    BrowserAtPort(const BrowserAtPort&) = delete;
    BrowserAtPort& operator=(const BrowserAtPort&) = delete;

  private:
    int port_;
};

}  // namespace tessel::bench

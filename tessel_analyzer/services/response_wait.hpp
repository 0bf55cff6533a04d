#pragma once

#include <chrono>
#include <optional>

#include "tessel_analyzer/crawler/captured_response.hpp"
#include "tessel_analyzer/crawler/tab.hpp"

namespace tessel::services {

// The captured responses of a tab, one at a time, until a deadline that counts from the
// start of the wait: a stream of responses that the lookup passes over cannot make it wait
// longer than the portal is given to answer.
class ResponseWait {
  public:
    ResponseWait(const crawler::Tab& page, double timeout_seconds)
        : page_(page),
          deadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeout_seconds))) {}

    // The next captured response, or nothing once the deadline has passed.
    std::optional<crawler::CapturedResponse> next() const {
        const double remaining =
            std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now()).count();
        if (remaining <= 0) {
            return std::nullopt;
        }
        return page_.next_response(remaining);
    }

  private:
    const crawler::Tab& page_;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace tessel::services

#pragma once

#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "tessel_analyzer/services/lane.hpp"

namespace tessel::bench {

using Clock = std::chrono::steady_clock;

// One lookup of a lane: when it began and when its answer came.
struct LookupSpan {
    Clock::time_point began;
    Clock::time_point answered;
};

// What the lanes of one batch did, each lane's lookups in its order.
class LaneLog {
  public:
    std::size_t add_lane();
    void record(std::size_t lane, LookupSpan span);
    std::vector<std::vector<LookupSpan>> lanes() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<LookupSpan>> lanes_;
};

// A lane whose every payment lookup answers after `delay` with a resident the portal finds,
// as the browser's lane would after a search; it never faults and has no unit lookup.
class TimedLane : public services::Lane {
  public:
    TimedLane(std::string tag, std::chrono::milliseconds delay, std::stop_token stop, LaneLog& log);

    const std::string& tag() const override { return tag_; }
    services::QueryOutcome look_up_payment(const std::string& id_number) const override;
    bool has_unit_lookup() const override { return false; }
    services::QueryOutcome look_up_unit(const std::string& id_number) const override;
    bool browser_lost() const override { return false; }
    void close_payment_tab() const override {}
    void close_unit_tab() const override {}
    void reopen() override {}
    void show_login_page() const override {}
    bool login_back() const override { return true; }
    void return_to_query_page() override {}

  private:
    const std::string tag_;
    const std::chrono::milliseconds delay_;
    const std::stop_token stop_;
    LaneLog& log_;
    const std::size_t index_;
};

}  // namespace tessel::bench

#include "timed_lane.hpp"

#include "tessel_analyzer/wait.hpp"

namespace tessel::bench {

std::size_t LaneLog::add_lane() {
    const std::lock_guard lock(mutex_);
    lanes_.emplace_back();
    return lanes_.size() - 1;
}

void LaneLog::record(std::size_t lane, LookupSpan span) {
    const std::lock_guard lock(mutex_);
    lanes_[lane].push_back(span);
}

std::vector<std::vector<LookupSpan>> LaneLog::lanes() const {
    const std::lock_guard lock(mutex_);
    return lanes_;
}

TimedLane::TimedLane(std::string tag, std::chrono::milliseconds delay, std::stop_token stop,
                     LaneLog& log)
    : tag_(std::move(tag)),
      delay_(delay),
      stop_(std::move(stop)),
      log_(log),
      index_(log.add_lane()) {}

services::QueryOutcome TimedLane::look_up_payment(const std::string& id_number) const {
    const auto began = Clock::now();
    Wait(stop_).pause(std::chrono::duration_cast<Wait::Duration>(delay_));
    log_.record(index_, {began, Clock::now()});
    return services::QueryOutcome::answer({{field::full_name, "居民" + id_number.substr(10)},
                                           {field::insurance_type, "城乡居民基本医疗保险"},
                                           {field::payment_date, "2026-01-05 10:22:31"},
                                           {field::insurance_place, "东城区"},
                                           {field::insurance_status, "参保缴费"},
                                           {field::insurance_identify, "普通居民"}});
}

services::QueryOutcome TimedLane::look_up_unit(const std::string&) const {
    return services::QueryOutcome::not_found(services::NotFound::unit);
}

}  // namespace tessel::bench

#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tessel::services {

// The page faults of each person's lookups within one job: in every tab and in every batch of
// the job (the automatic starts after page faults), so that a person on whom the portal always
// fails is given up on after a few tries instead of starting the job again and again. A page
// fault of the whole browser, a lost login, a wait that could not run and a fault while the
// portal fails most lookups are no person's and are not counted. The caller keeps one for the job
// (the window, tessel-query); a batch without one counts within itself. Safe to use from every
// tab's thread.
class PersonFaults {
  public:
    // How many page faults make a person's lookup given up: the row then says the lookup failed.
    static constexpr int GIVE_UP_AT = 3;

    // Counts a page fault of the person at the sheet position with the ID number; gives the
    // person's count in the job so far.
    int count(std::size_t position, const std::string& id_number) {
        const std::lock_guard lock(mutex_);
        return ++counts_[{position, id_number}];
    }

    // True once the person has been given up on within the job: the person has the row that
    // says the lookup failed, which the job's later batches keep rather than look the person up
    // again (a continuation whose rows stand for every person passes over failed rows).
    bool given_up(std::size_t position, const std::string& id_number) const {
        const std::lock_guard lock(mutex_);
        const auto found = counts_.find({position, id_number});
        return found != counts_.end() && found->second >= GIVE_UP_AT;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::size_t, std::string>, int> counts_;
};

}  // namespace tessel::services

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

    // Counts a page fault of the person at the sheet position with the ID number; true when the
    // person is to be given up on: at the GIVE_UP_AT-th fault, when the portal has answered
    // another lookup of the job since the person's first fault, so that the faults are the
    // person's and not those of a portal that is down for a while (whose persons a later batch
    // looks up again). A person looked up `alone` (a batch of one tab, or nobody else left to
    // look up, as in a second pass over that person) has no other lookup to tell by: the count
    // alone decides there.
    bool gives_up(std::size_t position, const std::string& id_number, bool alone) {
        const std::lock_guard lock(mutex_);
        Faults& faults = faults_[{position, id_number}];
        if (faults.count++ == 0) {
            faults.answered_before_first = answered_;
        }
        faults.given_up = faults.given_up || (faults.count >= GIVE_UP_AT &&
                                              (alone || answered_ > faults.answered_before_first));
        return faults.given_up;
    }

    // The portal answered a lookup of the job.
    void answered() {
        const std::lock_guard lock(mutex_);
        ++answered_;
    }

    // True once the person has been given up on within the job: the person has the row that
    // says the lookup failed, which the job's later batches keep rather than look the person up
    // again (a continuation whose rows stand for every person passes over failed rows).
    bool given_up(std::size_t position, const std::string& id_number) const {
        const std::lock_guard lock(mutex_);
        const auto found = faults_.find({position, id_number});
        return found != faults_.end() && found->second.given_up;
    }

  private:
    struct Faults {
        int count = 0;
        long long answered_before_first = 0;
        bool given_up = false;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::size_t, std::string>, Faults> faults_;
    long long answered_ = 0;
};

}  // namespace tessel::services

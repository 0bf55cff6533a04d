/*
 * Turns busy and calm answers into steps of one tab, using two run counters that reset each other.
 */
#include "tessel_analyzer/services/tab_backoff.hpp"

#include <algorithm>

namespace tessel::services {

TabBackoff::TabBackoff(std::size_t tabs) : tabs_(tabs), working_(tabs) {}

TabBackoff::Change TabBackoff::count(bool busy) {
    if (since_given_back_ >= 0) {
        ++since_given_back_;
    }
    if (!busy) {
        busy_in_a_row_ = 0;
        if (working_ == tabs_ || ++calm_in_a_row_ < stretch_) {
            return Change::none;
        }
        calm_in_a_row_ = 0;
        ++working_;
        since_given_back_ = 0;
        return Change::give_back;
    }
    calm_in_a_row_ = 0;
    if (++busy_in_a_row_ < 2 || working_ == 1) {
        return Change::none;
    }
    busy_in_a_row_ = 0;
    --working_;
    // With a stretch of 20, busy answers 5 and 6 after a give-back make the count 6, so the
    // stretch becomes 40.
    if (since_given_back_ >= 0 && since_given_back_ <= stretch_) {
        stretch_ = std::min(stretch_ * 2, LONGEST_STRETCH);
    }
    return Change::give_up;
}

}  // namespace tessel::services

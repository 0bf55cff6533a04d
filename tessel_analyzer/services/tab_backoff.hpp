#pragma once

#include <cstddef>

namespace tessel::services {

// The care a batch with several lookup tabs takes of a busy portal. Two busy answers in a row
// (in any tab) give one tab up, down to one; a stretch of answers without a busy one gives one
// back, up to the number the batch started with. A tab given back that meets the busy portal
// again before it has worked a whole stretch doubles the stretch, so a portal that is busy
// because of our tabs is not pressed harder again and again.
class TabBackoff {
  public:
    enum class Change { none, give_up, give_back };

    // Answers without a busy message that give one tab back at first, and at most.
    static constexpr int FIRST_STRETCH = 20;
    static constexpr int LONGEST_STRETCH = 320;

    explicit TabBackoff(std::size_t tabs);

    // Counts one answer; says whether a tab is to be given up or given back now.
    Change count(bool busy);

    // Tabs meant to work now.
    std::size_t working() const { return working_; }
    int stretch() const { return stretch_; }

  private:
    const std::size_t tabs_;
    std::size_t working_;
    int busy_in_a_row_ = 0;
    int calm_in_a_row_ = 0;
    int stretch_ = FIRST_STRETCH;
    // Answers since the latest tab was given back; none before the first.
    int since_given_back_ = -1;
};

}  // namespace tessel::services

#include "tessel_analyzer/services/partial_result.hpp"

#include <algorithm>
#include <exception>
#include <optional>

namespace tessel::services {

PartialResult::PartialResult(std::string path, ResultWriter& writer, RowSource rows, Wait wait)
    : path_(std::move(path)),
      writer_(writer),
      rows_(std::move(rows)),
      wait_(std::move(wait)),
      thread_([this] { write_while_open(); }) {}

PartialResult::~PartialResult() {
    end_thread();
}

void PartialResult::rows_changed() {
    const std::lock_guard lock(mutex_);
    ++marked_;
    marked_at_ = WaitClock::now();
    changed_.notify_all();
}

void PartialResult::keep_up(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    const std::uint64_t latest = marked_;
    if (ended_ >= latest || last_write_ > WaitClock::now() - marked_at_) {
        return;
    }
    ++keeping_up_;
    changed_.notify_all();
    changed_.wait(lock, stop, [this, latest] { return ended_ >= latest || closing_; });
    --keeping_up_;
}

void PartialResult::close() {
    end_thread();
    std::uint64_t mark = 0;
    {
        const std::lock_guard lock(mutex_);
        if (written_ >= marked_) {
            return;
        }
        mark = marked_;
    }
    write_rows(mark);
}

void PartialResult::end_thread() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PartialResult::write_while_open() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || marked_ > ended_; });
        // A tab that waits for its rows to be on disk has the next write begin at once.
        changed_.wait_until(lock, next_write_at_, [this] { return closing_ || keeping_up_ > 0; });
        if (closing_) {
            return;
        }
        const std::uint64_t mark = marked_;
        lock.unlock();
        write_rows(mark);
        lock.lock();
    }
}

void PartialResult::write_rows(std::uint64_t mark) {
    std::optional<WaitClock::duration> took;
    try {
        took = writer_.write(path_, rows_(), wait_);
    } catch (const std::exception&) {
        // The next write holds every row again; the final result's write must work.
    } catch (const WaitCutShort&) {
        // A write the stop cut short is one more write that did not happen.
    }
    const std::lock_guard lock(mutex_);
    ended_ = std::max(ended_, mark);
    if (took) {
        written_ = std::max(written_, mark);
        last_write_ = *took;
        next_write_at_ =
            WaitClock::now() + std::min<WaitClock::duration>(WRITE_SPACING * *took, LONGEST_REST);
    }
    changed_.notify_all();
}

}  // namespace tessel::services

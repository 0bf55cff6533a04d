/*
 * Hands the persons of one batch to the tabs' threads, gathers their rows by sheet position and
 * settles how the batch ends. A position from take_next either gets its row through finish or goes
 * back into the queue through hand_back. mutex_ guards the queue, the rows, the progress and
 * error_, while write_mutex_ spans a whole workbook write and is locked before mutex_ where both
 * are needed. Once error_ is set, no more persons are handed out, tabs waiting on changed_ wake,
 * and conclude rethrows it instead of writing the final workbook.
 */
#include "tessel_analyzer/services/batch_run.hpp"

#include <chrono>

#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

namespace tessel::services {
namespace {

// A person whose lookups fault this many times in a row ends the batch with the page fault:
// the fault is then not the tab's but the portal's or the person's.
constexpr int FAULTS_THAT_END_THE_BATCH = 3;

// How often a resting tab asks the stop check.
constexpr auto STOP_CHECK_INTERVAL = std::chrono::milliseconds(100);

}  // namespace

// The resume point must bring one entry per person in both finished and carried, as the other
// members index them by sheet position without a bounds check. The options are held by reference
// and must outlive this object.
BatchRun::BatchRun(const BatchOptions& options, std::vector<PersonRecord> people,
                   ResumePoint resume, std::size_t lanes)
    : options_(options),
      people_(std::move(people)),
      one_lane_(lanes == 1),
      finished_(std::move(resume.finished)),
      rows_(std::move(resume.carried)),
      done_(resume.done),
      backoff_(lanes) {}

bool BatchRun::stop_requested() const {
    return options_.stop_checker && options_.stop_checker();
}

void BatchRun::report_status(const std::string& text) const {
    if (options_.status_callback) {
        options_.status_callback(text);
    }
}

bool BatchRun::queue_empty() const {
    return handed_back_.empty() && next_ >= people_.size();
}

// Both callers hold mutex_, so the reported counts never run backwards; the callback must not call
// a member that locks it again.
void BatchRun::report_progress() {
    if (options_.progress_callback) {
        options_.progress_callback(done_, people_.size());
    }
}

std::optional<std::size_t> BatchRun::take_next(const std::string& tag) {
    const std::lock_guard lock(mutex_);
    while (!queue_empty() && !error_) {
        std::size_t position = next_;
        if (handed_back_.empty()) {
            ++next_;
        } else {
            position = handed_back_.front();
            handed_back_.pop_front();
        }
        // With positions 0 and 1 finished earlier, the first call passes over both and looks at 2,
        // leaving next_ at 3; done_ already counts the skipped ones.
        if (finished_[position]) {
            continue;
        }
        if (stop_requested()) {
            error_ = std::make_exception_ptr(InterruptedError());
            break;
        }
        const std::string& id_number = field_of(people_[position], field::id_number);
        diagnostic_line(tag + id_number, tag + masked_id_number(id_number));
        if (!id_number.empty()) {
            // The last person has just gone out, so resting tabs and given-up tabs must wake and
            // see that nothing is left for them.
            if (queue_empty()) {
                changed_.notify_all();
            }
            return position;
        }
        finished_[position] = true;
        ++done_;
        report_progress();
    }
    // The queue can also run out on skipped persons, or the stop check may have set error_, so
    // waiters are woken on this way out too.
    changed_.notify_all();
    return std::nullopt;
}

void BatchRun::finish(std::size_t position, PersonRecord person) {
    const std::lock_guard lock(mutex_);
    rows_[position] = std::move(person);
    finished_[position] = true;
    ++done_;
    report_progress();
}

void BatchRun::stop_if_asked() {
    if (!stop_requested()) {
        return;
    }
    if (one_lane_) {
        throw InterruptedError();
    }
    halt(std::make_exception_ptr(InterruptedError()));
}

bool BatchRun::should_retire(const QueryOutcome& outcome) {
    const std::lock_guard lock(mutex_);
    switch (backoff_.count(is_busy_message(outcome.message.value_or("")))) {
        case TabBackoff::Change::none:
            return false;
        case TabBackoff::Change::give_up:
            report_status("门户繁忙，并行查询减为 " + std::to_string(backoff_.working()) +
                          " 个页面");
            return true;
        case TabBackoff::Change::give_back:
            report_status("门户恢复，并行查询增为 " + std::to_string(backoff_.working()) +
                          " 个页面");
            // A counter keeps the offer open for a tab that starts waiting only after this
            // notification.
            ++tabs_to_give_back_;
            changed_.notify_all();
            return false;
    }
    return false;
}

bool BatchRun::wait_to_be_given_back() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tabs_to_give_back_ > 0 || queue_empty() || error_; });
    if (tabs_to_give_back_ == 0 || queue_empty() || error_) {
        return false;
    }
    --tabs_to_give_back_;
    return true;
}

bool BatchRun::hand_back(std::size_t position) {
    const std::lock_guard lock(mutex_);
    // With several lanes, a person's first and second faults queue the position again and the
    // third returns false.
    if (one_lane_ || ++faults_[position] >= FAULTS_THAT_END_THE_BATCH) {
        return false;
    }
    handed_back_.push_back(position);
    return true;
}

bool BatchRun::rest(double seconds) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
    std::unique_lock lock(mutex_);
    while (!error_ && !queue_empty() && std::chrono::steady_clock::now() < until) {
        // Waits in slices so that the stop check is asked in between: a rest of 0.25 seconds takes
        // slices of about 100, 100 and 50 ms unless it is woken earlier.
        changed_.wait_until(
            lock, std::min(until, std::chrono::steady_clock::now() + STOP_CHECK_INTERVAL));
        if (!error_ && stop_requested()) {
            error_ = std::make_exception_ptr(InterruptedError());
            changed_.notify_all();
        }
    }
    return !error_;
}

std::vector<PersonRecord> BatchRun::rows_in_order() const {
    const std::lock_guard lock(mutex_);
    std::vector<PersonRecord> rows;
    for (const auto& row : rows_) {
        // Positions without a row are left out, so persons finished for lack of an ID number can
        // make done_ larger than the list.
        if (row) {
            rows.push_back(*row);
        }
    }
    return rows;
}

void BatchRun::write_partial() {
    if (!options_.temp_output_path) {
        return;
    }
    const std::lock_guard lock(write_mutex_);
    try {
        // The rows are copied under mutex_, which is free again during the slow write, so other
        // tabs can go on finishing persons.
        writer_.write(*options_.temp_output_path, rows_in_order());
    } catch (const std::exception&) {
        // The next person's write rewrites the whole list; the final write must work.
    }
}

void BatchRun::halt(std::exception_ptr error) {
    const std::lock_guard lock(mutex_);
    if (!error_) {
        error_ = std::move(error);
    }
    changed_.notify_all();
}

bool BatchRun::halting() const {
    const std::lock_guard lock(mutex_);
    return error_ != nullptr;
}

void BatchRun::conclude() {
    if (halting()) {
        std::rethrow_exception(error_);
    }
    const std::lock_guard lock(write_mutex_);
    writer_.write(options_.output_path, rows_in_order());
}

}  // namespace tessel::services

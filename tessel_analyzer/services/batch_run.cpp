#include "tessel_analyzer/services/batch_run.hpp"

#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

namespace tessel::services {

BatchRun::BatchRun(const BatchOptions& options, std::vector<PersonRecord> people,
                   ResumePoint resume, std::size_t lanes)
    : options_(options),
      people_(std::move(people)),
      one_lane_(lanes == 1),
      finished_(std::move(resume.finished)),
      rows_(std::move(resume.carried)),
      done_(resume.done),
      active_lanes_(lanes) {}

bool BatchRun::stop_requested() const {
    return options_.stop_checker && options_.stop_checker();
}

void BatchRun::report_progress() {
    if (options_.progress_callback) {
        options_.progress_callback(done_, people_.size());
    }
}

std::optional<std::size_t> BatchRun::take_next(const std::string& tag) {
    const std::lock_guard lock(mutex_);
    while (next_ < people_.size() && !error_) {
        const std::size_t position = next_++;
        if (finished_[position]) {
            continue;
        }
        if (stop_requested()) {
            error_ = std::make_exception_ptr(InterruptedError());
            return std::nullopt;
        }
        const std::string& id_number = field_of(people_[position], field::id_number);
        diagnostic_line(tag + id_number, tag + masked_id_number(id_number));
        if (!id_number.empty()) {
            return position;
        }
        finished_[position] = true;
        ++done_;
        report_progress();
    }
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
    if (one_lane_) {
        return false;
    }
    busy_in_a_row_ = is_busy_message(outcome.message.value_or("")) ? busy_in_a_row_ + 1 : 0;
    if (busy_in_a_row_ < 2 || active_lanes_ == 1) {
        return false;
    }
    busy_in_a_row_ = 0;
    --active_lanes_;
    if (options_.status_callback) {
        options_.status_callback("门户繁忙，并行查询减为 " + std::to_string(active_lanes_) +
                                 " 个页面");
    }
    return true;
}

std::vector<PersonRecord> BatchRun::rows_in_order() const {
    const std::lock_guard lock(mutex_);
    std::vector<PersonRecord> rows;
    for (const auto& row : rows_) {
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

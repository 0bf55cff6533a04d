#include "tessel_analyzer/services/batch_run.hpp"

#include <algorithm>
#include <stdexcept>

#include "tessel_analyzer/data/id_number.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/fault_retry_text.hpp"
#include "tessel_analyzer/services/login_wait.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {
namespace {

// With several tabs, a portal that fails most lookups (three in four of the tabs' latest, over
// twice as many lookups as there are tabs, at least four) ends the batch with the page fault:
// the whole job then rests before it goes on, instead of every tab pressing a failing portal.
std::size_t lookups_watched(std::size_t lanes) {
    return std::max<std::size_t>(4, 2 * lanes);
}
std::size_t faults_that_end_the_batch(std::size_t watched) {
    return (3 * watched + 3) / 4;
}

// The rows an earlier run finished, as the run keeps them.
std::vector<std::shared_ptr<const PersonRecord>> shared_rows(
    std::vector<std::optional<PersonRecord>> carried) {
    std::vector<std::shared_ptr<const PersonRecord>> rows;
    rows.reserve(carried.size());
    for (auto& row : carried) {
        rows.push_back(row ? std::make_shared<const PersonRecord>(std::move(*row)) : nullptr);
    }
    return rows;
}

}  // namespace

BatchRun::BatchRun(const BatchOptions& options, StatusLine& status,
                   std::vector<PersonRecord> people, ResumePoint resume, std::size_t lanes,
                   StopWatch& stop)
    : options_(options),
      status_(status),
      people_(std::move(people)),
      one_lane_(lanes == 1),
      lookups_watched_(lookups_watched(lanes)),
      stop_(stop),
      finished_(std::move(resume.finished)),
      rows_(shared_rows(std::move(resume.carried))),
      person_faults_(options.person_faults ? options.person_faults
                                           : std::make_shared<PersonFaults>()),
      done_(resume.done),
      backoff_(lanes) {
    if (options_.temp_output_path) {
        partial_ = std::make_unique<PartialResult>(
            *options_.temp_output_path, writer_, [this] { return rows_to_write(); }, wait());
    }
}

void BatchRun::row_changed() {
    if (partial_) {
        partial_->rows_changed();
    }
}

bool BatchRun::queue_empty() const {
    return handed_back_.empty() && next_ >= people_.size();
}

bool BatchRun::persons_left() const {
    return !handed_back_.empty() ||
           std::any_of(finished_.begin() + static_cast<std::ptrdiff_t>(next_), finished_.end(),
                       [](bool finished) { return !finished; });
}

bool BatchRun::only_person_left(std::size_t position) const {
    for (std::size_t other = 0; other < finished_.size(); ++other) {
        if (other != position && !finished_[other]) {
            return false;
        }
    }
    return true;
}

// Both callers hold mutex_, so the reported counts never run backwards; the callback must not call
// a member that locks it again.
void BatchRun::report_progress() {
    if (options_.progress_callback) {
        options_.progress_callback(done_, people_.size());
    }
}

std::optional<std::size_t> BatchRun::take_next(const std::string& tag) {
    std::unique_lock lock(mutex_);
    wait().until(changed_, lock, [this] { return !login_waiting_ || error_; });
    while (!queue_empty() && !error_) {
        std::size_t position = next_;
        if (handed_back_.empty()) {
            ++next_;
        } else {
            position = handed_back_.front();
            handed_back_.pop_front();
        }
        if (finished_[position]) {
            continue;
        }
        if (stop_.asked()) {
            error_ = std::make_exception_ptr(InterruptedError());
            break;
        }
        const PersonRecord& person = people_[position];
        const std::string& id_number = field_of(person, field::id_number);
        if (rows_[position] && person_faults_->given_up(position, id_number)) {
            finished_[position] = true;
            ++done_;
            report_progress();
            continue;
        }
        diagnostic_line(tag + id_number, tag + masked_id_number(id_number));
        if (!id_number.empty() && !data::has_id_number_stored_as_number(person)) {
            if (queue_empty()) {
                changed_.notify_all();
            }
            return position;
        }
        // An ID number that lost its digits is nobody's to look up: the row keeps the sheet's
        // data with the remark that says so.
        if (!id_number.empty()) {
            rows_[position] = std::make_shared<const PersonRecord>(person);
            row_changed();
        }
        finished_[position] = true;
        ++done_;
        report_progress();
    }
    changed_.notify_all();
    return std::nullopt;
}

void BatchRun::finish(std::size_t position, PersonRecord person,
                      PersonFaults::Clock::time_point answered_at) {
    if (one_lane_ && partial_) {
        partial_->keep_up(stop_.token());
    }
    const std::lock_guard lock(mutex_);
    rows_[position] = std::make_shared<const PersonRecord>(std::move(person));
    row_changed();
    finished_[position] = true;
    ++done_;
    count_lookup(false);
    person_faults_->answered(answered_at);
    report_progress();
    // A login status from the run's start, or the retry after a page fault, is over once a
    // lookup has gone through.
    if (!first_finished_ || faults_in_a_row_ > 0) {
        first_finished_ = true;
        faults_in_a_row_ = 0;
        status_.report_unless_showing(QUERYING);
    }
}

void BatchRun::report_retry(const std::string& tag, const std::string& cause) {
    const std::lock_guard lock(mutex_);
    ++faults_in_a_row_;
    const std::string text =
        tag + fault_retry_text(faults_in_a_row_, "正在重新打开页面重试", cause);
    diagnostic_line(text);
    status_.report(text);
}

void BatchRun::stop_if_asked() {
    if (stop_.asked()) {
        throw InterruptedError();
    }
}

bool BatchRun::should_retire(const QueryOutcome& outcome) {
    const std::lock_guard lock(mutex_);
    // A batch that is ending (a lost browser, a page fault) neither gives tabs up nor back:
    // what ends it is no busy portal.
    if (error_) {
        return false;
    }
    switch (backoff_.count(outcome.kind() == LookupKind::portal_busy)) {
        case TabBackoff::Change::none:
            return false;
        case TabBackoff::Change::give_up:
            status_.report("门户繁忙，并行查询减为 " + std::to_string(backoff_.working()) +
                           " 个页面");
            return true;
        case TabBackoff::Change::give_back:
            status_.report("门户恢复，并行查询增为 " + std::to_string(backoff_.working()) +
                           " 个页面");
            ++tabs_to_give_back_;
            changed_.notify_all();
            return false;
    }
    return false;
}

bool BatchRun::wait_to_be_given_back() {
    std::unique_lock lock(mutex_);
    wait().until(changed_, lock,
                 [this] { return tabs_to_give_back_ > 0 || queue_empty() || error_; });
    if (tabs_to_give_back_ == 0 || queue_empty() || error_) {
        return false;
    }
    --tabs_to_give_back_;
    return true;
}

bool BatchRun::count_lookup(bool page_fault) {
    latest_lookups_.push_back(page_fault);
    if (latest_lookups_.size() > lookups_watched_) {
        latest_lookups_.pop_front();
    }
    const auto faults =
        static_cast<std::size_t>(std::count(latest_lookups_.begin(), latest_lookups_.end(), true));
    return faults >= faults_that_end_the_batch(lookups_watched_);
}

BatchRun::AfterFault BatchRun::hand_back(std::size_t position, const QueryOutcome& fault,
                                         const std::string& tag,
                                         PersonFaults::Clock::time_point fault_at) {
    const std::lock_guard lock(mutex_);
    const bool portal_failing = count_lookup(true);
    const PersonRecord& person = people_[position];
    const std::string& id_number = field_of(person, field::id_number);
    // A fault while the portal fails most lookups is the portal's, not the person's.
    if (!portal_failing &&
        person_faults_->gives_up(position, id_number, one_lane_ || only_person_left(position),
                                 fault_at)) {
        PersonRecord row = person;
        row[field::remark] = fault.remark();
        rows_[position] = std::make_shared<const PersonRecord>(std::move(row));
        row_changed();
        finished_[position] = true;
        ++done_;
        report_progress();
        const std::string masked = masked_id_number(id_number);
        const std::string text = tag + "身份证号 ";
        const std::string rest_of_line = " 已 " + std::to_string(PersonFaults::GIVE_UP_AT) +
                                         " 次页面异常，记为查询失败（" + fault.what() +
                                         "），继续查询其他人员";
        diagnostic_line(text + id_number + rest_of_line, text + masked + rest_of_line);
        status_.report("身份证号 " + masked + " 多次页面异常，已记为查询失败，继续查询其他人员");
        if (one_lane_ && persons_left()) {
            return AfterFault::one_tab;
        }
        return AfterFault::given_up;
    }
    return hand_back_locked(position, portal_failing);
}

BatchRun::AfterFault BatchRun::hand_back_uncounted(std::size_t position) {
    const std::lock_guard lock(mutex_);
    return hand_back_locked(position, count_lookup(true));
}

BatchRun::AfterFault BatchRun::hand_back_locked(std::size_t position, bool portal_failing) {
    if (one_lane_) {
        return AfterFault::one_tab;
    }
    if (portal_failing) {
        return AfterFault::portal_failing;
    }
    handed_back_.push_back(position);
    return AfterFault::handed_back;
}

void BatchRun::halt_for_lost_browser() {
    {
        const std::lock_guard lock(mutex_);
        if (!browser_loss_reported_) {
            browser_loss_reported_ = true;
            diagnostic_line(BROWSER_GONE);
        }
    }
    halt(std::make_exception_ptr(ContinueFetchError(BROWSER_GONE)));
}

bool BatchRun::waits_for_login() const {
    return services::waits_for_login(options_);
}

void BatchRun::hand_back_for_login(std::size_t position, const std::string& tag) {
    handed_back_.push_front(position);
    const std::string& id_number = field_of(people_[position], field::id_number);
    const std::string text = tag + "平台登录已失效，身份证号 ";
    diagnostic_line(text + id_number + " 交回重查",
                    text + masked_id_number(id_number) + " 交回重查");
}

bool BatchRun::login_lost(std::optional<std::size_t> position, const std::string& tag) {
    const std::lock_guard lock(mutex_);
    if (position) {
        hand_back_for_login(*position, tag);
    }
    if (login_waiting_) {
        return false;
    }
    login_waiting_ = true;
    login_wait_ = wait().within(options_.wait_for_login);
    diagnostic_line(tag + "等待重新登录平台");
    status_.report(LOGIN_FIRST);
    changed_.notify_all();
    return true;
}

bool BatchRun::hand_back_while_login_waits(std::size_t position, const std::string& tag) {
    const std::lock_guard lock(mutex_);
    if (!login_waiting_) {
        return false;
    }
    hand_back_for_login(position, tag);
    return true;
}

bool BatchRun::await_login(const std::function<bool()>& login_back) {
    std::unique_lock lock(mutex_);
    const bool seen_back = wait_for_login_back(
        login_wait_, lock, changed_, [this] { return !login_waiting_ || error_; }, login_back);
    // The first tab that sees the login back ends the wait of every tab.
    if (seen_back && login_waiting_) {
        login_waiting_ = false;
        diagnostic_line("平台已重新登录，继续查询");
        status_.report(QUERYING);
        changed_.notify_all();
    }
    return !error_;
}

ResultWriter::Rows BatchRun::rows_to_write() {
    const std::lock_guard lock(mutex_);
    ResultWriter::Rows rows;
    rows.reserve(rows_.size());
    for (const auto& row : rows_) {
        if (row) {
            rows.push_back(row);
        }
    }
    return rows;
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
        if (partial_) {
            partial_->close();
        }
        std::rethrow_exception(error_);
    }
    if (partial_) {
        if (*options_.temp_output_path != options_.output_path) {
            partial_->close();
        }
        partial_.reset();
    }
    writer_.write(options_.output_path, rows_to_write(), wait());
}

}  // namespace tessel::services

#include "support/scripted_portal.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/live_page.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services::testing {

class ScriptedLane : public Lane {
  public:
    ScriptedLane(ScriptedPortal& portal, std::string tag, bool unit_lookup, std::stop_token stop)
        : portal_(portal),
          tag_(std::move(tag)),
          unit_lookup_(unit_lookup),
          stop_(std::move(stop)) {}

    const std::string& tag() const override { return tag_; }
    QueryOutcome look_up_payment(const std::string& id_number) const override {
        if (browser_lost()) {
            return lost_page_fault(crawler::TabEnd::browser_gone);
        }
        // Once the login has run out a search is refused, and counts as none.
        if (!portal_.logged_in()) {
            return QueryOutcome::login_gone();
        }
        const ScriptedPortal::Answer answer = portal_.next_answer(id_number);
        // A portal that has not answered yet keeps the lookup waiting as the browser's lanes
        // wait: until it answers or the batch is stopped, which ends the lookup as stopped.
        try {
            const Wait wait(stop_);
            wait.pause(std::chrono::duration_cast<Wait::Duration>(answer.delay));
            while (answer.release.valid() && answer.release.wait_for(std::chrono::milliseconds(
                                                 10)) != std::future_status::ready) {
                wait.throw_if_stopped();
            }
        } catch (const InterruptedError&) {
            return QueryOutcome::stopped();
        }
        if (answer.just_before_the_answer) {
            answer.just_before_the_answer();
        }
        if (portal_.lose_browser_in(answer, ScriptedPortal::Answer::Lookup::payment)) {
            return lost_page_fault(crawler::TabEnd::browser_gone);
        }
        if (answer.error) {
            throw std::runtime_error(*answer.error);
        }
        return answer.payment;
    }
    bool has_unit_lookup() const override { return unit_lookup_; }
    QueryOutcome look_up_unit(const std::string& id_number) const override {
        if (!portal_.logged_in()) {
            return QueryOutcome::login_gone();
        }
        const ScriptedPortal::Answer answer = portal_.latest_answer(id_number);
        if (portal_.lose_browser_in(answer, ScriptedPortal::Answer::Lookup::unit)) {
            return lost_page_fault(crawler::TabEnd::browser_gone);
        }
        return answer.unit;
    }
    bool browser_lost() const override { return portal_.browser_lost(); }
    void close_payment_tab() const override {
        const std::lock_guard lock(portal_.mutex_);
        ++portal_.closed_tabs_;
    }
    void close_unit_tab() const override {}
    void reopen() override {
        const std::lock_guard lock(portal_.mutex_);
        if (portal_.browser_lost_) {
            throw crawler::ConnectionLostError("与浏览器的连接已断开");
        }
        if (portal_.login_ends_at_ && portal_.total_searches_ >= *portal_.login_ends_at_) {
            throw LoginGoneError();
        }
        if (portal_.login_gone_for_new_tabs_) {
            ++portal_.refused_reopens_;
            throw ContinueFetchError();
        }
        ++portal_.reopened_tabs_;
    }
    void show_login_page() const override {
        const std::lock_guard lock(portal_.mutex_);
        ++portal_.login_pages_shown_;
    }
    bool login_back() const override { return portal_.logged_in(); }
    void return_to_query_page() override {
        if (!portal_.logged_in()) {
            throw LoginGoneError();
        }
    }

  private:
    ScriptedPortal& portal_;
    const std::string tag_;
    const bool unit_lookup_;
    const std::stop_token stop_;
};

ScriptedPortal::Answer ScriptedPortal::resident(const std::string& name) {
    return {.payment = QueryOutcome::answer({{field::full_name, name},
                                             {field::insurance_type, "城乡居民基本医疗保险"},
                                             {field::payment_date, "2026-01-05 10:22:31"},
                                             {field::insurance_place, "东城区"},
                                             {field::insurance_status, "参保缴费"},
                                             {field::insurance_identify, "普通居民"}})};
}

ScriptedPortal::Answer ScriptedPortal::employee(const std::string& name) {
    return {.payment = QueryOutcome::answer({{field::full_name, name},
                                             {field::insurance_type, "职工基本医疗保险"},
                                             {field::payment_date, "2025-12-01 08:00:00"},
                                             {field::insurance_place, "西城区"},
                                             {field::insurance_status, "参保缴费"},
                                             {field::insurance_identify, "在职"}})};
}

ScriptedPortal::Answer ScriptedPortal::not_found() {
    return {.payment = QueryOutcome::not_found(NotFound::payment),
            .unit = QueryOutcome::not_found(NotFound::unit)};
}

ScriptedPortal::Answer ScriptedPortal::busy() {
    return {.payment = QueryOutcome::portal_failure("服务繁忙，请稍后重试")};
}

ScriptedPortal::Answer ScriptedPortal::page_fault() {
    return {.payment = QueryOutcome::page_fault()};
}

void ScriptedPortal::answer(const std::string& id_number, std::vector<Answer> in_turn) {
    const std::lock_guard lock(mutex_);
    answers_[id_number] = std::move(in_turn);
    // The new script starts with its first answer, while searches_ is left alone and goes on
    // counting from the start.
    turns_[id_number] = 0;
}

void ScriptedPortal::fault_after(int searches, std::shared_future<void> release) {
    const std::lock_guard lock(mutex_);
    // The limit is a total: after 4 searches, fault_after(2) sets it to 6, so the 5th and 6th are
    // answered as scripted and the 7th is the first to fault.
    fault_at_ = total_searches_ + searches;
    fault_release_ = std::move(release);
}

void ScriptedPortal::stop_faults() {
    const std::lock_guard lock(mutex_);
    fault_at_.reset();
}

int ScriptedPortal::searches(const std::string& id_number) const {
    const std::lock_guard lock(mutex_);
    const auto found = searches_.find(id_number);
    return found == searches_.end() ? 0 : found->second;
}

int ScriptedPortal::total_searches() const {
    const std::lock_guard lock(mutex_);
    return total_searches_;
}

int ScriptedPortal::closed_tabs() const {
    const std::lock_guard lock(mutex_);
    return closed_tabs_;
}

int ScriptedPortal::reopened_tabs() const {
    const std::lock_guard lock(mutex_);
    return reopened_tabs_;
}

int ScriptedPortal::refused_reopens() const {
    const std::lock_guard lock(mutex_);
    return refused_reopens_;
}

void ScriptedPortal::end_login(int after_searches) {
    const std::lock_guard lock(mutex_);
    login_ends_at_ = total_searches_ + after_searches;
}

void ScriptedPortal::log_in() {
    const std::lock_guard lock(mutex_);
    login_ends_at_.reset();
}

bool ScriptedPortal::logged_in() const {
    const std::lock_guard lock(mutex_);
    return !login_ends_at_ || total_searches_ < *login_ends_at_;
}

int ScriptedPortal::login_pages_shown() const {
    const std::lock_guard lock(mutex_);
    return login_pages_shown_;
}

void ScriptedPortal::end_login_for_new_tabs() {
    const std::lock_guard lock(mutex_);
    login_gone_for_new_tabs_ = true;
}

bool ScriptedPortal::browser_lost() const {
    const std::lock_guard lock(mutex_);
    return browser_lost_;
}

// Counts the search and gives the answer scripted for it. Searches are counted per ID number
// from the latest change of its answers, so that a new script starts with its first answer.
ScriptedPortal::Answer ScriptedPortal::next_answer(const std::string& id_number) {
    const std::lock_guard lock(mutex_);
    // The value before the increment is the zero-based turn; an ID number seen for the first time
    // starts at 0. A search that ends in a fault uses up its turn too.
    const int turn = turns_[id_number]++;
    ++searches_[id_number];
    const bool fault = fault_at_ && total_searches_ >= *fault_at_;
    ++total_searches_;
    if (fault) {
        Answer answer = page_fault();
        // Several lanes can wait on copies of one shared future. Without a release the copy is not
        // valid and the lane does not wait.
        answer.release = fault_release_;
        return answer;
    }
    const auto found = answers_.find(id_number);
    if (found == answers_.end() || found->second.empty()) {
        return not_found();
    }
    const std::vector<Answer>& in_turn = found->second;
    // Two answers give the indexes 0, 1, 1, 1 over four searches. The empty list is handled above,
    // which keeps size() - 1 from wrapping round.
    return in_turn[std::min<std::size_t>(static_cast<std::size_t>(turn), in_turn.size() - 1)];
}

ScriptedPortal::Answer ScriptedPortal::latest_answer(const std::string& id_number) const {
    const std::lock_guard lock(mutex_);
    const auto found = answers_.find(id_number);
    if (found == answers_.end() || found->second.empty()) {
        return not_found();
    }
    const auto turn = static_cast<std::size_t>(std::max(turns_.at(id_number) - 1, 0));
    return found->second[std::min(turn, found->second.size() - 1)];
}

bool ScriptedPortal::lose_browser_in(const Answer& answer, Answer::Lookup lookup) {
    const std::lock_guard lock(mutex_);
    if (answer.loses_browser_in == lookup) {
        browser_lost_ = true;
    }
    return browser_lost_;
}

std::string ScriptedPortal::run(const BatchOptions& options) {
    {
        const std::lock_guard lock(mutex_);
        browser_lost_ = false;
    }
    return drive_batch(
        options, [this, &options](std::size_t count, StatusLine&, const std::stop_token& stop) {
            Lanes lanes;
            for (std::size_t index = 0; index < count; ++index) {
                const std::string tag =
                    count == 1 ? std::string() : "[页面" + std::to_string(index + 1) + "] ";
                lanes.push_back(
                    std::make_unique<ScriptedLane>(*this, tag, options.search_personal_info, stop));
            }
            return lanes;
        });
}

// The thread uses open_, so watcher_ has to stay the last member: members are built in the order
// of their declaration. The condition runs on this thread, so state it shares with the test needs
// a lock, as the portal's counters have.
Gate::Gate(std::function<bool()> ready)
    : watcher_([this, ready = std::move(ready)] {
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
          while (!ready() && std::chrono::steady_clock::now() < give_up) {
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          open_.set_value();
      }) {}

Gate::~Gate() {
    // Waits until the condition holds or the minute is up, so that the thread never touches a
    // destroyed promise; destroying a thread that is still joinable would end the program.
    watcher_.join();
}

}  // namespace tessel::services::testing

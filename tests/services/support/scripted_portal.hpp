#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tessel_analyzer/services/batch_driver.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"

namespace tessel::services::testing {

// A portal scripted by ID number, asked through lanes that stand where the browser's lanes
// stand: the batch around them is the engine's own (persons, resumption, merging, progress,
// partial and final writes), only the portal's answers are scripted. Like the real portal it
// answers late, busy or with a page fault where the script says so, and lanes in several tabs
// finish out of order when their answers take different times.
class ScriptedPortal {
  public:
    // What the portal answers about one ID number, the same at every search until changed.
    struct Answer {
        QueryOutcome payment = QueryOutcome::not_found(NotFound::payment);
        // The unit lookup's answer, asked for residents when the batch has the unit option.
        QueryOutcome unit = QueryOutcome::answer({{field::payment_unit, "甲社区"}});
        std::chrono::milliseconds delay{0};
        // When set, the answer waits for it: a portal that has not answered yet.
        std::shared_future<void> release{};
        // When set, the lookup fails with this error instead of answering, as a lookup does
        // on a page that is not what the portal normally shows.
        std::optional<std::string> error{};
        // The browser goes away during the payment or the unit lookup of this search (closed,
        // crashed, killed): the lookup gives the page fault that a lookup in a lost browser
        // gives, as does every later lookup of the run, and no tab can be opened any more. The
        // next run starts the browser again.
        enum class Lookup { payment, unit };
        std::optional<Lookup> loses_browser_in{};
        // When set, runs once the portal has the answer ready and before the lookup gives it:
        // what the user does in that moment (asks for the stop, say), too late for the lookup.
        std::function<void()> just_before_the_answer{};
    };

    static Answer resident(const std::string& name);
    static Answer employee(const std::string& name);
    static Answer not_found();
    static Answer busy();
    static Answer page_fault();

    // Sets the answers for an ID number, one a search in turn, the last for every further
    // search; an ID number without answers is not found.
    void answer(const std::string& id_number, std::vector<Answer> in_turn);
    void answer(const std::string& id_number, Answer answer) {
        this->answer(id_number, std::vector<Answer>{std::move(answer)});
    }
    // From now on, after the given number of searches answered as scripted, every search ends
    // in a page fault, until stop_faults; with `release`, each fault waits for it first.
    void fault_after(int searches, std::shared_future<void> release = {});
    void stop_faults();

    // Searches made so far for the ID number (payment lookups), and for all ID numbers.
    int searches(const std::string& id_number) const;
    int total_searches() const;
    // How many times lanes closed their payment tab, opened their tabs afresh, and found the
    // login gone in a fresh tab.
    int closed_tabs() const;
    int reopened_tabs() const;
    int refused_reopens() const;
    // From now on a lane's fresh tab finds the login gone and cannot reach the query page.
    void end_login_for_new_tabs();
    // The portal's login runs out after the given number of further searches: from then on
    // every search is refused as the portal refuses it (its 401, its login page) and counts as
    // no search, every tab shows the login page, until log_in.
    void end_login(int after_searches = 0);
    // The person logs in again: the tabs show the portal again.
    void log_in();
    bool logged_in() const;
    // How often a lane showed its login page to the person.
    int login_pages_shown() const;
    // Whether the browser is gone in the run now going on.
    bool browser_lost() const;

    // A whole batch on this portal: the engine's batch with scripted lanes in place of the
    // browser's, with the unit lookup when the options ask for it.
    std::string run(const BatchOptions& options);

  private:
    friend class ScriptedLane;
    Answer next_answer(const std::string& id_number);
    // The answer scripted for the ID number's latest search.
    Answer latest_answer(const std::string& id_number) const;
    // Loses the browser when the answer says so for that lookup; true when it is lost.
    bool lose_browser_in(const Answer& answer, Answer::Lookup lookup);

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Answer>> answers_;
    // Searches per ID number since its answers were last set, and since the start.
    std::map<std::string, int> turns_;
    std::map<std::string, int> searches_;
    int total_searches_ = 0;
    std::optional<int> fault_at_;
    std::shared_future<void> fault_release_;
    int closed_tabs_ = 0;
    int reopened_tabs_ = 0;
    int refused_reopens_ = 0;
    bool login_gone_for_new_tabs_ = false;
    std::optional<int> login_ends_at_;
    int login_pages_shown_ = 0;
    bool browser_lost_ = false;
};

// Holds scripted answers back (as their `release`) until the test's condition holds: the tabs
// that would take the remaining persons stay busy, for instance, while a faulted tab rests and
// comes back. Opens after a minute anyway, so that a test whose condition never holds fails
// instead of hanging.
class Gate {
  public:
    explicit Gate(std::function<bool()> ready);
    ~Gate();

    std::shared_future<void> opened() const { return opened_; }

  private:
    std::promise<void> open_;
    std::shared_future<void> opened_ = open_.get_future().share();
    std::thread watcher_;
};

}  // namespace tessel::services::testing

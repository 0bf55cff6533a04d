#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/partial_result.hpp"
#include "tessel_analyzer/services/person_faults.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"
#include "tessel_analyzer/services/result_writer.hpp"
#include "tessel_analyzer/services/resume_point.hpp"
#include "tessel_analyzer/services/status_line.hpp"
#include "tessel_analyzer/services/stop_watch.hpp"
#include "tessel_analyzer/services/tab_backoff.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {

// What the lookup tabs of one batch share: the persons still to hand out, the rows done so
// far by sheet position, the progress, the result workbook and how the batch ends. Every
// member may be called from any tab's thread; reports to the caller never overlap.
class BatchRun {
  public:
    // `stop` is the batch's stop: the waits here end at once when it is asked for.
    BatchRun(const BatchOptions& options, StatusLine& status, std::vector<PersonRecord> people,
             ResumePoint resume, std::size_t lanes, StopWatch& stop);

    // The next sheet position to look up, or nothing once all are handed out or the batch is
    // ending: first the persons handed back after a page fault, then the others in sheet order.
    // Positions an earlier run finished are passed over; a person without ID number is finished
    // on the way, and so is one whose ID number was stored as a number and lost digits, whose
    // row is the person as the sheet gives it, and so is a person given up on earlier in the job
    // (see PersonFaults), who keeps the failed row written then. A stopped batch hands out
    // nobody. `tag` leads the person's diagnostic line: which tab it went to.
    std::optional<std::size_t> take_next(const std::string& tag);

    const PersonRecord& person(std::size_t position) const { return people_.at(position); }

    // Keeps the looked-up person's row at its position, for the partial result too, and
    // reports the progress; after the run's first finished lookup, also the status that the
    // run is querying. With one tab, the row before is on disk first while the writes keep up
    // (see PartialResult::keep_up); several tabs never wait for a write. `answered_at` is
    // when the portal's answer came.
    void finish(std::size_t position, PersonRecord person,
                PersonFaults::Clock::time_point answered_at);

    // After a person: a stopped batch ends here (InterruptedError).
    void stop_if_asked();

    // Counts a lookup's answer towards the care for the portal (see TabBackoff): a busy portal
    // is an answer of kind portal_busy, never a fault. True for the tab that is to stop; a tab
    // given back is woken from wait_to_be_given_back. Both changes are reported in the status line.
    bool should_retire(const QueryOutcome& outcome);

    // A tab given up waits here until the batch gives it back (true: it opens afresh and goes
    // on) or has no more persons to hand out or is ending (false); InterruptedError when the
    // batch is stopped.
    bool wait_to_be_given_back();

    // What becomes of a person whose lookup met a page fault, and of the batch.
    enum class AfterFault {
        handed_back,     // back to the front of the queue; the tab opens afresh and goes on
        given_up,        // the person's row says the lookup failed; the tab opens afresh
        one_tab,         // the batch ends with the page fault, as it has only this tab
        portal_failing,  // most of the tabs' latest lookups met page faults: the batch ends
    };

    // Counts the page fault towards the tabs' latest lookups and, unless most of those faulted
    // (a failing portal), towards the person's faults in the job (see PersonFaults). When the
    // person is to be given up on (PersonFaults::gives_up), the person gets a row: the sheet's
    // data and the remark of the `fault` (QueryOutcome::remark), which reads as a failed lookup, so
    // that a second pass looks the person up again; the log and the status name the person by the
    // masked ID number. Otherwise the person goes back to the front of the queue, so that a fresh
    // tab, or another tab, looks the person up again; unless the batch is to end with the page
    // fault instead (with one tab, or a failing portal), which the person's row, if given,
    // outlives. A person given up on when nobody is left to look up ends no batch: the batch
    // completes with the person's row. `fault_at` is when the fault came.
    AfterFault hand_back(std::size_t position, const QueryOutcome& fault, const std::string& tag,
                         PersonFaults::Clock::time_point fault_at);
    // The same for a page fault that is not the person's (a lost login, a wait held up): it
    // counts towards the tabs' latest lookups only.
    AfterFault hand_back_uncounted(std::size_t position);

    // A tab opens afresh after a page fault (`cause`: what the page lacked or how it failed)
    // and tries again: the status and the log say so, with how many page faults in a row the
    // run has met since its last answer. The next answer sets the status back to querying.
    void report_retry(const std::string& tag, const std::string& cause);

    // Ends the batch with the page fault after the browser was lost: the next run starts it
    // again. Says so in the log once, however many tabs find it gone.
    void halt_for_lost_browser();

    // Whether the batch waits for the person when the login runs out.
    bool waits_for_login() const;

    // The login ran out under a tab (see Lane::show_login_page): the person at `position`, if
    // any, goes back to the front of the queue without counting a page fault, and no tab takes
    // a person until the login is back. True for the first tab to find it, which shows its
    // login page to the person; the status asks the user to log in.
    bool login_lost(std::optional<std::size_t> position, const std::string& tag);

    // While the batch waits for the login no tab searches: the person at `position`, whose
    // payment search went through just before the wait began, goes back to the front of the
    // queue without counting a page fault instead of having the unit searched, and true. False
    // when the batch does not wait for the login now.
    bool hand_back_while_login_waits(std::size_t position, const std::string& tag);

    // Waits until the login is back, asking `login_back` (a short look at the tab's login page)
    // every 2 s or so; the first tab that sees it back ends the wait of every tab, and the
    // status says the run is querying again. False when the batch is ending meanwhile. Throws
    // InterruptedError when the batch is stopped, and the error of a query page never reached
    // once the wait's time allowed has passed.
    bool await_login(const std::function<bool()>& login_back);

    // Stops handing out persons; the batch ends with `error` once the tabs are done. The
    // first error wins.
    void halt(std::exception_ptr error);
    bool halting() const;

    // After the tabs are done: passes on the error that ended the batch (the batch's driver
    // makes it the stop when the stop was asked for), or writes the final result workbook,
    // whose errors pass on. The partial result is written once more first when a row changed
    // since its last write, so that it holds every person finished (a completed batch whose
    // final result is its partial result writes it only once).
    void conclude();

    // The batch's wait: it ends when the batch is stopped.
    Wait wait() const { return stop_.wait(); }

  private:
    // The rows done so far in sheet order, shared with the run rather than copied, for a write
    // that will hold them all.
    ResultWriter::Rows rows_to_write();
    // Tells the partial result, if the batch keeps one, that a row has changed.
    void row_changed();
    void report_progress();
    // Adds a lookup to the tabs' latest; true when most of them met page faults. The lock is
    // held.
    bool count_lookup(bool page_fault);
    // Whether no person is left to hand out; the lock is held.
    bool queue_empty() const;
    // Whether some person handed back or still to come has not been finished; the lock is held.
    bool persons_left() const;
    // Whether every person but the one at `position` is finished, so that no other lookup is
    // left to tell a person the portal fails on from a portal that is down; the lock is held.
    bool only_person_left(std::size_t position) const;
    // Hands the person back unless the batch is to end with the page fault; the lock is held.
    AfterFault hand_back_locked(std::size_t position, bool portal_failing);
    // Hands the person at `position` back to the front of the queue for the lost login, saying
    // so in the log; the lock is held.
    void hand_back_for_login(std::size_t position, const std::string& tag);

    const BatchOptions& options_;
    StatusLine& status_;
    const std::vector<PersonRecord> people_;
    const bool one_lane_;
    const std::size_t lookups_watched_;
    StopWatch& stop_;

    mutable std::mutex mutex_;
    std::vector<bool> finished_;
    // The row of each sheet position once it is done; a row is replaced whole, never changed.
    std::vector<std::shared_ptr<const PersonRecord>> rows_;
    std::size_t next_ = 0;
    std::deque<std::size_t> handed_back_;
    const std::shared_ptr<PersonFaults> person_faults_;
    // Whether each of the tabs' latest lookups met a page fault, the latest last.
    std::deque<bool> latest_lookups_;
    // The first person's lookup of this run has finished.
    bool first_finished_ = false;
    // Page faults since the last answer, in every tab (see report_retry).
    int faults_in_a_row_ = 0;
    bool browser_loss_reported_ = false;
    std::size_t done_;
    TabBackoff backoff_;
    // The login has run out and no tab has seen it back yet; the tabs' wait for it.
    bool login_waiting_ = false;
    Wait login_wait_;
    // Tabs given back that no waiting tab has taken up yet.
    std::size_t tabs_to_give_back_ = 0;
    std::exception_ptr error_;
    // Wakes tabs that wait or rest: a tab given back, the queue run out, the batch ending.
    std::condition_variable_any changed_;

    ResultWriter writer_;
    // Ends before the members its writes use.
    std::unique_ptr<PartialResult> partial_;
};

}  // namespace tessel::services

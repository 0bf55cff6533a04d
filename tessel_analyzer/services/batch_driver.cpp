#include "tessel_analyzer/services/batch_driver.hpp"

#include <algorithm>
#include <random>
#include <thread>

#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/batch_run.hpp"
#include "tessel_analyzer/services/stop_watch.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {
namespace {

constexpr const char* RESIDENT_SCHEME = "城乡居民基本医疗保险";

Wait::Duration random_pause(const Timings& timings) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<Wait::Duration::rep> pause(
        timings.min_person_pause.count(),
        std::max(timings.min_person_pause, timings.max_person_pause).count());
    return Wait::Duration(pause(generator));
}

// Says at which person a page fault struck, so that the log tells where a long job stopped.
void report_page_fault(const Lane& lane, const std::string& id_number) {
    const std::string text = lane.tag() + "页面异常，查询中断于身份证号 ";
    diagnostic_line(text + id_number, text + masked_id_number(id_number));
}

void report_handed_back(const Lane& lane, const std::string& id_number) {
    const std::string text = lane.tag() + "页面异常，身份证号 ";
    const std::string rest_of_line = " 交回重查；本页面重新打开";
    diagnostic_line(text + id_number + rest_of_line,
                    text + masked_id_number(id_number) + rest_of_line);
}

// What one person's lookups gave: the payment lookup's outcome about the person, or the fault
// that struck either lookup, or nothing when the person went back to the queue to wait for the
// login; and when the portal's last answer or the fault came, which the tab may report a while
// later.
struct PersonLookup {
    std::optional<QueryOutcome> answer;
    std::optional<QueryOutcome> fault;
    bool unit_faulted = false;
    PersonFaults::Clock::time_point came_at = PersonFaults::Clock::now();
};

// A lookup that the stop ended ends the lane as every other wait does.
void end_if_stopped(const QueryOutcome& outcome) {
    if (outcome.kind() == LookupKind::stopped) {
        throw InterruptedError();
    }
}

// Looks the person at `position` up and merges what the portal answered into the record; a page
// fault leaves the record as it was. A unit search that would begin while the batch waits for
// the login does not: the person goes back to the queue.
PersonLookup look_up(BatchRun& run, std::size_t position, const Lane& lane, PersonRecord& person) {
    const std::string& id_number = field_of(person, field::id_number);
    const QueryOutcome result = lane.look_up_payment(id_number);
    diagnostic_line(lane.tag() + describe(result), lane.tag() + describe_for_log(result));
    end_if_stopped(result);
    if (result.is_fault()) {
        return {.answer = std::nullopt, .fault = result};
    }
    if (!result.is_answer()) {
        person[field::remark] = result.remark();
        merge_into(person, result);
        return {.answer = result, .fault = std::nullopt};
    }
    PersonRecord merged = person;
    merge_into(merged, result);
    if (lane.has_unit_lookup() &&
        field_of(result.fields(), field::insurance_type) == std::string(RESIDENT_SCHEME)) {
        if (run.hand_back_while_login_waits(position, lane.tag())) {
            return {};
        }
        const QueryOutcome unit = lane.look_up_unit(id_number);
        end_if_stopped(unit);
        if (unit.is_fault()) {
            diagnostic_line(lane.tag() + describe_for_log(unit));
            return {.answer = std::nullopt, .fault = unit, .unit_faulted = true};
        }
        if (unit.is_answer()) {
            merge_into(merged, unit);
        }
    }
    person = std::move(merged);
    return {.answer = result, .fault = std::nullopt};
}

// After a page fault at the person at `position`: with several tabs, the person goes back to
// the front of the queue and this tab is opened afresh when it takes its next person, while
// the other tabs go on; at the person's third page fault in the job, while the portal answers
// others (see PersonFaults), the person gets a row that says the lookup failed instead. The batch
// ends with the page fault with one tab, when most of the tabs' latest lookups met page faults, and
// when the browser is gone; the payment tab is closed then, as the next run opens fresh ones, and
// the unit tab unless its own lookup faulted. Only a fault of the page counts against the person.
void recover_from_page_fault(BatchRun& run, const Lane& lane, std::size_t position,
                             const PersonLookup& looked) {
    const std::string& id_number = field_of(run.person(position), field::id_number);
    if (lane.browser_lost()) {
        report_page_fault(lane, id_number);
        throw ContinueFetchError();
    }
    const QueryOutcome& fault = *looked.fault;
    if (fault.kind() == LookupKind::held_up) {
        diagnostic_line(lane.tag() + fault.what());
    }
    const auto after = fault.kind() == LookupKind::page_fault
                           ? run.hand_back(position, fault, lane.tag(), looked.came_at)
                           : run.hand_back_uncounted(position);
    switch (after) {
        case BatchRun::AfterFault::handed_back:
            report_handed_back(lane, id_number);
            run.report_retry(lane.tag(), fault.what());
            return;
        case BatchRun::AfterFault::given_up:
            return;
        case BatchRun::AfterFault::portal_failing:
            diagnostic_line(lane.tag() + "多个页面接连出现页面异常，门户可能暂时不可用");
            break;
        case BatchRun::AfterFault::one_tab:
            break;
    }
    report_page_fault(lane, id_number);
    lane.close_payment_tab();
    if (!looked.unit_faulted) {
        lane.close_unit_tab();
    }
    throw ContinueFetchError(fault.what());
}

// Opens the lane afresh before its next person, saying so in the log, or why the batch ends.
void reopen(Lane& lane) {
    try {
        lane.reopen();
    } catch (const ContinueFetchError& error) {
        diagnostic_line(lane.tag() + "新开的页面未能进入查询页面" +
                        (error.cause().empty() ? "（登录可能已失效）" : "：" + error.cause()));
        throw;
    }
    diagnostic_line(lane.tag() + "页面已重新打开，继续查询");
}

// The login ran out under the lane, with the person at `position` (if any) under way: the
// person goes back to the queue, the first lane to find it shows its login page, and every
// lane waits until some lane sees the login back. Then the lane finds its way to its query page
// again; should the login page be there again, it waits again. True when the lane goes on in
// its tabs, false when it is to open afresh (its query page could not be reached), nothing when
// the batch is ending.
std::optional<bool> wait_for_login(BatchRun& run, Lane& lane, std::optional<std::size_t> position) {
    for (;;) {
        if (run.login_lost(position, lane.tag())) {
            lane.show_login_page();
        }
        position.reset();
        if (!run.await_login([&lane] { return lane.login_back(); })) {
            return std::nullopt;
        }
        try {
            lane.return_to_query_page();
            return true;
        } catch (const LoginGoneError&) {
            continue;
        } catch (const ContinueFetchError&) {
            return false;
        }
    }
}

// Looks persons up in the lane until the run hands out no more, finishing each in the run.
// A tab given up for a busy portal waits to be given back; a lane that finds the login gone
// waits for it when the batch waits for the login. Every error ends the lane and halts the run
// with it; once the browser is gone, whatever the error, the run ends with the page fault, so
// that the next run starts the browser again.
void run_lane(BatchRun& run, const BatchOptions& options, Lane& lane) {
    try {
        bool reopen_first = false;
        for (;;) {
            const auto position = run.take_next(lane.tag());
            if (!position) {
                return;
            }
            if (reopen_first) {
                try {
                    reopen(lane);
                    reopen_first = false;
                } catch (const LoginGoneError&) {
                    if (!run.waits_for_login()) {
                        throw;
                    }
                    const auto goes_on = wait_for_login(run, lane, *position);
                    if (!goes_on) {
                        return;
                    }
                    reopen_first = !*goes_on;
                    continue;
                }
            }
            PersonRecord person = run.person(*position);
            const PersonLookup looked = look_up(run, *position, lane, person);
            if (looked.fault) {
                if (looked.fault->kind() == LookupKind::login_gone && run.waits_for_login()) {
                    const auto goes_on = wait_for_login(run, lane, *position);
                    if (!goes_on) {
                        return;
                    }
                    reopen_first = !*goes_on;
                    continue;
                }
                recover_from_page_fault(run, lane, *position, looked);
                reopen_first = true;
                continue;
            }
            if (!looked.answer) {
                continue;
            }
            run.finish(*position, std::move(person), looked.came_at);
            run.stop_if_asked();
            const bool retire = run.should_retire(*looked.answer);
            if (!run.halting()) {
                run.wait().pause(random_pause(options.portal.timings));
            }
            if (retire) {
                lane.close_payment_tab();
                lane.close_unit_tab();
                if (!run.wait_to_be_given_back()) {
                    return;
                }
                reopen_first = true;
            }
        }
    } catch (...) {
        if (lane.browser_lost()) {
            run.halt_for_lost_browser();
        } else {
            run.halt(std::current_exception());
        }
    }
}

// One lane runs on the calling thread, as a batch always has; several run a thread each.
void run_lanes(BatchRun& run, const BatchOptions& options, const Lanes& lanes) {
    if (lanes.size() == 1) {
        run_lane(run, options, *lanes.front());
        return;
    }
    std::vector<std::thread> threads;
    for (const auto& lane : lanes) {
        threads.emplace_back([&run, &options, &lane] { run_lane(run, options, *lane); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::string run_batch(const BatchOptions& options, const LaneOpener& open_lanes) {
    data::PersonSheet sheet = data::load_person_sheet(options.input_path);
    // A sheet whose ID numbers were not found would "complete" without a single lookup.
    if (const auto missing = data::missing_id_numbers(sheet)) {
        throw NoIdNumbersError(missing->text, missing->log_text);
    }
    std::vector<PersonRecord> people = std::move(sheet.persons);
    const std::size_t total = people.size();
    // Before any lookup: a result that cannot be written must not cost the user the job.
    data::check_result_path(options.output_path);
    if (options.temp_output_path && *options.temp_output_path != options.output_path) {
        data::check_result_path(*options.temp_output_path);
    }
    ResumePoint resume = resume_point(people, options.processed_people, options.processed_count,
                                      options.retry_failed);
    if (options.progress_callback) {
        options.progress_callback(resume.done, total);
    }

    const auto lane_count =
        static_cast<std::size_t>(std::clamp(options.parallel_tabs, 1, config::MAX_PARALLEL_TABS));
    StatusLine status(options.status_callback);
    StopWatch stop(options.stop_checker);
    // The stop is the user's word: once it is asked for, the batch ends stopped, whatever else
    // ended it on its way out (a page fault, a lost browser or login, an error while the lanes
    // open), so that nothing starts the job again by itself. Every other error that ends it, in
    // the lanes' opening or in a lane, becomes the batch's end here and only here.
    try {
        const Lanes lanes = open_lanes(lane_count, status, stop.token());
        BatchRun run(options, status, std::move(people), std::move(resume), lanes.size(), stop);
        run_lanes(run, options, lanes);
        run.conclude();
    } catch (...) {
        if (stop.asked()) {
            throw InterruptedError();
        }
        std::rethrow_exception(batch_end_of(std::current_exception()));
    }
    return options.output_path;
}

}  // namespace

std::string drive_batch(const BatchOptions& options, const LaneOpener& open_lanes) {
    // The line that ends a batch, however it ends, so that support can read in the log why a
    // night's job stopped.
    try {
        const std::string output = run_batch(options, open_lanes);
        diagnostic_line("任务结束：查询完成，结果已写入 " + output);
        return output;
    } catch (const NoIdNumbersError& error) {
        diagnostic_line(std::string("任务结束：") + error.what(), "任务结束：" + error.log_text());
        throw;
    } catch (const std::exception& error) {
        diagnostic_line(std::string("任务结束：") + error.what());
        throw;
    } catch (const WaitCutShort& end) {
        diagnostic_line(std::string("任务结束：") + end.what());
        throw;
    }
}

}  // namespace tessel::services

#include "tessel_analyzer/cli/batch_command.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>

#include "tessel_analyzer/cli/exit_codes.hpp"
#include "tessel_analyzer/cli/progress_line.hpp"
#include "tessel_analyzer/cli/stop_signal.hpp"
#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/platform/keep_awake.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/fault_retry_text.hpp"
#include "tessel_analyzer/services/person_query.hpp"
#include "tessel_analyzer/services/result_summary.hpp"
#include "tessel_analyzer/services/resume_point.hpp"
#include "tessel_analyzer/services/stop_watch.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::cli {
namespace {

services::BatchOptions batch_options(const CommandLine& command) {
    services::BatchOptions options;
    options.headless = command.headless;
    if (command.port) {
        options.port = *command.port;
    }
    if (!command.input.empty()) {
        options.input_path = command.input;
    }
    if (!command.output.empty()) {
        options.output_path = command.output;
    }
    options.temp_output_path = options.output_path;
    options.login_mobile = command.mobile;
    options.search_personal_info = command.unit;
    options.parallel_tabs = command.tabs.value_or(1);
    options.wait_for_login = std::chrono::minutes(command.login_wait_minutes);
    options.native_clicks = command.native_clicks;
    if (command.portal_origin) {
        options.portal.origin = *command.portal_origin;
    }
    return options;
}

// An earlier result that the command may not write over; the text says what to do.
class ResultInTheWay : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A result workbook without failed persons: --retry-failed has nothing to do.
class NothingToRetry : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A continuation or a pass over failed persons takes the rows of the result workbook over.
// Rows of which not one belongs to the person workbook are a result of another sheet, which
// the first write would replace.
void refuse_rows_of_another_sheet(const services::BatchOptions& options,
                                  const services::ResumePoint& point) {
    if (!options.processed_people.empty() &&
        std::none_of(point.carried.begin(), point.carried.end(),
                     [](const auto& row) { return row.has_value(); })) {
        throw ResultInTheWay("结果文件 " + options.output_path + " 中的查询结果不属于人员表 " +
                             options.input_path + "；丢弃它从头查询请加 --overwrite");
    }
}

// With --resume or --retry-failed, the rows of the result workbook that the batch takes over:
// the driver takes as done exactly the sheet positions those rows stand for and looks the
// other persons up. With --retry-failed, the failed persons are looked up again and their rows
// replaced in place. A result with a row for every person is a job that went through the whole
// sheet: what --resume then continues is a pass over its failed persons, cut short or not yet
// made. A result that is there but cannot be read ends the command instead of being written
// over.
void take_over_result(const CommandLine& command, services::BatchOptions& options) {
    const std::string& output = options.output_path;
    std::error_code error;
    if (command.retry_failed &&
        !std::filesystem::is_regular_file(platform::path_from_utf8(output), error)) {
        throw ResultInTheWay("结果文件 " + output + " 不存在，无法重查失败人员");
    }
    const std::vector<PersonRecord> people = data::load_person_info(options.input_path);
    options.processed_people = data::read_result_records(output);
    options.processed_count = std::numeric_limits<long long>::max();
    const services::ResumePoint point =
        services::resume_point(people, options.processed_people, options.processed_count);
    refuse_rows_of_another_sheet(options, point);
    if (command.retry_failed && services::count_failed(options.processed_people) == 0) {
        throw NothingToRetry("结果文件 " + output + " 中没有查询失败的人员，无需重查");
    }
    options.retry_failed = command.retry_failed || point.rows_for_every_person;
}

// Without --resume or --retry-failed, a result workbook that holds results (or cannot be
// read) is replaced only when --overwrite says so.
void read_earlier_result(const CommandLine& command, services::BatchOptions& options) {
    if (command.retry_failed || command.resume) {
        take_over_result(command, options);
        return;
    }
    if (command.overwrite) {
        return;
    }
    const std::string& output = options.output_path;
    // A folder is no earlier result: the batch's own check of the output path reports it
    // before the first lookup, without suggesting --overwrite.
    std::error_code not_there;
    if (std::filesystem::is_directory(platform::path_from_utf8(output), not_there)) {
        return;
    }
    const std::string choices = "；继续上次的查询请加 --resume，丢弃它从头查询请加 --overwrite";
    std::size_t earlier = 0;
    try {
        earlier = data::read_result_records(output).size();
    } catch (const WorkbookReadError& error) {
        throw ResultInTheWay("结果文件 " + output + " 已存在但无法读取（" + error.what() + "）" +
                             choices);
    }
    if (earlier > 0) {
        throw ResultInTheWay("结果文件 " + output + " 中已有 " + std::to_string(earlier) +
                             " 人的查询结果" + choices);
    }
}

// What the completed result workbook holds and whom of the person workbook it leaves out, in
// one line; nothing when either cannot be read.
std::string result_summary_line(const std::string& input, const std::string& output) {
    try {
        return services::summary_text(
            services::summarize(data::read_result_records(output),
                                services::count_without_id_number(data::load_person_info(input))));
    } catch (const FileNotFoundError&) {
        return {};
    } catch (const WorkbookReadError&) {
        return {};
    }
}

constexpr const char* RESUMABLE = "（可用 --resume 继续）";

// Runs the batch on the person workbook `input` and turns its end into an exit status and a
// message; `page_fault_hint` says what comes after a page fault.
int finish(const std::string& input, const std::function<std::string()>& batch, std::ostream& err,
           ProgressLine& progress, const std::string& page_fault_hint) {
    // Takes the ordinary errors and the ends of a wait cut short (which are no std::exception).
    const auto failed = [&](const auto& error, int status, const std::string& hint) {
        progress.finish();
        err << "tessel-query: " << error.what() << hint << '\n';
        return status;
    };
    try {
        const std::string output = batch();
        progress.finish();
        err << "查询完成，结果已写入: " << output << '\n';
        if (const std::string summary = result_summary_line(input, output); !summary.empty()) {
            err << summary << '\n';
        }
        return EXIT_DONE;
    } catch (const NothingToRetry& nothing) {
        progress.finish();
        err << nothing.what() << '\n';
        return EXIT_DONE;
    } catch (const services::ContinueFetchError& error) {
        // The batch gives the stop asked for before it ended; a Ctrl-C that came as it ended
        // is the user's word all the same.
        if (stop_requested()) {
            return failed(services::InterruptedError(), EXIT_INTERRUPTED, RESUMABLE);
        }
        return failed(error, EXIT_PAGE_FAULT, page_fault_hint);
    } catch (const services::InterruptedError& error) {
        return failed(error, EXIT_INTERRUPTED, RESUMABLE);
    } catch (const HeldUpError& error) {
        return failed(error, EXIT_OTHER_ERROR, "");
    } catch (const FileNotFoundError& error) {
        return failed(error, EXIT_BAD_INPUT, "");
    } catch (const WorkbookReadError& error) {
        return failed(error, EXIT_BAD_INPUT, "");
    } catch (const NoIdNumbersError& error) {
        return failed(error, EXIT_BAD_INPUT, "");
    } catch (const ResultInTheWay& error) {
        return failed(error, EXIT_BAD_INPUT, "");
    } catch (const std::exception& error) {
        return failed(error, EXIT_OTHER_ERROR, "");
    }
}

// The process of the browser listening on the port: 0 when none listens, nothing when the
// browser there does not tell.
std::optional<long> browser_process_at(int port) {
    if (!crawler::browser_listening(port)) {
        return 0;
    }
    crawler::LaunchOptions options;
    options.port = port;
    try {
        return crawler::get_browser(options).process_id();
    } catch (const crawler::BrowserError&) {
        return std::nullopt;
    }
}

// The rest the portal gets after a page fault before the job goes on by itself; false when
// Ctrl-C came meanwhile.
bool rest_before_resuming() {
    const services::StopWatch stop([] { return stop_requested(); });
    try {
        stop.wait().pause(std::chrono::milliseconds(config::AUTO_RESUME_DELAY_MS));
    } catch (const InterruptedError&) {
        return false;
    }
    return !stop_requested();
}

}  // namespace

int run_batch(const CommandLine& command, std::ostream& err, bool progress_on_terminal,
              bool redraw_progress) {
    // The whole job, its --auto-resume rests included, runs on this thread.
    const platform::KeepAwake awake;
    ProgressLine progress(err, redraw_progress);
    if (command.plain) {
        return finish(
            config::INPUT_EXCEL_PATH, [] { return services::handle(); }, err, progress, RESUMABLE);
    }
    install_stop_on_interrupt();
    // The page faults of each person across the job's batches, so that --auto-resume gives up
    // on a person the portal always fails on instead of starting again and again.
    const auto person_faults = std::make_shared<services::PersonFaults>();
    const auto job_options = [&] {
        services::BatchOptions options = batch_options(command);
        options.person_faults = person_faults;
        options.stop_checker = [] { return stop_requested(); };
        if (progress_on_terminal) {
            options.progress_callback = [&progress](std::size_t done, std::size_t total) {
                progress.update(done, total);
            };
        }
        options.status_callback = [&err, &progress](const std::string& text) {
            progress.finish();
            err << text << '\n';
        };
        return options;
    };
    // What the page lacked, or how it failed, when the last batch ended with a page fault.
    std::string fault_cause;
    const auto run_job = [&](const CommandLine& how) {
        return finish(
            batch_options(command).input_path,
            [&] {
                services::BatchOptions options = job_options();
                read_earlier_result(how, options);
                try {
                    return services::handle_with_progress(options);
                } catch (const services::ContinueFetchError& error) {
                    fault_cause = error.cause();
                    throw;
                }
            },
            err, progress,
            command.auto_resume
                ? "（" + std::to_string(config::AUTO_RESUME_DELAY_MS / 1000) + " 秒后自动继续）"
                : RESUMABLE);
    };
    // A browser without a window that this job starts would stay behind where no one sees or
    // closes it, and a later run would find it on the port: the job quits it when it ends,
    // however it ends, and so it does one that it started again after the first was lost. A
    // browser that was there before is left running.
    const int port = batch_options(command).port;
    const std::optional<long> browser_before =
        command.headless ? browser_process_at(port) : std::nullopt;
    int status = run_job(command);
    // With --auto-resume, each page fault is followed by a continuation of what the job has
    // written so far, as --resume makes it, until the job ends another way.
    CommandLine continuation = command;
    continuation.resume = true;
    continuation.overwrite = false;
    continuation.retry_failed = false;
    for (int round = 1; command.auto_resume && status == EXIT_PAGE_FAULT; ++round) {
        err << services::fault_retry_text(
                   round, std::to_string(config::AUTO_RESUME_DELAY_MS / 1000) + " 秒后自动重试",
                   fault_cause)
            << '\n';
        if (!rest_before_resuming()) {
            err << "tessel-query: 用户终止查询" << RESUMABLE << '\n';
            status = EXIT_INTERRUPTED;
            break;
        }
        err << "自动继续查询（第 " << round << " 次）\n";
        status = run_job(continuation);
    }
    if (browser_before) {
        const std::optional<long> browser_after = browser_process_at(port);
        if (browser_after.value_or(0) != 0 && browser_after != browser_before) {
            try {
                crawler::quit_browser_at(port);
            } catch (const crawler::BrowserError& error) {
                err << "tessel-query: 无法关闭本次启动的无窗口浏览器：" << error.what() << '\n';
            }
        }
    }
    return status;
}

}  // namespace tessel::cli

#include "tessel_analyzer/cli/batch_command.hpp"

#include <filesystem>
#include <limits>
#include <stdexcept>

#include "tessel_analyzer/cli/exit_codes.hpp"
#include "tessel_analyzer/cli/progress_line.hpp"
#include "tessel_analyzer/cli/stop_signal.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/person_query.hpp"
#include "tessel_analyzer/services/result_summary.hpp"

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

// With --retry-failed, the result workbook's records without the failed ones: the batch
// looks exactly those persons up again and writes their rows where the old ones stood.
void read_result_to_retry(const std::string& output, services::BatchOptions& options) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(platform::path_from_utf8(output), error)) {
        throw ResultInTheWay("结果文件 " + output + " 不存在，无法重查失败人员");
    }
    const std::vector<PersonRecord> records = data::read_result_records(output);
    if (services::count_failed(records) == 0) {
        throw NothingToRetry("结果文件 " + output + " 中没有查询失败的人员，无需重查");
    }
    options.processed_people = services::without_failed(records);
    options.processed_count = std::numeric_limits<long long>::max();
}

// With --resume, the persons already in the result workbook: it holds a row for every person
// done, and the driver takes as done exactly the sheet positions those rows stand for. A
// result that is there but cannot be read ends the command instead of being written over.
// Without --resume, a result workbook that holds results (or cannot be read) is replaced
// only when --overwrite says so.
void read_earlier_result(const CommandLine& command, services::BatchOptions& options) {
    if (command.retry_failed) {
        read_result_to_retry(options.output_path, options);
        return;
    }
    if (command.resume) {
        options.processed_people = data::read_result_records(options.output_path);
        options.processed_count = std::numeric_limits<long long>::max();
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

// What the completed result workbook holds, in one line; nothing when it cannot be read.
std::string result_summary_line(const std::string& output) {
    try {
        return services::summary_text(services::summarize(data::read_result_records(output)));
    } catch (const WorkbookReadError&) {
        return {};
    }
}

// Runs the batch and turns its end into an exit status and a message.
int finish(const std::function<std::string()>& batch, std::ostream& err, ProgressLine& progress) {
    const auto failed = [&](const std::exception& error, int status, const char* hint) {
        progress.finish();
        err << "tessel-query: " << error.what() << hint << '\n';
        return status;
    };
    constexpr const char* RESUMABLE = "（可用 --resume 继续）";
    try {
        const std::string output = batch();
        progress.finish();
        err << "查询完成，结果已写入: " << output << '\n';
        if (const std::string summary = result_summary_line(output); !summary.empty()) {
            err << summary << '\n';
        }
        return EXIT_DONE;
    } catch (const NothingToRetry& nothing) {
        progress.finish();
        err << nothing.what() << '\n';
        return EXIT_DONE;
    } catch (const services::ContinueFetchError& error) {
        return failed(error, EXIT_PAGE_FAULT, RESUMABLE);
    } catch (const services::InterruptedError& error) {
        return failed(error, EXIT_INTERRUPTED, RESUMABLE);
    } catch (const FileNotFoundError& error) {
        return failed(error, EXIT_BAD_INPUT, "");
    } catch (const WorkbookReadError& error) {
        return failed(error, EXIT_BAD_INPUT, "");
    } catch (const ResultInTheWay& error) {
        return failed(error, EXIT_BAD_INPUT, "");
    } catch (const std::exception& error) {
        return failed(error, EXIT_OTHER_ERROR, "");
    }
}

}  // namespace

int run_batch(const CommandLine& command, std::ostream& err, bool progress_on_terminal,
              bool redraw_progress) {
    ProgressLine progress(err, redraw_progress);
    if (command.plain) {
        return finish([] { return services::handle(); }, err, progress);
    }
    services::BatchOptions options = batch_options(command);
    install_stop_on_interrupt();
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
    // A browser without a window that this job starts would stay behind where no one sees or
    // closes it, and a later run would find it on the port: the job quits it when it ends,
    // however it ends. A browser that was there before is left running.
    const bool quit_browser_after = options.headless && !crawler::browser_listening(options.port);
    const int status = finish(
        [&] {
            read_earlier_result(command, options);
            return services::handle_with_progress(options);
        },
        err, progress);
    if (quit_browser_after) {
        try {
            crawler::quit_browser_at(options.port);
        } catch (const crawler::BrowserError& error) {
            err << "tessel-query: 无法关闭本次启动的无窗口浏览器：" << error.what() << '\n';
        }
    }
    return status;
}

}  // namespace tessel::cli

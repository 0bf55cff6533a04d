/*
 * Starts a program that is to outlive this one, ends a process by its id and tells whether one
 * still runs, once for Windows and once for POSIX systems. On Windows the arguments are joined
 * into one quoted command line for CreateProcessW. Elsewhere a double fork cuts the program loose,
 * and a pipe brings the errno of a failed exec back to the caller, who gets it as a
 * BrowserStartError.
 */
#include "tessel_analyzer/crawler/detached_process.hpp"

#include <cerrno>
#include <cstring>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#endif

namespace tessel::crawler::detail {

namespace {

std::string start_failure_text(const std::filesystem::path& program, const std::string& reason) {
    return "无法启动浏览器 " + platform::utf8_from_path(program) + "：" + reason;
}

}  // namespace

#ifdef _WIN32

namespace {

// The first call only measures and the second fills the string. Empty text returns early because
// MultiByteToWideChar treats a length of 0 as an error.
std::wstring wide_from_utf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
void append_quoted(std::wstring& command_line, const std::wstring& argument) {
    command_line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote: n of them become 2n+1 there and stay n
        // elsewhere. So a\"b is written as a\\\"b, while a\b is unchanged.
        command_line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        command_line += c;
    }
    command_line.append(backslashes * 2, L'\\');
    command_line += L'"';
}

}  // namespace

void start_detached(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments) {
    std::wstring command_line;
    append_quoted(command_line, program.wstring());
    for (const std::string& argument : arguments) {
        command_line += L' ';
        append_quoted(command_line, wide_from_utf8(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No console, its own process group, and out of the program's job object where one
    // allows it: a launcher that kills its job when the program ends must not take the
    // browser (and the portal login) with it.
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    const auto start = [&](DWORD extra) {
        return CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                              flags | extra, nullptr, nullptr, &startup, &process) != 0;
    };
    // A job that does not permit breaking away makes the first attempt fail; the second then
    // starts the program inside the job.
    if (!start(CREATE_BREAKAWAY_FROM_JOB) && !start(0)) {
        throw BrowserStartError(
            start_failure_text(program, "错误码 " + std::to_string(GetLastError())));
    }
    // Closing the handles does not end the process; it only gives up this program's hold on it.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

void kill_process(long process_id) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process_id));
    if (process) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

bool process_exists(long process_id) {
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process_id));
    if (!process) {
        return false;
    }
    DWORD exit_code = 0;
    // A process that has ended can still be opened while somebody holds a handle on it, so the
    // exit code decides.
    const bool running = GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

#else

void start_detached(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments) {
    // Everything the children need is prepared before fork: after it only async-signal-safe
    // calls are allowed.
    const std::string program_text = program.string();
    // The pointers refer to program_text and `arguments`, which must stay unchanged until the
    // exec. execv needs the null at the end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_text.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        throw BrowserStartError(start_failure_text(program, std::strerror(errno)));
    }
    const pid_t child = fork();
    if (child < 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        close(report[0]);
        close(report[1]);
        throw BrowserStartError(start_failure_text(program, std::strerror(error)));
    }
    if (child == 0) {
        // A forked child leads no process group, so setsid() can give it a new session without a
        // controlling terminal.
        setsid();
        // The middle process exits at once, so the grandchild is adopted by the system and the
        // caller has only this short-lived child to reap.
        if (fork() != 0) {
            _exit(0);
        }
        const int null_device = open("/dev/null", O_RDWR);
        if (null_device >= 0) {
            dup2(null_device, STDIN_FILENO);
            dup2(null_device, STDOUT_FILENO);
            dup2(null_device, STDERR_FILENO);
        }
        // Closes all inherited descriptors except the pipe's write end: with report[1] at 6, first
        // 3 to 5 and then 7 upwards. With report[1] at 3 the first range would be empty, hence the
        // test.
        if (report[1] > STDERR_FILENO + 1) {
            close_range(STDERR_FILENO + 1, static_cast<unsigned>(report[1]) - 1, 0);
        }
        close_range(static_cast<unsigned>(report[1]) + 1, ~0u, 0);
        execv(program_text.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
        // from the parent.
        const int error = errno;
        [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
        _exit(127);
    }
    // The parent's own write end must go first, or the read below would never see the end of the
    // pipe.
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_error = 0;
    ssize_t got = 0;
    // Blocks until the exec closes the pipe, which reads as 0 bytes, or until a whole errno value
    // arrives.
    do {
        got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        throw BrowserStartError(start_failure_text(program, std::strerror(exec_error)));
    }
}

void kill_process(long process_id) {
    // kill() takes 0 and negative ids as process groups, so they must not get through.
    if (process_id > 0) {
        kill(static_cast<pid_t>(process_id), SIGKILL);
    }
}

bool process_exists(long process_id) {
    // Signal 0 is not delivered; it only checks that the process can be signalled.
    if (process_id <= 0 || kill(static_cast<pid_t>(process_id), 0) != 0) {
        return false;
    }
    // A zombie that nobody has reaped yet still answers kill(); it counts as gone.
    std::ifstream stat("/proc/" + std::to_string(process_id) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    // The name stands in parentheses and may itself contain ')', so the last one counts. In "42
    // (chrome) Z 1" it is at 10 and the state letter at 12.
    const auto name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ||
           line[name_end + 2] != 'Z';
}

#endif

}  // namespace tessel::crawler::detail

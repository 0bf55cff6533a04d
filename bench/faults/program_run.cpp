/*
 * Runs a program as a child process and collects its output line by line with the time of reading.
 * Arguments, environment and pipes are made ready before the fork; then one loop polls both pipes
 * and a descriptor for the child's end. In each turn it reads first, then checks for the exit,
 * then calls the watcher and enforces the time limit. The loop ends when both pipes are at their
 * end, or a short while after the exit if something else still holds them open. The child is
 * reaped exactly once, and no signal is sent to it after that.
 */
#include "program_run.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tessel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds KILL_AFTER_INTERRUPT{30};
// How long the pipes are still read after the program ended: a browser that it started and
// left running may hold their other ends open.
constexpr std::chrono::seconds DRAIN_AFTER_EXIT{2};
// How long one look at the pipes waits: a watcher is given a look about this often.
constexpr int POLL_MS = 200;
// With a watcher the wait is shorter, so that it can act close to the moment it aims at even while
// the program writes nothing.
constexpr int WATCHED_POLL_MS = 20;

// One pipe's reading end with the line it is in the middle of.
struct OpenStream {
    int fd = -1;
    std::string partial;
    std::vector<TimedLine>* lines = nullptr;

    // Reads what is there; false at the end of the stream.
    bool read_some() {
        std::array<char, 4096> buffer{};
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read broken off by a signal is not the end of the stream; the next poll reports the
        // pipe again.
        if (got < 0 && errno == EINTR) {
            return true;
        }
        if (got <= 0) {
            // A last line without a line break would be lost if it were not added here.
            if (!partial.empty()) {
                lines->push_back({Clock::now(), partial, std::this_thread::get_id()});
            }
            ::close(fd);
            // The value -1 takes the stream out of the polling and keeps the clean-up from closing
            // it twice.
            fd = -1;
            return false;
        }
        // All lines completed by one read get the same time; a line split over two reads gets that
        // of the read that completed it.
        const auto now = Clock::now();
        for (ssize_t index = 0; index < got; ++index) {
            if (buffer[static_cast<std::size_t>(index)] == '\n') {
                lines->push_back({now, partial, std::this_thread::get_id()});
                partial.clear();
            } else {
                partial += buffer[static_cast<std::size_t>(index)];
            }
        }
        return true;
    }
};

// NAME=value texts of this process's environment with `overrides` set over it.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // Overridden names are left out here and added once below, so no name stands twice with
        // different values.
        if (!overrides.contains(name)) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers lead into the given strings, which must stay alive and unchanged until execve; the
// closing null pointer marks the end of the list for it.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The descriptors close on exec. The child's copies made by dup2 do not carry that flag, so the
// program keeps just the numbers 1 and 2 of its pipes.
void make_pipe(std::array<int, 2>& ends) {
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
}

// A descriptor that becomes readable the moment the child ends, so that its end is known to
// the millisecond while the pipes are watched.
int end_descriptor(pid_t child) {
    const long descriptor = ::syscall(SYS_pidfd_open, child, 0);
    if (descriptor < 0) {
        // The clean-up calls may overwrite errno, so it is kept for the message. The child is
        // ended and reaped here because the exception leaves the caller no process number to do it
        // with.
        const int error = errno;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        errno = error;
        throw std::runtime_error(std::string("cannot watch the program's end: ") +
                                 std::strerror(errno));
    }
    return static_cast<int>(descriptor);
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment,
                       std::chrono::seconds limit, const ProgramWatcher& watcher) {
    // Built before the fork, so the child allocates nothing between fork and execve.
    std::vector<std::string> argument_texts{program};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment_texts = environment_with(environment);
    const std::vector<char*> argv = pointers_to(argument_texts);
    const std::vector<char*> envp = pointers_to(environment_texts);
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    make_pipe(out_pipe);
    make_pipe(err_pipe);

    ProgramRun run;
    run.started = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error(std::string("cannot start ") + program + ": " +
                                 std::strerror(errno));
    }
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve failed. The text goes into the error pipe and so shows up as
        // the run's last error line, with exit status 127.
        const char message[] = "cannot run the program\n";
        [[maybe_unused]] const auto written = ::write(2, message, sizeof message - 1);
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    // The parent has closed its writing ends by now; if it kept them, the pipes would never come
    // to their end.
    std::array<OpenStream, 2> streams{OpenStream{out_pipe[0], {}, &run.out},
                                      OpenStream{err_pipe[0], {}, &run.err}};
    const int ended = end_descriptor(child);
    const auto deadline = run.started + limit;
    const int poll_ms = watcher ? WATCHED_POLL_MS : POLL_MS;
    bool interrupted = false;
    bool killed = false;
    bool exited = false;
    Clock::time_point exited_at;
    int status = 0;
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        std::array<OpenStream*, 3> watched_streams{};
        for (auto& stream : streams) {
            if (stream.fd >= 0) {
                watched[count] = {stream.fd, POLLIN, 0};
                watched_streams[count++] = &stream;
            }
        }
        // The end descriptor stays readable once the child has ended. Polling it further would
        // make every poll return at once and turn the drain time into a busy loop.
        if (!exited) {
            watched[count++] = {ended, POLLIN, 0};
        }
        const bool woken = ::poll(watched.data(), count, poll_ms) > 0;
        // Taken before the pipes are read, so that reading a lot of output does not push the
        // recorded end back.
        const auto woke_at = Clock::now();
        for (nfds_t index = 0; woken && index < count; ++index) {
            // Any event counts, not just data: a closed pipe may report a hang-up alone, and the
            // read then finds the end. The end descriptor has no stream and is passed over.
            if (watched[index].revents != 0 && watched_streams[index] != nullptr) {
                watched_streams[index]->read_some();
            }
        }
        if (!exited && ::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            exited_at = woke_at;
        }
        const auto now = Clock::now();
        if (exited && now - exited_at > DRAIN_AFTER_EXIT) {
            break;
        }
        // The child is not reaped yet here, so its process number cannot belong to another process
        // when the watcher signals it.
        if (!exited && watcher) {
            watcher(child, run);
        }
        if (!exited && !interrupted && now > deadline) {
            ::kill(child, SIGINT);
            interrupted = true;
            run.timed_out = true;
        }
        if (!exited && interrupted && !killed && now > deadline + KILL_AFTER_INTERRUPT) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    }
    for (auto& stream : streams) {
        if (stream.fd >= 0) {
            ::close(stream.fd);
        }
    }
    // Both pipes can reach their end just before the exit is seen; the status is then fetched
    // here.
    if (!exited) {
        ::waitpid(child, &status, 0);
        exited_at = Clock::now();
    }
    ::close(ended);
    run.ended = exited_at;
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tessel::bench

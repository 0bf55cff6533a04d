#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "timed_lines.hpp"

namespace tessel::bench {

// What a program run as a child process did: its exit status and every line it wrote, with
// the moment this process read it.
struct ProgramRun {
    // The exit status; -1 when a signal ended the program.
    int exit_status = -1;
    // The program ran past its time limit and was stopped.
    bool timed_out = false;
    std::chrono::steady_clock::time_point started;
    // The moment the program's process ended, as the system reported it.
    std::chrono::steady_clock::time_point ended;
    std::vector<TimedLine> out;
    std::vector<TimedLine> err;
};

// Looks at a running program between two reads of its lines, every 20 ms or so, with the
// lines read so far: to act on it from outside (signal it, change the stand-in) at a moment
// that its lines or the stand-in show. Must not block for long.
using ProgramWatcher = std::function<void(pid_t program, const ProgramRun& so_far)>;

// Runs `program` with the arguments, this process's environment with `environment` set over
// it, and standard input from /dev/null; reads its standard output and error as they come.
// Past `limit` the program is sent SIGINT (its Ctrl-C), and SIGKILL 30 s after that.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment,
                       std::chrono::seconds limit, const ProgramWatcher& watcher = {});

}  // namespace tessel::bench

/*
 * Reads the memory and CPU use of this process, and of groups of processes, from the text files
 * under /proc. A scan of the process table gives each process its parent and its arguments; from
 * these a group of process IDs is picked, and a separate call then sums what that group holds.
 * Processes may end between any two reads, so a file that can no longer be read yields empty
 * fields or no lines, and its process is passed over. Nothing is kept between calls.
 */
#include "process_memory.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace tessel::bench {
namespace {

// What the two searches below need of a process: the link to its parent and its arguments, split
// as they were passed.
struct ProcessEntry {
    pid_t parent = 0;
    std::vector<std::string> arguments;
};

std::filesystem::path proc_path(pid_t process, const char* file) {
    return std::filesystem::path("/proc") / std::to_string(process) / file;
}

// The fields of /proc/PID/stat after the command name, which may hold blanks and parentheses:
// field 0 is the state, 1 the parent, 11 and 12 user and system time in clock ticks.
std::vector<std::string> stat_fields(pid_t process) {
    // Read through the stream, not its buffer: a process that ends meanwhile makes the read
    // fail, which the stream turns into an empty line instead of an exception.
    std::ifstream file(proc_path(process, "stat"));
    std::string text;
    std::getline(file, text);
    // The last closing parenthesis ends the name even when the name holds one itself: "7 (a) b) S
    // 1" leaves "S 1", so S is field 0 and 1 is field 1.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) {
        return {};
    }
    std::istringstream rest(text.substr(name_end + 1));
    return {std::istream_iterator<std::string>(rest), {}};
}

std::vector<std::string> command_line(pid_t process) {
    std::ifstream file(proc_path(process, "cmdline"));
    std::vector<std::string> arguments;
    std::string argument;
    // Arguments are separated by zero bytes, so one that holds blanks stays in one piece.
    while (std::getline(file, argument, '\0')) {
        arguments.push_back(argument);
    }
    return arguments;
}

std::map<pid_t, ProcessEntry> running_processes() {
    std::map<pid_t, ProcessEntry> processes;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are process directories; the test also keeps std::stol from
        // throwing on names such as "self".
        if (name.empty() || !std::all_of(name.begin(), name.end(),
                                         [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        const auto process = static_cast<pid_t>(std::stol(name));
        const auto fields = stat_fields(process);
        // Without a second field there is no parent to read: the process ended after it was
        // listed.
        if (fields.size() < 2) {
            continue;
        }
        processes[process] = {static_cast<pid_t>(std::stol(fields[1])), command_line(process)};
    }
    return processes;
}

double cpu_seconds_of(const std::vector<std::string>& fields) {
    // Field 12 is the last one needed, hence 13 fields; a process that has ended counts as 0. At
    // 100 ticks a second, 250 user and 50 system ticks give 3 seconds.
    if (fields.size() < 13) {
        return 0;
    }
    return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Adds the "Rss:" and "Pss:" lines of /proc/PID/smaps_rollup; false when the process is gone.
bool add_memory(pid_t process, ProcessGroupUsage& usage) {
    std::ifstream file(proc_path(process, "smaps_rollup"));
    std::string label;
    bool found = false;
    while (file >> label) {
        std::size_t kib = 0;
        if (label == "Rss:" && file >> kib) {
            usage.rss_kib += kib;
            found = true;
        } else if (label == "Pss:" && file >> kib) {
            usage.pss_kib += kib;
        }
        // Skips the unit and the line end, so that the next word read is a label again.
        file.ignore(4096, '\n');
    }
    return found;
}

}  // namespace

std::size_t resident_set_kib() {
    std::ifstream status("/proc/self/status");
    std::string label;
    while (status >> label) {
        if (label == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    throw std::runtime_error("no VmRSS line in /proc/self/status");
}

double own_cpu_seconds() {
    return cpu_seconds_of(stat_fields(getpid()));
}

std::vector<pid_t> browser_processes(int port) {
    const auto processes = running_processes();
    const std::string flag = "--remote-debugging-port=" + std::to_string(port);
    std::vector<pid_t> group;
    for (const auto& [process, entry] : processes) {
        // Whole arguments are compared, so port 922 does not match the flag for port 9222.
        if (std::find(entry.arguments.begin(), entry.arguments.end(), flag) !=
            entry.arguments.end()) {
            group.push_back(process);
        }
    }
    // Descendants in rounds: a process joins once its parent is in the group.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [process, entry] : processes) {
            // The map runs in order of process ID, and a child can have a lower ID than its
            // parent, so one pass may miss it. The second test keeps a process from joining twice,
            // which would also keep the rounds from ever ending.
            if (std::find(group.begin(), group.end(), entry.parent) != group.end() &&
                std::find(group.begin(), group.end(), process) == group.end()) {
                group.push_back(process);
                grew = true;
            }
        }
    }
    return group;
}

std::vector<pid_t> own_children_with(const std::string& text) {
    std::vector<pid_t> children;
    for (const auto& [process, entry] : running_processes()) {
        if (entry.parent != getpid()) {
            continue;
        }
        for (const auto& argument : entry.arguments) {
            if (argument.find(text) != std::string::npos) {
                children.push_back(process);
                // One matching argument is enough; going on could list the process twice.
                break;
            }
        }
    }
    return children;
}

ProcessGroupUsage process_group_usage(const std::vector<pid_t>& processes) {
    ProcessGroupUsage usage;
    for (const pid_t process : processes) {
        const auto fields = stat_fields(process);
        // Both reads must succeed before the process is counted, so the count and the CPU time
        // cover the same processes as the memory.
        if (fields.empty() || !add_memory(process, usage)) {
            continue;
        }
        ++usage.processes;
        usage.cpu_seconds += cpu_seconds_of(fields);
    }
    return usage;
}

}  // namespace tessel::bench

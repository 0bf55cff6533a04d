#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tessel::bench {

// The resident set size of this process in KiB, from /proc/self/status.
std::size_t resident_set_kib();

// CPU time (user and system) this process has used so far, in seconds.
double own_cpu_seconds();

// What a group of processes holds and has used, from /proc.
struct ProcessGroupUsage {
    std::size_t processes = 0;
    // Sum of the resident set sizes: pages shared between the processes count once each.
    std::size_t rss_kib = 0;
    // Sum of the proportional set sizes: shared pages split between their sharers, so the sum
    // is what the group as a whole holds.
    std::size_t pss_kib = 0;
    // CPU time (user and system) of the processes still running.
    double cpu_seconds = 0;
};

// The processes of the browser whose DevTools endpoint was started on `port`: the process with
// --remote-debugging-port=port on its command line and all its descendants. None: empty.
std::vector<pid_t> browser_processes(int port);

// Running children of this process whose command line contains `text`.
std::vector<pid_t> own_children_with(const std::string& text);

// The usage of these processes; one that has ended meanwhile is left out.
ProcessGroupUsage process_group_usage(const std::vector<pid_t>& processes);

}  // namespace tessel::bench

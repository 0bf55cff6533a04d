#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "process_memory.hpp"

namespace tessel::bench {

// What the program, its browser and the portal stand-in held and had used at one moment.
struct UsageSample {
    // Seconds since the start given to the sampler.
    double seconds = 0;
    std::size_t program_rss_kib = 0;
    // The processor time of this process, less the sampler's own: its walks of /proc and reads
    // of the browser's memory maps cost more than the program itself with one tab.
    double program_cpu_seconds = 0;
    ProcessGroupUsage browser;
    ProcessGroupUsage standin;
};

// Samples, on a thread of its own, this process, the browser on `port` and the stand-in (a
// child node process running portal-server.js) every `interval` until stopped.
class UsageSampler {
  public:
    UsageSampler(int port, std::chrono::milliseconds interval,
                 std::chrono::steady_clock::time_point start);
    ~UsageSampler();
    UsageSampler(const UsageSampler&) = delete;
    UsageSampler& operator=(const UsageSampler&) = delete;

    // Ends the sampling (after one last sample) and gives every sample in order.
    std::vector<UsageSample> stop();

  private:
    // Takes one sample; `sampler_cpu_seconds` is the processor time the sampling thread has
    // used so far, left out of the program's.
    void sample(double sampler_cpu_seconds);

    int port_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point start_;
    std::vector<UsageSample> samples_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // The sampling thread's processor time when it ended.
    double sampler_cpu_seconds_ = 0;
    std::thread thread_;
};

}  // namespace tessel::bench

#include "usage_sampler.hpp"

#include <time.h>

namespace tessel::bench {
namespace {

// Processor time (user and system) of the calling thread, in seconds.
double thread_cpu_seconds() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

}  // namespace

UsageSampler::UsageSampler(int port, std::chrono::milliseconds interval,
                           std::chrono::steady_clock::time_point start)
    : port_(port), interval_(interval), start_(start), thread_([this] {
          std::unique_lock lock(mutex_);
          while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
              lock.unlock();
              sample(thread_cpu_seconds());
              lock.lock();
          }
          sampler_cpu_seconds_ = thread_cpu_seconds();
      }) {}

UsageSampler::~UsageSampler() {
    stop();
}

std::vector<UsageSample> UsageSampler::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
        sample(sampler_cpu_seconds_);
    }
    return samples_;
}

void UsageSampler::sample(double sampler_cpu_seconds) {
    UsageSample next;
    next.program_rss_kib = resident_set_kib();
    next.program_cpu_seconds = own_cpu_seconds() - sampler_cpu_seconds;
    next.browser = process_group_usage(browser_processes(port_));
    next.standin = process_group_usage(own_children_with("portal-server.js"));
    next.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::lock_guard lock(mutex_);
    samples_.push_back(next);
}

}  // namespace tessel::bench

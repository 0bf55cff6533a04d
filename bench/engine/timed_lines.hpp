#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace tessel::bench {

// One line written on std::cout, with the moment it was completed and the thread that wrote it
// (for the lines of another program, the thread that read them).
struct TimedLine {
    std::chrono::steady_clock::time_point at;
    std::string text;
    std::thread::id thread;
};

// Sends std::cout to a file for the lifetime of the object and, when asked, also keeps every
// line with its time. Several threads may write at once: each thread's line is gathered apart
// until its newline, so lines written together stay whole.
class CoutCapture : private std::streambuf {
  public:
    CoutCapture(const std::filesystem::path& path, bool keep_lines);
    ~CoutCapture() override;
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    std::vector<TimedLine> lines() const;

  private:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

    std::ofstream file_;
    bool keep_lines_;
    mutable std::mutex mutex_;
    std::map<std::thread::id, std::string> open_lines_;
    std::vector<TimedLine> lines_;
    std::streambuf* previous_;
};

}  // namespace tessel::bench

#include "support/background_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tessel::services::testing {

namespace {

// Far beyond what any test's job takes: a job that hangs fails its test instead of the suite.
constexpr auto kBound = std::chrono::seconds(300);

}  // namespace

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

BackgroundRun::BackgroundRun(const std::string& program, const std::filesystem::path& folder,
                             const std::string& arguments)
    : pid_file_(folder / "bg-pid.txt"),
      status_file_(folder / "bg-status.txt"),
      err_file_(folder / "bg-err.txt") {
    // An earlier program's pid and status in the folder are not this one's.
    std::filesystem::remove(pid_file_);
    std::filesystem::remove(status_file_);
    const std::string start = "( HOME='" + folder.string() + "' '" + program + "' " + arguments +
                              " </dev/null >/dev/null 2>'" + err_file_.string() + "' & echo $! >'" +
                              pid_file_.string() + "'; wait $!; echo $? >'" +
                              status_file_.string() + "' ) &";
    EXPECT_EQ(std::system(start.c_str()), 0);
}

std::string BackgroundRun::err() const {
    return read_file(err_file_);
}

bool BackgroundRun::wait_for(const std::string& text, int times) const {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string messages = err();
        int found = 0;
        for (auto at = messages.find(text); at != std::string::npos;
             at = messages.find(text, at + 1)) {
            ++found;
        }
        if (found >= times) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

long BackgroundRun::pid() const {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (read_file(pid_file_).find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::stol(read_file(pid_file_));
}

void BackgroundRun::interrupt() const {
    EXPECT_EQ(std::system(("kill -INT $(cat '" + pid_file_.string() + "')").c_str()), 0);
}

void BackgroundRun::kill() const {
    EXPECT_EQ(std::system(("kill -9 $(cat '" + pid_file_.string() + "')").c_str()), 0);
    status();
}

int BackgroundRun::status() const {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!std::filesystem::exists(status_file_) ||
           read_file(status_file_).find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::stoi(read_file(status_file_));
}

}  // namespace tessel::services::testing

#pragma once

#include <filesystem>
#include <string>

namespace tessel::services::testing {

// The whole text of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A program (tessel-query) started in the background as a user starts a night's job, with the
// folder as its home; its pid, exit status and standard error in files of the folder, which the
// next program started in the folder takes over.
class BackgroundRun {
  public:
    // `arguments` are quoted already where they need to be.
    BackgroundRun(const std::string& program, const std::filesystem::path& folder,
                  const std::string& arguments);

    std::string err() const;

    // Waits, bounded, until the messages hold `text` `times` times; false on the bound.
    bool wait_for(const std::string& text, int times = 1) const;

    // The program's process id, once it has started.
    long pid() const;

    // Ctrl-C.
    void interrupt() const;

    // Kills the program at once, as a power cut or the task manager would, and waits for its end.
    void kill() const;

    // The exit status once the program has ended; -1 when it did not end in time.
    int status() const;

  private:
    std::filesystem::path pid_file_;
    std::filesystem::path status_file_;
    std::filesystem::path err_file_;
};

}  // namespace tessel::services::testing

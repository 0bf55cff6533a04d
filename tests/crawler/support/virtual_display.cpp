/*
 * Starts Xvfb as a child and lets it choose the display number, which it reports through a pipe.
 * Failure is not thrown: the name stays empty, and the destructor still stops and reaps a child
 * that was forked.
 */
#include "support/virtual_display.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace tessel::crawler::testing {

namespace {
const char* const XVFB = "/usr/bin/Xvfb";
}

VirtualDisplay::VirtualDisplay() {
    int report[2];
    if (pipe(report) != 0) {
        return;
    }
    process_ = fork();
    if (process_ == 0) {
        close(report[0]);
        // The write end stays open across exec, so its number can be passed to Xvfb as the place
        // to report to.
        const std::string descriptor = std::to_string(report[1]);
        execl(XVFB, "Xvfb", "-displayfd", descriptor.c_str(), "-screen", "0", "1280x800x24",
              "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(report[1]);
    FILE* lines = fdopen(report[0], "r");
    int number = -1;
    if (lines && std::fscanf(lines, "%d", &number) == 1) {
        name_ = ":" + std::to_string(number);
    }
    if (lines) {
        std::fclose(lines);
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (process_ > 0) {
        kill(process_, SIGTERM);
        waitpid(process_, nullptr, 0);
    }
}

bool VirtualDisplay::available() {
    return std::filesystem::exists(XVFB);
}

}  // namespace tessel::crawler::testing

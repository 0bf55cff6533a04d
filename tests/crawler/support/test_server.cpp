/*
 * Runs a Node script as a child process and learns its port from the text the child prints first.
 * The constructor blocks on the pipe until "port N" arrives, so a constructed object can build
 * addresses at once; the destructor sends SIGTERM and waits, leaving no zombie.
 */
#include "support/test_server.hpp"

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace tessel::crawler::testing {

TestServer::TestServer() {
    const std::string script = std::string(TESSEL_SOURCE_DIR) + "/tests/crawler/test_server.js";
    int output[2];
    if (pipe(output) != 0) {
        throw std::runtime_error("pipe failed");
    }
    process_ = fork();
    if (process_ == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held a write end, a child that exited early would never produce end of
    // file, and the read below would hang.
    close(output[1]);
    FILE* lines = fdopen(output[0], "r");
    if (!lines || std::fscanf(lines, "port %d", &port_) != 1) {
        throw std::runtime_error("the test server did not start: " + script);
    }
    // The server writes nothing more; its pipe may close.
    std::fclose(lines);
}

TestServer::~TestServer() {
    if (process_ > 0) {
        kill(process_, SIGTERM);
        waitpid(process_, nullptr, 0);
    }
}

std::string TestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tessel::crawler::testing

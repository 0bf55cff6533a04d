#pragma once

#include <string>

#include <sys/types.h>

namespace tessel::crawler::testing {

// The Node test server of this folder (test_server.js), started on a free port for the
// lifetime of the object.
class TestServer {
  public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:{port}{path}
    std::string url(const std::string& path) const;

  private:
    pid_t process_ = -1;
    int port_ = 0;
};

}  // namespace tessel::crawler::testing

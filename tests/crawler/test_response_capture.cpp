// A tab's response capture: arrival order, bodies, statuses, the target filter, start, stop,
// the time-out, and a browser killed in the middle.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"

namespace tessel::crawler {
namespace {

using testing::evaluate;
using testing::TestBrowser;
using testing::TestServer;
using Clock = std::chrono::steady_clock;

class ResponseCaptureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new TestServer();
        browser_ = new TestBrowser();
    }
    static void TearDownTestSuite() {
        delete browser_;
        delete server_;
    }
    void SetUp() override { tab_.emplace(browser_->open(server_->url("/capture.html"))); }
    void TearDown() override { close_tab(tab_); }

    // Sends the XHRs of `addresses` from the page at once.
    void send(std::initializer_list<std::string> addresses) {
        std::string arguments;
        for (const std::string& address : addresses) {
            arguments += (arguments.empty() ? "'" : ", '") + address + "'";
        }
        evaluate(*tab_, "send(" + arguments + ")");
    }

    std::string api(const std::string& query) const {
        return server_->url("/api/grs/answer?" + query);
    }

    static TestServer* server_;
    static TestBrowser* browser_;
    std::optional<Tab> tab_;
};

TestServer* ResponseCaptureTest::server_ = nullptr;
TestBrowser* ResponseCaptureTest::browser_ = nullptr;

TEST_F(ResponseCaptureTest, OverlappingResponsesComeInArrivalOrderWithBodiesAndStatuses) {
    tab_->start_capture("/api/grs");
    // Sent at once; the server answers the quickest first. The answers lie 400 ms apart, so
    // that a busy machine cannot swap them on the way.
    send({api("delay=1200&body=slow"), api("delay=400&status=404&body=missing"),
          api("delay=0&body=%7B%22code%22%3A0%7D"), api("delay=800&body="),
          server_->url("/other/not-captured?delay=100")});
    struct Expected {
        std::string body;
        int status;
    };
    const Expected expected[] = {{"{\"code\":0}", 200}, {"missing", 404}, {"", 200}, {"slow", 200}};
    for (const Expected& next : expected) {
        const auto response = tab_->next_response(5.0);
        ASSERT_TRUE(response) << "waiting for " << next.body;
        EXPECT_EQ(response->body, next.body);
        EXPECT_EQ(response->status, next.status);
        EXPECT_EQ(response->url.rfind(server_->url("/api/grs/answer?"), 0), 0u) << response->url;
    }
    EXPECT_FALSE(tab_->next_response(0.3));
}

TEST_F(ResponseCaptureTest, TheFullAddressAndALargeBodyArriveUnchanged) {
    tab_->start_capture("/api/grs/json");
    const std::string address = server_->url("/api/grs/json?text=%E5%A5%BDx&repeat=100000");
    send({address});
    const auto response = tab_->next_response(5.0);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->url, address);
    std::string expected_message;
    for (int i = 0; i < 100000; ++i) {
        expected_message += "好x";
    }
    // Compared as a whole, reported by size: the text is long.
    const std::string expected = "{\"code\":0,\"message\":\"" + expected_message + "\"}";
    EXPECT_EQ(response->body.size(), expected.size());
    EXPECT_TRUE(response->body == expected);
}

TEST_F(ResponseCaptureTest, ANewStartDiscardsWhatCameBeforeAndStopEndsCapturing) {
    tab_->start_capture("/api/grs");
    send({api("body=early")});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tab_->start_capture("/api/grs");
    send({api("body=late")});
    auto response = tab_->next_response(5.0);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "late");

    tab_->stop_capture();
    send({api("body=after-stop")});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto started = Clock::now();
    EXPECT_FALSE(tab_->next_response(5.0));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
}

TEST_F(ResponseCaptureTest, TheSequenceEndsAfterTheTimeOutWithoutAnError) {
    tab_->start_capture("/api/grs");
    const auto started = Clock::now();
    EXPECT_FALSE(tab_->next_response(0.4));
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::milliseconds(700));
}

TEST_F(ResponseCaptureTest, KillingTheBrowserEndsAWaitingCapturePromptly) {
    tab_->start_capture("/api/grs");
    send({api("delay=20000&body=never")});
    const long process = browser_->browser().process_id();
    std::thread killer([process] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(static_cast<pid_t>(process), SIGKILL);
    });
    const auto started = Clock::now();
    EXPECT_FALSE(tab_->next_response(60.0));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    killer.join();
    EXPECT_THROW(tab_->start_capture("/api/grs"), ConnectionLostError);
    // The suite's browser is gone; the remaining tests get a new one.
    tab_.reset();
    delete browser_;
    browser_ = new TestBrowser();
}

}  // namespace
}  // namespace tessel::crawler

// A tab's response capture: arrival order, bodies, statuses, the target filter, start, stop,
// the time-out, and a browser killed in the middle.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"

using namespace std::chrono_literals;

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
        const auto response = tab_->next_response(5s);
        ASSERT_TRUE(response) << "waiting for " << next.body;
        EXPECT_EQ(response->body, next.body);
        EXPECT_EQ(response->status, next.status);
        EXPECT_EQ(response->url.rfind(server_->url("/api/grs/answer?"), 0), 0u) << response->url;
    }
    EXPECT_FALSE(tab_->next_response(300ms));
}

// Each response carries the place of its request in the order the tab sent its requests, so a
// count of the requests sent, taken at some point, tells the answers to requests sent before it
// from those sent after it, in whatever order they arrive. A request sent before the capture's
// latest start has no place.
TEST_F(ResponseCaptureTest, ResponsesCarryThePlaceOfTheirRequestInSendingOrder) {
    // Waits, bounded, until the capture has seen the tab send `count` requests in all.
    const auto await_sent = [&](std::uint64_t count) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (tab_->requests_sent() < count && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return tab_->requests_sent() == count;
    };
    tab_->start_capture("/api/grs");
    const std::uint64_t first = tab_->requests_sent();
    send({api("delay=2000&body=before-start")});
    // The page reports a request before it answers the command in which it sent it: what the
    // lookups rely on to tell the requests sent before a search from the search's own.
    EXPECT_EQ(tab_->requests_sent(), first + 1);
    ASSERT_TRUE(await_sent(first + 1));
    tab_->start_capture("/api/grs");
    const std::uint64_t at_start = tab_->requests_sent();
    EXPECT_EQ(at_start, first + 1) << "a start does not reset the count";
    // Sent with fetch, as the portal's pages send theirs, and read as they read them.
    for (const std::string& address :
         {api("delay=1000&body=earlier"), server_->url("/other/not-counted")}) {
        evaluate(*tab_, "fetch('" + address + "').then(answer => answer.text()) && 1");
    }
    EXPECT_EQ(tab_->requests_sent(), at_start + 1);
    ASSERT_TRUE(await_sent(at_start + 1));
    const std::uint64_t mark = tab_->requests_sent();
    send({api("delay=0&body=later")});

    std::map<std::string, std::uint64_t> order_by_body;
    for (int i = 0; i < 3; ++i) {
        const auto response = tab_->next_response(5s);
        ASSERT_TRUE(response) << "response " << i;
        order_by_body[response->body] = response->request_order;
    }
    EXPECT_GT(order_by_body.at("later"), mark);
    EXPECT_GT(order_by_body.at("earlier"), at_start);
    EXPECT_LE(order_by_body.at("earlier"), mark);
    EXPECT_EQ(order_by_body.at("before-start"), 0u);
}

TEST_F(ResponseCaptureTest, TheFullAddressAndALargeBodyArriveUnchanged) {
    tab_->start_capture("/api/grs/json");
    const std::string address = server_->url("/api/grs/json?text=%E5%A5%BDx&repeat=100000");
    send({address});
    const auto response = tab_->next_response(5s);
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
    auto response = tab_->next_response(5s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "late");

    tab_->stop_capture();
    send({api("body=after-stop")});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto started = Clock::now();
    EXPECT_FALSE(tab_->next_response(5s));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
}

TEST_F(ResponseCaptureTest, TheSequenceEndsAfterTheTimeOutWithoutAnError) {
    tab_->start_capture("/api/grs");
    const auto started = Clock::now();
    EXPECT_FALSE(tab_->next_response(400ms));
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
    EXPECT_FALSE(tab_->next_response(60s));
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

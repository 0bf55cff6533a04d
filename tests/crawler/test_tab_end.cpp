// A tab that ends under the program's feet: its page crashed (Page.crash, as when the system
// ends a page for want of memory), someone else closed it, or the browser was killed. Whatever
// waits on the tab then ends at once instead of waiting out its time-out, the tab tells how it
// ended, and every later operation fails with the error of that end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <optional>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"
#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

using namespace std::chrono_literals;

namespace tessel::crawler {
namespace {

using std::chrono::seconds;
using testing::TestBrowser;
using testing::TestServer;

enum class How { crash_page, close_elsewhere, kill_browser };

struct EndCase {
    const char* name;
    How how;
    TabEnd end;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class TabEndTest : public ::testing::TestWithParam<EndCase> {
  protected:
    void end_tab(const Tab& tab) {
        switch (GetParam().how) {
            case How::crash_page:
                testing::crash_page(tab);
                break;
            case How::close_elsewhere:
                ASSERT_TRUE(get_browser(browser_.options()).close_target(tab.target_id()));
                break;
            case How::kill_browser:
                ::kill(static_cast<pid_t>(browser_.browser().process_id()), SIGKILL);
                break;
        }
    }

    // What ends a wait this long is the end of the tab, not the wait's own time-out.
    static constexpr auto kLongWait = 60s;

    TestServer server_;
    TestBrowser browser_;
};

TEST_P(TabEndTest, EndsEveryWaitAtOnceAndTellsHowTheTabEnded) {
    const EndCase& c = GetParam();
    const Tab tab = browser_.open(server_.url("/plain.html"));
    const std::optional<Element> field = get_element(tab, "@placeholder=请输入手机号");
    ASSERT_TRUE(field);
    tab.start_capture("/never-asked-for");
    EXPECT_FALSE(tab.end());
    EXPECT_FALSE(tab.confirm_alive());

    // Three waits at once: a lookup for an element that never comes, the next response of the
    // capture, and a command that the page is still carrying out.
    auto lookup =
        std::async(std::launch::async, [&] { return get_element(tab, "@class=never", kLongWait); });
    auto response = std::async(std::launch::async, [&] { return tab.next_response(kLongWait); });
    auto command = std::async(std::launch::async, [&] {
        detail::Access::state(tab)->call(
            Wait(), "Runtime.evaluate",
            {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}}, kLongWait);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    end_tab(tab);

    ASSERT_EQ(lookup.wait_for(seconds(15)), std::future_status::ready) << "the lookup waited on";
    EXPECT_FALSE(lookup.get());
    ASSERT_EQ(response.wait_for(seconds(15)), std::future_status::ready) << "the capture waited on";
    EXPECT_FALSE(response.get());
    ASSERT_EQ(command.wait_for(seconds(15)), std::future_status::ready) << "the command waited on";
    EXPECT_THROW(command.get(), BrowserError);

    EXPECT_EQ(tab.end(), c.end);
    EXPECT_EQ(tab.confirm_alive(), c.end);
    // Every later operation fails at once with the error of the end.
    switch (c.end) {
        case TabEnd::crashed:
            EXPECT_THROW(field->click(), PageCrashedError);
            EXPECT_THROW(tab.start_capture("/x"), PageCrashedError);
            break;
        case TabEnd::closed:
            EXPECT_THROW(field->value(), ElementGoneError);
            EXPECT_THROW(tab.start_capture("/x"), ElementGoneError);
            break;
        case TabEnd::browser_gone:
            EXPECT_THROW(field->value(), ConnectionLostError);
            EXPECT_THROW(tab.start_capture("/x"), ConnectionLostError);
            break;
    }
    EXPECT_FALSE(get_element(tab, "@placeholder=请输入手机号", kLongWait));
    EXPECT_FALSE(wait_for_element(tab, "@placeholder=请输入手机号", kLongWait, 60));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TabEndTest,
    ::testing::Values(EndCase{"page_crashed", How::crash_page, TabEnd::crashed},
                      EndCase{"closed_by_someone_else", How::close_elsewhere, TabEnd::closed},
                      EndCase{"browser_killed", How::kill_browser, TabEnd::browser_gone}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The browser keeps a crashed page's tab open, showing its error page: the program closes it
// as any other tab, and the tab is then closed.
TEST(TabEnd, ACrashedTabIsClosedAsAnyOther) {
    TestServer server;
    TestBrowser browser;
    const Tab tab = browser.open(server.url("/plain.html"));
    testing::crash_page(tab);
    const auto deadline = std::chrono::steady_clock::now() + seconds(15);
    while (tab.end() != TabEnd::crashed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(tab.end(), TabEnd::crashed);
    EXPECT_TRUE(close_tab(tab));
    EXPECT_EQ(tab.end(), TabEnd::closed);
    const auto targets = detail::list_page_targets(browser.port(), 2s, Wait());
    EXPECT_EQ(std::count(targets.begin(), targets.end(), tab.target_id()), 0);
}

}  // namespace
}  // namespace tessel::crawler

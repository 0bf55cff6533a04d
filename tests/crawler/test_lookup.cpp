// The lookup functions' contract: time-outs, nothing as a scope, empty lists against failures,
// the retries of wait_for_element, and element operations on elements that have gone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

using namespace std::chrono_literals;

namespace tessel::crawler {
namespace {

using testing::evaluate;
using testing::TestBrowser;
using testing::TestServer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class LookupTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new TestServer();
        browser_ = new TestBrowser();
    }
    static void TearDownTestSuite() {
        delete browser_;
        delete server_;
    }
    void SetUp() override { tab_.emplace(browser_->open(server_->url("/plain.html"))); }
    void TearDown() override { close_tab(tab_); }

    static TestServer* server_;
    static TestBrowser* browser_;
    std::optional<Tab> tab_;
};

TestServer* LookupTest::server_ = nullptr;
TestBrowser* LookupTest::browser_ = nullptr;

template <typename Action>
Clock::duration timed(Action action) {
    const auto started = Clock::now();
    action();
    return Clock::now() - started;
}

TEST_F(LookupTest, AnAbsentElementCostsItsTimeOutAndGivesNothingOrAnEmptyList) {
    std::optional<Element> element;
    auto waited = timed([&] { element = get_element(*tab_, "@class=absent", 300ms); });
    EXPECT_FALSE(element);
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, milliseconds(900));

    std::optional<std::vector<Element>> elements;
    waited = timed([&] { elements = get_elements(*tab_, "@class=absent", 300ms); });
    ASSERT_TRUE(elements);
    EXPECT_TRUE(elements->empty());
    EXPECT_GE(waited, milliseconds(300));
}

TEST_F(LookupTest, NothingAsAScopeGivesNothingAtOnce) {
    const auto absent = get_element(*tab_, "@class=absent", 0s);
    const auto waited = timed([&] {
        EXPECT_FALSE(get_element(absent, "@tag()=p", 5s));
        EXPECT_FALSE(get_elements(absent, "@tag()=p", 5s));
        EXPECT_FALSE(get_elements(std::nullopt, "@tag()=p", 5s));
        EXPECT_FALSE(wait_for_element(std::nullopt, "@tag()=p", 5s, 60));
    });
    EXPECT_LT(waited, milliseconds(100));
}

TEST_F(LookupTest, AnUnknownLocatorFormIsAFailedLookup) {
    EXPECT_FALSE(get_element(*tab_, "@id=field", 0s));
    EXPECT_FALSE(get_elements(*tab_, "@id=field", 0s));
}

// A lookup says why it found nothing: the page showed none, nothing can be found there any
// more, or the page left a look unanswered (its renderer busy), so that the element may be there.
TEST_F(LookupTest, ALookupSaysFoundAbsentUnansweredOrGone) {
    const auto found = look_up_all(*tab_, "@tag()=p", 1s);
    EXPECT_EQ(found.end, LookupEnd::found);
    EXPECT_FALSE(found.elements.empty());
    EXPECT_TRUE(found.first());

    EXPECT_EQ(look_up(*tab_, "@class=absent", 100ms).end, LookupEnd::absent);
    EXPECT_EQ(look_up(*tab_, "@id=field", 0s).end, LookupEnd::gone);
    EXPECT_EQ(look_up(std::nullopt, "@tag()=p", 1s).end, LookupEnd::gone);

    // The page's script keeps its renderer busy for longer than a look may take.
    evaluate(*tab_,
             "setTimeout(() => { const start = Date.now(); while (Date.now() - start < 3000) {} "
             "}, 0)");
    std::this_thread::sleep_for(100ms);
    const auto unanswered = look_up(*tab_, "@tag()=p", 200ms);
    EXPECT_EQ(unanswered.end, LookupEnd::unanswered);
    EXPECT_FALSE(unanswered.first());
    // Once the page answers again, so do the lookups.
    EXPECT_EQ(look_up(*tab_, "@tag()=p", 5s).end, LookupEnd::found);
}

TEST_F(LookupTest, ScopesDocumentOrderAndOwnText) {
    const auto items = get_elements(*tab_, "@class=item", 0s);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ(items->at(0).attribute("id"), "first");
    EXPECT_EQ(items->at(1).attribute("id"), "second");
    EXPECT_EQ(items->at(2).attribute("id"), "deep");

    // A lookup in an element searches its descendants only, never the element itself.
    const auto nested = get_element(*tab_, "@class=box inner", 0s);
    ASSERT_TRUE(nested);
    EXPECT_EQ(get_elements(nested, "@class=item", 0s)->size(), 1u);
    EXPECT_TRUE(get_elements(nested, "@class=box inner", 0s)->empty());
    const auto outer = get_element(*tab_, "@class=box", 0s);
    EXPECT_EQ(outer->attribute("id"), "outer");

    // Plain text finds the element that shows it, trimmed, and not its containers.
    EXPECT_EQ(get_element(*tab_, "第三", 0s)->attribute("id"), "deep");
    EXPECT_EQ(get_element(*tab_, "带空白的文字", 0s)->attribute("id"), "bare");
    EXPECT_EQ(get_elements(*tab_, "第", 0s)->size(), 0u);
    EXPECT_FALSE(get_element(*tab_, "账号登录", 0s));  // only the title says so
}

TEST_F(LookupTest, ElementReadsGiveTheLiveState) {
    const auto field = get_element(*tab_, "@placeholder=请输入手机号");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value(), "initial");
    evaluate(*tab_, "document.getElementById('field').value = 'changed'");
    EXPECT_EQ(field->value(), "changed");
    EXPECT_EQ(field->attribute("value"), "initial");
    EXPECT_EQ(field->attribute("missing"), std::nullopt);
    EXPECT_EQ(get_element(*tab_, "@class=wrapper")->value(), "");

    const auto hidden = get_element(*tab_, "隐藏");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->attribute("style"), "display: none;");
    EXPECT_EQ(get_element(*tab_, "带空白的文字")->text(), "带空白的文字");
    EXPECT_EQ(get_element(*tab_, "@class=box inner")->text(), "第三");
}

TEST_F(LookupTest, AClickReachesAnElementOutOfView) {
    const auto button = get_element(*tab_, "远处的按钮");
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(button->attribute("data-clicked"), "yes");
}

TEST_F(LookupTest, WaitForElementTriesRetryTimesAndPausesAfterEachFruitlessTry) {
    EXPECT_LT(timed([&] { EXPECT_FALSE(wait_for_element(*tab_, "@tag()=p", 5s, 0)); }),
              milliseconds(50));
    // Found by the first try: no time-out of 5 s waited out, however busy the machine.
    EXPECT_LT(timed([&] { EXPECT_TRUE(wait_for_element(*tab_, "@tag()=p", 5s, 3)); }),
              milliseconds(2500));

    // Four tries of 0.1 s, each followed by a pause of 0.1 s.
    const auto waited =
        timed([&] { EXPECT_FALSE(wait_for_element(*tab_, "@class=absent", 100ms, 4)); });
    EXPECT_GE(waited, milliseconds(800));
    EXPECT_LT(waited, milliseconds(1500));

    // An element that shows up later is found by a later try. The clock starts before the
    // page's timer does, as below.
    std::optional<Element> late;
    const auto until_found = timed([&] {
        evaluate(*tab_, "later('late', 500)");
        late = wait_for_element(*tab_, "@class=late", 100ms, 20);
    });
    ASSERT_TRUE(late);
    EXPECT_EQ(late->attribute("id"), "late");
    EXPECT_GE(until_found, milliseconds(450));
    EXPECT_LT(until_found, milliseconds(1200));
}

TEST_F(LookupTest, AnElementThatShowsUpDuringTheTimeOutIsFoundWithoutWaitingItOut) {
    // The clock starts before the page's timer does, so a slow reply to the scheduling call
    // cannot make the wait look shorter than the element took to come.
    std::optional<Element> soon;
    const auto waited = timed([&] {
        evaluate(*tab_, "later('soon', 200)");
        soon = get_element(*tab_, "@class=late", 3s);
    });
    ASSERT_TRUE(soon);
    EXPECT_GE(waited, milliseconds(150));
    EXPECT_LT(waited, milliseconds(1000));
}

TEST_F(LookupTest, AnElementThatLeftItsDocumentThrowsOnUseAndIsNoScope) {
    const auto first = get_element(*tab_, "@class=item");
    ASSERT_TRUE(first);
    evaluate(*tab_, "document.getElementById('first').remove()");
    EXPECT_THROW(first->click(), ElementGoneError);
    EXPECT_THROW(first->text(), ElementGoneError);
    EXPECT_FALSE(get_element(first, "@tag()=span", 1s));
    EXPECT_FALSE(get_elements(first, "@tag()=span", 1s));

    // After a navigation the old page's elements are gone as well.
    const auto field = get_element(*tab_, "@placeholder=请输入手机号");
    tab_->navigate(server_->url("/capture.html"));
    EXPECT_FALSE(wait_for_element(*tab_, "@placeholder=请输入手机号", 100ms, 3));
    EXPECT_THROW(field->value(), ElementGoneError);
    EXPECT_THROW(field->type_text("1"), ElementGoneError);
}

TEST_F(LookupTest, ThePageLetsGoOfAnElementOnceItsLastHandleIsGone) {
    std::string object_id;
    {
        const auto items = get_elements(*tab_, "@class=item");
        ASSERT_TRUE(items && !items->empty());
        object_id = detail::Access::state(items->front())->object_id;
        const auto copy = items->front();
        EXPECT_NO_THROW(copy.text());
    }
    // The release goes out without a wait; a round trip later it has been handled.
    evaluate(*tab_, "1");
    const auto& session = detail::Access::state(*tab_);
    EXPECT_THROW(session->call(Wait(), "Runtime.callFunctionOn",
                               {{"objectId", object_id},
                                {"functionDeclaration", "function() { return 1; }"}}),
                 BrowserError);
}

TEST_F(LookupTest, NavigatingToTheShownAddressLoadsItAgain) {
    const std::string address = server_->url("/plain.html#/Home");
    tab_->navigate(address);
    ASSERT_TRUE(wait_for_element(*tab_, "@class=box inner", 500ms, 20));
    evaluate(*tab_, "document.getElementById('nested').remove()");
    tab_->navigate(address);
    EXPECT_TRUE(wait_for_element(*tab_, "@class=box inner", 500ms, 20));
    // A different fragment of the same document is still a navigation in place.
    evaluate(*tab_, "window.marker = 'kept'");
    tab_->navigate(server_->url("/plain.html#/Other"));
    EXPECT_EQ(evaluate(*tab_, "window.marker"), "kept");
}

// Waits until the page shows a document other than the one marked by `mark_old_document`,
// loaded in full; false after 10 s.
void mark_old_document(const Tab& tab) {
    evaluate(tab, "window.oldDocument = true");
}
bool new_document_loaded(const Tab& tab) {
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
        try {
            if (evaluate(tab, "!window.oldDocument && document.readyState === 'complete'") ==
                "true") {
                return true;
            }
        } catch (const BrowserError&) {
            // The old document's context went away under the question.
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The page keeps the looks' function between looks; a document that the page itself loads
// anew has none until a look puts it there again, and every outcome stays what it would be on
// a page looked at for the first time.
TEST_F(LookupTest, ANewDocumentBetweenTwoLooksIsLookedAtAsBefore) {
    for (const std::string change :
         {"location.reload()", "location.href = '/plain.html?again'", "history.go(0)"}) {
        SCOPED_TRACE(change);
        ASSERT_TRUE(get_element(*tab_, "@class=item"));
        mark_old_document(*tab_);
        evaluate(*tab_, change);
        ASSERT_TRUE(new_document_loaded(*tab_));

        const auto first = look_up(*tab_, "@class=item", 0s);
        ASSERT_EQ(first.end, LookupEnd::found);
        EXPECT_EQ(first.first()->attribute("id"), "first");
        EXPECT_EQ(look_up(*tab_, "@class=absent", 0s).end, LookupEnd::absent);
        EXPECT_EQ(get_elements(*tab_, "@class=item", 0s)->size(), 3u);
        EXPECT_EQ(
            get_elements(get_element(*tab_, "@class=box inner", 0s), "@class=item", 0s)->size(),
            1u);
    }
}

// One wait that spans the page's move to a new document finds what shows up only there.
TEST_F(LookupTest, AWaitAcrossANewDocumentFindsWhatShowsUpInIt) {
    EXPECT_EQ(look_up(*tab_, "@class=late", 0s).end, LookupEnd::absent);
    std::optional<Element> late;
    const auto waited = timed([&] {
        evaluate(*tab_, "setTimeout(() => { location.href = '/plain.html?late'; }, 150)");
        late = get_element(*tab_, "@class=late", 5s);
    });
    ASSERT_TRUE(late);
    EXPECT_EQ(late->attribute("id"), "late");
    EXPECT_EQ(evaluate(*tab_, "location.search"), "?late");
    EXPECT_GE(waited, milliseconds(400));
}

TEST_F(LookupTest, NavigatingToAnUnreachableAddressIsAnError) {
    EXPECT_THROW(tab_->navigate("http://127.0.0.1:1/"), BrowserError);
}

}  // namespace
}  // namespace tessel::crawler

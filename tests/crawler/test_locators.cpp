// Every locator of the portal vocabulary on a page rendered by the real Vue 2 and Element UI
// packages: each finds what it must, in document order, and nothing else.
#include <gtest/gtest.h>

#include <vector>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"

using namespace std::chrono_literals;

namespace tessel::crawler {
namespace {

using testing::evaluate;
using testing::TestBrowser;
using testing::TestServer;

class VocabularyPage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new TestServer();
        browser_ = new TestBrowser();
        tab_ = new Tab(browser_->open(server_->url("/vocabulary.html")));
        // Element lays the tables out after the first render; the wide one then gets its
        // horizontal scrolling class.
        ASSERT_TRUE(get_element(*tab_,
                                "@class=el-table--scrollable-x el-table el-table--fit "
                                "el-table--border el-table--fluid-height "
                                "el-table--enable-row-hover el-table--enable-row-transition",
                                5s));
    }
    static void TearDownTestSuite() {
        delete tab_;
        delete browser_;
        delete server_;
    }

    // The data-name of each element, or its tag for one without. Element UI hands the
    // attributes of <el-input> on to its inner <input>, so the wrapper shows as "div".
    static std::vector<std::string> names(const std::optional<std::vector<Element>>& elements) {
        std::vector<std::string> found;
        for (const Element& element : elements.value_or(std::vector<Element>{})) {
            const std::string markup = element.outer_html();
            found.push_back(element.attribute("data-name")
                                .value_or(markup.substr(1, markup.find_first_of(" >") - 1)));
        }
        return found;
    }

    static TestServer* server_;
    static TestBrowser* browser_;
    static Tab* tab_;
};

TestServer* VocabularyPage::server_ = nullptr;
TestBrowser* VocabularyPage::browser_ = nullptr;
Tab* VocabularyPage::tab_ = nullptr;

struct LocatorCase {
    const char* locator;
    std::vector<std::string> expected;  // data-name of every match, in document order
};

TEST_F(VocabularyPage, EveryVocabularyLocatorFindsExactlyItsElements) {
    const LocatorCase cases[] = {
        {"个人信息查询服务", {"search-menu"}},
        {"参保缴费查询", {"sub-menu"}},
        {"个人参保信息", {"personal-sub-menu"}},
        {"账号登录", {"login-label"}},
        {"重置", {"span"}},  // the button's inner span, not the button
        {"@placeholder=请输入手机号", {"mobile"}},
        {"@class=idcard-input el-input el-input--small el-input--suffix", {"div"}},
        {"@class=el-button btn-search el-button--primary el-button--small", {"payment-search"}},
        {"@class=el-button el-button--primary el-button--small", {"personal-search"}},
        {"@class=el-table el-table--fit el-table--border el-table--fluid-height "
         "el-table--scrollable-x el-table--enable-row-hover el-table--enable-row-transition",
         {"wide-table"}},
        {"@class=el-table el-table--fit el-table--border el-table--fluid-height "
         "el-table--enable-row-hover el-table--enable-row-transition",
         {"narrow-table"}},
        {"@class=hamburger", {"hamburger"}},
        {"@class=app-main", {"app-main-0", "app-main-1"}},
        {"@class=welcome", {"welcome"}},
        {"@class=medical-insurance-transfer", {"transfer"}},
        {"@class=tab-pane tab-font el-tabs el-tabs--top", {"tabs"}},
        // Class order does not matter; a missing or an extra class does.
        {"@class=el-button--small el-button el-button--primary", {"personal-search"}},
        {"@class=el-button btn-search el-button--primary", {}},
        {"@class=hamburger hamburger-container", {}},
        {"@class=app", {}},
        {"@tag()=section", {"app-main-0", "app-main-1"}},
        {"@placeholder=证件号码", {"id-input"}},
        {"@placeholder=请输入", {}},
        {"查询服务", {}},
        {"医保信息平台", {}},  // the page title is not shown on the page
    };
    for (const LocatorCase& locator_case : cases) {
        EXPECT_EQ(names(get_elements(*tab_, locator_case.locator, 0s)), locator_case.expected)
            << locator_case.locator;
        const auto first = get_element(*tab_, locator_case.locator, 0s);
        EXPECT_EQ(first.has_value(), !locator_case.expected.empty()) << locator_case.locator;
    }
}

TEST_F(VocabularyPage, LocatorsFindTheInnerPartsTheLookupsRead) {
    const auto containers = get_elements(*tab_, "@class=app-main", 0s);
    ASSERT_TRUE(containers && containers->size() == 2);
    const Element& app_main = containers->at(1);
    const auto id_field =
        get_element(app_main, "@class=idcard-input el-input el-input--small el-input--suffix");
    ASSERT_TRUE(id_field);
    EXPECT_EQ(names(get_elements(*id_field, "@tag()=input", 0s)),
              std::vector<std::string>{"id-input"});
    EXPECT_FALSE(get_element(containers->at(0),
                             "@class=idcard-input el-input el-input--small "
                             "el-input--suffix",
                             0s));

    const auto block = get_element(app_main, "@class=medical-insurance-transfer", 0s);
    const auto items = get_elements(block, "@class=el-form-item__content", 0s);
    ASSERT_TRUE(items && items->size() == 2);
    EXPECT_EQ(get_element(items->at(0), "@tag()=input", 0s)->value(), "张三");
    EXPECT_EQ(get_element(items->at(1), "@tag()=input", 0s)->value(), "本市");

    const auto table = get_element(app_main,
                                   "@class=el-table el-table--fit el-table--border "
                                   "el-table--fluid-height el-table--scrollable-x "
                                   "el-table--enable-row-hover el-table--enable-row-transition",
                                   0s);
    const auto rows = get_elements(table, "@tag()=tr", 0s);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);  // header row and two data rows
    const auto cells = get_elements(rows->at(1), "@tag()=td", 0s);
    ASSERT_TRUE(cells && cells->size() == 2);
    EXPECT_EQ(cells->at(0).text(), "城乡居民基本医疗保险");
    EXPECT_EQ(cells->at(1).text(), "2025-10-15 09:30:00");
    EXPECT_EQ(get_elements(app_main, "@tag()=table", 0s)->size(), 4u);  // header and body each
}

TEST_F(VocabularyPage, AnErrorToastIsFoundWhileItFadesIn) {
    evaluate(*tab_, "vm.toast('请正确填写证件号')");
    // The toast keeps its transition classes for about 0.3 s; the lookup must see it at once.
    const auto toast = get_element(*tab_, "@class=el-message el-message--error is-closable", 100ms);
    ASSERT_TRUE(toast);
    EXPECT_NE(toast->attribute("class")->find("el-message-fade-enter"), std::string::npos)
        << *toast->attribute("class");
    EXPECT_EQ(toast->text(), "请正确填写证件号");
    ASSERT_TRUE(get_element(*tab_, "请正确填写证件号", 100ms));

    const auto close_button =
        get_element(toast, "@class=el-message__closeBtn el-icon-close", 100ms);
    ASSERT_TRUE(close_button);
    close_button->click();
    // Closed, the toast fades out for about 0.3 s and stays in the document meanwhile; a
    // lookup must no longer find it, nor its text.
    EXPECT_EQ(evaluate(*tab_, "String(document.querySelectorAll('.el-message').length)"), "1");
    EXPECT_FALSE(get_element(*tab_, "@class=el-message el-message--error is-closable", 0s));
    EXPECT_FALSE(get_element(*tab_, "请正确填写证件号", 0s));
}

TEST_F(VocabularyPage, ClicksAndTypingReachVueAsAUsersWould) {
    const auto app_main = get_elements(*tab_, "@class=app-main")->at(1);
    const std::string id_locator = "@class=idcard-input el-input el-input--small el-input--suffix";
    const auto id_field = get_element(app_main, id_locator);
    ASSERT_TRUE(id_field);

    id_field->click();
    id_field->type_text("110101199001011234");
    EXPECT_EQ(get_element(id_field, "@tag()=input")->value(), "110101199001011234");
    EXPECT_EQ(id_field->value(), "110101199001011234");
    EXPECT_EQ(evaluate(*tab_, "vm.idNumber"), "110101199001011234");

    get_element(app_main, "@class=el-button btn-search el-button--primary el-button--small")
        ->click();
    get_element(app_main, "@class=el-button el-button--primary el-button--small")->click();
    EXPECT_EQ(evaluate(*tab_, "vm.searches.join(',')"),
              "payment:110101199001011234,personal:110101199001011234");

    get_element(app_main, "重置")->click();
    EXPECT_EQ(id_field->value(), "");
    EXPECT_EQ(evaluate(*tab_, "vm.idNumber"), "");

    // Typing adds to what the field holds; clear empties it so that Vue sees it.
    const auto mobile = get_element(*tab_, "@placeholder=请输入手机号");
    mobile->click();
    mobile->type_text("138");
    mobile->type_text("00138000");
    EXPECT_EQ(evaluate(*tab_, "vm.mobile"), "13800138000");
    mobile->clear();
    EXPECT_EQ(mobile->value(), "");
    EXPECT_EQ(evaluate(*tab_, "vm.mobile"), "");
    mobile->type_text("13900000000");
    EXPECT_EQ(evaluate(*tab_, "vm.mobile"), "13900000000");

    get_element(*tab_, "@class=hamburger")->click();
    EXPECT_EQ(evaluate(*tab_, "vm.folds"), "1");
}

// Clicks are made by the page's script unless the browser handle asks for the browser's own
// input, as a person's clicks come (LaunchOptions::native_clicks): the page tells them apart by
// isTrusted. Both reach Vue alike.
TEST_F(VocabularyPage, ClicksComeThroughTheBrowsersInputOnlyWhenAskedFor) {
    for (const bool native : {false, true}) {
        LaunchOptions options = browser_->options();
        options.native_clicks = native;
        const Browser browser = get_browser(options);
        const Tab tab = browser.new_tab();
        tab.navigate(server_->url("/vocabulary.html"));
        const auto app_main = get_elements(tab, "@class=app-main", std::chrono::seconds(5))->at(1);
        evaluate(tab,
                 "document.addEventListener('click', (e) => { window.clickTrusted = e.isTrusted; },"
                 " true), 0");
        const auto id_field =
            get_element(app_main, "@class=idcard-input el-input el-input--small el-input--suffix");
        ASSERT_TRUE(id_field);
        id_field->click();
        id_field->type_text("110101199001011234");
        get_element(app_main, "@class=el-button btn-search el-button--primary el-button--small")
            ->click();
        EXPECT_EQ(evaluate(tab, "String(window.clickTrusted)"), native ? "true" : "false")
            << native;
        EXPECT_EQ(evaluate(tab, "vm.searches.join(',')"), "payment:110101199001011234") << native;
        tab.close();
    }
}

}  // namespace
}  // namespace tessel::crawler

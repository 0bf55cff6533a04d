#pragma once

// The portal's page vocabulary: locators (in the forms of the browser layer's lookups) that
// name what the query engine clicks, types into and reads on the portal's pages.
namespace tessel::services {

// Side-menu group that holds both query pages, and its two entries.
inline constexpr const char* SEARCH_MENU_TEXT = "个人信息查询服务";
inline constexpr const char* SUB_MENU_TEXT = "参保缴费查询";
inline constexpr const char* PERSONAL_PAGE_SUB_MENU_TEXT = "个人参保信息";

// Label of the login form; while it is found, the tab shows the login page.
inline constexpr const char* LOGIN_LABEL_TEXT = "账号登录";
inline constexpr const char* LOGIN_MOBILE_FIELD = "@placeholder=请输入手机号";

// ID-number field of either query page: a wrapper whose inner input holds the typed text.
inline constexpr const char* ID_INPUT_SELECTOR =
    "@class=idcard-input el-input el-input--small el-input--suffix";
inline constexpr const char* SEARCH_BUTTON_SELECTOR =
    "@class=el-button btn-search el-button--primary el-button--small";
inline constexpr const char* PERSONAL_PAGE_SEARCH_BUTTON_SELECTOR =
    "@class=el-button el-button--primary el-button--small";

// The payment table, with and without horizontal scrolling.
inline constexpr const char* TABLE_SELECTOR =
    "@class=el-table el-table--fit el-table--border el-table--fluid-height "
    "el-table--scrollable-x el-table--enable-row-hover el-table--enable-row-transition";
inline constexpr const char* TABLE_SELECTOR2 =
    "@class=el-table el-table--fit el-table--border el-table--fluid-height "
    "el-table--enable-row-hover el-table--enable-row-transition";

inline constexpr const char* MENU_TOGGLE = "@class=hamburger";
inline constexpr const char* CONTENT_CONTAINER = "@class=app-main";
inline constexpr const char* WELCOME_VIEW = "@class=welcome";
inline constexpr const char* RESET_BUTTON_TEXT = "重置";
inline constexpr const char* INPUT_TAG = "@tag()=input";
inline constexpr const char* TABLE_TAG = "@tag()=table";
inline constexpr const char* ROW_TAG = "@tag()=tr";
inline constexpr const char* CELL_TAG = "@tag()=td";
inline constexpr const char* ID_VALIDATION_MESSAGE = "请正确填写证件号";
inline constexpr const char* ERROR_TOAST = "@class=el-message el-message--error is-closable";
inline constexpr const char* TOAST_CLOSE_BUTTON = "@class=el-message__closeBtn el-icon-close";
inline constexpr const char* PERSON_BLOCK = "@class=medical-insurance-transfer";
inline constexpr const char* FORM_ITEM_CONTENT = "@class=el-form-item__content";
inline constexpr const char* TAB_PANE = "@class=tab-pane tab-font el-tabs el-tabs--top";

}  // namespace tessel::services

#include "tessel_analyzer/services/query_outcome.hpp"

#include <nlohmann/json.hpp>

#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

namespace tessel::services {
namespace {

// The remark of a lookup the portal did not answer properly, which asks the user to look again.
constexpr const char* CHECK_BY_HAND = "发生异常，请重新查询或人工核对";

std::string fault_text(PageFault cause) {
    switch (cause) {
        case PageFault::page:
            break;
        case PageFault::not_loaded:
            return "页面加载异常";
        case PageFault::tab_crashed:
            return "页面已崩溃";
        case PageFault::tab_closed:
            return "页面已被关闭";
        case PageFault::browser_gone:
            return "与浏览器的连接已断开";
    }
    return "发生异常";
}

std::string not_found_text(NotFound what) {
    switch (what) {
        case NotFound::payment:
            break;
        case NotFound::unit:
            return "未找到参保单位信息";
        case NotFound::person_details:
            return CHECK_BY_HAND;
    }
    return "未查询到缴费信息";
}

}  // namespace

QueryOutcome QueryOutcome::answer(PersonRecord fields) {
    return QueryOutcome(LookupKind::answer, std::move(fields));
}

QueryOutcome QueryOutcome::not_found(NotFound what, PersonRecord fields) {
    QueryOutcome outcome(LookupKind::not_found, std::move(fields));
    outcome.not_found_ = what;
    return outcome;
}

QueryOutcome QueryOutcome::portal_failure(std::string message, PersonRecord fields) {
    const LookupKind kind =
        asks_to_try_again_later(message) ? LookupKind::portal_busy : LookupKind::portal_failure;
    QueryOutcome outcome(kind, std::move(fields));
    outcome.message_ = std::move(message);
    return outcome;
}

QueryOutcome QueryOutcome::page_fault(PageFault cause) {
    QueryOutcome outcome(LookupKind::page_fault, {});
    outcome.fault_ = cause;
    return outcome;
}

QueryOutcome QueryOutcome::login_gone() {
    return QueryOutcome(LookupKind::login_gone, {});
}

QueryOutcome QueryOutcome::held_up() {
    return QueryOutcome(LookupKind::held_up, {});
}

QueryOutcome QueryOutcome::stopped() {
    return QueryOutcome(LookupKind::stopped, {});
}

bool QueryOutcome::is_fault() const {
    return kind_ == LookupKind::page_fault || kind_ == LookupKind::login_gone ||
           kind_ == LookupKind::held_up;
}

std::string QueryOutcome::remark() const {
    switch (kind_) {
        case LookupKind::answer:
            return {};
        case LookupKind::not_found:
            return not_found_text(not_found_);
        case LookupKind::portal_failure:
        case LookupKind::portal_busy:
            return message_;
        case LookupKind::page_fault:
            // Both read as failed lookups as they are.
            if (fault_ == PageFault::page) {
                return CHECK_BY_HAND;
            }
            if (fault_ == PageFault::not_loaded) {
                return fault_text(fault_);
            }
            break;
        case LookupKind::login_gone:
        case LookupKind::held_up:
        case LookupKind::stopped:
            break;
    }
    return "发生异常（" + what() + "）";
}

std::string QueryOutcome::what() const {
    switch (kind_) {
        case LookupKind::page_fault:
            return fault_text(fault_);
        case LookupKind::login_gone:
            return "平台登录已失效";
        case LookupKind::held_up:
            return HeldUpError().what();
        case LookupKind::stopped:
            return InterruptedError().what();
        case LookupKind::answer:
        case LookupKind::not_found:
        case LookupKind::portal_failure:
        case LookupKind::portal_busy:
            break;
    }
    return remark();
}

void merge_into(PersonRecord& record, const QueryOutcome& outcome) {
    for (const auto& [key, value] : outcome.fields()) {
        record[key] = value;
    }
}

namespace {

nlohmann::ordered_json outcome_line(const QueryOutcome& outcome) {
    nlohmann::ordered_json line;
    line["success"] = outcome.is_answer();
    if (outcome.is_fault() || outcome.kind() == LookupKind::stopped) {
        line["code"] = -1;
    }
    if (!outcome.is_answer()) {
        line["message"] = outcome.what();
    }
    return line;
}

std::string line_text(const nlohmann::ordered_json& line) {
    // Indent -1 keeps the text on one line, and invalid UTF-8 is replaced, where the default
    // handler would throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string describe(const QueryOutcome& outcome) {
    nlohmann::ordered_json line = outcome_line(outcome);
    for (const auto& [key, value] : outcome.fields()) {
        line[key] = value;
    }
    return line_text(line);
}

std::string describe_for_log(const QueryOutcome& outcome) {
    return line_text(outcome_line(outcome));
}

}  // namespace tessel::services

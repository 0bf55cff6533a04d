#include "tessel_analyzer/services/query_outcome.hpp"

#include <nlohmann/json.hpp>

namespace tessel::services {

QueryOutcome QueryOutcome::succeeded(PersonRecord fields) {
    return QueryOutcome{.success = true,
                        .code = std::nullopt,
                        .message = std::nullopt,
                        .fields = std::move(fields)};
}

QueryOutcome QueryOutcome::failed(std::string message, PersonRecord fields) {
    return QueryOutcome{.success = false,
                        .code = std::nullopt,
                        .message = std::move(message),
                        .fields = std::move(fields)};
}

QueryOutcome QueryOutcome::page_fault(std::optional<std::string> message, FaultCause cause) {
    return QueryOutcome{.success = false,
                        .code = -1,
                        .message = std::move(message),
                        .fields = {},
                        .fault_cause = cause};
}

void merge_into(PersonRecord& record, const QueryOutcome& outcome) {
    for (const auto& [key, value] : outcome.fields) {
        record[key] = value;
    }
}

namespace {

nlohmann::ordered_json outcome_line(const QueryOutcome& outcome) {
    nlohmann::ordered_json line;
    line["success"] = outcome.success;
    if (outcome.code) {
        line["code"] = *outcome.code;
    }
    if (outcome.message) {
        line["message"] = *outcome.message;
    }
    return line;
}

std::string line_text(const nlohmann::ordered_json& line) {
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string describe(const QueryOutcome& outcome) {
    nlohmann::ordered_json line = outcome_line(outcome);
    for (const auto& [key, value] : outcome.fields) {
        line[key] = value;
    }
    return line_text(line);
}

std::string describe_for_log(const QueryOutcome& outcome) {
    return line_text(outcome_line(outcome));
}

}  // namespace tessel::services

/*
 * Posts the machine code and version, and turns an error status or a missing answer into one
 * diagnostic line instead of a result for the caller.
 */
#include "app_gui/update/install_report.hpp"

#include <nlohmann/json.hpp>

namespace tessel::gui {
namespace {

constexpr std::chrono::seconds kReportDeadline{6};

std::string failure_message(const std::string& body) {
    // With exceptions switched off, text that does not parse gives a discarded value, which is no
    // object, so the raw body is returned.
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) {
        return body;
    }
    const auto message = parsed.find("message");
    if (message == parsed.end()) {
        return {};
    }
    // A message that is not a string is printed as JSON: the number 42 gives 42, a null gives
    // null.
    return message->is_string() ? message->get<std::string>() : message->dump();
}

}  // namespace

void report_install(const ServiceHttpClient& client, const std::string& server_url,
                    const std::string& machine_code, const std::string& version, std::ostream& out,
                    std::ostream& err) {
    nlohmann::ordered_json body;
    body["machine_code"] = machine_code;
    body["version"] = version;
    try {
        const HttpReply reply =
            client.post_json(server_url + "/install/log", body.dump(), kReportDeadline);
        // A status outside this range, such as an unfollowed 302, prints nothing.
        if (reply.status >= 400 && reply.status <= 599) {
            out << "install_log failed: HTTP " << reply.status << ' ' << failure_message(reply.body)
                << std::endl;
        }
    } catch (const ServiceCallError&) {
        err << "install_log request exception" << std::endl;
    }
}

}  // namespace tessel::gui

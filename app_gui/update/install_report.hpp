#pragma once

#include <ostream>
#include <string>

#include "app_gui/update/service_http_client.hpp"

namespace tessel::gui {

// The start-up report: POSTs {"machine_code", "version"} to server_url + "/install/log" with a
// deadline of 6 seconds for the whole call. Its only effects are diagnostic lines: for a status
// from 400 to 599 "install_log failed: HTTP {status} {message}" on out ({message} being the body's
// "message" when the body is a JSON object, otherwise the raw body), and "install_log request
// exception" on err when no answer came. Runs on any thread.
void report_install(const ServiceHttpClient& client, const std::string& server_url,
                    const std::string& machine_code, const std::string& version, std::ostream& out,
                    std::ostream& err);

}  // namespace tessel::gui

#pragma once

#include <QString>
#include <QVariantMap>
#include <chrono>
#include <string>

#include "app_gui/update/service_http_client.hpp"

namespace tessel::gui {

// What one version check asks the vendor service.
struct VersionCheckRequest {
    std::string server_url;    // base address; the call goes to it + "/version/check"
    std::string machine_code;  // the installation identifier
    std::string version;       // the program's version
    std::string salt;          // the signing salt (secret)
    std::chrono::system_clock::time_point now;  // gives "ts", whole seconds
};

// What a version check found out.
struct VersionCheckOutcome {
    enum class Kind { failed, up_to_date, update_required };
    Kind kind = Kind::failed;
    // failed: the text of the manual check's warning.
    QString failure;
    // update_required: the reply's fields ("latest_version", "changelog", "download_url",
    // "message", ...).
    QVariantMap info;
};

// The JSON body of the check: "machine_code", "version", "ts" (Unix seconds as decimal digits)
// and "sign", in this order.
std::string version_check_body(const VersionCheckRequest& request);

// Reads the service's reply. A body that is not JSON fails with "更新检测失败：" and the parser's
// text; a status other than 200, a body that is not an object or a "status" other than "ok"
// fails with the body's "message" when it has one, otherwise "HTTP " and the status. With
// status "ok", "update" decides as a truth value: missing, false, 0, null and empty mean none.
VersionCheckOutcome interpret_version_reply(const HttpReply& reply);

// The whole check: signs, posts with a deadline of 8 seconds for the whole call, reads the reply. A
// call that got no answer fails with "更新检测失败：" and the client's error text. Runs on any
// thread.
VersionCheckOutcome check_version(const ServiceHttpClient& client,
                                  const VersionCheckRequest& request);

// A field of a reply as text: the empty text when it is absent or null.
QString reply_text(const QVariantMap& info, const QString& field);

}  // namespace tessel::gui

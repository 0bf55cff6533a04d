/*
 * Runs a version check from request to verdict. check_version builds the signed body, posts it and
 * passes the reply to interpret_version_reply, which sorts it into failed, up to date or update
 * required. A missing answer and unreadable JSON both become a failed outcome with a text to show,
 * so callers need not catch them. No state is shared between calls.
 */
#include "app_gui/update/version_check.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include "app_gui/update/request_signature.hpp"

namespace tessel::gui {
namespace {

constexpr std::chrono::seconds kCheckDeadline{8};

QString failed_with(const std::string& reason) {
    return QStringLiteral("更新检测失败：") + QString::fromStdString(reason);
}

VersionCheckOutcome failure(QString text) {
    return {VersionCheckOutcome::Kind::failed, std::move(text), {}};
}

// Judges a value by its kind: numbers by being non-zero, strings, arrays and objects by not being
// empty. The string "false" therefore counts as true, while 0.0, {} and null count as false.
bool is_true(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return value.get<double>() != 0.0;
        case nlohmann::json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
            return !value.empty();
        default:
            return false;
    }
}

QString json_text(const nlohmann::json& value) {
    // A string is taken without its JSON quotes; another kind appears as JSON text, so a null
    // reads "null".
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

QVariantMap variant_map_of(const nlohmann::json& object) {
    // Goes through JSON text so that nested objects and arrays become Qt's own variant types.
    return QJsonDocument::fromJson(QByteArray::fromStdString(object.dump()))
        .object()
        .toVariantMap();
}

}  // namespace

std::string version_check_body(const VersionCheckRequest& request) {
    // The cast drops the fraction: 1700000000.9 seconds give "1700000000".
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(request.now.time_since_epoch()).count();
    const std::string ts = std::to_string(seconds);
    // The ordered type keeps the fields as inserted; the plain json type would sort them by name.
    nlohmann::ordered_json body;
    body["machine_code"] = request.machine_code;
    body["version"] = request.version;
    body["ts"] = ts;
    // Signs the very text sent as "ts"; formatting the time a second time could give a signature
    // that does not match the body.
    body["sign"] = version_check_signature(request.machine_code, request.version, ts, request.salt);
    return body.dump();
}

VersionCheckOutcome interpret_version_reply(const HttpReply& reply) {
    nlohmann::json body;
    try {
        // Parsing comes before the status test, so an HTML error page with status 502 reports the
        // parser's text and not "HTTP 502".
        body = nlohmann::json::parse(reply.body);
    } catch (const nlohmann::json::exception& error) {
        return failure(failed_with(error.what()));
    }
    const bool is_object = body.is_object();
    // is_object is tested before value(), which throws on other kinds. A missing "status" reads as
    // null, which differs from "ok".
    if (reply.status != 200 || !is_object || body.value("status", nlohmann::json()) != "ok") {
        if (is_object && body.contains("message")) {
            // The service's own message is passed on without the prefix that failed_with adds.
            return failure(json_text(body["message"]));
        }
        return failure(QStringLiteral("HTTP %1").arg(reply.status));
    }
    if (is_true(body.value("update", nlohmann::json()))) {
        return {VersionCheckOutcome::Kind::update_required, {}, variant_map_of(body)};
    }
    return {VersionCheckOutcome::Kind::up_to_date, {}, {}};
}

VersionCheckOutcome check_version(const ServiceHttpClient& client,
                                  const VersionCheckRequest& request) {
    try {
        return interpret_version_reply(client.post_json(
            request.server_url + "/version/check", version_check_body(request), kCheckDeadline));
    } catch (const ServiceCallError& error) {
        return failure(failed_with(error.what()));
    }
}

QString reply_text(const QVariantMap& info, const QString& field) {
    const QVariant value = info.value(field);
    // An absent field gives an invalid variant, which also counts as null. A nested object has no
    // text form and gives the empty text as well.
    return value.isNull() ? QString() : value.toString();
}

}  // namespace tessel::gui

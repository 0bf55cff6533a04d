// The update-service client without the window: the signature, the installation identifier,
// the reading of replies, and both calls against the vendor-service stand-in.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <future>
#include <sstream>

#include "app_gui/update/install_report.hpp"
#include "app_gui/update/installation_id.hpp"
#include "app_gui/update/proxy_environment.hpp"
#include "app_gui/update/request_signature.hpp"
#include "app_gui/update/version_check.hpp"
#include "gui_test_support.hpp"
#include "vendor_standin.hpp"

namespace tessel::gui {
namespace {

using Kind = VersionCheckOutcome::Kind;
using nlohmann::json;

// Together with kAt, version 0.1.7 and the default salt of request_to, this forms the first row of
// MatchesKnownAnswers. That row's signature literal recurs in the body tests below, so changing
// any of the four values means working out new signatures.
const std::string kMachine(64, '0');
const std::chrono::system_clock::time_point kAt{std::chrono::seconds(1700000000)};

// The fields are filled by position: server address, machine code, version, salt, time. A
// reordering of VersionCheckRequest could still compile, since the first four are all built from
// text, and would then sign the wrong values.
VersionCheckRequest request_to(const std::string& server_url,
                               std::string salt = "tessel-sign-017") {
    return {server_url, kMachine, "0.1.7", std::move(salt), kAt};
}

// Accepts exactly 64 lowercase hexadecimal digits, the length of a SHA-256 digest written as hex.
// Uppercase digits, separators and shorter text fail.
bool is_identifier(const QString& text) {
    return QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(text).hasMatch();
}

// Values worked out with Python's hmac and base64 modules.
TEST(RequestSignature, MatchesKnownAnswers) {
    struct Case {
        std::string machine_code, version, ts, salt, sign;
    };
    // Each signature has 44 characters: 32 bytes in base64 with one "=" of padding, which must be
    // kept. The alphabet is the URL-safe one, with "-" and "_" in place of "+" and "/", as the
    // first two rows show. The last row covers a salt outside ASCII and a timestamp of one digit.
    const Case cases[] = {
        {std::string(64, '0'), "0.1.7", "1700000000", "tessel-sign-017",
         "gSleBV_79I6zYYyFvEFCK1gRg1BhzsOA6Mm6A7m3niM="},
        {"0035969ec53f6e7f0fb40f08cc9ed4783aa99c2000cf1ebe4187c10dd0d8370f", "0.1.7", "1765950000",
         "tessel-sign-017", "BjD-AsuLBHYBvmWQ__1pFewzlhmd9iHcPzqYdTPyhgo="},
        {"abababababababababababababababababababababababababababababababab", "2.0", "0", "盐-salt",
         "NEjDVnQbLa85_op-d9Bcpm2qkAwi0cth5o_7GQ6pyGU="},
    };
    for (const Case& c : cases) {
        const std::string sign = version_check_signature(c.machine_code, c.version, c.ts, c.salt);
        EXPECT_EQ(sign, c.sign) << c.machine_code;
    }
}

TEST(RequestSignature, BodyFollowsTheClocksWholeSecond) {
    // Builds the body for a moment the given offset after kAt. The server address is left empty
    // because the body has no field for it.
    auto at = [](std::chrono::milliseconds offset) {
        VersionCheckRequest request = request_to("");
        request.now = kAt + offset;
        return json::parse(version_check_body(request));
    };
    const json first = at(std::chrono::milliseconds(0));
    // Fractions of a second are cut off, not rounded: at 999 ms the timestamp is still 1700000000,
    // and at 1000 ms it becomes 1700000001. Comparing the whole dump shows that the signature
    // stays the same within a second too, since it is made from that same text.
    EXPECT_EQ(first.dump(), at(std::chrono::milliseconds(999)).dump());
    EXPECT_EQ(first["ts"], "1700000000");
    EXPECT_EQ(first["sign"], "gSleBV_79I6zYYyFvEFCK1gRg1BhzsOA6Mm6A7m3niM=");
    const json next = at(std::chrono::milliseconds(1000));
    EXPECT_EQ(next["ts"], "1700000001");
    EXPECT_NE(next["sign"], first["sign"]);
}

TEST(InstallationId, IsTheHashOfTheMachineIdentifier) {
    QTemporaryDir folder;
    // With a machine identifier the result is derived anew on each call, so nothing has to be
    // remembered and the folder must stay without an installation_id file. The expected hash is
    // also the machine code in the second row of MatchesKnownAnswers.
    const QString id = installation_id("3d1219c7c4c5404aaa1f6d2a48adfda4\n", folder.path());
    EXPECT_EQ(id, "0035969ec53f6e7f0fb40f08cc9ed4783aa99c2000cf1ebe4187c10dd0d8370f");
    EXPECT_FALSE(QFile::exists(folder.filePath("installation_id")));
}

TEST(InstallationId, WithoutMachineIdentifierKeepsAGeneratedOne) {
    QTemporaryDir folder;
    const QString first = installation_id({}, folder.path());
    EXPECT_TRUE(is_identifier(first)) << first.toStdString();
    // The second call can only give the same value by reading back what the first one kept in the
    // folder. The other folder below then shows that the value is generated for each folder and is
    // not a constant.
    EXPECT_EQ(installation_id({}, folder.path()), first);

    QTemporaryDir other;
    EXPECT_NE(installation_id({}, other.path()), first);
}

TEST(InstallationId, ReplacesAKeptValueThatIsNotAnIdentifier) {
    QTemporaryDir folder;
    // The kept file is checked for form before it is used, because its content would otherwise be
    // sent as the machine code. Asking twice shows that the replacement was written back and not
    // merely generated for one call.
    test::write_text_file(folder.filePath("installation_id"), "../../etc\n");
    const QString id = installation_id({}, folder.path());
    EXPECT_TRUE(is_identifier(id));
    EXPECT_EQ(installation_id({}, folder.path()), id);
}

TEST(InstallationId, UnwritableFolderStillGivesAnIdentifier) {
    // No folder can be created under /proc, so the value cannot be kept. Only its form is checked
    // here, since a later call has nothing to read back.
    EXPECT_TRUE(is_identifier(installation_id({}, "/proc/no-such-folder")));
}

TEST(VersionReply, Interpretation) {
    struct Case {
        const char* name;
        long status;
        std::string body;
        Kind kind;
        QString failure;  // expected text, or its beginning when it ends in "："
    };
    // A reply counts only when the HTTP status is 200 and the body is an object whose status is
    // "ok". After that, update is judged by truthiness: false, null, 0, empty text, an empty list
    // or no field at all mean up to date. A failure shows the reply's message if it has one,
    // otherwise "HTTP" and the status code. A body that is not JSON gives the fixed prefix and a
    // detail, even with status 200.
    const Case cases[] = {
        {"up to date", 200, R"({"status":"ok","update":false})", Kind::up_to_date, {}},
        {"no update field", 200, R"({"status":"ok"})", Kind::up_to_date, {}},
        {"update null", 200, R"({"status":"ok","update":null})", Kind::up_to_date, {}},
        {"update 0", 200, R"({"status":"ok","update":0})", Kind::up_to_date, {}},
        {"update empty text", 200, R"({"status":"ok","update":""})", Kind::up_to_date, {}},
        {"update empty list", 200, R"({"status":"ok","update":[]})", Kind::up_to_date, {}},
        {"update true", 200, R"({"status":"ok","update":true})", Kind::update_required, {}},
        {"update 1", 200, R"({"status":"ok","update":1})", Kind::update_required, {}},
        {"update text", 200, R"({"status":"ok","update":"yes"})", Kind::update_required, {}},
        {"500 with message", 500, R"({"status":"error","message":"服务维护中"})", Kind::failed,
         "服务维护中"},
        {"500 without message", 500, R"({"status":"error"})", Kind::failed, "HTTP 500"},
        {"500 not JSON", 500, "<html>oops</html>", Kind::failed, "更新检测失败："},
        {"empty body", 200, "", Kind::failed, "更新检测失败："},
        {"200 array", 200, R"([{"status":"ok","update":false}])", Kind::failed, "HTTP 200"},
        {"200 number", 200, "42", Kind::failed, "HTTP 200"},
        {"status not ok", 200, R"({"status":"error","message":"版本已停用"})", Kind::failed,
         "版本已停用"},
        {"status missing", 200, R"({"update":true})", Kind::failed, "HTTP 200"},
        {"ok with other status", 403, R"({"status":"ok","update":true})", Kind::failed, "HTTP 403"},
    };
    for (const Case& c : cases) {
        const VersionCheckOutcome outcome = interpret_version_reply({c.status, c.body});
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        // The full-width colon marks an expected text that is only a beginning. The detail after
        // it is not fixed here, so the test only demands that something follows. Other texts must
        // match exactly, and an outcome without a failure must leave the text empty.
        if (c.failure.endsWith(QStringLiteral("："))) {
            EXPECT_TRUE(outcome.failure.startsWith(c.failure)) << c.name;
            EXPECT_GT(outcome.failure.size(), c.failure.size()) << c.name;
        } else {
            EXPECT_EQ(outcome.failure, c.failure) << c.name;
        }
    }
}

TEST(VersionReply, UpdateKeepsTheReplysFields) {
    const VersionCheckOutcome outcome = interpret_version_reply(
        {200, R"({"status":"ok","update":true,"latest_version":"0.2.0","changelog":null,)"
              R"("download_url":"https://x.example/d"})"});
    ASSERT_EQ(outcome.kind, Kind::update_required);
    // reply_text gives empty text both for a field that is null (changelog) and for one that is
    // absent (message), so callers need not tell the two apart.
    EXPECT_EQ(reply_text(outcome.info, "latest_version"), "0.2.0");
    EXPECT_EQ(reply_text(outcome.info, "changelog"), "");
    EXPECT_EQ(reply_text(outcome.info, "message"), "");
    EXPECT_EQ(reply_text(outcome.info, "download_url"), "https://x.example/d");
}

class VendorService : public ::testing::Test {
  protected:
    void SetUp() override { test::ensure_application(); }
    test::VendorStandIn vendor;
};

TEST_F(VendorService, SignedCheckIsAcceptedAndSentAsJson) {
    EXPECT_EQ(check_version(SERVICE_HTTP_CLIENT, request_to(vendor.origin())).kind,
              Kind::up_to_date);
    const json log = vendor.requests();
    // One check must make exactly one request. The body is then compared as raw text, so the order
    // of the keys and the absence of spaces are fixed as well as the values.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["endpoint"], "/version/check");
    EXPECT_EQ(log[0]["contentType"], "application/json");
    EXPECT_EQ(log[0]["status"], 200);
    EXPECT_EQ(
        log[0]["rawBody"],
        R"({"machine_code":")" + kMachine +
            R"(","version":"0.1.7","ts":"1700000000","sign":"gSleBV_79I6zYYyFvEFCK1gRg1BhzsOA6Mm6A7m3niM="})");
}

TEST_F(VendorService, CheckOutcomesOfEachMode) {
    struct Case {
        std::string mode;
        json reply;
        Kind kind;
        QString failure;
    };
    // The second column overrides fields of the mode's usual reply. Setting message to null in
    // error-json, for example, removes the service's text and the failure falls back to "HTTP
    // 500".
    const Case cases[] = {
        {"update-required", json::object(), Kind::update_required, {}},
        {"error-json", json::object(), Kind::failed, "服务暂时不可用，请稍后再试"},
        {"error-json", {{"message", nullptr}}, Kind::failed, "HTTP 500"},
        {"error-text", json::object(), Kind::failed, "更新检测失败："},
        {"json-array", json::object(), Kind::failed, "HTTP 200"},
        {"up-to-date", {{"update", nullptr}}, Kind::up_to_date, {}},
    };
    for (const Case& c : cases) {
        vendor.set_mode(c.mode, c.reply);
        const VersionCheckOutcome outcome =
            check_version(SERVICE_HTTP_CLIENT, request_to(vendor.origin()));
        EXPECT_EQ(outcome.kind, c.kind) << c.mode;
        EXPECT_TRUE(outcome.failure.startsWith(c.failure))
            << c.mode << " " << outcome.failure.toStdString();
    }
}

TEST_F(VendorService, WrongSaltIsRefusedBySignature) {
    const VersionCheckOutcome outcome =
        check_version(SERVICE_HTTP_CLIENT, request_to(vendor.origin(), "another-salt-01"));
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.failure, "签名校验失败");
}

TEST_F(VendorService, CallWithoutAnswerFailsWithTheClientsText) {
    const VersionCheckOutcome outcome =
        check_version(SERVICE_HTTP_CLIENT, request_to("http://127.0.0.1:1"));
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_TRUE(outcome.failure.startsWith("更新检测失败：")) << outcome.failure.toStdString();
    EXPECT_GT(outcome.failure.size(), QString("更新检测失败：").size());
}

TEST_F(VendorService, OtherSchemesAreRefused) {
    const VersionCheckOutcome outcome =
        check_version(SERVICE_HTTP_CLIENT, request_to("file:///etc/passwd#"));
    EXPECT_EQ(outcome.kind, Kind::failed);
}

TEST_F(VendorService, ProxyVariablesAreIgnoredAndRemoved) {
    const char* names[] = {"http_proxy",  "https_proxy", "HTTP_PROXY",
                           "HTTPS_PROXY", "ALL_PROXY",   "all_proxy"};
    for (const char* name : names) {
        qputenv(name, "http://127.0.0.1:9");
    }
    // Both spellings are overwritten so that an exemption inherited from the environment cannot
    // hide the use of a proxy.
    qputenv("NO_PROXY", "");
    qputenv("no_proxy", "");
    EXPECT_EQ(check_version(SERVICE_HTTP_CLIENT, request_to(vendor.origin())).kind,
              Kind::up_to_date);

    remove_proxy_variables();
    for (const char* name : names) {
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    }
    EXPECT_NE(std::getenv("NO_PROXY"), nullptr);
    EXPECT_EQ(check_version(SERVICE_HTTP_CLIENT, request_to(vendor.origin())).kind,
              Kind::up_to_date);
}

TEST_F(VendorService, InstallReportWritesOnlyFailureLines) {
    struct Case {
        std::string mode;
        json reply;
        std::string out;
    };
    // Success writes nothing. A refusal writes one line with the status and the reply's message. A
    // null message leaves the space before the line end, and a body that is not JSON is quoted as
    // it came.
    const Case cases[] = {
        {"up-to-date", json::object(), ""},
        {"error-json", json::object(), "install_log failed: HTTP 500 服务暂时不可用，请稍后再试\n"},
        {"error-json", {{"message", nullptr}}, "install_log failed: HTTP 500 \n"},
        {"error-text", json::object(),
         "install_log failed: HTTP 500 <html><body>Internal Server Error</body></html>\n"},
    };
    for (const Case& c : cases) {
        // The third argument sets the mode of the install endpoint; without it, set_mode acts on
        // the version check.
        vendor.set_mode(c.mode, c.reply, "install");
        std::ostringstream out;
        std::ostringstream err;
        report_install(SERVICE_HTTP_CLIENT, vendor.origin(), kMachine, "0.1.7", out, err);
        EXPECT_EQ(out.str(), c.out) << c.mode;
        EXPECT_EQ(err.str(), "") << c.mode;
    }
    const json log = vendor.requests();
    ASSERT_FALSE(log.empty());
    // The log grows over the whole loop, so entry 0 belongs to the first case. Unlike the version
    // check, this body has neither a timestamp nor a signature.
    EXPECT_EQ(log[0]["endpoint"], "/install/log");
    EXPECT_EQ(log[0]["contentType"], "application/json");
    EXPECT_EQ(log[0]["rawBody"], R"({"machine_code":")" + kMachine + R"(","version":"0.1.7"})");
}

// Seconds that call takes.
double seconds_taken(const std::function<void()>& call) {
    // The steady clock is not moved by changes to the system time, so the bounds below stay
    // meaningful.
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A service that never answers, and one that answers at once but trickles its body: the call
// fails when its deadline has passed, however the bytes come.
TEST_F(VendorService, DeadlineBoundsTheWholeCall) {
    const std::string body = version_check_body(request_to(vendor.origin()));
    for (const char* mode : {"silent", "trickle"}) {
        vendor.set_mode(mode);
        const double seconds = seconds_taken([&] {
            // EXPECT_THROW stands inside the timed call, so the exception is caught there and
            // seconds_taken can still return its measurement. At this level a missed deadline is
            // an exception; check_version turns it into a failed outcome.
            EXPECT_THROW(SERVICE_HTTP_CLIENT.post_json(vendor.origin() + "/version/check", body,
                                                       std::chrono::milliseconds(1500)),
                         ServiceCallError)
                << mode;
        });
        // The lower bound, just under the 1.5 s deadline, shows that the call was not given up
        // early. The upper one leaves room for a loaded machine.
        EXPECT_GE(seconds, 1.4) << mode;
        EXPECT_LT(seconds, 4.0) << mode;
    }
}

// The program's own deadlines, side by side: 8 s for the version check against a trickling
// service, 6 s for the start-up report against a silent one.
TEST_F(VendorService, VersionCheckAndStartUpReportEndAtTheirDeadlines) {
    vendor.set_mode("trickle");
    vendor.set_mode("silent", json::object(), "install");
    std::ostringstream out;
    std::ostringstream err;
    // launch::async forces a separate thread. The default policy may put the call off until get(),
    // and the two waits would then run one after the other, about 14 s instead of 8.
    auto check = std::async(std::launch::async, [&] {
        // Starts as a value the test does not expect, so only the result of the check can turn it
        // into failed.
        Kind kind = Kind::up_to_date;
        const double seconds = seconds_taken(
            [&] { kind = check_version(SERVICE_HTTP_CLIENT, request_to(vendor.origin())).kind; });
        return std::pair(kind, seconds);
    });
    const double report_seconds = seconds_taken(
        [&] { report_install(SERVICE_HTTP_CLIENT, vendor.origin(), kMachine, "0.1.7", out, err); });
    const auto [check_kind, check_seconds] = check.get();

    EXPECT_EQ(check_kind, Kind::failed);
    EXPECT_GE(check_seconds, 7.9);
    EXPECT_LT(check_seconds, 11.0);
    EXPECT_EQ(err.str(), "install_log request exception\n");
    EXPECT_GE(report_seconds, 5.9);
    EXPECT_LT(report_seconds, 9.0);
}

TEST(InstallReport, CallWithoutAnswerWritesTheExceptionLine) {
    std::ostringstream out;
    std::ostringstream err;
    // A refused connection gives the same line as a missed deadline. It goes to the error stream,
    // whereas replies that report a failure go to the output stream.
    report_install(SERVICE_HTTP_CLIENT, "http://127.0.0.1:1", kMachine, "0.1.7", out, err);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "install_log request exception\n");
}

}  // namespace
}  // namespace tessel::gui

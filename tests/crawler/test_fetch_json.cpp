/*
 * Checks the three outcomes of fetching JSON from the local test server: a parsed value, nothing
 * plus a printed status line for an HTTP error status, and a FetchError for an unreadable body or
 * a failed connection.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/fetch_json.hpp"

namespace tessel::crawler {
namespace {

using testing::TestServer;

TEST(FetchJson, GivesTheParsedBodyOrNothingWithTheStatusLine) {
    TestServer server;
    // A proxy named by the environment is not used.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    // Nothing is expected to listen on port 1, so a request sent through this proxy would fail and
    // the fetch below would not succeed.
    setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);

    const auto value = fetch_json(server.url("/api/grs/json?text=%E5%A5%BD"));
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["code"], 0);
    EXPECT_EQ((*value)["message"], "好");

    ::testing::internal::CaptureStdout();
    // The encoded body is {}, which is valid JSON, so it is the status alone that makes the result
    // empty.
    EXPECT_FALSE(fetch_json(server.url("/api/grs/answer?status=404&body=%7B%7D")));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "请求失败，状态码: 404\n");

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(fetch_json(server.url("/api/grs/answer?status=500")));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "请求失败，状态码: 500\n");
}

TEST(FetchJson, ABodyThatIsNotJsonOrANetworkFailureIsAnErrorNamingTheAddress) {
    TestServer server;
    const std::string not_json = server.url("/api/grs/answer?body=not-json");
    try {
        fetch_json(not_json);
        FAIL() << "no error";
    } catch (const FetchError& error) {
        EXPECT_NE(std::string(error.what()).find(not_json), std::string::npos);
    }
    EXPECT_THROW(fetch_json(server.url("/api/grs/answer")), FetchError);  // empty body
    // free_port has closed its socket again, so a connection to this port is refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/";
    EXPECT_THROW(fetch_json(refused), FetchError);
}

}  // namespace
}  // namespace tessel::crawler

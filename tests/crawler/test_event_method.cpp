// The method of an event read off a DevTools message without parsing it: it must agree with a
// full parse whenever it answers, and leave every message it cannot read so to the full parse
// (a reply, escapes, nesting that hides a "method" or an "id", text that breaks off).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tessel_analyzer/crawler/event_method.hpp"

namespace tessel::crawler::detail {
namespace {

struct MethodCase {
    const char* message;
    std::optional<std::string_view> method;
};

TEST(EventMethod, ReadsTheTopLevelMethodOfEventsOnly) {
    const MethodCase cases[] = {
        {R"({"method":"Network.dataReceived","params":{"requestId":"1.2","dataLength":12}})",
         "Network.dataReceived"},
        // The method after the parameters, whose nested "method" and strings are stepped over.
        {R"({"params":{"request":{"method":"POST","url":"a\"}b"},"n":[1,{"id":3}]},)"
         R"("sessionId":"S","method":"Network.requestWillBeSent"})",
         "Network.requestWillBeSent"},
        {" { \"method\" : \"Page.loadEventFired\" , \"params\" : { \"timestamp\" : 1.5e3 } } ",
         "Page.loadEventFired"},
        {R"({"params":{"a":true,"b":null,"c":-0.5},"method":"X.y"})", "X.y"},
        // Replies, and messages left to the full parse.
        {R"({"id":7,"result":{"method":"X.y"}})", std::nullopt},
        {R"({"method":"X.y","id":7,"result":{}})", std::nullopt},
        {R"({"method":"X\u002ey","params":{}})", std::nullopt},
        {R"({"params":{"method":"X.y"}})", std::nullopt},
        {R"({"method":"X.y","params":{"a":[1,2})", std::nullopt},
        {R"({"method":"X.y")", std::nullopt},
        {R"({"method":"X.y",})", std::nullopt},
        {R"({"method":7})", std::nullopt},
        {R"([{"method":"X.y"}])", std::nullopt},
        {"{}", std::nullopt},
        {"", std::nullopt},
    };
    for (const MethodCase& c : cases) {
        EXPECT_EQ(event_method(c.message), c.method) << c.message;
        if (c.method) {
            const auto parsed = nlohmann::json::parse(c.message);
            EXPECT_FALSE(parsed.contains("id")) << c.message;
            EXPECT_EQ(parsed["method"].get<std::string>(), *c.method) << c.message;
        }
    }
}

}  // namespace
}  // namespace tessel::crawler::detail

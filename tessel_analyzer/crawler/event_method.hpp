#pragma once

#include <optional>
#include <string_view>

namespace tessel::crawler::detail {

// The method of a DevTools event, read off the message's top level without parsing the rest:
// a browser sends many events that no one here listens to, some of them large, and parsing
// each one in full cost more than anything else the connection does. Nothing for a reply (a
// message with an "id"), and nothing for a message this cannot read so (not an object, a
// method written with escapes, text that breaks off): such messages are parsed in full.
std::optional<std::string_view> event_method(std::string_view message);

}  // namespace tessel::crawler::detail

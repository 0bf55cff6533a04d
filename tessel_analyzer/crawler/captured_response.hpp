#pragma once

#include <cstdint>
#include <string>

namespace tessel::crawler {

// One network response of a tab, taken in by the tab's response capture.
struct CapturedResponse {
    std::string url;   // full absolute address of the request
    int status = 0;    // HTTP status code
    std::string body;  // raw body as text; empty when the response had none or failed
    // The response arrived, but the browser could not hand over its body (one larger than it
    // keeps for the DevTools protocol, for example); body is then empty.
    bool body_unreadable = false;
    // The place of the response's request among the requests that the capture saw the tab send,
    // counting from 1 in the order they were sent (see Tab::requests_sent); 0 when the capture
    // did not see it being sent (sent before the capture's start).
    std::uint64_t request_order = 0;
};

}  // namespace tessel::crawler

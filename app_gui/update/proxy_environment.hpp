#pragma once

namespace tessel::gui {

// Removes the proxy variables "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
// "ALL_PROXY" and "all_proxy" from the process environment, in this order, so that nothing the
// process does afterwards, and no process it starts, goes through a proxy. Called first thing
// at program start.
void remove_proxy_variables();

}  // namespace tessel::gui

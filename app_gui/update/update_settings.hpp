#pragma once

#include <QString>
#include <string>

namespace tessel::gui {

// The base address of the vendor's update service: TESSEL_UPDATE_SERVER_URL from the
// environment when set, otherwise the build's (an HTTPS address). A call's address is this
// base followed directly by "/install/log" or "/version/check".
QString update_server_url_from_environment();

// The salt of the version check's signature, a secret shared with the service:
// TESSEL_SIGNING_SALT from the environment when set, otherwise the build's. Never log or show it.
std::string signing_salt();

}  // namespace tessel::gui

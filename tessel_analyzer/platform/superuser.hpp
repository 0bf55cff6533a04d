#pragma once

namespace tessel::platform {

// Whether the program runs as root (user id 0). Windows has no such user: false there, whatever
// the account's rights.
bool runs_as_root();

}  // namespace tessel::platform

#pragma once

#include <filesystem>
#include <optional>

namespace tessel::crawler::detail {

// The browser to start when none listens on the port. On Windows: Chrome, then Edge, each
// from the registry's App Paths and then the usual install folders. Elsewhere: chromium,
// chromium-browser, google-chrome, the first found on PATH.
std::optional<std::filesystem::path> find_browser_executable();

}  // namespace tessel::crawler::detail

/*
 * Resolves launch options to a profile folder, an explicit one being returned unchanged.
 */
#include "tessel_analyzer/crawler/launch_options.hpp"

#include <string>

#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/platform/home_folder.hpp"

namespace tessel::crawler {

std::filesystem::path profile_folder_of(const LaunchOptions& options) {
    if (!options.profile_folder.empty()) {
        return options.profile_folder;
    }
    // Resolved before the name is built, so 0 and DEFAULT_PORT share one folder.
    const int port = options.port == 0 ? config::DEFAULT_PORT : options.port;
    return platform::settings_folder() / ("browser_profile_" + std::to_string(port));
}

}  // namespace tessel::crawler

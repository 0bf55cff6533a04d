#include "tessel_analyzer/services/person_query.hpp"

#include "tessel_analyzer/services/batch_driver.hpp"
#include "tessel_analyzer/services/lookup_lane.hpp"

namespace tessel::services {

std::string handle_with_progress(const BatchOptions& options) {
    // However the batch ends, its lookup windows close and one stays on the portal, which the
    // next batch takes again.
    const LeftOneWindow left_one_window(options);
    return drive_batch(
        options, [&options](std::size_t count, StatusLine& status, const std::stop_token& stop) {
            return open_browser_lanes(options, count, status, stop);
        });
}

std::string handle(bool headless, int port, const std::string& input_path,
                   const std::string& output_path, const std::optional<std::string>& login_mobile) {
    // Options not assigned here keep the defaults of BatchOptions.
    BatchOptions options;
    options.headless = headless;
    options.port = port;
    options.input_path = input_path;
    options.output_path = output_path;
    options.login_mobile = login_mobile;
    return handle_with_progress(options);
}

}  // namespace tessel::services

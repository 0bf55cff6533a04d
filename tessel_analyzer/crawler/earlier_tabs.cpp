#include "tessel_analyzer/crawler/earlier_tabs.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>

#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

namespace tessel::crawler {
namespace {

namespace fs = std::filesystem;

fs::path record_file(const LaunchOptions& options) {
    return profile_folder_of(options) / "tessel_opened_tabs.txt";
}

fs::path kept_file(const LaunchOptions& options) {
    return profile_folder_of(options) / "tessel_kept_tab.txt";
}

// How long a look at the browser's list of tabs may take.
constexpr Wait::Duration LIST_TIMEOUT = std::chrono::seconds(2);

// How long the end of a run may spend on leaving one window, all its steps together: a run that
// ends on a stop still ends within a moment when the browser on the port takes connections but
// does not answer (stopped or hung).
constexpr Wait::Duration LEAVING_LIMIT = std::chrono::milliseconds(700);

// The lanes of a run open their later tabs on threads of their own.
std::mutex record_mutex;

// A file that cannot be opened gives an empty list, because the first getline already fails.
std::vector<std::string> remembered_ids(const fs::path& file) {
    std::vector<std::string> ids;
    std::ifstream in(file);
    for (std::string id; std::getline(in, id);) {
        if (!id.empty()) {
            ids.push_back(id);
        }
    }
    return ids;
}

void remember_ids(const fs::path& file, const std::vector<std::string>& ids) {
    // Taking the error code keeps a folder that cannot be created from throwing.
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& id : ids) {
        out << id << '\n';
    }
}

bool is_current(const std::vector<Tab>& current, const std::string& id) {
    return std::any_of(current.begin(), current.end(),
                       [&](const Tab& tab) { return tab.target_id() == id; });
}

}  // namespace

void remember_later_tabs(const std::vector<Tab>& tabs, const LaunchOptions& options) {
    const std::lock_guard lock(record_mutex);
    std::ofstream out(record_file(options), std::ios::app);
    for (const Tab& tab : tabs) {
        out << tab.target_id() << '\n';
    }
}

void close_earlier_tabs(const Browser& browser, const std::vector<Tab>& current,
                        const LaunchOptions& options, const Wait& wait) {
    const fs::path file = record_file(options);
    std::vector<std::string> remembered;
    for (const Tab& tab : current) {
        remembered.push_back(tab.target_id());
    }
    for (const std::string& id : remembered_ids(file)) {
        if (is_current(current, id)) {
            continue;
        }
        try {
            if (!browser.close_target(id, wait)) {
                // Still open: the next run asks again.
                remembered.push_back(id);
            }
        } catch (const BrowserError&) {
            // Closed meanwhile by the user, or a browser that stopped answering, which the
            // batch finds out about itself.
        }
    }
    const std::lock_guard lock(record_mutex);
    remember_ids(file, remembered);
}

void leave_one_window(const LaunchOptions& options) {
    if (options.headless) {
        return;
    }
    try {
        const Wait wait = Wait().within(LEAVING_LIMIT);
        const int port = options.port == 0 ? config::DEFAULT_PORT : options.port;
        if (detail::probe_endpoint(port, LIST_TIMEOUT, wait).kind !=
            detail::EndpointKind::devtools) {
            return;
        }
        const Browser browser = Browser::attach_or_start(options, wait);
        const std::vector<std::string> open = detail::list_page_targets(port, LIST_TIMEOUT, wait);
        const auto is_open = [&open](const std::string& id) {
            return std::find(open.begin(), open.end(), id) != open.end();
        };
        const std::lock_guard lock(record_mutex);
        const fs::path file = record_file(options);
        std::optional<std::string> kept;
        std::vector<std::string> remembered;
        for (const std::string& id : remembered_ids(file)) {
            if (!is_open(id)) {
                continue;
            }
            if (!kept) {
                kept = id;
            } else {
                browser.ask_to_close(id, wait);
            }
            // Remembered still, so that the next run closes one that did not go.
            remembered.push_back(id);
        }
        remember_ids(file, remembered);
        remember_ids(kept_file(options),
                     kept ? std::vector<std::string>{*kept} : std::vector<std::string>{});
    } catch (...) {
        // A browser gone or not answering, or the program held up meanwhile (HeldUpError is no
        // std::exception, and this runs as a batch's end is destroyed): the next run finds out
        // about it itself.
    }
}

std::optional<Tab> kept_tab(const Browser& browser, const LaunchOptions& options,
                            const Wait& wait) {
    if (options.headless) {
        return std::nullopt;
    }
    const std::vector<std::string> kept = remembered_ids(kept_file(options));
    if (kept.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> open;
    try {
        open = detail::list_page_targets(browser.port(), LIST_TIMEOUT, wait);
    } catch (const BrowserError&) {
        return std::nullopt;
    }
    if (std::find(open.begin(), open.end(), kept.front()) == open.end()) {
        return std::nullopt;
    }
    try {
        return detail::Access::tab(
            detail::TabState::attach(detail::Access::state(browser), kept.front(), wait));
    } catch (const BrowserError&) {
        // Closed meanwhile.
        return std::nullopt;
    }
}

}  // namespace tessel::crawler

#include "tessel_analyzer/crawler/earlier_tabs.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>

#include "tessel_analyzer/crawler/errors.hpp"

namespace tessel::crawler {
namespace {

namespace fs = std::filesystem;

fs::path record_file(const LaunchOptions& options) {
    return profile_folder_of(options) / "tessel_opened_tabs.txt";
}

// The lanes of a run open their later tabs on threads of their own.
std::mutex record_mutex;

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

}  // namespace tessel::crawler

#include "tessel_analyzer/services/spare_tabs.hpp"

#include <utility>

#include "tessel_analyzer/crawler/browser.hpp"

namespace tessel::services {

SpareTabs::~SpareTabs() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        if (opening_) {
            close(*std::exchange(opening_, std::nullopt));
        }
        if (ready_) {
            close(std::exchange(ready_, std::nullopt)->tabs);
        }
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

void SpareTabs::close(const LaneTabs& tabs) {
    crawler::close_tab(tabs.page);
    crawler::close_tab(tabs.unit_tab);
}

void SpareTabs::start_preparing() {
    if (worker_.joinable()) {
        // The last preparation has said it is done; its thread ends without the lock.
        worker_.join();
    }
    preparing_ = true;
    worker_ = std::thread([this] { prepare(); });
}

void SpareTabs::prepare() {
    std::optional<ReadyLaneTabs> prepared;
    try {
        const LaneTabs tabs = way_.open();
        bool stopping = false;
        {
            const std::lock_guard lock(mutex_);
            stopping = stopping_;
            if (!stopping) {
                opening_ = tabs;
            }
        }
        if (stopping) {
            close(tabs);
        } else {
            // When the batch ends meanwhile, its end closes the tabs and the way fails at once.
            prepared = ReadyLaneTabs{tabs, way_.reach(tabs)};
        }
    } catch (...) {
        prepared.reset();
    }
    const std::lock_guard lock(mutex_);
    if (stopping_ && prepared) {
        close(prepared->tabs);
        prepared.reset();
    }
    if (opening_ && !prepared) {
        close(*opening_);
    }
    opening_.reset();
    ready_ = std::move(prepared);
    preparing_ = false;
    prepared_.notify_all();
}

ReadyLaneTabs SpareTabs::take() {
    std::optional<ReadyLaneTabs> spare;
    {
        std::unique_lock lock(mutex_);
        prepared_.wait(lock, [this] { return !preparing_; });
        spare = std::exchange(ready_, std::nullopt);
        start_preparing();
    }
    if (spare && way_.still_ready(*spare)) {
        return *std::move(spare);
    }
    if (spare) {
        close(spare->tabs);
    }
    LaneTabs tabs = way_.open();
    crawler::Element app_main = way_.reach(tabs);
    return {std::move(tabs), std::move(app_main)};
}

}  // namespace tessel::services

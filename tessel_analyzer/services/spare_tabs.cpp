#include "tessel_analyzer/services/spare_tabs.hpp"

#include <iterator>
#include <utility>

#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {

SpareTabs::~SpareTabs() {
    // A preparer on its way (navigating, looking for the query page) ends at once; the spares'
    // tabs are closed within the batch's wait.
    preparers_end_.request_stop();
    const Wait ended(stop_);
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const LaneTabs& tabs : opening_) {
            close(tabs, ended);
        }
        for (const ReadyLaneTabs& spare : ready_) {
            close(spare.tabs, ended);
        }
        ready_.clear();
    }
    changed_.notify_all();
    for (std::thread& preparer : preparers_) {
        preparer.join();
    }
}

void SpareTabs::close(const LaneTabs& tabs, const Wait& wait) {
    crawler::close_tab(tabs.page, false, wait);
    crawler::close_tab(tabs.unit_tab, false, wait);
}

std::optional<ReadyLaneTabs> SpareTabs::prepare_one() {
    const Wait wait = preparers_wait();
    std::optional<LaneTabs> opened;
    try {
        opened = way_.open(wait);
    } catch (...) {
        return std::nullopt;
    }
    std::list<LaneTabs>::iterator on_its_way;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            close(*opened, Wait(stop_));
            return std::nullopt;
        }
        on_its_way = opening_.insert(opening_.end(), *opened);
    }
    // When the batch ends meanwhile, its end closes the tabs and the way fails at once.
    std::optional<crawler::Element> app_main;
    try {
        app_main = way_.reach(*opened, wait);
    } catch (...) {
    }
    const std::lock_guard lock(mutex_);
    opening_.erase(on_its_way);
    if (!app_main || stopping_) {
        close(*opened, Wait(stop_));
        return std::nullopt;
    }
    return ReadyLaneTabs{*std::move(opened), *std::move(app_main)};
}

void SpareTabs::prepare_spares() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || ready_.size() + preparing_ < wanted_; });
        if (stopping_) {
            return;
        }
        ++preparing_;
        lock.unlock();
        std::optional<ReadyLaneTabs> spare = prepare_one();
        lock.lock();
        --preparing_;
        if (!spare) {
            wanted_ = ready_.size() + preparing_;
        } else if (stopping_) {
            close(spare->tabs, Wait(stop_));
        } else {
            ready_.push_back(*std::move(spare));
        }
        changed_.notify_all();
    }
}

ReadyLaneTabs SpareTabs::take() {
    const Wait wait(stop_);
    std::optional<ReadyLaneTabs> spare;
    {
        std::unique_lock lock(mutex_);
        if (preparers_.empty()) {
            for (std::size_t index = 0; index < count_; ++index) {
                preparers_.emplace_back([this] { prepare_spares(); });
            }
        }
        if (ready_.empty() && preparing_ > waiting_) {
            ++waiting_;
            try {
                wait.until(changed_, lock,
                           [this] { return !ready_.empty() || preparing_ < waiting_; });
            } catch (const InterruptedError&) {
                --waiting_;
                throw;
            }
            --waiting_;
        }
        if (!ready_.empty()) {
            spare = std::move(ready_.front());
            ready_.pop_front();
        }
        wanted_ = count_;
    }
    changed_.notify_all();
    if (spare && way_.still_ready(*spare, wait)) {
        return *std::move(spare);
    }
    if (spare) {
        close(spare->tabs, wait);
    }
    LaneTabs tabs = way_.open(wait);
    try {
        crawler::Element app_main = way_.reach(tabs, wait);
        return {std::move(tabs), std::move(app_main)};
    } catch (const LoginGoneError&) {
        // The lane waits for the login in the tabs it has; these would only show it twice.
        close(tabs, wait);
        throw;
    }
}

}  // namespace tessel::services

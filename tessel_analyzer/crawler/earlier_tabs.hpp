#pragma once

#include <filesystem>
#include <vector>

#include "tessel_analyzer/crawler/browser_handle.hpp"
#include "tessel_analyzer/crawler/launch_options.hpp"
#include "tessel_analyzer/crawler/tab.hpp"

namespace tessel::crawler {

// Closes the tabs that earlier runs of the program opened in the browser and that are still
// open, and remembers `current` as the tabs of this run. Tabs are remembered by their target
// ids in a file of the browser's profile folder (see profile_folder_of); a browser started anew
// has new ids, so the file of an earlier browser closes nothing, and tabs that the user opened
// are never closed. The browser and the current tabs stay open, and the portal login with
// them. An earlier tab that is still open after the close (see Browser::close_target) stays
// remembered, so the next run asks again. Nothing here fails: a tab or a file that cannot be
// handled is passed over.
// Waits within `wait`; a stop passes on as InterruptedError.
void close_earlier_tabs(const Browser& browser, const std::vector<Tab>& current,
                        const LaunchOptions& options, const Wait& wait = {});

// Adds tabs that this run opened later (a tab opened afresh after a page fault) to the run's
// remembered tabs, so that the next run closes them too when they are still open. Safe to call
// from several threads at once.
void remember_later_tabs(const std::vector<Tab>& tabs, const LaunchOptions& options);

}  // namespace tessel::crawler

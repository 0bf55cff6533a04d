#pragma once

#include <filesystem>
#include <optional>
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

// Ends a run in the browser on the port of `options`, whatever ended it: of the tabs the run
// opened, the first still open (the first lane's payment tab, when it is) stays, on the portal
// with its login, as the one window the run leaves; every other one is asked to close, without
// waiting for it to go. The next run takes the tab kept (see kept_tab) and closes any that
// is still there. A browser without windows, or none on the port, is left as it is: nothing is
// started. All of it takes 0.7 s at most, so that a run stopped beside a browser that does not
// answer still ends at once; windows it had no time to close, the next run closes. Nothing here
// fails.
void leave_one_window(const LaunchOptions& options);

// The tab that the last run left open (see leave_one_window), when it is still open in
// `browser`: the next run's first lookup tab, so that a run opens one window less.
// Waits within `wait`; a stop passes on as InterruptedError.
std::optional<Tab> kept_tab(const Browser& browser, const LaunchOptions& options, const Wait& wait);

}  // namespace tessel::crawler

#pragma once

#include <cstddef>
#include <stop_token>

#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/lane.hpp"
#include "tessel_analyzer/services/status_line.hpp"

namespace tessel::services {

// The lanes of a batch in the browser on the batch's port, each with its payment tab on the
// payment query page and its unit tab when the unit lookup is on. The first opens the portal
// and checks the login as a batch always has; the others open after that, so that they share
// the login. A lane that opens afresh takes the batch's spare tabs (see SpareTabs), which the
// batch keeps ready on the query page from its first page fault on and closes at its end.
// After a page fault that ends the batch a lane's tabs are closed, as the next run opens fresh
// ones; the other lanes' tabs stay open, as after every other end of a batch, and the next run
// closes them.
// Every wait in the lanes' browser ends at once when `stop` is asked for.
Lanes open_browser_lanes(const BatchOptions& options, std::size_t count, StatusLine& status,
                         const std::stop_token& stop);

// For the lifetime of the object: once it ends, the batch's lookup windows in the browser on the
// batch's port are closed but one, on the portal with its login, which the next batch takes as
// its first payment tab (see crawler::leave_one_window). Nothing is started, nor does it fail.
// A batch of this program that has begun meanwhile (the window's next run, started while this
// one was still on its way out) keeps its windows: that batch's end leaves the one window.
class LeftOneWindow {
  public:
    explicit LeftOneWindow(const BatchOptions& options);
    ~LeftOneWindow();
    LeftOneWindow(const LeftOneWindow&) = delete;
    LeftOneWindow& operator=(const LeftOneWindow&) = delete;

  private:
    const BatchOptions& options_;
    // Which of the program's batches this is, counted from its start.
    const unsigned long batch_;
};

}  // namespace tessel::services

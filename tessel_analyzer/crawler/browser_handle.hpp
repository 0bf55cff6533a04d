#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "tessel_analyzer/crawler/launch_options.hpp"

namespace tessel::crawler {

class Tab;

namespace detail {
struct Access;
struct BrowserState;
}  // namespace detail

// A handle on one running browser, reached through its DevTools endpoint on a local port.
// Handles obtained separately for the same port act on the same browser, and a tab obtained
// through one handle may be used with another. Copies share one connection, which closes when
// the last copy (and the last tab or element obtained through it) is gone; the browser itself
// keeps running.
//
// Operations throw ConnectionLostError when the browser is gone and BrowserError on any other
// failure.
class Browser {
  public:
    // Attaches to the browser whose DevTools endpoint listens on the port of `options`, or, when
    // nothing listens there, starts one detached (it outlives this program) and waits until its
    // endpoint answers. Options that want a window never attach to a browser without one: that
    // browser is ended and one with a window started in its place. Throws PortNotDevToolsError when
    // the port is held by another kind of program, BrowserNotFoundError when no browser executable
    // is found, BrowserStartError when the started browser does not answer within
    // options.start_timeout.
    static Browser attach_or_start(const LaunchOptions& options);

    // The tab most recently opened or brought to the front.
    Tab latest_tab() const;
    // Opens a new, empty tab (about:blank).
    Tab new_tab() const;
    // Opens a new, empty tab (about:blank) in a window of its own, which keeps working as if it
    // were in front while other tabs work at the same time: the browser treats its page as
    // shown and focused even when other windows cover it or have the keyboard focus, so its
    // timers, animations, clicks and typing run at full speed. That holds for as long as the
    // tab's handle (or a copy of it) exists.
    Tab new_window() const;
    // Makes `tab` (possibly obtained through another handle) the front tab of the browser, in a
    // window that is not minimized (see restore_window). A tab of a window of its own
    // (new_window) is the front tab of its window already and works as if in front, so it is not
    // activated: that would raise its window over the windows of the other tabs at work and
    // take the keyboard focus from them.
    void bring_to_front(const Tab& tab) const;
    // Shows `tab` to the user: its window restored when minimized, raised over the others, and
    // the tab in front in it. For a tab that needs the person (a login page).
    void show(const Tab& tab) const;
    // Restores the window that holds `tab` when the user has minimized it: a minimized window's
    // page is neither drawn nor given animation frames, which the portal's pages need. A window
    // that is not minimized is left as it is, and so is a browser without windows.
    void restore_window(const Tab& tab) const;
    // Closes the tab with that target id, which may belong to no handle of this program, and
    // waits for it to go. False when it is still there after a few seconds (and requests).
    bool close_target(const std::string& target_id) const;
    // Ends the browser: asks it to close and kills its process when it does not go within a
    // few seconds. Every handle on it is dead afterwards.
    void quit() const;

    int port() const;
    // The browser process's id, as the browser reports it.
    long process_id() const;
    // False once the connection to the browser is lost, or the browser gave no answer to
    // answers_within.
    bool is_connected() const;
    // True when the browser itself answers a simple command within `timeout_seconds`: one that
    // does not (stopped, hung) is as good as lost, however its pages are, and the handle counts
    // it lost from then on. False also once the connection is lost. Never throws; a handle
    // whose run is stopped asks nothing and tells only whether it is connected.
    bool answers_within(double timeout_seconds) const;
    // The stop of the run that the handle serves (see LaunchOptions::stop).
    const std::stop_token& stop_token() const;

  private:
    friend struct detail::Access;
    explicit Browser(std::shared_ptr<detail::BrowserState> state);
    std::shared_ptr<detail::BrowserState> state_;
};

}  // namespace tessel::crawler

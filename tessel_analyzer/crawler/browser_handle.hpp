#pragma once

#include <memory>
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
// failure. Every operation waits within the `wait` it is given: InterruptedError as soon as its
// stop is asked for (the default wait never stops).
class Browser {
  public:
    // Attaches to the browser whose DevTools endpoint listens on the port of `options`, or, when
    // nothing listens there, starts one detached (it outlives this program) and waits until its
    // endpoint answers. Options that want a window never attach to a browser without one: that
    // browser is ended and one with a window started in its place. Throws PortNotDevToolsError when
    // the port is held by another kind of program, BrowserNotFoundError when no browser executable
    // is found, BrowserStartError when the started browser does not answer within
    // options.start_timeout.
    static Browser attach_or_start(const LaunchOptions& options, const Wait& wait = {});

    // The tab most recently opened or brought to the front.
    Tab latest_tab(const Wait& wait = {}) const;
    // Opens a new, empty tab (about:blank) in the browser's window, behind the tab in front
    // there (a headless browser's in front). A tab that is its window's front tab works as if
    // it were in front of the user, at the same time as the others: the browser treats its page
    // as shown and focused whatever covers the window and whichever program has the keyboard,
    // so its timers, animations, clicks and typing run at full speed. A tab behind another in
    // its window gets its page's animation frames at full speed only for a moment, then about
    // one a second. Neither opening a tab nor working in it activates its window: the user's
    // other windows stay in front and keep the keyboard. That holds for as long as the tab's
    // handle (or a copy of it) exists.
    Tab new_tab(const Wait& wait = {}) const;
    // Opens a new, empty tab (about:blank) in a window of its own, whose front tab it is: the
    // way to a tab that works as if in front (see new_tab). The window opens off every screen,
    // without the keyboard (a headless browser has none): it covers none of the user's windows
    // and catches none of their clicks, and its page is drawn as if shown. A window manager that
    // keeps part of every window on the screen (openbox: a tenth of it) leaves that part in a
    // corner.
    Tab new_window(const Wait& wait = {}) const;
    // Readies `tab` (possibly obtained through another handle) for the next lookup, as if it
    // were in front. In a browser with windows, the tab's window is restored when the user has
    // minimized it (see restore_window), put off the screen again when it was shown (a login)
    // or moved onto it, and nothing is activated. A headless browser runs the
    // transitions of a background tab's page only now and then, and has no windows to raise:
    // there the tab is made the front tab of its window.
    void bring_to_front(const Tab& tab, const Wait& wait = {}) const;
    // Shows `tab` to the user: its window restored when minimized, moved onto the middle of the
    // screen nearest to it, raised over the others, and the tab in front in it. For a tab that
    // needs the person (a login page); the next bring_to_front puts it away again.
    void show(const Tab& tab, const Wait& wait = {}) const;
    // Restores the window that holds `tab` when the user has minimized it: a minimized window's
    // page is neither drawn nor given animation frames when it is not its window's front tab,
    // and the portal's pages need them. The restored window comes up over the user's other
    // windows. A window that is not minimized is left as it is, and so is a browser without
    // windows.
    void restore_window(const Tab& tab, const Wait& wait = {}) const;
    // Closes the tab with that target id, which may belong to no handle of this program, and
    // waits for it to go. False when it is still there after a few seconds (and requests).
    bool close_target(const std::string& target_id, const Wait& wait = {}) const;
    // Asks the browser to close the tab with that target id and returns once it has taken the
    // request, without waiting for the tab to go, within `wait`. A tab that is gone already is
    // no error.
    void ask_to_close(const std::string& target_id, const Wait& wait = {}) const;
    // Ends the browser: asks it to close and kills its process when it does not go within a
    // few seconds; a stop cuts that grace short and kills it at once. Every handle on it is dead
    // afterwards.
    void quit(const Wait& wait = {}) const;

    int port() const;
    // The browser process's id, as the browser reports it.
    long process_id(const Wait& wait = {}) const;
    // False once the connection to the browser is lost, or the browser gave no answer to
    // answers_within.
    bool is_connected() const;
    // True when the browser itself answers a simple command within `timeout`: one that does
    // not (stopped, hung) is as good as lost, however its pages are, and the handle counts it
    // lost from then on. False also once the connection is lost. Never throws; under a stopped
    // `wait` it asks nothing and tells only whether it is connected.
    bool answers_within(Wait::Duration timeout, const Wait& wait = {}) const;

  private:
    friend struct detail::Access;
    explicit Browser(std::shared_ptr<detail::BrowserState> state);
    std::shared_ptr<detail::BrowserState> state_;
};

}  // namespace tessel::crawler

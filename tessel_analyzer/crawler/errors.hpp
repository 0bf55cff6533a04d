#pragma once

#include <stdexcept>
#include <string>

namespace tessel::crawler {

// Every failure of the browser layer that reaches a caller derives from this type.
class BrowserError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No browser executable could be found to start.
class BrowserNotFoundError : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// The DevTools port is held by a program that is not a browser's DevTools endpoint.
class PortNotDevToolsError : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// The browser could be started but its DevTools endpoint never answered.
class BrowserStartError : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// The connection to the browser is gone (the browser quit or was killed).
class ConnectionLostError : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// The browser gave no reply to a command within the command's time-out: the page (or the
// whole browser) has stopped answering for now.
class CommandTimeoutError : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// A browser listens on the DevTools port but does not answer there: it is stopped or hung.
class BrowserUnresponsiveError : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// An element operation was asked of an element that has left its document, or of a tab that
// is closed.
class ElementGoneError : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// The page of the tab crashed (as when the system ends it for want of memory) or stopped
// answering: neither it nor any element of it answers any more, though the tab may still be
// open.
class PageCrashedError : public ElementGoneError {
  public:
    using ElementGoneError::ElementGoneError;
};

// fetch_json could not reach the address or got a body that is not JSON.
class FetchError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A date written with 年月日 that is no calendar date (month 13, 30 February).
class InvalidDateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessel::crawler

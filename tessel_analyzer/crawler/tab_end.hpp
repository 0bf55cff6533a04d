#pragma once

namespace tessel::crawler {

// Why a tab can no longer be used. A page that crashed leaves its tab open (the browser shows
// its error page there) until it is closed; a closed tab and a browser that is gone are final.
enum class TabEnd {
    crashed,       // the tab's page crashed or stopped answering
    closed,        // the tab was closed, by the program or by someone else
    browser_gone,  // the browser quit, crashed or was killed: the connection to it is lost
};

// The end that stays when a tab meets a second one: a closed tab or a lost browser outweighs a
// crash, which may be followed by either.
inline bool outweighs(TabEnd later, TabEnd earlier) {
    return earlier == TabEnd::crashed && later != TabEnd::crashed;
}

}  // namespace tessel::crawler

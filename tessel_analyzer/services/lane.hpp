#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tessel_analyzer/services/query_outcome.hpp"

namespace tessel::services {

// One lookup tab of a batch as the batch drives it: the payment lookup and, when the unit
// lookup is on, the unit lookup, each asking the portal about one ID number, the closing of
// the lane's tabs and their opening afresh. The browser's lanes ask the portal itself; a test may
// stand a scripted portal in their place and keep everything else of the batch.
class Lane {
  public:
    virtual ~Lane() = default;

    // Leads the lane's diagnostic lines; empty when the batch has one lane.
    virtual const std::string& tag() const = 0;
    virtual QueryOutcome look_up_payment(const std::string& id_number) const = 0;
    virtual bool has_unit_lookup() const = 0;
    virtual QueryOutcome look_up_unit(const std::string& id_number) const = 0;
    // True once the browser of the lane's tabs is gone (quit, crashed, killed): nothing more
    // can be done in it, and the next run starts it again.
    virtual bool browser_lost() const = 0;
    virtual void close_payment_tab() const = 0;
    virtual void close_unit_tab() const = 0;
    // Opens the lane's tabs afresh, after a page fault or when a tab given up for a busy portal
    // is given back: a new payment tab through the login check and the navigation to the query
    // page, and a new unit tab when the unit lookup is on; the old tabs close once the new ones
    // are open, so that the browser keeps a tab and with it the login. The new tabs open in the
    // browser the batch started with, never in another one. Throws LoginGoneError when the new
    // tab finds the login page (then the old tabs stay open, the payment tab loaded again so
    // that it shows the login page, for the login wait to show and to watch),
    // ContinueFetchError when it cannot reach the query page otherwise, and the browser's
    // errors.
    virtual void reopen() = 0;

    // The login ran out under the lane: its last lookup, or its way to the query page, found
    // the portal's login page (or its 401). These three serve the batch's wait for the login.
    // Shows the lane's tab that shows the login page in front, in a window that is not
    // minimized, with the login mobile filled in.
    virtual void show_login_page() const = 0;
    // A short look at that tab which disturbs no one typing there (no reload, no typing):
    // true once it shows the portal again. Throws ContinueFetchError when the tab is gone.
    virtual bool login_back() const = 0;
    // Once the login is back: the lane's tabs find their way to their query pages again.
    // Throws LoginGoneError when they find the login page (still, or again) and
    // ContinueFetchError when they cannot reach the query page otherwise.
    virtual void return_to_query_page() = 0;
};

using Lanes = std::vector<std::unique_ptr<Lane>>;

}  // namespace tessel::services

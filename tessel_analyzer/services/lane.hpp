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
    // browser the batch started with, never in another one. Throws ContinueFetchError when the
    // new tab cannot reach the query page (the login is gone: the user must log in), and the
    // browser's errors.
    virtual void reopen() = 0;
};

using Lanes = std::vector<std::unique_ptr<Lane>>;

}  // namespace tessel::services

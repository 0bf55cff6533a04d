#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/scope.hpp"

namespace tessel::crawler {

// Element lookups by locator. A locator is one of:
//   "@class=a b c"    elements whose set of classes equals {a, b, c}, ignoring the transition
//                     classes that Vue adds while an element fades in or out (…-enter,
//                     …-enter-active, …-enter-to, …-leave, …-leave-active, …-leave-to);
//   "@tag()=input"    elements of that tag;
//   "@placeholder=x"  elements whose placeholder attribute is exactly x;
//   plain text        elements that themselves show the text: their own text nodes, joined
//                     and trimmed, equal the text (not the containers that hold such an element).
// Results are in document order; a lookup in an element searches only its descendants.
// Lookups give nothing, without an error, for a time-out, a closed tab, a lost browser, an
// element that left its document, an unknown "@" form and a scope that is nothing. They throw
// only when they cannot say whether the element is there: InterruptedError as soon as the stop
// of `wait` is asked for, and HeldUpError when the time ran out while this program could not
// run (the computer slept, the process was stopped). A lookup waits no longer than `timeout`
// and the deadline of `wait`, whichever comes first.

// How an element lookup ended.
enum class LookupEnd {
    // At least one element shows.
    found,
    // The page answered every look, and no element showed before the time-out.
    absent,
    // The last look failed in the page (a script error, a document being replaced) and none
    // found an element; a later lookup may work.
    failed,
    // The page left a look unanswered within its time-out (a busy or hung renderer) and none
    // found an element: what the lookup did not find may well be there.
    unanswered,
    // Nothing can be found any more: the scope is nothing or left its document, the tab is
    // closed, the browser is gone, or the locator has an unknown "@" form.
    gone,
};

// An element lookup's end and, when found, the elements in document order (the first alone,
// for look_up).
struct ElementLookup {
    LookupEnd end = LookupEnd::gone;
    std::vector<Element> elements;

    // The first element when found, else nothing.
    std::optional<Element> first() const;
};

// The first matching element, waiting up to `timeout` for one to show up; the end says why
// there is none.
ElementLookup look_up(const Scope& scope, const std::string& selector,
                      Wait::Duration timeout = std::chrono::seconds(1), const Wait& wait = {});
// All matching elements once a first one shows up within `timeout`.
ElementLookup look_up_all(const Scope& scope, const std::string& selector,
                          Wait::Duration timeout = std::chrono::seconds(1), const Wait& wait = {});

// The first matching element, waiting up to `timeout` for one to show up: look_up's when
// found.
std::optional<Element> get_element(const Scope& scope, const std::string& selector,
                                   Wait::Duration timeout = std::chrono::seconds(1),
                                   const Wait& wait = {});

// All matching elements once a first one shows up within `timeout`; an empty list when none
// does. Nothing when the lookup itself failed or the scope is nothing.
std::optional<std::vector<Element>> get_elements(const Scope& scope, const std::string& selector,
                                                 Wait::Duration timeout = std::chrono::seconds(1),
                                                 const Wait& wait = {});

// Up to `retry` tries of get_element with `timeout`, each fruitless try followed by a pause of
// `timeout`; the element as soon as a try finds it, nothing after the last try or once the
// deadline of `wait` has passed. `retry` 0 makes no lookup at all.
std::optional<Element> wait_for_element(const Scope& scope, const std::string& selector,
                                        Wait::Duration timeout = std::chrono::milliseconds(500),
                                        int retry = 60, const Wait& wait = {});
// The tries of wait_for_element with their end: found as soon as a try finds the element, else
// the last try's end, unanswered when any try's was.
ElementLookup look_up_with_tries(const Scope& scope, const std::string& selector,
                                 Wait::Duration timeout, int retry, const Wait& wait = {});

}  // namespace tessel::crawler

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

// The first matching element, waiting up to `timeout` for one to show up.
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

}  // namespace tessel::crawler

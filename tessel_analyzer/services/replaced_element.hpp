#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/crawler/scope.hpp"
#include "tessel_analyzer/services/page_lookup.hpp"

namespace tessel::services {

// Elements that the page may render anew between a lookup and the action on them. While the
// portal's page settles, Vue renders the menu, the query form or a toast again: the element a
// lookup found has left the page and a new one that looks the same has taken its place, so the
// action meets ElementGoneError (before it has clicked or typed anything).

// Acts on `found`, which `find` gave. When the action meets ElementGoneError, `find` looks the
// element up once more and the action is made on what it finds; when that finds nothing, the
// element is really gone and the first error passes on. Errors of the second action pass on.
// `find` is a lookup (see find_element), which throws PageSilentError alone.
template <typename Find, typename Act>
auto act_on(const crawler::Element& found, const Find& find, const Act& act)
    -> std::invoke_result_t<const Act&, const crawler::Element&> {
    try {
        return act(found);
    } catch (const crawler::ElementGoneError&) {
        const std::optional<crawler::Element> replacement = find();
        if (!replacement) {
            throw;
        }
        return act(*replacement);
    }
}

// Looks the element up with `find` and acts on it as act_on does. When `find` finds nothing,
// no action is made: an action without a result then gives false (else true), an action with
// a result gives nothing (else its result).
template <typename Find, typename Act>
auto act_on_found(const Find& find, const Act& act) {
    using Result = std::invoke_result_t<const Act&, const crawler::Element&>;
    const std::optional<crawler::Element> found = find();
    if constexpr (std::is_void_v<Result>) {
        if (!found) {
            return false;
        }
        act_on(*found, find, act);
        return true;
    } else {
        if (!found) {
            return std::optional<Result>();
        }
        return std::optional<Result>(act_on(*found, find, act));
    }
}

// The lookup of find_element(scope, selector, timeout, wait), to be made when called.
inline auto element_lookup(crawler::Scope scope, std::string selector, Wait::Duration timeout,
                           Wait wait) {
    return [scope = std::move(scope), selector = std::move(selector), timeout,
            wait = std::move(wait)] { return find_element(scope, selector, timeout, wait); };
}

// The action of a click on the element, within `wait`.
inline auto click_element(Wait wait) {
    return [wait = std::move(wait)](const crawler::Element& element) { element.click(wait); };
}

}  // namespace tessel::services

#include "tessel_analyzer/crawler/lookup.hpp"

#include <algorithm>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/locator.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"
#include "tessel_analyzer/crawler/time_span.hpp"

namespace tessel::crawler {

using detail::Access;
using detail::Clock;
using detail::ElementState;
using detail::TabState;
using Json = nlohmann::json;

namespace {

// Pause between two looks while waiting for an element to show up: short, so that an element
// is found soon after it appears, yet long enough that a probe for an element that is absent
// (most often none is there) costs the program and the browser a few looks, not one every few
// milliseconds. The last look waits for the deadline at most, so a time-out is overrun by little.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(25);
// A single look may overrun the lookup's time-out by this much when the page is busy.
constexpr double LOOK_GRACE = 1.0;

enum class Outcome {
    found,   // at least one element
    none,    // the look worked and found nothing
    failed,  // the look failed; a later look may work (a page being replaced)
    dead,    // nothing can be found any more: no scope, tab or browser gone, scope left the page
};

struct Look {
    Outcome outcome = Outcome::failed;
    std::vector<std::shared_ptr<ElementState>> elements;
};

bool is_final_failure(const BrowserError& error) {
    return dynamic_cast<const ConnectionLostError*>(&error) ||
           dynamic_cast<const ElementGoneError*>(&error) ||
           std::string(error.what()).find("Could not find object with given id") !=
               std::string::npos;
}

// The elements of an array that the page handed over, in index order.
std::vector<std::shared_ptr<ElementState>> array_items(const std::shared_ptr<TabState>& tab,
                                                       const std::string& array_id,
                                                       double timeout) {
    const Json properties = tab->call("Runtime.getProperties",
                                      {{"objectId", array_id}, {"ownProperties", true}}, timeout);
    tab->browser->connection->send("Runtime.releaseObject", {{"objectId", array_id}},
                                   tab->session_id);
    std::vector<std::pair<std::size_t, std::string>> indexed;
    for (const auto& property : properties.value("result", Json::array())) {
        const std::string name = property.value("name", std::string());
        const Json value = property.value("value", Json::object());
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            !value.contains("objectId")) {
            continue;
        }
        indexed.emplace_back(std::stoul(name), value["objectId"].get<std::string>());
    }
    std::sort(indexed.begin(), indexed.end());
    std::vector<std::shared_ptr<ElementState>> elements;
    for (auto& [index, object_id] : indexed) {
        elements.push_back(std::make_shared<ElementState>(tab, std::move(object_id)));
    }
    return elements;
}

Look look_once(const Scope& scope, const detail::Locator& locator, bool first_only,
               double timeout) {
    const auto& target = Access::target(scope);
    const std::string& source = detail::lookup_function_source();
    std::shared_ptr<TabState> tab;
    Json reply;
    try {
        if (const Tab* scope_tab = std::get_if<Tab>(&target)) {
            tab = Access::state(*scope_tab);
            const std::string expression =
                "(" + source + ")(document, " + Json(locator.form).dump() + ", " +
                Json(locator.value).dump() + ", " + (first_only ? "true" : "false") + ")";
            reply = tab->call("Runtime.evaluate", {{"expression", expression}}, timeout);
        } else if (const Element* scope_element = std::get_if<Element>(&target)) {
            const auto& element = Access::state(*scope_element);
            tab = element->tab;
            reply = tab->call(
                "Runtime.callFunctionOn",
                {{"objectId", element->object_id},
                 {"functionDeclaration", "function(form, value, firstOnly) { return (" + source +
                                             ")(this, form, value, firstOnly); }"},
                 {"arguments", Json::array({{{"value", locator.form}},
                                            {{"value", locator.value}},
                                            {{"value", first_only}}})}},
                timeout);
        } else {
            return {Outcome::dead, {}};
        }
        if (reply.contains("exceptionDetails")) {
            return {Outcome::failed, {}};
        }
        const Json result = reply.value("result", Json::object());
        if (result.value("value", Json()) == "gone") {
            return {Outcome::dead, {}};
        }
        const std::string subtype = result.value("subtype", std::string());
        if (subtype == "node" && result.contains("objectId")) {
            return {Outcome::found,
                    {std::make_shared<ElementState>(tab, result["objectId"].get<std::string>())}};
        }
        if (subtype == "array" && result.contains("objectId")) {
            auto elements = array_items(tab, result["objectId"].get<std::string>(), timeout);
            return {elements.empty() ? Outcome::none : Outcome::found, std::move(elements)};
        }
        return {subtype == "null" ? Outcome::none : Outcome::failed, {}};
    } catch (const BrowserError& error) {
        return {is_final_failure(error) ? Outcome::dead : Outcome::failed, {}};
    } catch (const InterruptedError&) {
        throw;
    } catch (const HeldUpError&) {
        throw;
    } catch (const std::exception&) {
        // An answer of an unexpected shape: this look failed, a later one may work.
        return {Outcome::failed, {}};
    }
}

// The stop of the run that the scope's tab serves; a scope that is nothing never stops.
std::stop_token stop_of(const Scope& scope) {
    const auto& target = Access::target(scope);
    if (const Tab* tab = std::get_if<Tab>(&target)) {
        return tab->stop_token();
    }
    if (const Element* element = std::get_if<Element>(&target)) {
        return Access::state(*element)->tab->browser->stop;
    }
    return {};
}

// Looks until an element shows up or `timeout` seconds have passed; the last look's outcome.
Look find(const Scope& scope, const std::string& selector, bool first_only, double timeout) {
    const auto locator = detail::parse_locator(selector);
    if (!locator || scope.is_nothing()) {
        return {Outcome::dead, {}};
    }
    const std::stop_token stop = stop_of(scope);
    const auto deadline = Clock::now() + detail::to_duration(timeout);
    while (true) {
        Look look = look_once(scope, *locator, first_only,
                              std::max(detail::seconds_until(deadline), 0.0) + LOOK_GRACE);
        if (look.outcome == Outcome::found || look.outcome == Outcome::dead) {
            return look;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            // An element not found in a wait that could not look while its time ran out is
            // not known to be absent.
            if (held_up_past(deadline + detail::to_duration(LOOK_GRACE))) {
                throw HeldUpError();
            }
            return look;
        }
        pause_for(
            std::chrono::duration<double>(std::min<Clock::duration>(POLL_INTERVAL, deadline - now))
                .count(),
            stop);
    }
}

}  // namespace

std::optional<Element> get_element(const Scope& scope, const std::string& selector,
                                   double timeout) {
    Look look = find(scope, selector, true, timeout);
    if (look.outcome != Outcome::found) {
        return std::nullopt;
    }
    return Access::element(std::move(look.elements.front()));
}

std::optional<std::vector<Element>> get_elements(const Scope& scope, const std::string& selector,
                                                 double timeout) {
    Look look = find(scope, selector, false, timeout);
    if (look.outcome == Outcome::failed || look.outcome == Outcome::dead) {
        return std::nullopt;
    }
    std::vector<Element> elements;
    for (auto& state : look.elements) {
        elements.push_back(Access::element(std::move(state)));
    }
    return elements;
}

std::optional<Element> wait_for_element(const Scope& scope, const std::string& selector,
                                        double timeout, int retry) {
    for (int attempt = 0; attempt < retry; ++attempt) {
        Look look = find(scope, selector, true, timeout);
        if (look.outcome == Outcome::found) {
            return Access::element(std::move(look.elements.front()));
        }
        // Once the scope, its tab or the browser is gone, no later try can find anything.
        if (look.outcome == Outcome::dead) {
            return std::nullopt;
        }
        pause_for(timeout, stop_of(scope));
    }
    return std::nullopt;
}

}  // namespace tessel::crawler

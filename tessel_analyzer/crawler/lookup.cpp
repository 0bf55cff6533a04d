#include "tessel_analyzer/crawler/lookup.hpp"

#include <algorithm>
#include <cstdint>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/locator.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

namespace tessel::crawler {

using detail::Access;
using detail::ElementState;
using detail::TabState;
using Json = nlohmann::json;

namespace {

// Pause between two looks while waiting for an element to show up: short, so that an element
// is found soon after it appears, yet long enough that a probe for an element that is absent
// (most often none is there) costs the program and the browser a few looks, not one every few
// milliseconds. The last look waits for the deadline at most, so a time-out is overrun by little.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(25);
// A short wait, such as a probe of 0.1 s for an error toast that is most often absent, looks at
// its start, its middle and its end: half of the looks at most every 25 ms would make, and an
// element found in it is found at most 50 ms after it appeared.
constexpr auto SHORT_WAIT = std::chrono::milliseconds(100);
constexpr auto SHORT_WAIT_POLL_INTERVAL = SHORT_WAIT / 2;
// A single look may overrun the lookup's time-out by this much when the page is busy.
constexpr auto LOOK_GRACE = std::chrono::seconds(1);

struct Look {
    LookupEnd outcome = LookupEnd::failed;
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
                                                       const Wait& wait) {
    const Json properties =
        tab->call(wait, "Runtime.getProperties", {{"objectId", array_id}, {"ownProperties", true}},
                  wait.remaining());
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

// The name under which the lookup function is kept on the page's window: the program's own
// prefix and a digest of the function's source, so that neither the portal's code nor a tab
// left by a run with another version of the function can be mistaken for it.
const std::string& installed_function_name() {
    static const std::string name = [] {
        std::uint64_t digest = 14695981039346656037ULL;
        for (const unsigned char c : detail::lookup_function_source()) {
            digest = (digest ^ c) * 1099511628211ULL;
        }
        constexpr char HEX[] = "0123456789abcdef";
        std::string text = "__tesselLookup_";
        for (int shift = 60; shift >= 0; shift -= 4) {
            text += HEX[(digest >> shift) & 0xF];
        }
        return text;
    }();
    return name;
}

// What a look gives when the page has no lookup function (a new document since the last look):
// never a lookup function's own answer, which is an element, an array, null or "gone".
constexpr const char* MISSING = "missing";

// Text of the page function (form, value, firstOnly) that one look runs on `scope`. The short
// form calls the function kept on the window, or gives MISSING when the document has none; the
// installing form defines it there (read-only, hidden from the page's enumerations) unless a
// look beside this one just did, and calls it.
std::string look_function(bool installing, const std::string& scope) {
    const std::string kept = "globalThis." + installed_function_name();
    const std::string call = kept + "(" + scope + ", form, value, firstOnly)";
    if (installing) {
        return "function(form, value, firstOnly) { if (typeof " + kept +
               " !== 'function') Object.defineProperty(globalThis, '" + installed_function_name() +
               "', {value: " + detail::lookup_function_source() + "}); return " + call + "; }";
    }
    return "function(form, value, firstOnly) { return typeof " + kept + " === 'function' ? " +
           call + " : '" + MISSING + "'; }";
}

// A function's text as the start of an expression that calls it.
std::string called(const std::string& function) {
    std::string text = "(";
    text += function;
    text += ')';
    return text;
}

// The page's reply to one look: the short form's, or the installing form's when the document
// had no lookup function yet.
Json look_reply(const std::shared_ptr<TabState>& tab, const std::string& element_id,
                const detail::Locator& locator, bool first_only, const Wait& wait) {
    static const std::string document_calls[] = {called(look_function(false, "document")),
                                                 called(look_function(true, "document"))};
    static const std::string element_declarations[] = {look_function(false, "this"),
                                                       look_function(true, "this")};
    for (const int installing : {0, 1}) {
        Json reply;
        if (element_id.empty()) {
            const std::string expression =
                document_calls[installing] + "(" + Json(locator.form).dump() + ", " +
                Json(locator.value).dump() + ", " + (first_only ? "true" : "false") + ")";
            reply =
                tab->call(wait, "Runtime.evaluate", {{"expression", expression}}, wait.remaining());
        } else {
            reply = tab->call(wait, "Runtime.callFunctionOn",
                              {{"objectId", element_id},
                               {"functionDeclaration", element_declarations[installing]},
                               {"arguments", Json::array({{{"value", locator.form}},
                                                          {{"value", locator.value}},
                                                          {{"value", first_only}}})}},
                              wait.remaining());
        }
        const bool missing =
            !reply.contains("exceptionDetails") &&
            reply.value("result", Json::object()).value("value", Json()) == MISSING;
        if (!missing) {
            return reply;
        }
    }
    // The installing form cannot give MISSING; should a page's code make it so, the look failed.
    return {{"exceptionDetails", Json::object()}};
}

// One look, within `wait`.
Look look_once(const Scope& scope, const detail::Locator& locator, bool first_only,
               const Wait& wait) {
    const auto& target = Access::target(scope);
    std::shared_ptr<TabState> tab;
    Json reply;
    try {
        if (const Tab* scope_tab = std::get_if<Tab>(&target)) {
            tab = Access::state(*scope_tab);
            reply = look_reply(tab, std::string(), locator, first_only, wait);
        } else if (const Element* scope_element = std::get_if<Element>(&target)) {
            const auto& element = Access::state(*scope_element);
            tab = element->tab;
            reply = look_reply(tab, element->object_id, locator, first_only, wait);
        } else {
            return {LookupEnd::gone, {}};
        }
        if (reply.contains("exceptionDetails")) {
            return {LookupEnd::failed, {}};
        }
        const Json result = reply.value("result", Json::object());
        if (result.value("value", Json()) == "gone") {
            return {LookupEnd::gone, {}};
        }
        const std::string subtype = result.value("subtype", std::string());
        if (subtype == "node" && result.contains("objectId")) {
            return {LookupEnd::found,
                    {std::make_shared<ElementState>(tab, result["objectId"].get<std::string>())}};
        }
        if (subtype == "array" && result.contains("objectId")) {
            auto elements = array_items(tab, result["objectId"].get<std::string>(), wait);
            return {elements.empty() ? LookupEnd::absent : LookupEnd::found, std::move(elements)};
        }
        return {subtype == "null" ? LookupEnd::absent : LookupEnd::failed, {}};
    } catch (const CommandTimeoutError&) {
        return {LookupEnd::unanswered, {}};
    } catch (const BrowserError& error) {
        return {is_final_failure(error) ? LookupEnd::gone : LookupEnd::failed, {}};
    } catch (const InterruptedError&) {
        throw;
    } catch (const HeldUpError&) {
        throw;
    } catch (const std::exception&) {
        // An answer of an unexpected shape: this look failed, a later one may work.
        return {LookupEnd::failed, {}};
    }
}

// Looks until an element shows up or the deadline of `wait` has passed; the last look's
// outcome, but unanswered when the page left any look unanswered and none found an element.
// Each look may overrun the deadline by LOOK_GRACE on a busy page.
Look find(const Scope& scope, const std::string& selector, bool first_only, const Wait& wait) {
    const auto locator = detail::parse_locator(selector);
    if (!locator || scope.is_nothing()) {
        return {LookupEnd::gone, {}};
    }
    Look look;
    bool went_unanswered = false;
    const auto interval = wait.remaining() <= SHORT_WAIT ? SHORT_WAIT_POLL_INTERVAL : POLL_INTERVAL;
    const WaitEnd end = wait.poll(interval, [&] {
        look = look_once(scope, *locator, first_only, wait.later_by(LOOK_GRACE));
        went_unanswered = went_unanswered || look.outcome == LookupEnd::unanswered;
        return look.outcome == LookupEnd::found || look.outcome == LookupEnd::gone;
    });
    // An element not found in a wait that could not look while its time ran out is not known
    // to be absent.
    if (end == WaitEnd::held_up) {
        throw HeldUpError();
    }
    if (went_unanswered && look.outcome != LookupEnd::found && look.outcome != LookupEnd::gone) {
        look.outcome = LookupEnd::unanswered;
    }
    return look;
}

ElementLookup typed(Look look) {
    ElementLookup lookup{look.outcome, {}};
    for (auto& state : look.elements) {
        lookup.elements.push_back(Access::element(std::move(state)));
    }
    return lookup;
}

}  // namespace

std::optional<Element> ElementLookup::first() const {
    if (end != LookupEnd::found || elements.empty()) {
        return std::nullopt;
    }
    return elements.front();
}

ElementLookup look_up(const Scope& scope, const std::string& selector, Wait::Duration timeout,
                      const Wait& wait) {
    return typed(find(scope, selector, true, wait.within(timeout)));
}

ElementLookup look_up_all(const Scope& scope, const std::string& selector, Wait::Duration timeout,
                          const Wait& wait) {
    return typed(find(scope, selector, false, wait.within(timeout)));
}

std::optional<Element> get_element(const Scope& scope, const std::string& selector,
                                   Wait::Duration timeout, const Wait& wait) {
    return look_up(scope, selector, timeout, wait).first();
}

std::optional<std::vector<Element>> get_elements(const Scope& scope, const std::string& selector,
                                                 Wait::Duration timeout, const Wait& wait) {
    ElementLookup lookup = look_up_all(scope, selector, timeout, wait);
    if (lookup.end != LookupEnd::found && lookup.end != LookupEnd::absent) {
        return std::nullopt;
    }
    return std::move(lookup.elements);
}

ElementLookup look_up_with_tries(const Scope& scope, const std::string& selector,
                                 Wait::Duration timeout, int retry, const Wait& wait) {
    ElementLookup lookup{LookupEnd::absent, {}};
    bool went_unanswered = false;
    for (int attempt = 0; attempt < retry && !(attempt > 0 && wait.expired()); ++attempt) {
        lookup = look_up(scope, selector, timeout, wait);
        went_unanswered = went_unanswered || lookup.end == LookupEnd::unanswered;
        // Once the scope, its tab or the browser is gone, no later try can find anything.
        if (lookup.end == LookupEnd::found || lookup.end == LookupEnd::gone) {
            return lookup;
        }
        wait.pause(timeout);
    }
    if (went_unanswered) {
        lookup.end = LookupEnd::unanswered;
    }
    return lookup;
}

std::optional<Element> wait_for_element(const Scope& scope, const std::string& selector,
                                        Wait::Duration timeout, int retry, const Wait& wait) {
    return look_up_with_tries(scope, selector, timeout, retry, wait).first();
}

}  // namespace tessel::crawler

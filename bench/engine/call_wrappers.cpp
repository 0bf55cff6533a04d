// Timing wrappers around the browser-layer calls that the query engine makes. The program is
// linked with `--wrap=SYMBOL` for each of them (see CMakeLists.txt): every call from the engine
// reaches __wrap_SYMBOL here, which times __real_SYMBOL, the layer's own function. Member
// functions take the object as their first parameter, and a returned class object travels
// through the same hidden pointer as for a free function, so the plain declarations below
// match the members' calling convention (Itanium C++ ABI, x86-64 and AArch64).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "call_log.hpp"
#include "tessel_analyzer/crawler/browser_handle.hpp"
#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/scope.hpp"
#include "tessel_analyzer/crawler/tab.hpp"

namespace {

using tessel::crawler::Browser;
using tessel::crawler::CapturedResponse;
using tessel::crawler::Element;
using tessel::crawler::Scope;
using tessel::crawler::Tab;
using Clock = std::chrono::steady_clock;

template <typename Call>
auto timed(const std::string& kind, Call call) {
    const auto started = Clock::now();
    auto result = call();
    tessel::bench::record_call(
        kind, std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    return result;
}

template <typename Call>
void timed_void(const std::string& kind, Call call) {
    timed(kind, [&] { return (call(), 0); });
}

// Lookups that find nothing spend their time-out; they are told apart by it.
std::string lookup_kind(const char* name, bool found, double timeout) {
    return found ? std::string(name) + " (found)"
                 : std::string(name) + " (nothing, time-out " +
                       std::to_string(static_cast<int>(timeout * 1000 + 0.5)) + " ms)";
}

}  // namespace

// WRAPPED_GET_ELEMENT and the like name the layer's functions as the linker does (CMakeLists.txt).
#define JOIN(a, b) a##b
#define REAL(symbol) JOIN(__real_, symbol)
#define WRAP(symbol) JOIN(__wrap_, symbol)

extern "C" {
std::optional<Element> REAL(WRAPPED_GET_ELEMENT)(const Scope&, const std::string&, double);
std::optional<std::vector<Element>> REAL(WRAPPED_GET_ELEMENTS)(const Scope&, const std::string&,
                                                               double);
void REAL(WRAPPED_STOP_CAPTURE)(const Tab*);
std::optional<CapturedResponse> REAL(WRAPPED_NEXT_RESPONSE)(const Tab*, double);
void REAL(WRAPPED_START_CAPTURE)(const Tab*, const std::string&);
void REAL(WRAPPED_BRING_TO_FRONT)(const Browser*, const Tab&);
std::string REAL(WRAPPED_TEXT)(const Element*);
void REAL(WRAPPED_CLICK)(const Element*);
std::string REAL(WRAPPED_VALUE)(const Element*);
std::optional<std::string> REAL(WRAPPED_ATTRIBUTE)(const Element*, const std::string&);
void REAL(WRAPPED_TYPE_TEXT)(const Element*, const std::string&);

std::optional<Element> WRAP(WRAPPED_GET_ELEMENT)(const Scope& scope, const std::string& selector,
                                                 double timeout) {
    const auto started = Clock::now();
    auto found = REAL(WRAPPED_GET_ELEMENT)(scope, selector, timeout);
    tessel::bench::record_call(
        lookup_kind("get_element", found.has_value(), timeout),
        std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    return found;
}

std::optional<std::vector<Element>> WRAP(WRAPPED_GET_ELEMENTS)(const Scope& scope,
                                                               const std::string& selector,
                                                               double timeout) {
    const auto started = Clock::now();
    auto found = REAL(WRAPPED_GET_ELEMENTS)(scope, selector, timeout);
    tessel::bench::record_call(
        lookup_kind("get_elements", found && !found->empty(), timeout),
        std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    return found;
}

void WRAP(WRAPPED_STOP_CAPTURE)(const Tab* tab) {
    timed_void("Tab::stop_capture", [&] { REAL(WRAPPED_STOP_CAPTURE)(tab); });
}

std::optional<CapturedResponse> WRAP(WRAPPED_NEXT_RESPONSE)(const Tab* tab, double timeout) {
    return timed("Tab::next_response", [&] { return REAL(WRAPPED_NEXT_RESPONSE)(tab, timeout); });
}

void WRAP(WRAPPED_START_CAPTURE)(const Tab* tab, const std::string& target) {
    timed_void("Tab::start_capture", [&] { REAL(WRAPPED_START_CAPTURE)(tab, target); });
}

void WRAP(WRAPPED_BRING_TO_FRONT)(const Browser* browser, const Tab& tab) {
    timed_void("Browser::bring_to_front", [&] { REAL(WRAPPED_BRING_TO_FRONT)(browser, tab); });
}

std::string WRAP(WRAPPED_TEXT)(const Element* element) {
    return timed("Element::text", [&] { return REAL(WRAPPED_TEXT)(element); });
}

void WRAP(WRAPPED_CLICK)(const Element* element) {
    timed_void("Element::click", [&] { REAL(WRAPPED_CLICK)(element); });
}

std::string WRAP(WRAPPED_VALUE)(const Element* element) {
    return timed("Element::value", [&] { return REAL(WRAPPED_VALUE)(element); });
}

std::optional<std::string> WRAP(WRAPPED_ATTRIBUTE)(const Element* element,
                                                   const std::string& name) {
    return timed("Element::attribute", [&] { return REAL(WRAPPED_ATTRIBUTE)(element, name); });
}

void WRAP(WRAPPED_TYPE_TEXT)(const Element* element, const std::string& text) {
    timed_void("Element::type_text", [&] { REAL(WRAPPED_TYPE_TEXT)(element, text); });
}
}

#include "tessel_analyzer/services/page_lookup.hpp"

#include <utility>

namespace tessel::services {
namespace {

crawler::ElementLookup answered(crawler::ElementLookup lookup) {
    if (lookup.end == crawler::LookupEnd::unanswered) {
        throw PageSilentError();
    }
    return lookup;
}

}  // namespace

std::optional<crawler::Element> find_element(const crawler::Scope& scope,
                                             const std::string& selector, Wait::Duration timeout,
                                             const Wait& wait) {
    return answered(crawler::look_up(scope, selector, timeout, wait)).first();
}

std::optional<std::vector<crawler::Element>> find_elements(const crawler::Scope& scope,
                                                           const std::string& selector,
                                                           Wait::Duration timeout,
                                                           const Wait& wait) {
    crawler::ElementLookup lookup = answered(crawler::look_up_all(scope, selector, timeout, wait));
    if (lookup.end != crawler::LookupEnd::found && lookup.end != crawler::LookupEnd::absent) {
        return std::nullopt;
    }
    return std::move(lookup.elements);
}

std::optional<crawler::Element> await_element(const crawler::Scope& scope,
                                              const std::string& selector, Wait::Duration timeout,
                                              int tries, const Wait& wait) {
    return answered(crawler::look_up_with_tries(scope, selector, timeout, tries, wait)).first();
}

}  // namespace tessel::services

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/crawler/scope.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {

// The page left a look of an element lookup unanswered within its time-out (a busy or hung
// renderer): what the lookup did not find may well be there, so it is a page fault, never an
// answer that the element is absent.
class PageSilentError : public crawler::BrowserError {
  public:
    PageSilentError() : crawler::BrowserError("页面没有应答元素查找") {}
};

// The element lookups of the portal steps: those of the browser layer (crawler/lookup.hpp),
// which give nothing for an element that is absent, gone or whose look failed, and throw
// PageSilentError when the page left a look unanswered. The short looks of the login wait,
// which must not end it, use the browser layer's own.
std::optional<crawler::Element> find_element(const crawler::Scope& scope,
                                             const std::string& selector, Wait::Duration timeout,
                                             const Wait& wait);
std::optional<std::vector<crawler::Element>> find_elements(const crawler::Scope& scope,
                                                           const std::string& selector,
                                                           Wait::Duration timeout,
                                                           const Wait& wait);
std::optional<crawler::Element> await_element(const crawler::Scope& scope,
                                              const std::string& selector, Wait::Duration timeout,
                                              int tries, const Wait& wait);

}  // namespace tessel::services

#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "tessel_analyzer/crawler/element.hpp"

namespace tessel::services {

// A part of the page that a lookup reads without a presence test is missing: the page is
// not what the portal normally shows. Ends the batch.
class PageStructureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The element, or PageStructureError naming what was expected.
inline crawler::Element required(const std::optional<crawler::Element>& element,
                                 const std::string& what) {
    if (!element) {
        throw PageStructureError("页面结构异常，未找到" + what);
    }
    return *element;
}

}  // namespace tessel::services

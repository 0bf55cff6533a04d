#pragma once

#include <optional>
#include <variant>

#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/tab.hpp"

namespace tessel::crawler {

namespace detail {
struct Access;
}

// Where a lookup searches: a whole tab, the descendants of one element, or nothing (the result
// of a lookup that found nothing, so that lookups can be chained without tests in between).
class Scope {
  public:
    Scope(std::nullopt_t) {}
    Scope(const Tab& tab) : target_(tab) {}
    Scope(const Element& element) : target_(element) {}
    Scope(const std::optional<Tab>& tab) {
        if (tab) {
            target_ = *tab;
        }
    }
    Scope(const std::optional<Element>& element) {
        if (element) {
            target_ = *element;
        }
    }

    bool is_nothing() const { return std::holds_alternative<std::monostate>(target_); }

  private:
    friend struct detail::Access;
    std::variant<std::monostate, Tab, Element> target_;
};

}  // namespace tessel::crawler

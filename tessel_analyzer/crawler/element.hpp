#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tessel_analyzer/wait.hpp"

namespace tessel::crawler {

class Tab;

namespace detail {
struct Access;
struct ElementState;
}  // namespace detail

// One element of a tab's document, as a lookup found it. The page keeps the element alive for
// us while a copy of this handle exists.
//
// Operations throw ElementGoneError when the element has left its document (or the page was
// replaced), ConnectionLostError when the browser is gone and BrowserError on any other
// failure. Every operation waits within the `wait` it is given (see Tab).
class Element {
  public:
    // A user's left click at the element's centre, after scrolling it into view, made by the
    // page's script so that it neither raises the tab's window nor takes the keyboard focus from
    // the user's other programs; by the browser's own input when the browser handle asks for it
    // (LaunchOptions::native_clicks), which may activate the window. An element without a box
    // on the page (hidden) is given the click event alone.
    void click(const Wait& wait = {}) const;
    // Enters `text` as keyboard input at the focused field, added to what it holds. When the
    // focus is not in this element already, the element, or else its first input field, takes
    // the focus first.
    void type_text(const std::string& text, const Wait& wait = {}) const;
    // Empties the input field (the element itself, or else its first input field) as a user's
    // deletion would, so that the page's own input handling sees it.
    void clear(const Wait& wait = {}) const;
    // The current value of the input field (the element itself, or else its first input
    // field inside it) as the page holds it now; empty when there is no field.
    std::string value(const Wait& wait = {}) const;
    // The visible text of the element and its descendants, without surrounding white space.
    std::string text(const Wait& wait = {}) const;
    // The attribute's current text, or nothing when the element has no such attribute.
    std::optional<std::string> attribute(const std::string& name, const Wait& wait = {}) const;
    // The element's markup.
    std::string outer_html(const Wait& wait = {}) const;
    // The tab whose document holds the element.
    Tab tab() const;

  private:
    friend struct detail::Access;
    explicit Element(std::shared_ptr<detail::ElementState> state);
    std::shared_ptr<detail::ElementState> state_;
};

}  // namespace tessel::crawler

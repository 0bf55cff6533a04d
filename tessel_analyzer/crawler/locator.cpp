#include "tessel_analyzer/crawler/locator.hpp"

#include <array>
#include <string_view>

namespace tessel::crawler::detail {

std::optional<Locator> parse_locator(const std::string& text) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> prefixes = {{
        {"@class=", "class"},
        {"@tag()=", "tag"},
        {"@placeholder=", "placeholder"},
    }};
    for (const auto& [prefix, form] : prefixes) {
        if (text.starts_with(prefix)) {
            return Locator{std::string(form), text.substr(prefix.size())};
        }
    }
    if (text.starts_with("@")) {
        return std::nullopt;
    }
    return Locator{"text", text};
}

const std::string& lookup_function_source() {
    // Class form: Vue adds and removes transition classes while an element fades in or out (an
    // Element UI toast carries "el-message-fade-enter-active" for its first 0.3 s); they are
    // left out on both sides, and the remaining sets must be equal, so that texts that differ
    // by one class ("btn-search", "el-table--scrollable-x") still tell elements apart.
    // Text form: an element matches when its own text nodes, joined and trimmed, equal the
    // text, so the button or label that shows it matches and the containers around it do not;
    // elements that the page does not show (title, scripts, styles) never match.
    // Every form: an element that is fading out (it or a container around it carries a Vue
    // leave class) is on its way out of the page and never matches: a toast just closed or a
    // validation message just cleared must not be read as a new one.
    static const std::string source = R"(function(scope, form, value, firstOnly) {
    if (scope !== document && !scope.isConnected) return 'gone';
    const transition = /-(enter|enter-active|enter-to|leave|leave-active|leave-to)$/;
    const leaveClass = /-(leave|leave-active|leave-to)$/;
    const leaving = (el) => {
        for (let node = el; node && node.nodeType === Node.ELEMENT_NODE; node = node.parentElement) {
            const names = (node.getAttribute('class') || '').split(/\s+/);
            if (names.some((name) => leaveClass.test(name))) return true;
        }
        return false;
    };
    const classSet = (text) =>
        new Set(text.split(/\s+/).filter((name) => name && !transition.test(name)));
    let candidates = [];
    let matches = () => true;
    if (form === 'class') {
        const wanted = classSet(value);
        if (wanted.size === 0) return null;
        candidates = scope.querySelectorAll([...wanted].map((name) => '.' + CSS.escape(name)).join(''));
        matches = (el) => classSet(el.getAttribute('class') || '').size === wanted.size;
    } else if (form === 'tag') {
        candidates = scope.getElementsByTagName(value);
    } else if (form === 'placeholder') {
        candidates = scope.querySelectorAll('[placeholder]');
        matches = (el) => el.getAttribute('placeholder') === value;
    } else {
        const text = value.trim();
        if (text === '') return null;
        const unseen = new Set(['HEAD', 'TITLE', 'META', 'SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE']);
        candidates = scope.getElementsByTagName('*');
        matches = (el) => {
            if (unseen.has(el.tagName)) return false;
            let own = '';
            for (const node of el.childNodes) if (node.nodeType === Node.TEXT_NODE) own += node.data;
            return own.trim() === text;
        };
    }
    const found = [];
    for (const el of candidates) {
        if (!matches(el) || leaving(el)) continue;
        if (firstOnly) return el;
        found.push(el);
    }
    return firstOnly || found.length === 0 ? null : found;
})";
    return source;
}

}  // namespace tessel::crawler::detail

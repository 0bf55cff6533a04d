#include "tessel_analyzer/crawler/event_method.hpp"

#include <cstddef>

namespace tessel::crawler::detail {
namespace {

// Walks a JSON text just far enough to step over its values; every step fails (returns false)
// at text that breaks off or that no JSON value begins with.
class TopLevelWalk {
  public:
    explicit TopLevelWalk(std::string_view text) : text_(text) {}

    bool at(char c) {
        skip_space();
        return at_ < text_.size() && text_[at_] == c;
    }
    bool take(char c) {
        if (!at(c)) {
            return false;
        }
        ++at_;
        return true;
    }
    // A string at the current place; `plain` tells whether it holds no escape, so that its
    // text is the string's value.
    bool string(std::string_view& text, bool& plain) {
        if (!take('"')) {
            return false;
        }
        const std::size_t begin = at_;
        plain = true;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                text = text_.substr(begin, at_ - begin);
                ++at_;
                return true;
            }
            if (c == '\\') {
                plain = false;
                ++at_;
            }
            ++at_;
        }
        return false;
    }
    // Steps over one value of any kind, nested objects and arrays whole.
    bool value() {
        skip_space();
        if (at_ >= text_.size()) {
            return false;
        }
        std::string_view ignored;
        bool plain = true;
        if (text_[at_] == '"') {
            return string(ignored, plain);
        }
        if (text_[at_] != '{' && text_[at_] != '[') {
            // A number, true, false or null: up to what ends a value.
            const std::size_t begin = at_;
            while (at_ < text_.size() && !ends_scalar(text_[at_])) {
                ++at_;
            }
            return at_ > begin;
        }
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                if (!string(ignored, plain)) {
                    return false;
                }
                continue;
            }
            ++at_;
            if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return true;
            }
        }
        return false;
    }

  private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool ends_scalar(char c) { return c == ',' || c == '}' || c == ']' || is_space(c); }
    void skip_space() {
        while (at_ < text_.size() && is_space(text_[at_])) {
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string_view> event_method(std::string_view message) {
    TopLevelWalk walk(message);
    if (!walk.take('{')) {
        return std::nullopt;
    }
    std::optional<std::string_view> method;
    if (walk.take('}')) {
        return std::nullopt;
    }
    do {
        std::string_view key;
        bool plain_key = true;
        if (!walk.string(key, plain_key) || !plain_key || !walk.take(':')) {
            return std::nullopt;
        }
        if (key == "id") {
            return std::nullopt;
        }
        if (key == "method") {
            std::string_view name;
            bool plain = true;
            if (!walk.string(name, plain) || !plain) {
                return std::nullopt;
            }
            method = name;
        } else if (!walk.value()) {
            return std::nullopt;
        }
    } while (walk.take(','));
    if (!walk.take('}')) {
        return std::nullopt;
    }
    return method;
}

}  // namespace tessel::crawler::detail

#include "tessel_analyzer/crawler/element.hpp"

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

namespace tessel::crawler {

using detail::Access;
using Json = nlohmann::json;

namespace {

// The input field an element stands for: the element itself, or else the first field inside
// it (Element UI wraps its <input> in a <div>).
const char* const FIELD_OF =
    "const fieldOf = (el) => el.matches('input,textarea,select') ? el"
    " : el.querySelector('input,textarea,select');";

// Clicks the element as a user's left click does, through the page's script: scrolls it into
// view when it is not wholly visible and waits until it is ready for a pointer: its box has
// stayed put from one frame to the next, no transition or animation moves it or an element
// around it, and its centre hits it; a toast or menu that slides in moves away from the
// pointer otherwise. After a second without that, it clicks where the centre then is. The
// element under that point gets the pointer and mouse events of a press and a release and the
// click, and the press moves the focus as a real one does. An element without a box is given
// the click alone.
//
// A click made by the browser's input (Input.dispatchMouseEvent, or a touch) would also
// activate the tab's window: raise it over the user's other windows and take the keyboard from
// the program the user types in. Events made by the page's script leave the windows alone.
// With `byInput` the script clicks nothing once the element is ready and gives the point, for
// the browser's input to click there (see LaunchOptions::native_clicks).
const std::string CLICK = R"(async function(byInput) {
    let box = this.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) {
        this.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, view: window}));
        return;
    }
    if (box.top < 0 || box.left < 0 || box.bottom > innerHeight || box.right > innerWidth) {
        this.scrollIntoView({block: 'center', inline: 'center'});
        box = this.getBoundingClientRect();
    }
    const centre = (rect) => ({x: rect.left + rect.width / 2, y: rect.top + rect.height / 2});
    const moving = () => document.getAnimations().some((animation) =>
        animation.playState === 'running' && animation.effect && animation.effect.target &&
        animation.effect.target.contains(this) &&
        animation.effect.getComputedTiming().iterations !== Infinity);
    const hit = (point) => {
        const top = document.elementFromPoint(point.x, point.y);
        return top !== null && (top === this || this.contains(top));
    };
    // Nothing animates the element and it is under the pointer: click now, without waiting
    // for a frame, which is most clicks of a lookup.
    if (moving() || !hit(centre(box))) {
        const readyBy = performance.now() + 1000;
        while (performance.now() < readyBy) {
            await new Promise((resolve) => {
                requestAnimationFrame(resolve);
                setTimeout(resolve, 100);
            });
            const now = this.getBoundingClientRect();
            const still = now.x === box.x && now.y === box.y && now.width === box.width &&
                now.height === box.height;
            box = now;
            if (still && !moving() && hit(centre(box))) break;
        }
    }
    const point = centre(box);
    if (byInput) return point;
    const target = document.elementFromPoint(point.x, point.y) || this;
    const at = {bubbles: true, cancelable: true, composed: true, view: window,
                clientX: point.x, clientY: point.y, screenX: point.x, screenY: point.y,
                button: 0};
    const pointer = {pointerId: 1, pointerType: 'mouse', isPrimary: true};
    target.dispatchEvent(new PointerEvent('pointerdown', {...at, ...pointer, buttons: 1}));
    if (target.dispatchEvent(new MouseEvent('mousedown', {...at, buttons: 1, detail: 1}))) {
        // The press focuses the nearest element that takes the focus, or else takes it away.
        const takesFocus = (node) => !node.disabled &&
            (node.isContentEditable || node.tabIndex >= 0 || node.hasAttribute('tabindex'));
        let node = target;
        while (node instanceof Element && !takesFocus(node)) node = node.parentElement;
        if (node instanceof Element) {
            node.focus({preventScroll: true});
        } else if (document.activeElement && document.activeElement !== document.body) {
            document.activeElement.blur();
        }
    }
    target.dispatchEvent(new PointerEvent('pointerup', {...at, ...pointer, buttons: 0}));
    target.dispatchEvent(new MouseEvent('mouseup', {...at, buttons: 0, detail: 1}));
    target.dispatchEvent(new MouseEvent('click', {...at, buttons: 0, detail: 1}));
})";

const std::string FOCUS_FOR_TYPING = std::string("function() {") + FIELD_OF + R"(
    const active = document.activeElement;
    if (active && (active === this || this.contains(active))) return;
    const target = this.isContentEditable ? this : fieldOf(this);
    if (target) target.focus(); else if (this.focus) this.focus();
})";

// Selects the field's text and deletes it as an edit of the user's, which fires the input
// event that frameworks such as Vue listen to; setting the value directly is the fallback.
const std::string CLEAR_FIELD = std::string("function() {") + FIELD_OF + R"(
    const field = fieldOf(this);
    if (!field || field.value === '') return;
    field.focus();
    if (field.select) field.select();
    document.execCommand('delete');
    if (field.value !== '') {
        field.value = '';
        field.dispatchEvent(new Event('input', {bubbles: true}));
        field.dispatchEvent(new Event('change', {bubbles: true}));
    }
})";

const std::string FIELD_VALUE = std::string("function() {") + FIELD_OF + R"(
    const field = fieldOf(this);
    return field ? String(field.value) : '';
})";

const std::string VISIBLE_TEXT =
    "function() { return (this.innerText ?? this.textContent ?? '').trim(); }";

const std::string ATTRIBUTE = "function(name) { return this.getAttribute(name); }";

const std::string OUTER_HTML = "function() { return this.outerHTML; }";

// Runs `function_source` with the element as `this` and gives its result by value. An element
// that has left its document, or whose page has been replaced, throws ElementGoneError.
Json run_on(const Wait& wait, const detail::ElementState& element,
            const std::string& function_source, Json arguments = Json::array()) {
    const std::string declaration =
        "async function(...args) { if (!this.isConnected) return {gone: true};"
        " return {value: await (" +
        function_source + ").apply(this, args)}; }";
    Json call_arguments = Json::array();
    for (auto& argument : arguments) {
        call_arguments.push_back({{"value", std::move(argument)}});
    }
    Json reply;
    try {
        reply = element.tab->call(wait, "Runtime.callFunctionOn",
                                  {{"objectId", element.object_id},
                                   {"functionDeclaration", declaration},
                                   {"arguments", std::move(call_arguments)},
                                   {"returnByValue", true},
                                   {"awaitPromise", true}});
    } catch (const ElementGoneError&) {
        throw;
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const CommandTimeoutError&) {
        throw;
    } catch (const BrowserError& error) {
        // The object id dies with its page (navigation, reload).
        throw ElementGoneError(std::string("页面元素已不存在：") + error.what());
    }
    if (const auto thrown = reply.find("exceptionDetails"); thrown != reply.end()) {
        throw BrowserError("页面脚本出错：" +
                           thrown->value("exception", Json::object())
                               .value("description", thrown->value("text", std::string())));
    }
    const Json result = reply.value("result", Json::object());
    const Json outcome = result.is_object() ? result.value("value", Json::object()) : Json();
    if (!outcome.is_object()) {
        throw BrowserError("页面脚本的结果无法读取");
    }
    if (outcome.value("gone", false)) {
        throw ElementGoneError("页面元素已离开页面");
    }
    return outcome.value("value", Json());
}

std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : "";
}

}  // namespace

Element::Element(std::shared_ptr<detail::ElementState> state) : state_(std::move(state)) {}

void Element::click(const Wait& wait) const {
    const auto& tab = *state_->tab;
    const bool by_input = tab.browser->native_clicks;
    const Json point = run_on(wait, *state_, CLICK, Json::array({by_input}));
    if (!by_input || !point.is_object()) {
        return;
    }
    Json press = {{"type", "mousePressed"}, {"x", point["x"]}, {"y", point["y"]},
                  {"button", "left"},       {"buttons", 1},    {"clickCount", 1}};
    Json release = press;
    release["type"] = "mouseReleased";
    release["buttons"] = 0;
    // Both go out at once; the reply to the release comes after the press has been handled.
    tab.browser->connection->send("Input.dispatchMouseEvent", std::move(press), tab.session_id);
    tab.call(wait, "Input.dispatchMouseEvent", std::move(release));
}

void Element::type_text(const std::string& text, const Wait& wait) const {
    run_on(wait, *state_, FOCUS_FOR_TYPING);
    state_->tab->call(wait, "Input.insertText", {{"text", text}});
}

void Element::clear(const Wait& wait) const {
    run_on(wait, *state_, CLEAR_FIELD);
}

std::string Element::value(const Wait& wait) const {
    return text_of(run_on(wait, *state_, FIELD_VALUE));
}

std::string Element::text(const Wait& wait) const {
    return text_of(run_on(wait, *state_, VISIBLE_TEXT));
}

std::optional<std::string> Element::attribute(const std::string& name, const Wait& wait) const {
    const Json value = run_on(wait, *state_, ATTRIBUTE, Json::array({name}));
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

std::string Element::outer_html(const Wait& wait) const {
    return text_of(run_on(wait, *state_, OUTER_HTML));
}

Tab Element::tab() const {
    return Access::tab(state_->tab);
}

}  // namespace tessel::crawler

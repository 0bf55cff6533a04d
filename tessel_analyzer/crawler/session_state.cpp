#include "tessel_analyzer/crawler/session_state.hpp"

#include <utility>

#include "tessel_analyzer/crawler/errors.hpp"

namespace tessel::crawler::detail {

using Json = nlohmann::json;

std::shared_ptr<TabState> TabState::attach(std::shared_ptr<BrowserState> browser,
                                           const std::string& target_id, const Wait& wait) {
    const Json attached =
        browser->call(wait, "Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
    const std::string session_id = attached.value("sessionId", std::string());
    if (session_id.empty()) {
        throw BrowserError("无法连接标签页 " + target_id);
    }
    std::shared_ptr<TabState> tab(new TabState(std::move(browser), target_id, session_id));
    std::weak_ptr<ResponseCapture> capture = tab->capture;
    std::weak_ptr<SessionEnd> ended = tab->ended;
    tab->browser->connection->subscribe(
        session_id, SessionListener{
                        [capture](const std::string& method, const Json& params) {
                            if (const auto target = capture.lock()) {
                                target->on_event(method, params);
                            }
                        },
                        [capture, ended](TabEnd end) {
                            if (const auto target = capture.lock()) {
                                target->on_session_end();
                            }
                            if (const auto signal = ended.lock()) {
                                signal->set(end);
                            }
                        },
                        ResponseCapture::methods(),
                    });
    // The session hears of a crash of its page only with the Inspector domain on.
    tab->call(wait, "Inspector.enable");
    // The browser counts a page with emulated focus as shown and focused, whatever covers its
    // window and whichever program has the keyboard: its timers and animation frames run at full
    // speed and its fields take the focus, without its window ever being activated (a tab behind
    // another in its window, though, gets its frames only for a moment: see Browser::new_tab).
    // The emulation lasts as long as this session.
    tab->call(wait, "Emulation.setFocusEmulationEnabled", {{"enabled", true}});
    return tab;
}

TabState::TabState(std::shared_ptr<BrowserState> browser_state, std::string target,
                   std::string session)
    : browser(std::move(browser_state)),
      target_id(std::move(target)),
      session_id(std::move(session)),
      capture(std::make_shared<ResponseCapture>(browser->connection, session_id)) {}

TabState::~TabState() {
    browser->connection->unsubscribe(session_id);
    browser->connection->send("Target.detachFromTarget", {{"sessionId", session_id}}, {});
}

Json TabState::call(const Wait& wait, const std::string& method, Json params,
                    std::optional<Wait::Duration> timeout) const {
    try {
        return browser->call(wait, method, std::move(params), session_id, timeout);
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const BrowserError& error) {
        if (std::string(error.what()).find("Session with given id not found") !=
            std::string::npos) {
            throw ElementGoneError("标签页已关闭");
        }
        throw;
    }
}

void TabState::enable_network_once(const Wait& wait) {
    // The browser keeps response bodies for the protocol only up to its buffer sizes, by
    // default too small for the largest portal answers; larger ones come without a body.
    std::call_once(network_enabled_, [&] {
        call(wait, "Network.enable",
             {{"maxTotalBufferSize", NETWORK_TOTAL_BUFFER_BYTES},
              {"maxResourceBufferSize", NETWORK_RESOURCE_BUFFER_BYTES}});
    });
}

ElementState::~ElementState() {
    tab->browser->connection->send("Runtime.releaseObject", {{"objectId", object_id}},
                                   tab->session_id);
}

}  // namespace tessel::crawler::detail

#include "support/engine_fixture.hpp"

using namespace std::chrono_literals;

namespace tessel::services::testing {

Timings fast_timings() {
    Timings timings;
    timings.lookup_timeout = 500ms;
    timings.login_wait = 300ms;
    timings.menu_toggle_pause = 300ms;
    timings.menu_group_pause = 300ms;
    timings.menu_entry_pause = 500ms;
    timings.poll_timeout = 200ms;
    timings.poll_tries = 25;
    timings.id_field_poll_timeout = 200ms;
    timings.response_timeout = 10s;
    timings.min_person_pause = 0s;
    timings.max_person_pause = 0s;
    return timings;
}

PortalSettings test_portal(const std::string& origin) {
    // Settings not named here keep their defaults.
    return PortalSettings{.origin = origin, .timings = fast_timings()};
}

std::string scenarios(const std::string& id_number, const std::string& scenario_json) {
    // The scenario is inserted as raw JSON: A1 with {"kind": "unknown"} gives {"A1": {"kind":
    // "unknown"}}.
    return "{\"" + id_number + "\": " + scenario_json + "}";
}

}  // namespace tessel::services::testing

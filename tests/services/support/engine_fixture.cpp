#include "support/engine_fixture.hpp"

namespace tessel::services::testing {

Timings fast_timings() {
    Timings timings;
    timings.lookup_timeout = 0.5;
    timings.login_wait = 0.3;
    timings.menu_toggle_pause = 0.3;
    timings.menu_group_pause = 0.3;
    timings.menu_entry_pause = 0.5;
    timings.poll_timeout = 0.2;
    timings.poll_tries = 25;
    timings.id_field_poll_timeout = 0.2;
    timings.response_timeout = 10;
    timings.min_person_pause = 0;
    timings.max_person_pause = 0;
    return timings;
}

PortalSettings test_portal(const std::string& origin) {
    return PortalSettings{.origin = origin, .timings = fast_timings()};
}

std::string scenarios(const std::string& id_number, const std::string& scenario_json) {
    return "{\"" + id_number + "\": " + scenario_json + "}";
}

}  // namespace tessel::services::testing

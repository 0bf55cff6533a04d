#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/person_record.hpp"
#include "tessel_analyzer/services/person_faults.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {

// Every wait and time-out of a batch. The defaults are the program's; tests
// shrink them.
struct Timings {
    // Presence probes for elements that are usually absent (login label, toasts, ...).
    Wait::Duration probe_timeout = std::chrono::milliseconds(100);
    // Every other element lookup.
    Wait::Duration lookup_timeout = std::chrono::seconds(1);
    // Between the two login checks, and after reloading a unit tab that showed the login.
    Wait::Duration login_wait = std::chrono::seconds(3);
    // Pauses after clicking the menu toggle, the menu group and the menu entry.
    Wait::Duration menu_toggle_pause = std::chrono::milliseconds(500);
    Wait::Duration menu_group_pause = std::chrono::seconds(1);
    Wait::Duration menu_entry_pause = std::chrono::seconds(2);
    // Polling waits: per-try time-out and tries for the menu and the query form, and the
    // per-try time-out of the wait for the ID field after the menu was used.
    Wait::Duration poll_timeout = std::chrono::milliseconds(500);
    int poll_tries = 60;
    Wait::Duration id_field_poll_timeout = std::chrono::seconds(1);
    // After the search click, before looking for the validation message.
    Wait::Duration after_search_pause = std::chrono::milliseconds(200);
    // How long the portal's answers to one search are awaited.
    Wait::Duration response_timeout = std::chrono::seconds(120);
    // Random pause between two looked-up persons.
    Wait::Duration min_person_pause = std::chrono::milliseconds(300);
    Wait::Duration max_person_pause = std::chrono::milliseconds(1200);
    // Rounds of resetting the query form before a lookup gives up on it.
    int clear_form_rounds = 5;
    // How long the browser may take to answer a DevTools command, and, after a command of a
    // page went unanswered, a command of the browser's own.
    Wait::Duration command_timeout = std::chrono::seconds(30);
    Wait::Duration browser_answer_timeout = std::chrono::seconds(10);
};

// Where the portal is and how long to wait for it.
struct PortalSettings {
    std::string origin = config::portal_origin();
    Timings timings;

    std::string base_url() const { return config::base_url_for(origin); }
};

// One batch. Every field has the default of the plain batch entry.
// The login wait without a limit: until the login comes or the batch is stopped.
inline constexpr Wait::Duration NO_LOGIN_WAIT_LIMIT = Wait::Duration::max();

struct BatchOptions {
    bool headless = false;
    int port = config::DEFAULT_PORT;
    // Browser profile folder; empty means the layer's default in the settings folder.
    std::filesystem::path browser_profile;
    std::string input_path = config::INPUT_EXCEL_PATH;
    std::string output_path = config::OUTPUT_EXCEL_PATH;
    // Partial-result workbook rewritten after every looked-up person; none: no partial writes.
    std::optional<std::string> temp_output_path;
    // Records of an earlier run of the same sheet, in sheet order, and its last progress.
    std::vector<PersonRecord> processed_people;
    long long processed_count = 0;
    // A pass over the failed persons of those records: they are looked up again, and each
    // one's old row stays in the result until the new lookup has finished.
    bool retry_failed = false;
    std::function<void(std::size_t done, std::size_t total)> progress_callback;
    // The page faults of each person within the job, kept by the caller across the batches of
    // one job (see PersonFaults); none: the batch counts within itself.
    std::shared_ptr<PersonFaults> person_faults;
    // How the caller asks the batch to stop: asked every 50 ms from a thread of the batch's own,
    // so it must be safe to call from any thread. Once it gives true the batch ends within a
    // moment with InterruptedError, wherever it waits; the person under way gets no row.
    std::function<bool()> stop_checker;
    std::function<void(const std::string& text)> status_callback;
    std::optional<std::string> login_mobile;
    // Also look up the insurance unit of residents, in a tab of its own.
    bool search_personal_info = false;
    // How long the batch waits for the person whenever it finds the portal's login page where
    // it expects the portal (at its start, in a lookup, on the way to a query page), in
    // seconds: it shows the login page, looks for the login without disturbing the person
    // typing and goes on by itself once the login is back. Zero: no wait, the two login checks
    // at the start and the errors of a missing login as without it; Wait::Duration::max()
    // (NO_LOGIN_WAIT_LIMIT): until the login comes or the batch is stopped.
    Wait::Duration wait_for_login = Wait::Duration::zero();
    // Lookup tabs that work at once over the one login, 1 to MAX_PARALLEL_TABS; each has its
    // own unit tab when the unit lookup is on. Values outside the range count as the nearest
    // end.
    int parallel_tabs = 1;
    // The lookups click with the browser's own input events, as a person's clicks are, in
    // place of clicks made by the page's script (which leave the browser's windows behind the
    // person's): for a portal that does not take the latter. Such clicks may bring a lookup's
    // window to the front with the keyboard.
    bool native_clicks = false;
    PortalSettings portal;
};

}  // namespace tessel::services

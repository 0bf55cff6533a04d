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

namespace tessel::services {

// Every wait and time-out of a batch, in seconds. The defaults are the program's; tests
// shrink them.
struct Timings {
    // Presence probes for elements that are usually absent (login label, toasts, ...).
    double probe_timeout = 0.1;
    // Every other element lookup.
    double lookup_timeout = 1.0;
    // Between the two login checks, and after reloading a unit tab that showed the login.
    double login_wait = 3.0;
    // Pauses after clicking the menu toggle, the menu group and the menu entry.
    double menu_toggle_pause = 0.5;
    double menu_group_pause = 1.0;
    double menu_entry_pause = 2.0;
    // Polling waits: per-try time-out and tries for the menu and the query form, and the
    // per-try time-out of the wait for the ID field after the menu was used.
    double poll_timeout = 0.5;
    int poll_tries = 60;
    double id_field_poll_timeout = 1.0;
    // After the search click, before looking for the validation message.
    double after_search_pause = 0.2;
    // How long the portal's answers to one search are awaited.
    double response_timeout = 120.0;
    // Random pause between two looked-up persons.
    double min_person_pause = 0.3;
    double max_person_pause = 1.2;
    // Rounds of resetting the query form before a lookup gives up on it.
    int clear_form_rounds = 5;
    // How long the browser may take to answer a DevTools command, and, after a command of a
    // page went unanswered, a command of the browser's own.
    double command_timeout = 30.0;
    double browser_answer_timeout = 10.0;
};

// Where the portal is and how long to wait for it.
struct PortalSettings {
    std::string origin = config::portal_origin();
    Timings timings;

    std::string base_url() const { return config::base_url_for(origin); }
};

// One batch. Every field has the default of the plain batch entry.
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
    // typing and goes on by itself once the login is back. 0: no wait, the two login checks
    // at the start and the errors of a missing login as without it; infinity: until the login
    // comes or the batch is stopped.
    double wait_for_login_seconds = 0;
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

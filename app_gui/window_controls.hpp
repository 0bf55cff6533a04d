#pragma once

#include <QString>

namespace tessel::gui {

// Where the job of the window stands, as far as its controls care.
enum class JobPhase {
    idle,        // no run, nothing due: a new job, or one stopped or ended with an error
    running,     // a run looks persons up
    login_wait,  // a run waits for the user to log in to the portal
    stopping,    // the user stopped the run; it ends within a moment
    countdown,   // a page fault ended the run; the job starts again by itself soon
    completed,   // every person of the sheet is done
};

struct WindowFacts {
    JobPhase phase = JobPhase::idle;
    // The upgrade lock of the update check is on.
    bool update_locked = false;
    // A result workbook of the job is on disk (partial or complete).
    bool result_file = false;
    // Persons of the job are done already, so a start goes on after them.
    bool persons_done = false;
    // The completed job's result holds persons whose lookup failed.
    bool failed_in_result = false;
    // The run going on is a pass over the failed persons.
    bool retry_pass = false;
};

// What every control of the window shows and allows in one state.
struct ControlStates {
    QString start_text;
    bool start = false;
    bool stop = false;
    bool retry = false;
    bool save = false;
    bool select = false;
    // The unit check box and the parallel-tab box.
    bool options = false;
    // A click on the login mobile field starts an edit (the upgrade lock ends an edit in
    // progress when it comes on, but a new one may begin).
    bool mobile_editable = false;
};

// The one rule for the window's controls. The save button follows the result file alone: it
// is there, so it can be saved (a run writes it whole after every person), unless the upgrade
// lock is on.
ControlStates controls_for(const WindowFacts& facts);

}  // namespace tessel::gui

#pragma once

#include "tessel_analyzer/crawler/scope.hpp"
#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::services {

// Resets the query form inside `scope` (the query container or a whole tab): clicks "重置"
// and checks that the ID field is there and empty, for at most timings.clear_form_rounds
// rounds. The emptiness test reads the field's live value (the input inside the ID field's
// wrapper), which is what the typing afterwards adds to. True when the form is clear.
bool clear_form(const crawler::Scope& scope, const Timings& timings);

// Closes every error toast in the tab, also those that lie under another one.
void close_error_msg_alert(const crawler::Tab& page, const Timings& timings);

}  // namespace tessel::services

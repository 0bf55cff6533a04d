#pragma once

#include <string>

#include "tessel_analyzer/crawler/scope.hpp"
#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::services {

// Resets the query form inside `scope` (the query container or a whole tab): clicks "重置"
// and checks that the ID field is there and empty, for at most timings.clear_form_rounds
// rounds. The emptiness test reads the field's live value (the input inside the ID field's
// wrapper), which is what the typing afterwards adds to. True when the form is clear.
bool clear_form(const crawler::Scope& scope, const Timings& timings, const Wait& wait);

// Clicks the ID field `id_field` of the query form in `form`, types the ID number and reads
// back what the field's input holds: true when that is exactly the number. PageStructureError
// when the field has no input.
bool type_id_number(const crawler::Element& form, const crawler::Element& id_field,
                    const std::string& id_number, const Timings& timings, const Wait& wait);

// Clicks the close button of an error toast; PageStructureError when the toast has none.
void close_toast(const crawler::Element& toast, const Timings& timings, const Wait& wait);

// Closes every error toast in the tab, also those that lie under another one.
void close_error_msg_alert(const crawler::Tab& page, const Timings& timings, const Wait& wait);

}  // namespace tessel::services

#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/scripted_portal.hpp"
#include "tessel_analyzer/person_record.hpp"

namespace tessel::services::testing {

// The persons of a job whose partial result a test watches: a resident a position, whose
// scripted answer names the position, so that a row read back tells whose it is and where it
// belongs.
inline std::string partial_job_id(std::size_t position) {
    return "1101011990" + std::to_string(30'000'000 + position);
}
inline std::string partial_job_name(std::size_t position) {
    return "居民" + std::to_string(position);
}

inline std::vector<PersonRecord> partial_job_sheet(std::size_t persons) {
    std::vector<PersonRecord> sheet;
    for (std::size_t position = 0; position < persons; ++position) {
        sheet.push_back({{field::full_name, "人" + std::to_string(position)},
                         {field::id_number, partial_job_id(position)}});
    }
    return sheet;
}

// Scripts the portal to answer each person of the job after `delay`.
inline void script_partial_job(ScriptedPortal& portal, std::size_t persons,
                               std::chrono::milliseconds delay) {
    for (std::size_t position = 0; position < persons; ++position) {
        ScriptedPortal::Answer answer = ScriptedPortal::resident(partial_job_name(position));
        answer.delay = delay;
        portal.answer(partial_job_id(position), answer);
    }
}

}  // namespace tessel::services::testing

#pragma once

#include <array>
#include <cstddef>

#include "answer_delays.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::bench {

// The marks of one person in a lane's diagnostic lines, and the stretches between them: a tab
// takes the person (the ID number), the payment page's two answers come ("结束第一个请求",
// "结束第二个请求"), the payment lookup's outcome (a JSON object), the unit page's three answers,
// and the same tab takes its next person.
inline constexpr std::size_t SEGMENTS = 7;
inline constexpr std::array<const char*, SEGMENTS> SEGMENT_NAMES = {
    "taken -> payment answer 1", "-> payment answer 2", "-> payment outcome", "-> unit answer 1",
    "-> unit answer 2",          "-> unit answer 3",    "-> next person"};

// The waits that a resident's lookups prescribe, in seconds, where they stand between the marks.
// These follow the steps of the payment and the unit lookup for a resident the portal finds with
// a payment table and a unit, on a page without toasts, logged in: each probe for an element
// that is absent runs its whole time-out.
struct PrescribedWaits {
    // Payment: the look for error toasts before typing.
    double payment_before_click = 0;
    // Payment: the pause after the search click and the probe for the validation message,
    // during which the answers may already come.
    double payment_after_click = 0;
    // Payment: the look for an error toast on the result page.
    double payment_after_answers = 0;
    // Unit: the probes for the login page (one, two when the batch waits for a login that
    // ran out), the welcome view and error toasts.
    double unit_before_click = 0;
    // Unit: the pause after the search click.
    double unit_after_click = 0;
    // The mean of the random pause between a tab's persons.
    double person_pause = 0;
};

PrescribedWaits prescribed_waits(const services::Timings& timings, bool waits_for_login);

// What one stretch would take if the program took no time of its own: its prescribed waits,
// and the part of the portal's answer times that no prescribed wait hides.
struct FloorShare {
    double prescribed = 0;
    double portal = 0;
};

// The floor of each stretch of a person whose answers take `delays`.
std::array<FloorShare, SEGMENTS> person_floor(const PrescribedWaits& waits,
                                              const PersonDelays& delays);

}  // namespace tessel::bench

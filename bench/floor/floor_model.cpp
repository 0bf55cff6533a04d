#include "floor_model.hpp"

#include <algorithm>

namespace tessel::bench {
namespace {

// The probes of the unit lookup before its search click, with a batch that does not wait for a
// login: the login page (by leaving it), the welcome view and error toasts.
constexpr int UNIT_PROBES = 3;

// A page asks for its answers one after another from the search click on, and the lookup reads
// them once its waits after the click are over: the moment, counted from the click, at which
// the lookup reads each of `count` answers beginning at `first`.
template <std::size_t N>
std::array<double, N> read_moments(double waits_after_click, const PersonDelays& delays,
                                   std::size_t first) {
    std::array<double, N> moments{};
    double answered = 0;
    for (std::size_t index = 0; index < N; ++index) {
        answered += delays[first + index];
        moments[index] = std::max(waits_after_click, answered);
    }
    return moments;
}

}  // namespace

PrescribedWaits prescribed_waits(const services::Timings& timings, bool waits_for_login) {
    const int unit_probes = UNIT_PROBES + (waits_for_login ? 1 : 0);
    const auto seconds = [](Wait::Duration duration) {
        return std::chrono::duration<double>(duration).count();
    };
    return {.payment_before_click = seconds(timings.probe_timeout),
            .payment_after_click = seconds(timings.after_search_pause + timings.probe_timeout),
            .payment_after_answers = seconds(timings.probe_timeout),
            .unit_before_click = seconds(unit_probes * timings.probe_timeout),
            .unit_after_click = seconds(timings.after_search_pause),
            .person_pause = seconds((timings.min_person_pause + timings.max_person_pause) / 2)};
}

std::array<FloorShare, SEGMENTS> person_floor(const PrescribedWaits& waits,
                                              const PersonDelays& delays) {
    const auto payment = read_moments<2>(waits.payment_after_click, delays, 0);
    const auto unit = read_moments<3>(waits.unit_after_click, delays, 2);
    return {{
        {waits.payment_before_click + waits.payment_after_click,
         payment[0] - waits.payment_after_click},
        {0, payment[1] - payment[0]},
        {waits.payment_after_answers, 0},
        {waits.unit_before_click + waits.unit_after_click, unit[0] - waits.unit_after_click},
        {0, unit[1] - unit[0]},
        {0, unit[2] - unit[1]},
        {waits.person_pause, 0},
    }};
}

}  // namespace tessel::bench

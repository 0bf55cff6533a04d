#include "answer_delays.hpp"

#include <random>

#include <nlohmann/json.hpp>

namespace tessel::bench {

std::map<std::string, PersonDelays> set_delayed_residents(
    const services::testing::PortalStandIn& standin, const std::vector<std::string>& id_numbers,
    const LatencyRange& range) {
    std::mt19937 generator(20270105);
    std::uniform_int_distribution<int> draw(range.min_ms, range.max_ms);
    std::map<std::string, PersonDelays> delays;
    nlohmann::json scenarios = nlohmann::json::object();
    for (const auto& id_number : id_numbers) {
        nlohmann::json scenario = {{"kind", "resident"}};
        // A repeated ID number draws again and overwrites both records, so they still agree.
        PersonDelays& person = delays[id_number];
        for (std::size_t index = 0; index < WATCHED_APIS.size(); ++index) {
            const int delay_ms = draw(generator);
            // A draw of 250 becomes 0.25 here; dividing by 1000 would drop the fraction.
            person[index] = delay_ms / 1000.0;
            scenario["responses"][WATCHED_APIS[index]]["delayMs"] = delay_ms;
        }
        scenarios[id_number] = scenario;
    }
    standin.control("scenarios", scenarios.dump());
    return delays;
}

}  // namespace tessel::bench

// A job of the persons of support/partial_job.hpp through the engine's batch with scripted
// lanes, in a process of its own that a test kills in the middle of writing the partial
// result. Arguments: the person sheet, the partial result, the lanes, the lookup's time in ms.
#include <chrono>
#include <iostream>
#include <string>

#include "support/partial_job.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"

int main(int argc, char** argv) {
    using namespace tessel::services;
    if (argc != 5) {
        std::cerr << "usage: services_tool_partial_job SHEET PARTIAL LANES LOOKUP_MS\n";
        return 2;
    }
    BatchOptions options;
    options.input_path = argv[1];
    options.temp_output_path = argv[2];
    options.output_path = std::string(argv[2]) + ".final.xlsx";
    options.parallel_tabs = std::stoi(argv[3]);
    options.portal.timings.min_person_pause = tessel::Wait::Duration::zero();
    options.portal.timings.max_person_pause = tessel::Wait::Duration::zero();
    const std::size_t persons = tessel::data::load_person_sheet(options.input_path).persons.size();
    testing::ScriptedPortal portal;
    testing::script_partial_job(portal, persons, std::chrono::milliseconds(std::stoi(argv[4])));
    portal.run(options);
    return 0;
}

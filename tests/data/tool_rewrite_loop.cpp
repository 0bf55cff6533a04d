// Rewrites a result workbook in a loop until it is killed: generation after generation,
// each a different set of records (see test_result_generations.hpp).
// Usage: data_tool_rewrite_loop WORKBOOK FIRST_GENERATION

#include <iostream>
#include <string>

#include "tessel_analyzer/data/result_workbook.hpp"
#include "test_result_generations.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: data_tool_rewrite_loop WORKBOOK FIRST_GENERATION\n";
        return 2;
    }
    for (int generation = std::stoi(argv[2]);; ++generation) {
        tessel::data::save_person_info(argv[1], tessel::test::generation_records(generation));
    }
}

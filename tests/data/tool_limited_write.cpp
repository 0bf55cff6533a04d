// Writes a result workbook of filled records while every file it writes may grow to at most
// LIMIT bytes (0: no limit), as on a disk that is about to be full: a write past the limit
// fails with EFBIG instead of ending the program.
// Usage: data_tool_limited_write WORKBOOK ROWS LIMIT
// Exit status 0 when the write succeeded, 1 with the error on standard error when it failed.

#include <signal.h>
#include <sys/resource.h>

#include <iostream>
#include <string>

#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/errors.hpp"
#include "test_result_generations.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: data_tool_limited_write WORKBOOK ROWS LIMIT\n";
        return 2;
    }
    const rlim_t limit = std::stoull(argv[3]);
    if (limit > 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit file_size{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) {
            std::cerr << "cannot limit the file size\n";
            return 2;
        }
    }
    try {
        tessel::data::save_person_info(argv[1], tessel::test::filled_records(std::stoi(argv[2])));
        return 0;
    } catch (const tessel::WorkbookWriteError& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}

#pragma once

#include <ostream>

#include "tessel_analyzer/cli/command_line.hpp"

namespace tessel::cli {

// Runs the batch the command line asks for: the plain batch entry when it has no arguments,
// otherwise a batch whose partial result is the output workbook, so that --resume can continue
// it. Shows progress on `err` when `progress_on_terminal`, redrawn in place when
// `redraw_progress` (nothing else writes to that terminal line), otherwise a line a report;
// gives an exit status of exit_codes.hpp and reports failures on `err`.
int run_batch(const CommandLine& command, std::ostream& err, bool progress_on_terminal,
              bool redraw_progress);

}  // namespace tessel::cli

#pragma once

namespace tessel::cli {

// Ctrl-C stops the job: the first SIGINT only sets a flag, which the batch's stop check reads
// and which wakes every wait of the batch within a moment (the person under way gets no row,
// the partial result is kept); a second one ends the program at once.
void install_stop_on_interrupt();
bool stop_requested();

}  // namespace tessel::cli

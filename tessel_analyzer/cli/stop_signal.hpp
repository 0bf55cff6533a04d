#pragma once

namespace tessel::cli {

// Ctrl-C asks the batch to stop after the current person: the first SIGINT only sets a flag
// that the batch's stop check reads; a second one ends the program at once.
void install_stop_on_interrupt();
bool stop_requested();

}  // namespace tessel::cli

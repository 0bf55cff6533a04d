#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::crawler::detail {

// Starts `program` with `arguments` so that it outlives this process: in a session of its own
// (Linux) or without a console (Windows), with no standard streams and no inherited handles.
// Throws BrowserStartError when the program cannot be started.
void start_detached(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments);

// Ends the process with this id at once; a process that is already gone is no error.
void kill_process(long process_id);

// True while a process with this id exists.
bool process_exists(long process_id);

}  // namespace tessel::crawler::detail

#pragma once

namespace tessel::cli {

// tessel-query's exit statuses, so that scripts can tell what to do next.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_OTHER_ERROR = 1;
inline constexpr int EXIT_BAD_INPUT = 2;
// The portal showed a page fault; run again with --resume to continue.
inline constexpr int EXIT_PAGE_FAULT = 3;
// The user pressed Ctrl-C; run again with --resume to continue.
inline constexpr int EXIT_INTERRUPTED = 4;

}  // namespace tessel::cli

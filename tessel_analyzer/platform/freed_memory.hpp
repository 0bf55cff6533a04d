#pragma once

namespace tessel::platform {

// Hands the memory that the program has freed back to the system. The C library otherwise
// keeps it for later use, for every thread apart, so that the program's resident size would
// follow the largest moment of a long job (each rewrite of the whole result workbook) instead
// of what it holds.
void return_freed_memory();

}  // namespace tessel::platform

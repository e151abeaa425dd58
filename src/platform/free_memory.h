// Memory the program has freed, given back to the system: the allocator keeps
// freed pages for reuse, so a burst of work (connections let go in bulk) would
// otherwise leave the program as large as at its peak.
#pragma once

namespace vontre::platform {

// Returns the allocator's free pages to the system (Linux: glibc's
// malloc_trim, every arena; Windows: the C runtime heap's _heapmin). It takes
// the allocator's locks for a moment: call it now and then, not per request.
void return_free_memory();

}  // namespace vontre::platform

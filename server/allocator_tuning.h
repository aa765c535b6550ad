#pragma once
// The memory allocator's thresholds for serving, for the whole process: large buffers (request
// bodies, big replies) get mappings of their own that go back to the system when freed, while
// the buffers of every search (the trigram index's, a few hundred KiB) stay in the heap for the
// next one instead of being given back and faulted in again each time.

namespace tovrik::server {

// Buffers of this size or more are mapped on their own.
inline constexpr int kOwnMappingBytes = 1024 * 1024;
// Free memory at the top of the heap kept for reuse.
inline constexpr int kKeptHeapBytes = 64 * 1024 * 1024;

void tuneAllocatorForServing();

}  // namespace tovrik::server

#include "server/allocator_tuning.h"

#include <malloc.h>

namespace tovrik::server {

void tuneAllocatorForServing() {
  // A fixed threshold also keeps the allocator from raising it after the first large buffer
  // and then keeping the memory of every later one.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
}

}  // namespace tovrik::server

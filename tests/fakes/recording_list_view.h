#pragma once
// The tests' list control is the in-memory one the command line uses: tests read what the user
// would see.

#include "platform/virtual/memory_list_view.h"

namespace tovrik::testing {

using RecordingListView = platform::MemoryListView;

}  // namespace tovrik::testing

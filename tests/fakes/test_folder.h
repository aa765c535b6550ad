#pragma once
// The temporary folder of the running test: named for the process and the test, so that tests
// run in parallel (by ctest or by two developers) never share one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tovrik::testing {

inline std::filesystem::path perTestFolder(const std::string& prefix) {
  return std::filesystem::temp_directory_path() /
         (prefix + "-" + std::to_string(::getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

}  // namespace tovrik::testing

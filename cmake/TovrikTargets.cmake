# Helpers that turn a folder of sources into a target, so that adding a file needs no
# edit of any CMakeLists.txt.

set(TOVRIK_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# tovrik_library(NAME DIR [DEPS...]): a static library of DIR/*.cpp (an interface target while
# the folder has no sources yet). Headers are included as "dir/file.h" from the source root.
function(tovrik_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${TOVRIK_SOURCE_ROOT}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${TOVRIK_SOURCE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${TOVRIK_SOURCE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# tovrik_test_folder(DIR [DEPS...]): one GoogleTest executable for tests/DIR/*.cpp, registered
# with ctest test by test. It links the subsystem of the same name (tovrik_DIR) when there is
# one, so that a folder's tests build without the rest of the tree.
function(tovrik_test_folder dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" stem ${dir})
  set(target tovrik_${stem}_tests)
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE tovrik_testing GTest::gtest GTest::gmock GTest::gtest_main ${ARGN})
  if(TARGET tovrik_${stem})
    target_link_libraries(${target} PRIVATE tovrik_${stem})
  endif()
  target_compile_definitions(${target} PRIVATE
    TOVRIK_SOURCE_DIR="${TOVRIK_SOURCE_ROOT}" TOVRIK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300)
endfunction()

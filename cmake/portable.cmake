# portable_tests: the host's child processes and the platform tables with the
# portable POSIX child-process calls (childfds_posix.cpp), whatever the
# program itself is built with. Only the units these tests need, so that it
# builds in moments. On macOS it is the test binary (with BUILD_TESTING=ON)
# and has the host tests alone; the platform tests read Linux's /proc.
if(APPLE AND NOT BUILD_TESTING)
  return()
endif()

set(PORTABLE_TEST_SOURCES
  src/host_test.cpp src/host.cpp src/host_posix.cpp src/childfds_posix.cpp src/error.cpp src/config.cpp)
if(NOT APPLE)
  list(APPEND PORTABLE_TEST_SOURCES
    src/platform_test.cpp src/platform.cpp src/platform_posix.cpp src/platform_linux.cpp src/platform_darwin.cpp
    src/platform_host_${HOST_PLATFORM}.cpp src/mode.cpp
    src/fatal.cpp src/fsutil.cpp src/fsutil_posix.cpp src/pack.cpp src/jsonio.cpp src/text.cpp ${CMAKE_BINARY_DIR}/assets_data.cpp
    tests/support/testsupport_host.cpp tests/support/testsupport_paths.cpp
    tests/support/testsupport_process_posix.cpp)
endif()
# What a child costs with each way of closing descriptors (not built by
# default): build/spawn_bench_linux 1000, build/spawn_bench_posix 1000.
if(NOT APPLE)
  foreach(variant linux posix)
    add_executable(spawn_bench_${variant} EXCLUDE_FROM_ALL tests/spawn_bench.cpp src/host.cpp src/host_posix.cpp
                   src/childfds_${variant}.cpp src/error.cpp src/config.cpp)
    target_include_directories(spawn_bench_${variant} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(spawn_bench_${variant} PRIVATE
      BRISVALDINE_NEOFORGE_MAVEN_URL="" BRISVALDINE_ADOPTIUM_API_URL="")
    target_link_libraries(spawn_bench_${variant} PRIVATE fmt::fmt)
  endforeach()
endif()

add_executable(portable_tests ${PORTABLE_TEST_SOURCES})
target_include_directories(portable_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(portable_tests PRIVATE
  BRISVALDINE_NEOFORGE_MAVEN_URL="" BRISVALDINE_ADOPTIUM_API_URL=""
  BRISVALDINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  BRISVALDINE_BINARY_DIR="${CMAKE_BINARY_DIR}"
  BRISVALDINE_EXE_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}")
target_link_libraries(portable_tests PRIVATE fmt::fmt nlohmann_json::nlohmann_json Threads::Threads
                      GTest::gtest GTest::gtest_main GTest::gmock)
enable_testing()
# One ctest entry per test, labelled: ctest -L portable.
include(GoogleTest)
gtest_discover_tests(portable_tests TEST_PREFIX portable. DISCOVERY_MODE PRE_TEST
                     PROPERTIES TIMEOUT 120 LABELS portable)

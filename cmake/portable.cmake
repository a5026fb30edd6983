# portable_tests: the host's child processes and every system's rules with the
# portable POSIX child-process calls (childfds_posix.cpp), whatever the
# program itself is built with. Only the units these tests need, so that it
# builds in moments. On macOS it is the test binary (with BUILD_TESTING=ON)
# and has the host tests alone; the systems' tests read Linux's /proc.
if(APPLE AND NOT BUILD_TESTING)
  return()
endif()
# The POSIX child-process calls have no Windows form.
if(WIN32)
  return()
endif()

# The host and what its helpers need.
set(PORTABLE_HOST_SOURCES
  src/host.cpp ${HOST_SOURCES} src/childfds_posix.cpp src/error.cpp src/fsutil.cpp src/fsutil_posix.cpp
  src/text.cpp src/mode.cpp src/fatal.cpp)
set(PORTABLE_TEST_SOURCES src/host_test.cpp ${PORTABLE_HOST_SOURCES})
if(NOT APPLE)
  list(APPEND PORTABLE_TEST_SOURCES
    src/host_systems_test.cpp ${OTHER_SYSTEM_SOURCES}
    tests/support/testsupport_host.cpp tests/support/testsupport_paths.cpp
    tests/support/testsupport_process_posix.cpp)
endif()
# What a child costs with each way of closing descriptors (not built by
# default): build/spawn_bench_linux 1000, build/spawn_bench_posix 1000.
if(NOT APPLE)
  foreach(variant linux posix)
    set(BENCH_HOST_SOURCES ${PORTABLE_HOST_SOURCES})
    list(REMOVE_ITEM BENCH_HOST_SOURCES src/childfds_posix.cpp)
    add_executable(spawn_bench_${variant} EXCLUDE_FROM_ALL tests/spawn_bench.cpp ${BENCH_HOST_SOURCES}
                   src/childfds_${variant}.cpp)
    target_include_directories(spawn_bench_${variant} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(spawn_bench_${variant} PRIVATE
      BRISVALDINE_NEOFORGE_MAVEN_URL="" BRISVALDINE_ADOPTIUM_API_URL=""
      BRISVALDINE_HOST_SYSTEM=${HOST_SYSTEM_CLASS})
    target_link_libraries(spawn_bench_${variant} PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
  endforeach()
endif()

add_executable(portable_tests ${PORTABLE_TEST_SOURCES})
target_include_directories(portable_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(portable_tests PRIVATE
  BRISVALDINE_NEOFORGE_MAVEN_URL="" BRISVALDINE_ADOPTIUM_API_URL=""
  BRISVALDINE_HOST_SYSTEM=${HOST_SYSTEM_CLASS}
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

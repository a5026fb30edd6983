# The Windows build's libraries (cross-compiled with cmake/mingw-w64.cmake).
# curl, libarchive and cpp-httplib's single header are Debian's sources built
# static with mingw by scripts/windows/windows-deps.sh into a cache folder whose
# "current" file names them; the header-only fmt and nlohmann-json are copied
# from Debian's packages into the build folder (Debian's /usr/include itself
# never goes on the mingw compiler's path: glibc's headers would mix in);
# GoogleTest builds from the sources Debian installs in /usr/src/googletest.
set(MINGW_DEPS "$ENV{HOME}/.cache/brisvaldine-mingw/current" CACHE FILEPATH
    "The file scripts/windows/windows-deps.sh writes, naming the mingw builds of curl, libarchive and cpp-httplib")
if(NOT EXISTS ${MINGW_DEPS})
  message(FATAL_ERROR "${MINGW_DEPS} is missing: run scripts/deps.sh --windows")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MINGW_DEPS})
file(STRINGS ${MINGW_DEPS} mingw_dep_lines)
foreach(line ${mingw_dep_lines})
  if(line MATCHES "^([A-Z_]+)=(.*)$")
    set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# libcurl with Schannel and the system libraries it calls.
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${CURL_PREFIX}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${CURL_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;ws2_32;crypt32;secur32;bcrypt;advapi32;iphlpapi")

add_library(PkgConfig::ARCHIVE STATIC IMPORTED)
set_target_properties(PkgConfig::ARCHIVE PROPERTIES
  IMPORTED_LOCATION ${LIBARCHIVE_PREFIX}/lib/libarchive_static.a
  INTERFACE_INCLUDE_DIRECTORIES ${LIBARCHIVE_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;bcrypt")

add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${HTTPLIB_PREFIX}/include
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")

# fmt and nlohmann-json: header-only, from Debian's packages.
set(MINGW_HEADERS ${CMAKE_BINARY_DIR}/mingw-include)
foreach(dir fmt nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/deps.sh")
  endif()
  file(COPY /usr/include/${dir} DESTINATION ${MINGW_HEADERS})
endforeach()
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${MINGW_HEADERS}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${MINGW_HEADERS})

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The system's own: hashes and random bytes (bcrypt), sockets, the shell's
# known folders and opening of pages, the proxy settings (winhttp).
set(WINDOWS_SYSTEM_LIBS bcrypt ws2_32 shell32 ole32 advapi32 user32 winhttp)

# gmtime_r and localtime_r.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0A00)
enable_language(RC)

# macOS: the libraries from Homebrew, the window from the webview library,
# and the app bundle "Брисвальдина.app" (brisvaldine_macos_app). Included
# from CMakeLists.txt on macOS only.

# Homebrew keeps curl, openssl@3 and libarchive out of its main prefix
# ("keg-only", macOS has its own); point CMake and pkg-config at them.
find_program(BREW_PROGRAM brew)
if(BREW_PROGRAM)
  foreach(formula "" curl openssl@3 libarchive)
    execute_process(COMMAND ${BREW_PROGRAM} --prefix ${formula} OUTPUT_VARIABLE prefix
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND IS_DIRECTORY "${prefix}")
      list(PREPEND CMAKE_PREFIX_PATH "${prefix}")
      set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
    endif()
  endforeach()
endif()

# The tests need googletest; a player's build does not.
option(BUILD_TESTING "Build the host tests (needs googletest)" OFF)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
endif()

# The window: an installed webview library, or else its 0.12.0 release,
# fetched and checked against the archive's SHA-256. Only here: the Linux
# build fetches nothing.
# The library's own webview::core is its header-only form, which our window
# (built on the C API alone) cannot use; its static or shared library can.
find_package(webview CONFIG QUIET)
if(webview_FOUND AND TARGET webview::core_static)
  set(WEBVIEW_TARGET webview::core_static)
elseif(webview_FOUND AND TARGET webview::core_shared)
  set(WEBVIEW_TARGET webview::core_shared)
else()
  include(FetchContent)
  foreach(opt BUILD_TESTS BUILD_EXAMPLES BUILD_DOCS BUILD_AMALGAMATION BUILD_SHARED_LIBRARY
              ENABLE_CHECKS ENABLE_PACKAGING INSTALL_DOCS INSTALL_TARGETS)
    set(WEBVIEW_${opt} OFF CACHE BOOL "" FORCE)
  endforeach()
  set(WEBVIEW_BUILD_STATIC_LIBRARY ON CACHE BOOL "" FORCE)
  FetchContent_Declare(webview
    URL https://github.com/webview/webview/archive/refs/tags/0.12.0.tar.gz
    URL_HASH SHA256=e2c8d0bed3fcd13e624074448b7d3b1d0b0d03546a15839f17ee0013f2cba1db
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
  FetchContent_MakeAvailable(webview)
  set(webview_FOUND TRUE)
  # Linked in: one library less to carry inside the app.
  set(WEBVIEW_TARGET webview::core_static)
endif()

# "Брисвальдина.app": the public program as an app bundle with its
# Info.plist and icon. scripts/macos/bundle-macos.sh then copies the Homebrew
# libraries into it (make macos-app).
function(brisvaldine_macos_app)
  set(icns ${CMAKE_BINARY_DIR}/Brisvaldine.icns)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${icns}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/macos/make-icns.py ${icns}
            ${CMAKE_SOURCE_DIR}/pack/icon.png
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/macos/make-icns.py ${CMAKE_SOURCE_DIR}/pack/icon.png
    COMMENT "Making the app's icon")

  # The bundle identifier: the pack site's host name reversed, then the
  # program ("brisvaldine.example" gives "example.brisvaldine.installer").
  string(REGEX REPLACE "^[a-z]+://([^/:]+).*$" "\\1" host "${PACK_SITE}")
  string(REPLACE "." ";" parts "${host}")
  list(REVERSE parts)
  list(JOIN parts "." reversed)
  set(BUNDLE_ID "${reversed}.installer")
  set(BUNDLE_EXECUTABLE "${PACK_NAME}")
  set(BUNDLE_ICON "Brisvaldine.icns")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Info.plist.in ${CMAKE_BINARY_DIR}/Info.plist @ONLY)

  add_installer(brisvaldine-app "${NEOFORGE_MAVEN_URL}" "${ADOPTIUM_API_URL}")
  target_sources(brisvaldine-app PRIVATE ${icns})
  set_source_files_properties(${icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_target_properties(brisvaldine-app PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME "${PACK_NAME}"
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_BINARY_DIR}/Info.plist)
endfunction()

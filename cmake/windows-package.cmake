# The Windows program's icon and version resources, and what a player gets
# (make package-windows, target package-windows):
#   package/Brisvaldine-VERSION-windows-x64.zip   the program alone, to run from anywhere
#   package/Brisvaldine-Setup-VERSION.exe          an NSIS setup (cmake/windows-setup.nsi)
# The icon is the pack's, made into an .ico by ImageMagick at build time.

# The version as Windows' four numbers: "1.0.2" gives 1,0,2,0.
string(REGEX MATCHALL "[0-9]+" version_parts "${PACK_VERSION}")
list(APPEND version_parts 0 0 0 0)
list(SUBLIST version_parts 0 4 version_parts)
string(JOIN "," WINDOWS_VERSION_COMMAS ${version_parts})
string(JOIN "." WINDOWS_VERSION ${version_parts})

find_program(IMAGEMAGICK_CONVERT NAMES convert-im6.q16 convert)
find_program(MAKENSIS makensis)
find_program(MINGW_STRIP ${MINGW_TRIPLE}-strip)

set(WINDOWS_ICON ${CMAKE_BINARY_DIR}/brisvaldine.ico)
add_custom_command(
  OUTPUT ${WINDOWS_ICON}
  COMMAND ${IMAGEMAGICK_CONVERT} ${CMAKE_SOURCE_DIR}/pack/icon.png
          -define icon:auto-resize=128,64,48,32,16 ${WINDOWS_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/pack/icon.png
  COMMENT "The pack's icon as an .ico")
set(WINDOWS_PROGRAM_RC ${CMAKE_BINARY_DIR}/brisvaldine-installer.rc)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows-program.rc.in ${WINDOWS_PROGRAM_RC} @ONLY)
set_source_files_properties(${WINDOWS_PROGRAM_RC} PROPERTIES OBJECT_DEPENDS
                            "${WINDOWS_ICON};${CMAKE_SOURCE_DIR}/cmake/windows.manifest")

set(PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(PORTABLE_ZIP ${PACKAGE_DIR}/Brisvaldine-${PACK_VERSION}-windows-x64.zip)
set(SETUP_EXE ${PACKAGE_DIR}/Brisvaldine-Setup-${PACK_VERSION}.exe)
set(STAGE ${CMAKE_BINARY_DIR}/package-stage)
add_custom_target(package-windows
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${STAGE} ${PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${STAGE} ${PACKAGE_DIR}
  COMMAND ${MINGW_STRIP} -o ${STAGE}/brisvaldine-installer.exe $<TARGET_FILE:brisvaldine-installer>
  COMMAND ${CMAKE_COMMAND} -E chdir ${STAGE}
          ${CMAKE_COMMAND} -E tar cf ${PORTABLE_ZIP} --format=zip brisvaldine-installer.exe
  COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DPACK_NAME=${PACK_NAME} -DPACK_VERSION=${PACK_VERSION}
          -DWINDOWS_VERSION=${WINDOWS_VERSION} -DPROGRAM=${STAGE}/brisvaldine-installer.exe
          -DICON=${WINDOWS_ICON} -DOUTFILE=${SETUP_EXE} ${CMAKE_SOURCE_DIR}/cmake/windows-setup.nsi
  DEPENDS brisvaldine-installer ${WINDOWS_ICON} ${CMAKE_SOURCE_DIR}/cmake/windows-setup.nsi
  COMMENT "The portable zip and the setup in ${PACKAGE_DIR}"
  VERBATIM)

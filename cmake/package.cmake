# The Linux package: `make package` builds a .deb with CPack. The program goes
# to /usr/bin, a desktop entry and the pack's icon (hicolor theme) beside it;
# the dependencies are the Debian packages of the libraries the program links,
# found by dpkg-shlibdeps.
set(PACKAGE_ID brisvaldine-installer)
install(TARGETS brisvaldine-installer RUNTIME DESTINATION bin)
configure_file(${CMAKE_SOURCE_DIR}/cmake/desktop-entry.in ${CMAKE_BINARY_DIR}/${PACKAGE_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${PACKAGE_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/pack/icon.png DESTINATION share/icons/hicolor/128x128/apps
        RENAME ${PACKAGE_ID}.png)

string(REGEX REPLACE "^[a-z]+://([^/:]+).*$" "\\1" PACK_HOST "${PACK_SITE}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_ID})
set(CPACK_PACKAGE_VERSION ${PACK_VERSION})
set(CPACK_PACKAGE_VENDOR "${PACK_NAME}")
set(CPACK_PACKAGE_CONTACT "${PACK_NAME} <installer@${PACK_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Установщик сборки ${PACK_NAME} для Minecraft")
set(CPACK_PACKAGE_DESCRIPTION
    "Ставит сборку ${PACK_NAME} в официальный Minecraft Launcher или в TLauncher:\nJava 21, NeoForge, моды, настройки и профиль лаунчера.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PACK_SITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's GTK and WebKitGTK are opened at run time (window_gtk.cpp), so
# dpkg-shlibdeps cannot see them; without them the page opens in the browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libwebkit2gtk-4.1-0, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)

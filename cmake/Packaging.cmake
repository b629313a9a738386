# Packages made by CPack from the install rules: a .deb of the Linux program
# (program, preview tool, desktop entry, icons), its library dependencies
# found by dpkg-shlibdeps; for Windows a zip of the two static programs.
#   cmake --build build && cd build && cpack -G DEB
#   scripts/build-windows (cpack -G ZIP)
set(CPACK_PACKAGE_NAME listoria)
set(CPACK_PACKAGE_VENDOR "Listoria")
set(CPACK_PACKAGE_CONTACT "${LISTORIA_MAKER_MAIL}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LISTORIA_MAKER_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps Yahoo! Auction listings as presets and types them into the listing page")
set(CPACK_PACKAGE_DESCRIPTION "Fill in a window that mirrors the auction's listing form once, keep any \
number of listings as named presets, and let Listoria type the chosen listing into the listing page open \
in a web browser (X11, and Wayland on KDE Plasma and on wlroots compositors such as sway).")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Japanese font; not a library, so dpkg-shlibdeps cannot find it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic")
set(CPACK_GENERATOR DEB)

include(CPack)

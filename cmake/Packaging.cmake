# Packages made by CPack from the install rules: a .deb of the Linux program
# (program, preview tool, desktop entry, icons, manual pages, AppStream
# metadata, copyright, changelog and the guide in Japanese), its library
# dependencies found by dpkg-shlibdeps; for Windows a zip of the two static
# programs with the guide and the licence. The programs are stripped.
#   cmake --build build && cd build && cpack -G DEB
#   scripts/build-windows (cpack -G ZIP)
set(CPACK_PACKAGE_NAME listoria)
set(CPACK_PACKAGE_VENDOR "Listoria")
set(CPACK_PACKAGE_CONTACT "The Listoria developers <${LISTORIA_MAKER_MAIL}>")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_HOMEPAGE_URL "${LISTORIA_MAKER_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps Yahoo! Auction listings and types them into the listing page")
# The .deb's extended description: lines of at most 80 characters, as written.
set(CPACK_PACKAGE_DESCRIPTION [=[Fill in a window that mirrors the auction's listing form once, keep
any number of listings as named presets, and let Listoria type the
chosen listing into the listing page open in a web browser (X11, and
Wayland on KDE Plasma, on GNOME through its own GNOME Shell extension and
on wlroots compositors such as sway). The presets are the files of the
Windows version.]=])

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
# Not libraries, so dpkg-shlibdeps cannot find them: the window's Japanese
# font, and Qt's Wayland platform plug-in (libqt6gui6 only recommends it, and
# without it the program cannot start as a Wayland client).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-wayland")
# The postinst links the GNOME Shell extension's form for the installed Shell
# (again on each change of gnome-shell, the trigger); the prerm removes the links.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/debian/postinst"
    "${PROJECT_SOURCE_DIR}/packaging/debian/prerm" "${PROJECT_SOURCE_DIR}/packaging/debian/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)

include(CPack)

# `cpack -G DEB` in the build tree makes the Debian package: the program folder under
# /usr/lib/pictorin (executable, libpictorin, Resources/ with every bundle the build made), the
# command /usr/bin/Pictorin, the desktop entry, the AppStream metadata and the icon. The shared
# libraries it needs come from dpkg-shlibdeps; the Qt plug-ins it loads at run time are named here.
set(CPACK_PACKAGE_NAME "pictorin")
set(CPACK_PACKAGE_VENDOR "The Pictorin developers")
set(CPACK_PACKAGE_CONTACT "Pictorin developers <pictorin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Under the summary, which CPack puts first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pictorin searches the SCSI bus for a flatbed scanner, previews the bed, lets you
mark the area to scan over rulers and scans it into image windows that can be
zoomed, cropped, filtered, printed, copied and saved as TIFF and other formats.
Unsaved scans are kept on the disk until saved, so a crash loses none of them.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Resolved by dpkg-shlibdeps against the program folder's own library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PICTORIN_PROGRAM_DIR}")
# Loaded by Qt at run time, so shlibdeps cannot see them: the X11 and Wayland platform plug-ins,
# and the SVG support that draws the icon.
# The searchable PDF saver reads its language data at run time; other languages are suggested.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tesseract-ocr-all")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libtiff-tools")

set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The Debian package: `cpack -G DEB` in a Release build (scripts/package.sh) makes
# velmora_<version>_amd64.deb. Library dependencies come from dpkg-shlibdeps; what the
# programs load at run time without linking it is named here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvane Packaging <packaging@quorvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller for pan-tilt-zoom IP cameras")
set(CPACK_PACKAGE_DESCRIPTION
"Quorvane IP Camera Controller keeps a list of pan-tilt-zoom IP cameras, aims
the active one with an on-screen joystick or the keyboard, zooms it, stores
presets that carry a picture from the live video and recalls them, and shows
one live video window per camera.
.
Commands travel as VISCA over IP on UDP; video comes from each camera's RTSP
stream.")
if(TARGET velmora-camsim)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
.
velmora-camsim runs simulated cameras to try the controller without one.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quorvane.example/velmora)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Plugins are loaded, not linked, so dpkg-shlibdeps cannot see them: the SVG image plugin
# and icon engine (every icon is an SVG) in libqt5svg5, and the GStreamer elements that
# serve and read the RTSP stream (rtspsrc in -good, h264parse and h265parse in -bad,
# x264enc for the simulator in -ugly, avdec_h264 and avdec_h265 in -libav). The
# JPEG and X11 platform plugins come with libqt5gui5, which the library dependencies name
# already (or its GLES twin, which carries them too).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt5svg5, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav")
# Passwords go to the Secret Service; without one the program still runs and keeps them
# for the current run only.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
include(CPack)

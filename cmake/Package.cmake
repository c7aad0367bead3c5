# The Debian package, made by CPack from the install rules (scripts/package
# drives it). dpkg-shlibdeps reads the binaries for the library dependencies;
# the engine's module brings in WebKitGTK 6.0 and GTK 4 that way.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velorin-duvoru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velorin")
set(CPACK_PACKAGE_CONTACT "Velorin <packages@velorin.dev>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The apt source entry is a conffile (data/CMakeLists.txt), when there is one.
if(VELORIN_DEB_CONTROL_EXTRA)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VELORIN_DEB_CONTROL_EXTRA})
endif()
# Beyond the libraries: the window's typeface, the SVG loader for the icon at
# sizes without a bitmap, the certificate authorities that every HTTPS
# load is checked against, and the en-US dictionary of the spell checking.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-roboto-unhinted | fonts-roboto, librsvg2-common, ca-certificates, hunspell-en-us | hunspell-dictionary-en-us")
# First line: the synopsis; CPack indents the rest for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop client of the Velorin Duvoru service
A window of its own around the Velorin Duvoru service's web application,
on GTK 4 and WebKitGTK 6.0. It shows a spinner while the view starts, a
progress bar while pages load, a card with Try again and Open home when
the workspace cannot be reached, a Back button, and a prompt before a page
may use a device such as the microphone or the camera. Certificate errors
are never bypassed.

This build is for the service at ${VELORIN_SERVICE_HOST}.")

include(CPack)

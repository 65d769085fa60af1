# The Debian package (scripts/package): everything cmake --install puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Orvane project <team@orvane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "certificate requests on a PKCS#11 token, with GOST keys")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvane has a PKCS#11 token make a GOST key pair and a PKCS#10 request for a
qualified certificate, checks the holder's data before the request is made,
and writes the issued certificate onto the token beside its key pair. It also
shows certificates as a printout, opened from the file manager.
.
The package holds the desktop program orvane, orvane-cli for scripts, and a
software token for tests and demonstrations in /usr/lib/orvane (never
registered with p11-kit: it is no place for real keys).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVANE_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, never linked: the GOST engine, Qt's Russian texts, the windowing plugins
# and a fixed-pitch font for the printout.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libengine-gost-openssl, qt6-translations-l10n, qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

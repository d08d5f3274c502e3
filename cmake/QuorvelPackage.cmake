# The Debian package: `cpack` in a build folder (scripts/package does it all) makes
# quorvel_VERSION_amd64.deb from the install rules, with the shared libraries'
# packages found by dpkg-shlibdeps and the maintainer scripts of packaging/debian.
include(GNUInstallDirs)

set(QUORVEL_MAINTAINER "Quorvel developers <quorvel@example.org>" CACHE STRING
    "The package's maintainer, \"Name <address>\"")
# Where Debian 12 keeps the units of packages.
set(QUORVEL_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where the relay's systemd unit is installed")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "station software for nurse-call systems")
set(CPACK_PACKAGE_DESCRIPTION "Quorvel turns the call records of a nurse-call controller's serial line into
rows of a database shared by every station of the site (the built-in SQLite
database, PostgreSQL or Microsoft SQL Server), shows a live board of the open
calls, reminds the ward of calls left open, and writes reports.
.
This package holds the station window (quorvel, in the desktop's menu), the
command-line station quorvelctl, and the service quorvel-relay, which runs
the headless station as the system account quorvel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the shared libraries do not show: Qt's plugins (the display, the built-in database's driver) and the account's tool.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libqt6sql6-psql, libqt6sql6-odbc, tdsodbc, postgresql-client, sound-theme-freedesktop, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The Debian package orvelta_<version>_amd64.deb, built by scripts/package with
# CPack's DEB generator from a configuration with ORVELTA_PACKAGE=ON.
#
#   ORVELTA_PROGRAM_DIR  where the install rules put the program folder: "." (a
#                        self-contained folder, what scripts/run installs), or
#                        opt/orvelta in the package
#
# The package holds:
#   /opt/orvelta/                 the programs, orvelta.ini, updater.ini, help/, LICENSE
#                                 and the marker .packaged (common/PackagedInstall.h)
#   /usr/bin/orvelta              a link to /opt/orvelta/orvelta
#   /usr/share/applications/      the menu entry orvelta.desktop
#   /usr/share/icons/hicolor/scalable/apps/orvelta.svg
#   /usr/share/metainfo/          the AppStream data, German and English
#   /usr/share/man/man1/orvelta.1.gz, /usr/share/doc/orvelta/ (copyright, changelog.gz)
#   /usr/share/lintian/overrides/orvelta
# Depends come from dpkg-shlibdeps, plus the fonts the layout is drawn for and
# Qt's platform plugins (loaded at run time, so dpkg-shlibdeps cannot see them).
#
# The menu entry and the metainfo are generated in every configuration, so the
# tests can validate them (tests/packaging).

option(ORVELTA_PACKAGE "Install for the Debian package: /opt/orvelta and the system's menu, icon and metainfo" OFF)
set(ORVELTA_PACKAGE_MAINTAINER "The Orvelta authors <orvelta@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
# The date of this release (project VERSION): the AppStream release entry and the package's changelog.
set(ORVELTA_RELEASE_DATE 2026-12-15)
set(ORVELTA_APPSTREAM_ID de.orvelta.orvelta)

set(orvelta_package_dir ${PROJECT_BINARY_DIR}/package-files)
set(orvelta_share ${PROJECT_SOURCE_DIR}/orvelta/share)
set(ORVELTA_EXEC orvelta)
set(ORVELTA_ICON orvelta)
configure_file(${orvelta_share}/orvelta.desktop.in ${orvelta_package_dir}/orvelta.desktop @ONLY)
configure_file(${orvelta_share}/orvelta.metainfo.xml.in
               ${orvelta_package_dir}/${ORVELTA_APPSTREAM_ID}.metainfo.xml @ONLY)

if(NOT ORVELTA_PACKAGE)
    set(ORVELTA_PROGRAM_DIR .)
    return()
endif()
set(ORVELTA_PROGRAM_DIR opt/orvelta)

# The marker that tells Orvelta and the updater that the package manager owns the folder.
file(WRITE ${orvelta_package_dir}/.packaged "")
install(FILES ${orvelta_package_dir}/.packaged DESTINATION ${ORVELTA_PROGRAM_DIR})
# The command: Qt finds the program folder through /proc/self/exe, past the link.
file(CREATE_LINK /${ORVELTA_PROGRAM_DIR}/orvelta ${orvelta_package_dir}/orvelta SYMBOLIC)
install(FILES ${orvelta_package_dir}/orvelta DESTINATION usr/bin)
install(FILES ${orvelta_package_dir}/orvelta.desktop DESTINATION usr/share/applications)
install(FILES ${orvelta_share}/orvelta.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
install(FILES ${orvelta_package_dir}/${ORVELTA_APPSTREAM_ID}.metainfo.xml DESTINATION usr/share/metainfo)
install(FILES ${orvelta_share}/orvelta.lintian-overrides DESTINATION usr/share/lintian/overrides RENAME orvelta)

# copyright: the licence in the machine-readable format (continuation lines
# indented by one space, empty lines as " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n" "\n " licence " ${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n \n" "\n .\n" licence "${licence}")
file(WRITE ${orvelta_package_dir}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Orvelta\n\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     "${licence}\n")
install(FILES ${orvelta_package_dir}/copyright DESTINATION usr/share/doc/orvelta)

# The changelog and the manual page, compressed as Debian wants them (gzip -9n:
# no name, no time stamp).
execute_process(COMMAND date -R -u -d "${ORVELTA_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE ORVELTA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${orvelta_share}/changelog.in ${orvelta_package_dir}/changelog @ONLY)
set(compressed)
foreach(file ${orvelta_package_dir}/changelog ${orvelta_share}/orvelta.1)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${orvelta_package_dir}/${name}.gz
                       COMMAND gzip -9nc ${file} > ${orvelta_package_dir}/${name}.gz
                       DEPENDS ${file} VERBATIM)
    list(APPEND compressed ${orvelta_package_dir}/${name}.gz)
endforeach()
add_custom_target(orvelta_package_docs ALL DEPENDS ${compressed})
install(FILES ${orvelta_package_dir}/changelog.gz DESTINATION usr/share/doc/orvelta)
install(FILES ${orvelta_package_dir}/orvelta.1.gz DESTINATION usr/share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvelta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for the online time, traffic and cost of dial-up connections")
# The extended description, one list item per line (Debian wants lines below 80 columns).
set(description
    "Orvelta is a small always-on-top strip window that watches dial-up and"
    "metered connections once a second and counts online time, traffic and"
    "money per tariff and per user: price per minute, dial-in fee, and a monthly"
    "cost or time limit turned into a daily quota. It keeps a connection log,"
    "dials through pppd or NetworkManager and can start with the session. The"
    "user interface is German."
    ""
    "The program folder is /opt/orvelta; each user's data files live in"
    "~/.local/share/orvelta.")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION ${description})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVELTA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libssl3: the signature check loads libcrypto.so.3 at run time (dlopen), so
# shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-liberation2, libssl3, qt6-qpa-plugins")
# German texts in Qt's own dialogs (the updater's file dialog); a keyring for the dial-up passwords.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ppp | network-manager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)

# The Debian package (make deb): CPack's DEB generator over the install rules, in a build
# configured for the prefix /usr. Dependencies come from dpkg-shlibdeps over the package's
# programs, libraries and loader module, plus SDL2, which dgpeek loads itself when it opens its
# window. The loader cache and the MIME database are brought up to date by the triggers of
# gdk-pixbuf and shared-mime-info, which watch the directories the package installs into, on
# install and on removal; libdg2 needs the ldconfig trigger.
set(DGPEEK_VERSION ${PROJECT_VERSION})

set(DGPEEK_MAINTAINER "dgpeek developers <dgpeek@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dgpeek)
set(CPACK_PACKAGE_VERSION ${DGPEEK_VERSION})
set(CPACK_PACKAGE_CONTACT ${DGPEEK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and converter for DG2 pictures")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is the summary above; these lines are the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "DG2 is the picture format of a console game. dgpeek shows DG2 pictures as a
PC-9821 shows them and converts them to BMP files; dgpeek-vm runs it on a
virtual PC-98; dg2 converts to PNG and BMP, inspects, encodes back to DG2 and
makes thumbnails. libdg2, its header and pkg-config file are included.

gdk-pixbuf loaders, MIME types and thumbnailer entries let GTK image
viewers and file managers show DG2 pictures and their thumbnails.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
if(DGPEEK_HAVE_SDL)
  set(CPACK_DEBIAN_DGPEEK_PACKAGE_DEPENDS "libsdl2-2.0-0")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/triggers ${PROJECT_BINARY_DIR}/packaging/triggers
               COPYONLY)
set(CPACK_DEBIAN_DGPEEK_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/triggers)

# Two packages: dgpeek (everything else), and dgpeek-qt, the Qt 5 and Qt 6 image plugins, which
# depend on Qt: a GTK desktop need not take Qt in for dgpeek. Each package's name, file name and
# description; a component holds what was installed with its name.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL dgpeek)
set(CPACK_DEBIAN_DGPEEK_PACKAGE_NAME dgpeek)
set(CPACK_DEBIAN_DGPEEK_FILE_NAME DEB-DEFAULT)
if(TARGET dgpeek_qt5_dg2 OR TARGET dgpeek_qt6_dg2)
  list(APPEND CPACK_COMPONENTS_ALL dgpeek_qt)
  set(CPACK_DEBIAN_DGPEEK_QT_PACKAGE_NAME dgpeek-qt)
  set(CPACK_DEBIAN_DGPEEK_QT_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_DGPEEK_QT_PACKAGE_SECTION kde)
  set(CPACK_COMPONENT_DGPEEK_QT_DESCRIPTION "The image plugins for Qt 5 and Qt 6 of dgpeek: with them Gwenview,
Dolphin's thumbnails and every program that reads pictures through Qt's
QImageReader open DG2 pictures, the picture format of a console game, and
QImageWriter writes them.")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# CPack strips the programs and shared libraries; the static library loses its debugging
# information as dh_strip would take it.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip-static.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/drop-ldconfig-scripts.cmake)

# Debian's documentation files: copyright and a changelog (a native package's, compressed).
string(TIMESTAMP dgpeek_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET dgpeek_qt5_dg2 OR TARGET dgpeek_qt6_dg2)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dgpeek-qt COMPONENT dgpeek_qt)
endif()

include(CPack)

# The install into a temporary prefix, run from there (install_test.py). Included by
# cmake/install.cmake once every target is defined; the Debian package's checks (deb_test.py)
# run from `make test-deb`, since they need the package that `make deb` builds.
#
# Not in sanitizer builds: programs are built against the installed libdg2 without the sanitizers.
if(NOT DGPEEK_SANITIZE)
  set(expected
    ${CMAKE_INSTALL_BINDIR}/dgpeek
    ${CMAKE_INSTALL_BINDIR}/dgpeek-vm
    ${CMAKE_INSTALL_INCLUDEDIR}/dg2/dg2.h
    ${CMAKE_INSTALL_LIBDIR}/libdg2.a
    ${CMAKE_INSTALL_LIBDIR}/libdg2.so
    ${CMAKE_INSTALL_LIBDIR}/libdg2.so.1
    ${CMAKE_INSTALL_LIBDIR}/pkgconfig/dg2.pc
    ${DGPEEK_PIXBUF_MODULEDIR}/libpixbufloader-dg2.so
    ${DGPEEK_PIXBUF_MODULEDIR}/libpixbufloader-dg2-split.so
    ${CMAKE_INSTALL_DATADIR}/mime/packages/dgpeek.xml
    ${CMAKE_INSTALL_DATADIR}/dgpeek/dg2.magic
    ${CMAKE_INSTALL_DATADIR}/applications/dgpeek.desktop
    ${DGPEEK_LIBEXECDIR}/dgpeek-open
    ${CMAKE_INSTALL_MANDIR}/man1/dgpeek.1.gz
    ${CMAKE_INSTALL_MANDIR}/man1/dgpeek-vm.1.gz
    ${CMAKE_INSTALL_DOCDIR}/copyright
    ${CMAKE_INSTALL_DOCDIR}/changelog.gz)
  set(options)
  if(DGPEEK_HAVE_SDL)
    list(APPEND options --viewer)
  endif()
  if(TARGET dg2)
    list(APPEND expected ${CMAKE_INSTALL_BINDIR}/dg2 ${CMAKE_INSTALL_DATADIR}/thumbnailers/dg2.thumbnailer
         ${CMAKE_INSTALL_DATADIR}/thumbnailers/dg2-split.thumbnailer
         ${CMAKE_INSTALL_MANDIR}/man1/dg2.1.gz)
    list(APPEND options --dg2 --dg2-build $<TARGET_FILE:dg2>)
  endif()

  add_test(NAME install_prefix
           COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/install/install_test.py
                   --build ${PROJECT_BINARY_DIR} --source ${PROJECT_SOURCE_DIR}
                   --dgpeek $<TARGET_FILE:dgpeek>
                   --dgpeek-vm $<TARGET_FILE:dgpeek-vm> --version ${DGPEEK_VERSION}
                   --bindir ${CMAKE_INSTALL_BINDIR} --libdir ${CMAKE_INSTALL_LIBDIR}
                   --includedir ${CMAKE_INSTALL_INCLUDEDIR}
                   --libexecdir ${CMAKE_INSTALL_LIBEXECDIR} --datadir ${CMAKE_INSTALL_DATADIR}
                   --mandir ${CMAKE_INSTALL_MANDIR} ${options} --expect ${expected})
  # It installs the build itself: the installs that other tests may make must wait.
  set_tests_properties(install_prefix PROPERTIES RESOURCE_LOCK dgpeek_install TIMEOUT 300)
endif()

# Install rules for the whole tree, and the Debian package (package.cmake). The programs,
# libraries and pages are defined elsewhere; their rules are made once every directory is read
# (a deferred call at the end of the top-level directory), so this file may be included anywhere.
#
# The installed tree runs from wherever it is installed: programs find libdg2 through a RUNPATH
# relative to themselves (none in the Debian package), and the two files that must
# name a program by its path (the desktop entry and the thumbnailer entry) are written at install
# time for the prefix installed into, so `cmake --install --prefix DIR` gives a working DIR.
include(GNUInstallDirs)

# dgpeek-open (the desktop entry's program) lives in libexec and finds dgpeek from there.
set(DGPEEK_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/dgpeek)
file(RELATIVE_PATH DGPEEK_FROM_LIBEXEC /${DGPEEK_LIBEXECDIR} /${CMAKE_INSTALL_BINDIR}/dgpeek)

# Installed programs and the loader module find libdg2 through a RUNPATH relative to
# themselves, so that an installed tree works from any prefix. The Debian package goes without
# (its libdg2 is in the system's library directory, where a RUNPATH is not wanted).
option(DGPEEK_RUNPATH "Installed programs find libdg2 relative to themselves" ON)
if(DGPEEK_RUNPATH)
  file(RELATIVE_PATH dgpeek_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set(DGPEEK_BIN_RUNPATH "$ORIGIN/${dgpeek_bin_to_lib}")
else()
  set(DGPEEK_BIN_RUNPATH "")
endif()

function(dgpeek_install_rules)
  foreach(program dgpeek dgpeek-vm dg2)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "${DGPEEK_BIN_RUNPATH}")
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
  foreach(module pixbufloader-dg2 pixbufloader-dg2-split)
    if(TARGET ${module})
      file(RELATIVE_PATH module_to_lib /${DGPEEK_PIXBUF_MODULEDIR} /${CMAKE_INSTALL_LIBDIR})
      if(DGPEEK_RUNPATH)
        set_target_properties(${module} PROPERTIES INSTALL_RPATH "$ORIGIN/${module_to_lib}")
      endif()
      install(TARGETS ${module} LIBRARY DESTINATION ${DGPEEK_PIXBUF_MODULEDIR})
    endif()
  endforeach()

  # Manual pages, compressed.
  foreach(page IN LISTS DGPEEK_MAN_PAGES)
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()

  # The MIME type, the desktop entry and its program, the thumbnailer entry.
  install(FILES ${PROJECT_SOURCE_DIR}/data/dgpeek.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  # file(1)'s magic for DG2 files, for `file -m` (Debian's file has no directory of fragments).
  install(FILES ${PROJECT_SOURCE_DIR}/data/dg2.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/dgpeek)
  configure_file(${PROJECT_SOURCE_DIR}/data/dgpeek-open.in ${PROJECT_BINARY_DIR}/data/dgpeek-open @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/data/dgpeek-open DESTINATION ${DGPEEK_LIBEXECDIR})
  install(CODE "
    set(DGPEEK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(DGPEEK_STAGE_DIR \"${PROJECT_BINARY_DIR}/data/install\")
    set(DGPEEK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(DGPEEK_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(DGPEEK_LIBEXECDIR \"${DGPEEK_LIBEXECDIR}\")
    set(DGPEEK_HAVE_DG2 \"$<TARGET_EXISTS:dg2>\")
    set(DGPEEK_PIXBUF_MODULEDIR \"${DGPEEK_PIXBUF_MODULEDIR}\")
    set(DGPEEK_SYSTEM_PIXBUF_MODULEDIR \"${DGPEEK_SYSTEM_PIXBUF_MODULEDIR}\")
    set(GDK_PIXBUF_QUERY_LOADERS \"${GDK_PIXBUF_QUERY_LOADERS}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install-entries.cmake\")")

  # Everything the install takes (make deb builds only this).
  add_custom_target(dgpeek_installed)
  foreach(target dgpeek dgpeek-vm dg2 libdg2 libdg2_shared pixbufloader-dg2 pixbufloader-dg2-split
                 dgpeek_qt5_dg2 dgpeek_qt6_dg2 dg2_python man)
    if(TARGET ${target})
      add_dependencies(dgpeek_installed ${target})
    endif()
  endforeach()

  if(BUILD_TESTING)
    include(${PROJECT_SOURCE_DIR}/tests/install/install_tests.cmake)
  endif()
endfunction()
cmake_language(DEFER CALL dgpeek_install_rules)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

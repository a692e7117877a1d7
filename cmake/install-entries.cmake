# At install time: the desktop entry and the thumbnailer entries, naming their programs by the
# paths they get under the prefix installed into (CMAKE_INSTALL_PREFIX as the install sets it).

# A path for an Exec key: quoted where it holds anything but plain path characters; the few
# characters that would need escapes inside the quotes are refused.
function(dgpeek_exec_path path out)
  if(path MATCHES "[\"`$\\\\\n%]")
    message(FATAL_ERROR "cannot name ${path} in a desktop entry: choose a plainer prefix")
  endif()
  if(path MATCHES "^[A-Za-z0-9/._+-]+$")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "\"${path}\"" PARENT_SCOPE)
  endif()
endfunction()

set(DGPEEK_OPEN_PATH "${CMAKE_INSTALL_PREFIX}/${DGPEEK_LIBEXECDIR}/dgpeek-open")
dgpeek_exec_path("${DGPEEK_OPEN_PATH}" DGPEEK_OPEN)
configure_file(${DGPEEK_SOURCE_DIR}/data/dgpeek.desktop.in ${DGPEEK_STAGE_DIR}/dgpeek.desktop @ONLY)
file(INSTALL ${DGPEEK_STAGE_DIR}/dgpeek.desktop
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${DGPEEK_DATADIR}/applications")

if(DGPEEK_HAVE_DG2)
  set(DG2_PATH "${CMAKE_INSTALL_PREFIX}/${DGPEEK_BINDIR}/dg2")
  dgpeek_exec_path("${DG2_PATH}" DG2_COMMAND)
  # One entry per MIME type: each tells dg2 the layout its type stands for, since a desktop may
  # hand the thumbnailer a copy under another name.
  foreach(entry dg2 dg2-split)
    configure_file(${DGPEEK_SOURCE_DIR}/data/${entry}.thumbnailer.in
                   ${DGPEEK_STAGE_DIR}/${entry}.thumbnailer @ONLY)
    file(INSTALL ${DGPEEK_STAGE_DIR}/${entry}.thumbnailer
         DESTINATION "${CMAKE_INSTALL_PREFIX}/${DGPEEK_DATADIR}/thumbnailers")
  endforeach()
endif()

# Installed straight into place (no DESTDIR: not staged for a package, whose triggers do it):
# the MIME database of the prefix, and the system's loader cache when the module went into the
# system's module directory.
if("$ENV{DESTDIR}" STREQUAL "")
  find_program(UPDATE_MIME_DATABASE update-mime-database)
  if(UPDATE_MIME_DATABASE)
    message(STATUS "Updating the MIME database in ${CMAKE_INSTALL_PREFIX}/${DGPEEK_DATADIR}/mime")
    execute_process(COMMAND ${UPDATE_MIME_DATABASE}
                            "${CMAKE_INSTALL_PREFIX}/${DGPEEK_DATADIR}/mime")
  endif()
  if(DGPEEK_PIXBUF_MODULEDIR AND GDK_PIXBUF_QUERY_LOADERS AND
     "${CMAKE_INSTALL_PREFIX}/${DGPEEK_PIXBUF_MODULEDIR}" STREQUAL DGPEEK_SYSTEM_PIXBUF_MODULEDIR)
    message(STATUS "Updating the gdk-pixbuf loader cache")
    execute_process(COMMAND ${GDK_PIXBUF_QUERY_LOADERS} --update-cache)
  endif()
endif()

# The plugin's tests for one Qt (DGPEEK_QT_MAJOR), included by apps/qt's dgpeek_qt_plugin():
# Qt's reader and writer with the build tree's plugin (QT_PLUGIN_PATH), against libdg2's decode
# and `dg2 encode`'s files.
#
# In sanitizer builds the test program and the plugin it loads are both built with them; the
# KDE programs are not, so their tests (and the install test) run in ordinary builds only.
set(test dgpeek_qt${DGPEEK_QT_MAJOR}_plugin_tests)
add_executable(${test} ${PROJECT_SOURCE_DIR}/tests/apps/qt/plugin_test.cpp)
target_link_libraries(${test} PRIVATE Qt${DGPEEK_QT_MAJOR}::Gui libdg2 GTest::gtest)
add_dependencies(${test} ${target})
set(plugin_env
  "QT_PLUGIN_PATH=${CMAKE_CURRENT_BINARY_DIR}"
  "QT_QPA_PLATFORM=offscreen"
  "QT_LOGGING_RULES=dgpeek.dg2.info=true"
  "DG2=$<TARGET_FILE:dg2>")
add_test(NAME qt${DGPEEK_QT_MAJOR}_plugin COMMAND ${test})
set_tests_properties(qt${DGPEEK_QT_MAJOR}_plugin PROPERTIES ENVIRONMENT "${plugin_env}" TIMEOUT 120)

# KDE programs, which are Qt 5 programs on Debian 12: Gwenview under Xvfb, and a KIO preview job.
if(NOT DGPEEK_QT_MAJOR EQUAL 5 OR DGPEEK_SANITIZE)
  return()
endif()
set(desktop_env
  "QT_PLUGIN_PATH=${CMAKE_CURRENT_BINARY_DIR}"
  "DG2=$<TARGET_FILE:dg2>"
  "MIME_XML=${PROJECT_SOURCE_DIR}/data/dgpeek.xml"
  "SAMPLES=${PROJECT_SOURCE_DIR}/samples"
  "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/apps/qt:${PROJECT_SOURCE_DIR}/tests/support"
  "PYTHONDONTWRITEBYTECODE=1")
find_program(DBUS_RUN_SESSION dbus-run-session)
find_program(GWENVIEW gwenview)
find_program(XVFB Xvfb)
find_program(IMAGEMAGICK_IMPORT import)
if(GWENVIEW AND XVFB AND IMAGEMAGICK_IMPORT AND DBUS_RUN_SESSION)
  add_test(NAME qt5_gwenview
           COMMAND ${DBUS_RUN_SESSION} -- /usr/bin/python3 -m unittest -v desktop_test.Gwenview
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(qt5_gwenview PROPERTIES ENVIRONMENT "${desktop_env}" TIMEOUT 120)
else()
  message(STATUS "gwenview, Xvfb, import or dbus-run-session missing: no Gwenview test")
endif()

find_package(KF5KIO QUIET)
if(KF5KIO_FOUND AND DBUS_RUN_SESSION)
  add_executable(kio_preview ${PROJECT_SOURCE_DIR}/tests/apps/qt/kio_preview.cpp)
  target_link_libraries(kio_preview PRIVATE KF5::KIOWidgets Qt5::Gui)
  add_dependencies(kio_preview ${target})
  add_test(NAME qt5_kio_preview
           COMMAND ${DBUS_RUN_SESSION} -- /usr/bin/python3 -m unittest -v desktop_test.KioPreview
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(qt5_kio_preview PROPERTIES
    ENVIRONMENT "${desktop_env};KIO_PREVIEW=$<TARGET_FILE:kio_preview>" TIMEOUT 120)
else()
  message(STATUS "KF5 KIO (libkf5kio-dev) or dbus-run-session missing: no KIO preview test")
endif()

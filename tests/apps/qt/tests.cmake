# The plugin's tests for one Qt (DGPEEK_QT_MAJOR), included by apps/qt's dgpeek_qt_plugin():
# Qt's reader and writer with the build tree's plugin (QT_PLUGIN_PATH), against libdg2's decode
# and `dg2 encode`'s files.
#
# Not in sanitizer builds: the plugin would be loaded from Qt, which is not built with them.
if(DGPEEK_SANITIZE)
  return()
endif()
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

# Each product's dependencies are looked for only when it is on: with the tests and every product
# but dgpeek off, and GTest, libpng, CLI11, nlohmann-json, SDL2 and pkg-config made unfindable,
# the tree configures and dgpeek builds and runs.
#   cmake -DSOURCE=. -DWORK=DIR -P products_test.cmake
set(unfindable GTest PNG CLI11 nlohmann_json SDL2 PkgConfig Qt5 Qt6 Python3)
set(args -DBUILD_TESTING=OFF -DDGPEEK_VM=OFF -DDGPEEK_DG2=OFF -DDGPEEK_PIXBUF=OFF
    -DDGPEEK_WINDOW=OFF -DDGPEEK_QT5=OFF -DDGPEEK_QT6=OFF -DDGPEEK_PYTHON=OFF)
foreach(package IN LISTS unfindable)
  list(APPEND args -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()
file(REMOVE_RECURSE ${WORK})
foreach(step "-S;${SOURCE};-B;${WORK};${args}" "--build;${WORK};--target;dgpeek;-j;4")
  execute_process(COMMAND ${CMAKE_COMMAND} ${step} RESULT_VARIABLE failed OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "cmake ${step} failed:\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${WORK}/dgpeek --version OUTPUT_VARIABLE version RESULT_VARIABLE failed)
if(failed OR NOT version MATCHES "^dgpeek [0-9]+\\.[0-9]+\\.[0-9]+")
  message(FATAL_ERROR "dgpeek --version: ${version}")
endif()
message(STATUS "configured without ${unfindable}; ${version}")

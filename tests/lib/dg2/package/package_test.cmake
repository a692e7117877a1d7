# libdg2 as a package: built and installed alone (nothing but a compiler and CMake), then used by
# a CMake project (find_package(dg2 CONFIG), dg2::dg2 and dg2::dg2_static) and by a pkg-config
# build; the installed tree is then moved, and dg2.pc still points into it.
#   cmake -DSOURCE=lib/dg2 -DCONSUMER=tests/lib/dg2/package -DWORK=DIR -DCC=cc -DVERSION=X.Y.Z
#         -P package_test.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "failed (${failed}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(expected "dg2 ${VERSION}: 255 0 0 / 0 0 255")
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/lib -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/lib -j 4)
run(${CMAKE_COMMAND} --install ${WORK}/lib --prefix ${WORK}/prefix)
foreach(file include/dg2/dg2.h lib/libdg2.a lib/libdg2.so.1 lib/pkgconfig/dg2.pc
             lib/cmake/dg2/dg2Config.cmake lib/cmake/dg2/dg2ConfigVersion.cmake)
  if(NOT EXISTS ${WORK}/prefix/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer -DCMAKE_PREFIX_PATH=${WORK}/prefix
    -DCMAKE_C_COMPILER=${CC})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/consumer_static)
if(NOT output MATCHES "${expected}")
  message(FATAL_ERROR "the static consumer printed: ${output}")
endif()
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${WORK}/prefix/lib ${WORK}/consumer/consumer)
if(NOT output MATCHES "${expected}")
  message(FATAL_ERROR "the shared consumer printed: ${output}")
endif()
# A major version the package is not: refused by its version file.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer2
                -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_C_COMPILER=${CC} -DDG2_WANTED=2
                RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
if(NOT failed)
  message(FATAL_ERROR "find_package(dg2 2.0) took the installed 1.x package")
endif()

# pkg-config, after the installed tree has moved elsewhere.
file(RENAME ${WORK}/prefix ${WORK}/moved)
run(env PKG_CONFIG_PATH=${WORK}/moved/lib/pkgconfig pkg-config --cflags --libs dg2)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CC} ${CONSUMER}/consumer.c ${flags} -o ${WORK}/pkgconfig_consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${WORK}/moved/lib ${WORK}/pkgconfig_consumer)
if(NOT output MATCHES "${expected}")
  message(FATAL_ERROR "the pkg-config consumer printed: ${output}")
endif()
message(STATUS "the installed libdg2 serves a CMake and a pkg-config build: ${output}")

# The build tool of the browser build: code page 932 as tables, made from this machine's iconv
# (the browser's C library has no CP932). The browser build runs it from a native build.
add_executable(cp932_table ${CMAKE_CURRENT_LIST_DIR}/cp932_table.cpp)

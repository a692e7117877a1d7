# DG2_VERSION from its one source, the header's DG2_VERSION_STRING: for libdg2's own project and
# for the projects that build it (dgpeek's version is libdg2's).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/include/dg2/dg2.h DG2_VERSION_LINE
     REGEX "^#define DG2_VERSION_STRING ")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" DG2_VERSION "${DG2_VERSION_LINE}")

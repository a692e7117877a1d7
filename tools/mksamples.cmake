# Sample picture generator. `make samples` regenerates the committed files in samples/.
add_executable(mksamples ${CMAKE_CURRENT_LIST_DIR}/mksamples.cpp)
target_link_libraries(mksamples PRIVATE libdg2)

add_custom_target(samples
  COMMAND mksamples ${PROJECT_SOURCE_DIR}/samples
  DEPENDS mksamples
  COMMENT "Regenerating the sample DG2 pictures in ${PROJECT_SOURCE_DIR}/samples"
  VERBATIM)

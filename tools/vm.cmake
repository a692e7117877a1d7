# dgpeek-vm: the program on a virtual PC-98 chosen by its options, with a scripted keyboard,
# screen snapshots (PNG, through libpng) and a trace of the platform events.
find_package(PNG REQUIRED)
add_executable(dgpeek-vm ${CMAKE_CURRENT_LIST_DIR}/dgpeek-vm.cpp)
target_link_libraries(dgpeek-vm PRIVATE dgpeek_core dgpeek_machine dgpeek_host PNG::PNG)
target_compile_definitions(dgpeek-vm PRIVATE DGPEEK_VERSION="${PROJECT_VERSION}")
set_target_properties(dgpeek-vm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

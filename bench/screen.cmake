# Screen benchmark: the block read-back with the terminal front end on a
# pseudo-terminal and the main screen drawn (screen_readback.cpp), whose
# instructions screen_readback.sh counts with callgrind.
add_executable(bench_screen_readback ${CMAKE_CURRENT_LIST_DIR}/screen_readback.cpp)
target_link_libraries(bench_screen_readback PRIVATE qmxtestsupport util)
add_dependencies(bench_screen_readback qmxsim qmxgpib)

# Graph benchmark: instructions of a full picture of 5201 points with grid
# and crosses, and of one marker step (callgrind, see graph_picture.sh).
add_executable(bench_graph_picture ${CMAKE_CURRENT_LIST_DIR}/graph_picture.cpp)
target_link_libraries(bench_graph_picture PRIVATE qmxprog)
add_executable(bench_graph_termbytes ${CMAKE_CURRENT_LIST_DIR}/graph_termbytes.cpp)
target_link_libraries(bench_graph_termbytes PRIVATE qmxtestsupport)
add_dependencies(bench_graph_termbytes qmxdesk qmxsim)
add_executable(bench_graph_termrender ${CMAKE_CURRENT_LIST_DIR}/graph_termbytes_render.cpp)
target_link_libraries(bench_graph_termrender PRIVATE qmxprog)

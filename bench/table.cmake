# Table view benchmark: terminal bytes of a page and of a one-line scroll
# (table_bytes.cpp).
add_executable(bench_table_bytes ${CMAKE_CURRENT_LIST_DIR}/table_bytes.cpp)
target_link_libraries(bench_table_bytes PRIVATE qmxprog util)

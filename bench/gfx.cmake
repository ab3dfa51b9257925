# Graphics screen benchmarks: instructions of the logo (callgrind, see
# gfx_logo.sh) and the bytes of the terminal pictures (bench_gfx_bytes).
add_executable(bench_gfx_logo ${CMAKE_CURRENT_LIST_DIR}/gfx_logo.cpp)
target_link_libraries(bench_gfx_logo PRIVATE qmxprog)
add_executable(bench_gfx_bytes ${CMAKE_CURRENT_LIST_DIR}/gfx_bytes.cpp)
target_link_libraries(bench_gfx_bytes PRIVATE qmxprog)

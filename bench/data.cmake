# Data file benchmarks: instructions per data line of a save and of a load
# (callgrind, see data_saveload.sh) and the folder listing of 10,000 files
# against 100 (data_browser.cpp).
add_executable(bench_data_saveload ${CMAKE_CURRENT_LIST_DIR}/data_saveload.cpp)
target_link_libraries(bench_data_saveload PRIVATE qmxprog)
add_executable(bench_data_recovery ${CMAKE_CURRENT_LIST_DIR}/data_recovery.cpp)
target_link_libraries(bench_data_recovery PRIVATE qmxprog)
add_executable(bench_data_browser ${CMAKE_CURRENT_LIST_DIR}/data_browser.cpp)
target_link_libraries(bench_data_browser PRIVATE qmxprog)

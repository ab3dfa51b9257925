# Acquisition benchmarks: decoding instructions per line (callgrind, see
# acq_decode.sh), the block read-back against the line time and the CPU of a
# run (acq_readback.cpp, acq_runcpu.sh).
add_executable(bench_acq_decode ${CMAKE_CURRENT_LIST_DIR}/acq_decode.cpp)
target_link_libraries(bench_acq_decode PRIVATE qmxprog)
add_executable(bench_acq_readback ${CMAKE_CURRENT_LIST_DIR}/acq_readback.cpp)
target_link_libraries(bench_acq_readback PRIVATE qmxtestsupport)
add_dependencies(bench_acq_readback qmxsim qmxgpib)

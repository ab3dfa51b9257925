# Start-up against whiptail --msgbox, on a pty and in tmux (bench/startup_whiptail.sh).
add_executable(bench_startup_whiptail startup_whiptail.cpp)
target_link_libraries(bench_startup_whiptail PRIVATE util)
add_dependencies(bench_startup_whiptail qmxdesk)

# Two devices: merging conflict copies.
add_executable(bench_sync sync_bench.cpp)
target_link_libraries(bench_sync PRIVATE veyra_core veyra_warnings)

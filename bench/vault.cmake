# Vault benchmarks: a plain timed main that prints ratios against baselines run alongside.
add_executable(bench_vault vault_bench.cpp)
target_link_libraries(bench_vault PRIVATE veyra_core PkgConfig::ARGON2 veyra_warnings)

add_executable(bench_keep keep_bench.cpp)
target_link_libraries(bench_keep PRIVATE veyra_core PkgConfig::ARGON2 veyra_warnings)

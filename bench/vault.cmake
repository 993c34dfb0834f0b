# Vault benchmarks: a plain timed main that prints ratios against baselines run alongside.
add_executable(bench_vault vault_bench.cpp)
target_link_libraries(bench_vault PRIVATE veyra_core PkgConfig::ARGON2 veyra_warnings)

add_executable(bench_keep keep_bench.cpp)
target_link_libraries(bench_keep PRIVATE veyra_core PkgConfig::ARGON2 veyra_warnings)

add_executable(bench_photos photos_bench.cpp)
pkg_check_modules(BENCH_GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(bench_photos PRIVATE veyra_core PkgConfig::BENCH_GDK_PIXBUF veyra_warnings)

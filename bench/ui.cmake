# The app benchmarks (bench/app-launch.sh, bench/app-memory.sh) drive the real window and read
# the vault through veyra-host; `make bench` builds everything first, so this only names them.
if(TARGET veyra AND TARGET veyra-host)
  add_custom_target(bench_app_binaries DEPENDS veyra veyra-host)
endif()

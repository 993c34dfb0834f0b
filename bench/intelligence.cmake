# Reading round trips in process, against a loopback cpp-httplib proxy.
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
if(HTTPLIB_FOUND)
  add_executable(bench_readings ${CMAKE_CURRENT_SOURCE_DIR}/intelligence_readings.cpp)
  target_link_libraries(bench_readings PRIVATE veyra_core PkgConfig::HTTPLIB veyra_warnings)
endif()

# Reading round trips through veyra-host against veyra-dev-services (both started by the benchmark).
if(TARGET veyra_devservices AND TARGET veyra-host)
  add_executable(bench_net_readings ${CMAKE_CURRENT_SOURCE_DIR}/net_readings.cpp)
  target_include_directories(bench_net_readings PRIVATE ${CMAKE_SOURCE_DIR}/tests/hostnet ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(bench_net_readings PRIVATE veyra_devservices veyra_warnings)
  add_dependencies(bench_net_readings veyra-host veyra-dev-services)
endif()

# The local reading route and the Settings probe, through veyra-host against the same stand-in.
if(TARGET veyra_devservices AND TARGET veyra-host)
  add_executable(bench_local_route ${CMAKE_CURRENT_SOURCE_DIR}/local_route.cpp)
  target_include_directories(bench_local_route PRIVATE ${CMAKE_SOURCE_DIR}/tests/hostnet ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(bench_local_route PRIVATE veyra_devservices veyra_warnings)
  add_dependencies(bench_local_route veyra-host veyra-dev-services)
endif()

# Two devices on one vault folder: conflict names, merges, the folder watch.
foreach(suite sync_pieces sync_vault sync_move sync_keys)
  add_executable(${suite}_tests ${suite}_test.cpp)
  target_link_libraries(${suite}_tests PRIVATE veyra_testing GTest::gtest_main veyra_warnings)
  gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 60)
endforeach()

# Export, passphrase change and re-seal, backups.
foreach(suite keep_export keep_rekey keep_backup)
  add_executable(${suite}_tests ${suite}_test.cpp)
  target_link_libraries(${suite}_tests PRIVATE veyra_testing GTest::gtest_main veyra_warnings)
  gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 60)
endforeach()

# The vault room's suites.
foreach(suite vault_crypto vault_json vault_state vault_store vault_safety vault_batch)
  add_executable(${suite}_tests ${suite}_test.cpp)
  target_link_libraries(${suite}_tests PRIVATE veyra_testing GTest::gtest_main PkgConfig::ARGON2
                        veyra_warnings)
  gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 60)
endforeach()

# The vault room's suites.
foreach(suite vault_crypto vault_json vault_state vault_store vault_safety vault_batch vault_faults
              vault_listing vault_trash)
  add_executable(${suite}_tests ${suite}_test.cpp)
  target_link_libraries(${suite}_tests PRIVATE veyra_testing GTest::gtest_main PkgConfig::ARGON2
                        veyra_warnings)
  gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 60)
endforeach()
# The lock suite starts veyra-host processes from beside itself in bin/.
if(TARGET vault_faults_tests)
  add_dependencies(vault_faults_tests veyra-host)
endif()

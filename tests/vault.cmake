# The vault room's suites.
foreach(suite vault_crypto vault_json vault_state vault_store vault_safety vault_batch vault_faults
              vault_listing vault_trash)
  add_executable(${suite}_tests ${suite}_test.cpp)
  target_link_libraries(${suite}_tests PRIVATE veyra_testing GTest::gtest_main PkgConfig::ARGON2
                        veyra_warnings)
  gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 60)
endforeach()
# The committed vault folders and archives (tests/data/vaults).
add_executable(vault_fixtures_tests vault_fixtures_test.cpp)
target_link_libraries(vault_fixtures_tests PRIVATE veyra_testing GTest::gtest_main veyra_warnings)
target_compile_definitions(vault_fixtures_tests PRIVATE VEYRA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
gtest_discover_tests(vault_fixtures_tests DISCOVERY_TIMEOUT 60)
# The lock suite starts veyra-host processes from beside itself in bin/.
if(TARGET vault_faults_tests)
  add_dependencies(vault_faults_tests veyra-host)
endif()

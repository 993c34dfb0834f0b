# The Patterns cache's suite.
add_executable(patterns_cache_tests patterns_cache_test.cpp)
target_link_libraries(patterns_cache_tests PRIVATE veyra_testing GTest::gtest_main PkgConfig::ARGON2
                      veyra_warnings)
gtest_discover_tests(patterns_cache_tests DISCOVERY_TIMEOUT 60)

# Model client, readings, usage status and the reading route, against in-process servers on
# 127.0.0.1.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_executable(intelligence_tests intelligence_test.cpp intelligence_local_test.cpp)
target_link_libraries(intelligence_tests PRIVATE veyra_testing veyra_intelligence PkgConfig::HTTPLIB
                      GTest::gtest_main veyra_warnings)
gtest_discover_tests(intelligence_tests TEST_PREFIX "intelligence." DISCOVERY_TIMEOUT 60)

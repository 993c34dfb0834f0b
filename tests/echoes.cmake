# Echo share, outbox and feed, against in-process servers on 127.0.0.1.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_executable(echoes_tests echoes_test.cpp)
target_link_libraries(echoes_tests PRIVATE veyra_testing veyra_echoes PkgConfig::HTTPLIB
                      GTest::gtest_main veyra_warnings)
gtest_discover_tests(echoes_tests TEST_PREFIX "echoes." DISCOVERY_TIMEOUT 60)

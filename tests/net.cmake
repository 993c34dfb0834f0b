# HTTP layer suite, against in-process servers on 127.0.0.1.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_executable(net_tests net_http_test.cpp)
target_link_libraries(net_tests PRIVATE veyra_testing veyra_net PkgConfig::HTTPLIB GTest::gtest_main
                      veyra_warnings)
gtest_discover_tests(net_tests TEST_PREFIX "net." DISCOVERY_TIMEOUT 60)

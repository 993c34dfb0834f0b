# Capsule sealing and the delivery-server protocol, against in-process servers on 127.0.0.1.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_executable(capsules_tests capsules_test.cpp)
target_link_libraries(capsules_tests PRIVATE veyra_testing veyra_capsules PkgConfig::HTTPLIB
                      GTest::gtest_main veyra_warnings)
gtest_discover_tests(capsules_tests TEST_PREFIX "capsules." DISCOVERY_TIMEOUT 60)

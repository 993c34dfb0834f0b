# Export, passphrase change and re-seal, backups.
foreach(suite keep_export keep_rekey keep_backup)
  add_executable(${suite}_tests ${suite}_test.cpp)
  target_link_libraries(${suite}_tests PRIVATE veyra_testing GTest::gtest_main veyra_warnings)
  gtest_discover_tests(${suite}_tests DISCOVERY_TIMEOUT 60)
endforeach()

# Photos kept with entries.
add_executable(attachments_tests attachments_test.cpp)
pkg_check_modules(TEST_GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(attachments_tests PRIVATE veyra_testing PkgConfig::TEST_GDK_PIXBUF GTest::gtest_main veyra_warnings)
target_compile_definitions(attachments_tests PRIVATE VEYRA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
gtest_discover_tests(attachments_tests DISCOVERY_TIMEOUT 60)

# Importer suites: readers, segmentation, and the two commands through the command table.
foreach(suite segment readers import mail jobs)
  add_executable(importer_${suite}_tests ${CMAKE_CURRENT_SOURCE_DIR}/importer_${suite}_test.cpp)
  target_link_libraries(importer_${suite}_tests PRIVATE veyra_testing veyra_importer_core
                        GTest::gtest_main veyra_warnings)
  target_compile_definitions(importer_${suite}_tests PRIVATE
                             VEYRA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(importer_${suite}_tests TEST_PREFIX "importer." DISCOVERY_TIMEOUT 60)
endforeach()
target_link_libraries(importer_readers_tests PRIVATE PkgConfig::IMP_ZIP)

# A short libFuzzer run of every fuzz target (built with clang in its own tree inside this build
# tree, so corpora and crashes stay out of the sources). Not from a sanitizer tree: the fuzz tree
# has its own sanitizers.
if(NOT VEYRA_SANITIZE)
  add_test(NAME fuzz_short COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz --short
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(fuzz_short PROPERTIES TIMEOUT 1200 LABELS fuzz RESOURCE_LOCK second_tree
                       ENVIRONMENT "VEYRA_FUZZ_BUILD=${CMAKE_BINARY_DIR}/fuzz")
endif()

# Importer benchmarks: plain timed mains that print their figures next to a baseline run alongside.
add_executable(bench_import_segment ${CMAKE_CURRENT_SOURCE_DIR}/importer_segment_bench.cpp)
target_link_libraries(bench_import_segment PRIVATE veyra_importer_core veyra_warnings)

add_executable(bench_import_pdf ${CMAKE_CURRENT_SOURCE_DIR}/importer_pdf_bench.cpp)
target_include_directories(bench_import_pdf PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_import_pdf PRIVATE veyra_importer_core veyra_warnings)

# Included by `make fuzz` right after project() (CMAKE_PROJECT_INCLUDE), once the
# compiler checks are done: every object of the tree reports its basic blocks to the
# hook in fuzz/afl_coverage.cpp, which only the fuzz targets link.
add_compile_options(-fsanitize-coverage=trace-pc)

# The thumbnail benchmark (include this file from bench/CMakeLists.txt).
add_executable(thumbnail_bench ${CMAKE_CURRENT_LIST_DIR}/thumbnail_bench.cpp)
target_link_libraries(thumbnail_bench PRIVATE ornel_services ornel_platform_linux ornel_warnings)

find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found (Debian package libbenchmark-dev): no benchmarks")
    return()
endif()
find_package(Threads REQUIRED)

# Each file of bench/ is one benchmark program.  Those whose name begins
# with scripted_ run on scripted snapshots, the others on this machine.
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
set(BENCH_TARGETS)
foreach(src ${BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} EXCLUDE_FROM_ALL ${src})
    if(name MATCHES "^scripted_")
        target_link_libraries(bench_${name} PRIVATE busyscan_core busyscan_scripted)
    else()
        target_link_libraries(bench_${name} PRIVATE busyscan_core busyscan_host)
    endif()
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark Threads::Threads)
    target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
    set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    list(APPEND BENCH_TARGETS bench_${name})
endforeach()
# The benchmark of busyscan-graph runs the program itself.
if(TARGET bench_graph_lines)
    add_dependencies(bench_graph_lines busyscan-graph)
endif()
# The benchmark of the snapshot's sources sets them against an empty task
# iterator, compiled as the provider's programs are.
if(TARGET bench_live_snapshot AND BUSYSCAN_HAVE_BPF)
    set(EMPTY_ITER_OBJECT ${CMAKE_BINARY_DIR}/bpf/emptyiter.bpf.o)
    add_custom_command(OUTPUT ${EMPTY_ITER_OBJECT}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bpf
        COMMAND ${BPF_CLANG} -target bpf -O2 -g -Wall -I/usr/include/${CMAKE_LIBRARY_ARCHITECTURE} ${LIBBPF_CFLAGS}
                -c ${CMAKE_SOURCE_DIR}/bench/emptyiter.bpf.c -o ${EMPTY_ITER_OBJECT}
        DEPENDS ${CMAKE_SOURCE_DIR}/bench/emptyiter.bpf.c
        VERBATIM)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/bench/live_snapshot.cpp PROPERTIES
        OBJECT_DEPENDS ${EMPTY_ITER_OBJECT}
        COMPILE_DEFINITIONS EMPTY_ITER_OBJECT="${EMPTY_ITER_OBJECT}")
endif()
add_custom_target(benchmarks DEPENDS ${BENCH_TARGETS})

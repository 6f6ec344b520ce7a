enable_testing()
find_package(GTest QUIET)
if(NOT GTest_FOUND)
    # The programs build and install without it; `make check` then finds
    # no test and fails, saying so.
    message(WARNING "GoogleTest not found (Debian package libgtest-dev): the tests are not built")
    return()
endif()
include(GoogleTest)
find_package(Threads REQUIRED)

# Helper programs that put threads into known states for the live tests.
set(HELPER_DIR ${CMAKE_BINARY_DIR}/helpers)
file(GLOB HELPER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/helpers/*.cpp)
set(HELPER_TARGETS)
foreach(src ${HELPER_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HELPER_DIR})
    list(APPEND HELPER_TARGETS ${name})
endforeach()

# The scripted provider of the platform calls.
file(GLOB SCRIPTED_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scripted/*.cpp)
add_library(busyscan_scripted STATIC ${SCRIPTED_SOURCES})
target_include_directories(busyscan_scripted PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
# The program's heap calls go through the scripted provider's wrappers.
target_link_options(busyscan_scripted INTERFACE
    -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free)

set(TEST_DEFINES
    BUSYSCAN_BIN="$<TARGET_FILE:busyscan>"
    GRAPH_BIN="$<TARGET_FILE:busyscan-graph>"
    HELPER_DIR="${HELPER_DIR}"
    SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Unit tests: the logic against the scripted provider.
file(GLOB UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${UNIT_SOURCES})
target_link_libraries(unit_tests PRIVATE busyscan_core busyscan_scripted GTest::gtest GTest::gtest_main Threads::Threads)
target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(unit_tests PRIVATE ${TEST_DEFINES})
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# Live tests: the host provider and the built program on this machine.
file(GLOB LIVE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/live/*.cpp)
if(LIVE_SOURCES)
    add_executable(live_tests ${LIVE_SOURCES})
    target_link_libraries(live_tests PRIVATE busyscan_core busyscan_host GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(live_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(live_tests PRIVATE ${TEST_DEFINES})
    add_dependencies(live_tests busyscan busyscan-graph ${HELPER_TARGETS})
    gtest_discover_tests(live_tests DISCOVERY_TIMEOUT 60 PROPERTIES RUN_SERIAL TRUE LABELS live)
    # Where the kernel's programs can be loaded (as root), the program and
    # the tests take the open-coded task walk, or the task iterator where
    # the kernel has no walk; the tests of snapshots and watches run once
    # more on the task iterator and once more on the walk of /proc.
    set(PATH_TESTS "ConfineLive.*:ExecLive.*:LiveSnapshot.*:ChurnLive.*:HostileLive.*:Scale.*:ThreadReuseLive.*:Turnover.*:WatchLive.*:FidelityLive.*:ValgrindLive.*")
    foreach(path iter proc)
        gtest_discover_tests(live_tests TEST_PREFIX "${path}." DISCOVERY_TIMEOUT 60 TEST_FILTER "${PATH_TESTS}"
            PROPERTIES RUN_SERIAL TRUE ENVIRONMENT BUSYSCAN_SNAPSHOT=${path} LABELS live)
    endforeach()
endif()

# The host provider's layers: every include points down, none in a circle;
# and the provider links and takes a snapshot without the program's logic.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
    add_test(NAME provider_layers COMMAND ${Python3_EXECUTABLE}
             ${CMAKE_SOURCE_DIR}/tests/layout/check-layers ${CMAKE_SOURCE_DIR}/src)
    set_tests_properties(provider_layers PROPERTIES LABELS unit)
endif()
add_executable(host_alone ${CMAKE_SOURCE_DIR}/tests/layout/hostalone.cpp)
target_link_libraries(host_alone PRIVATE busyscan_host)
add_test(NAME host_links_alone COMMAND host_alone)
set_tests_properties(host_links_alone PROPERTIES LABELS live)

# The embedded objects of the kernel's walks name no directory of this
# build, so that builds in two places give the same program.
if(BUSYSCAN_HAVE_BPF)
    add_test(NAME bpf_object_names_no_build_path COMMAND sh -c
             "! grep -a -F -e '${CMAKE_SOURCE_DIR}' -e '${CMAKE_BINARY_DIR}' ${CMAKE_BINARY_DIR}/bpf/taskiter.bpf.o ${CMAKE_BINARY_DIR}/bpf/taskwalk.bpf.o")
    set_tests_properties(bpf_object_names_no_build_path PROPERTIES LABELS unit)
endif()

# The manual pages render without a warning.
find_program(GROFF groff)
if(GROFF)
    add_test(NAME manpage_renders COMMAND ${GROFF} -man -ww -z -t ${CMAKE_SOURCE_DIR}/busyscan.1)
    set_tests_properties(manpage_renders PROPERTIES FAIL_REGULAR_EXPRESSION "." LABELS unit)
    add_test(NAME graph_manpage_renders COMMAND ${GROFF} -man -ww -z -t ${CMAKE_SOURCE_DIR}/busyscan-graph.1)
    set_tests_properties(graph_manpage_renders PROPERTIES FAIL_REGULAR_EXPRESSION "." LABELS unit)
endif()

# busyscan-graph: its logic, and the program on small logs that the tests
# write; the picture tests read the PNG that rsvg-convert renders with zlib.
find_package(ZLIB)
if(NOT ZLIB_FOUND)
    message(FATAL_ERROR "zlib not found: install the Debian package zlib1g-dev")
endif()
file(GLOB GRAPH_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/graph/*.cpp)
add_executable(graph_tests ${GRAPH_TEST_SOURCES})
target_link_libraries(graph_tests PRIVATE busyscan_graph_core GTest::gtest GTest::gtest_main ZLIB::ZLIB)
target_include_directories(graph_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/graph)
target_compile_definitions(graph_tests PRIVATE GRAPH_BIN="$<TARGET_FILE:busyscan-graph>")
add_dependencies(graph_tests busyscan-graph)
# Stamps are read in the reader's zone: the tests read in UTC unless they
# set another zone themselves.
gtest_discover_tests(graph_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit ENVIRONMENT TZ=UTC0)

# The manual pages' titles carry the program's version.
foreach(page busyscan busyscan-graph)
    string(TOUPPER ${page} PAGE_TITLE)
    add_test(NAME ${page}_manpage_version
             COMMAND grep -q "^\\.TH ${PAGE_TITLE} 1 [0-9-]* \"busyscan ${PROJECT_VERSION}\" "
             ${CMAKE_SOURCE_DIR}/${page}.1)
    set_tests_properties(${page}_manpage_version PROPERTIES LABELS unit)
endforeach()

# The Debian package, built once, in the optimised build's folder.
if(NOT BUSYSCAN_SANITIZE)
    add_test(NAME package_deb COMMAND ${CMAKE_SOURCE_DIR}/tests/package/debcheck
             ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/deb)
    set_tests_properties(package_deb PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 1800 LABELS package)
    add_test(NAME package_versions COMMAND ${CMAKE_SOURCE_DIR}/tests/package/versioncheck
             ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/versions)
    set_tests_properties(package_versions PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS package)
    add_test(NAME package_install COMMAND ${CMAKE_SOURCE_DIR}/tests/package/installcheck
             ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/install-check)
    set_tests_properties(package_install PROPERTIES TIMEOUT 900 LABELS package)
endif()

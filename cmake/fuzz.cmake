# Fuzz targets: each file of fuzz/ is one libFuzzer program over the
# program's own code.  This build (BUSYSCAN_FUZZ) needs clang++: every
# library is compiled with coverage for the fuzzer and with AddressSanitizer
# and UndefinedBehaviorSanitizer, so that a fault stops the run as a crash.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang++ with libFuzzer "
                        "(Debian package clang); configure this build with CXX=clang++")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] BUSYSCAN_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT BUSYSCAN_HAVE_LIBFUZZER)
    message(FATAL_ERROR "clang++ cannot link with -fsanitize=fuzzer: libFuzzer "
                        "(libclang_rt.fuzzer, Debian package libclang-rt-dev or clang) is missing")
endif()

set(FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g -O1)
add_compile_options(-fsanitize=fuzzer-no-link ${FUZZ_SANITIZE})
add_link_options(-fsanitize=address,undefined)

# The targets link the libraries defined below in CMakeLists.txt; CMake
# resolves the names when it generates the build.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
set(FUZZ_TARGETS)
foreach(src ${FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(fuzz_${name} ${src})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE busyscan_core)
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    list(APPEND FUZZ_TARGETS fuzz_${name})
endforeach()
add_custom_target(fuzz_targets DEPENDS ${FUZZ_TARGETS})

# The stat-line parser, the name cleaning and the reader of the task
# iterator's records belong to the host provider.
foreach(target fuzz_statline fuzz_namebytes fuzz_taskstream)
    if(TARGET ${target})
        target_link_libraries(${target} PRIVATE busyscan_host)
    endif()
endforeach()
# ParseArgs ends the process for help, version and usage errors; its target
# turns those exits into returns (fuzz/parseargs.cpp).
if(TARGET fuzz_parseargs)
    target_link_options(fuzz_parseargs PRIVATE -Wl,--wrap=exit)
endif()
# The reader of busyscan-graph belongs to its own library.
if(TARGET fuzz_graphlog)
    target_link_libraries(fuzz_graphlog PRIVATE busyscan_graph_core)
endif()

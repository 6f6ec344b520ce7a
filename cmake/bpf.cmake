# The kernel's task iterator: a BPF program compiled with clang, embedded
# in the binary and loaded with libbpf.  Without libbpf or clang's BPF
# target the host provider is built without it and walks /proc alone.
# The fuzz build leaves it out: its targets take the parsers alone.
set(BUSYSCAN_HAVE_BPF OFF)
set(BPF_WHY "BUSYSCAN_BPF is off")
if(BUSYSCAN_FUZZ)
    set(BPF_WHY "the fuzz build leaves it out")
elseif(BUSYSCAN_BPF)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(LIBBPF QUIET IMPORTED_TARGET libbpf)
    endif()
    find_program(BPF_CLANG NAMES clang clang-16 clang-15 clang-14)
    find_program(BPF_STRIP NAMES llvm-strip llvm-strip-16 llvm-strip-15 llvm-strip-14)
    set(BPF_CLANG_RESULT 1)
    if(BPF_CLANG)
        execute_process(COMMAND ${BPF_CLANG} -target bpf -x c -c /dev/null -o /dev/null
                        RESULT_VARIABLE BPF_CLANG_RESULT OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT LIBBPF_FOUND)
        set(BPF_WHY "libbpf not found (Debian packages libbpf-dev and pkg-config)")
    elseif(NOT BPF_CLANG_RESULT EQUAL 0)
        set(BPF_WHY "no clang that compiles for BPF (Debian package clang)")
    else()
        set(BUSYSCAN_HAVE_BPF ON)
    endif()
endif()

set(ITER_DIR ${CMAKE_SOURCE_DIR}/src/os2/linux/taskiter)
if(NOT BUSYSCAN_HAVE_BPF)
    message(STATUS "busyscan without the kernel's task iterator, snapshots from /proc only: ${BPF_WHY}")
    list(REMOVE_ITEM HOST_SOURCES ${ITER_DIR}/iterload.cpp ${ITER_DIR}/iterobject.cpp)
    return()
endif()
list(REMOVE_ITEM HOST_SOURCES ${ITER_DIR}/iterload_none.cpp)

set(BPF_OBJECT ${CMAKE_BINARY_DIR}/bpf/taskiter.bpf.o)
set(BPF_STRIP_COMMAND)
if(BPF_STRIP)
    # The relocations need the type information only, not the debug lines.
    set(BPF_STRIP_COMMAND COMMAND ${BPF_STRIP} -g ${BPF_OBJECT})
endif()
add_custom_command(OUTPUT ${BPF_OBJECT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bpf
    COMMAND ${BPF_CLANG} -target bpf -O2 -g -Wall -Wextra -Werror
            -I/usr/include/${CMAKE_LIBRARY_ARCHITECTURE} ${LIBBPF_CFLAGS}
            -c ${ITER_DIR}/taskiter.bpf.c -o ${BPF_OBJECT}
    ${BPF_STRIP_COMMAND}
    DEPENDS ${ITER_DIR}/taskiter.bpf.c ${ITER_DIR}/taskiter.h
    COMMENT "Compiling the task iterator program"
    VERBATIM)
set_source_files_properties(${ITER_DIR}/iterobject.cpp PROPERTIES
    OBJECT_DEPENDS ${BPF_OBJECT}
    COMPILE_DEFINITIONS TASKITER_OBJECT="${BPF_OBJECT}")

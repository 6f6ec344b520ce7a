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
set(WALK_DIR ${CMAKE_SOURCE_DIR}/src/os2/linux/taskwalk)
set(TASKREC_DIR ${CMAKE_SOURCE_DIR}/src/os2/linux/taskrec)
if(NOT BUSYSCAN_HAVE_BPF)
    message(STATUS "busyscan without the kernel's task walks, snapshots from /proc only: ${BPF_WHY}")
    list(REMOVE_ITEM HOST_SOURCES ${ITER_DIR}/iterload.cpp ${ITER_DIR}/iterobject.cpp
         ${WALK_DIR}/walkload.cpp ${WALK_DIR}/walkobject.cpp ${TASKREC_DIR}/bpfload.cpp)
    return()
endif()
list(REMOVE_ITEM HOST_SOURCES ${ITER_DIR}/iterload_none.cpp ${WALK_DIR}/walkload_none.cpp)

# Each object is embedded as it is compiled: its type information (which
# the relocations need) and its debug lines name the source by a path
# relative to the tree and no build directory, so that the same source
# gives the same object wherever it is built.  It is not stripped: the
# tool for that comes with llvm, which a build need not have, and the
# debug lines cost a few kilobytes.
set(BPF_WERROR)
if(BUSYSCAN_WERROR)
    set(BPF_WERROR -Werror)
endif()
function(busyscan_bpf_object NAME DIR EMBEDDER DEFINE)
    set(OBJECT ${CMAKE_BINARY_DIR}/bpf/${NAME}.bpf.o)
    add_custom_command(OUTPUT ${OBJECT}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bpf
        COMMAND ${BPF_CLANG} -target bpf -O2 -g -Wall -Wextra ${BPF_WERROR}
                -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=
                -fdebug-compilation-dir=.
                -I${CMAKE_SOURCE_DIR}/src
                -I/usr/include/${CMAKE_LIBRARY_ARCHITECTURE} ${LIBBPF_CFLAGS}
                -c ${DIR}/${NAME}.bpf.c -o ${OBJECT}
        DEPENDS ${DIR}/${NAME}.bpf.c ${ARGN} ${TASKREC_DIR}/taskrec.h ${TASKREC_DIR}/taskfill.bpf.h
        COMMENT "Compiling the ${NAME} program"
        VERBATIM)
    set_source_files_properties(${DIR}/${EMBEDDER} PROPERTIES
        OBJECT_DEPENDS ${OBJECT}
        COMPILE_DEFINITIONS ${DEFINE}="${OBJECT}")
endfunction()
busyscan_bpf_object(taskiter ${ITER_DIR} iterobject.cpp TASKITER_OBJECT)
busyscan_bpf_object(taskwalk ${WALK_DIR} walkobject.cpp TASKWALK_OBJECT ${WALK_DIR}/taskwalk.h)

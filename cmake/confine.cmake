# The watch's system-call filter is written with libseccomp.  Without it
# the watch still drops its rights and enters its file sandbox; the filter
# is off, and -d says so.  A build with the sanitizers lets their runtime
# make the calls it needs at the end.
set(CONFINE_DIR ${CMAKE_SOURCE_DIR}/src/os2/linux/confine)
list(REMOVE_ITEM HOST_SOURCES ${CONFINE_DIR}/syscallfilter.cpp ${CONFINE_DIR}/syscallfilter_none.cpp)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(LIBSECCOMP QUIET IMPORTED_TARGET libseccomp)
endif()
set(CONFINE_LIBS)
if(LIBSECCOMP_FOUND AND NOT BUSYSCAN_FUZZ)
    list(APPEND HOST_SOURCES ${CONFINE_DIR}/syscallfilter.cpp)
    set(CONFINE_LIBS PkgConfig::LIBSECCOMP)
    if(BUSYSCAN_SANITIZE)
        set_source_files_properties(${CONFINE_DIR}/syscallfilter.cpp PROPERTIES COMPILE_DEFINITIONS BUSYSCAN_SANITIZED)
    endif()
else()
    message(STATUS "busyscan without its own system-call filter: libseccomp not found (Debian package libseccomp-dev)")
    list(APPEND HOST_SOURCES ${CONFINE_DIR}/syscallfilter_none.cpp)
endif()

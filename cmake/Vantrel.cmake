# vantrel_library(<name> [DEPENDS libs...] [TEST_DEPENDS libs...])
#
# Builds the folder's sources (*.cpp, and sse2/*.cpp where present) into the static
# library vantrel_<name>, and the folder's tests/*.cpp into one GoogleTest program
# vantrel_<name>_tests registered with CTest as <name>. A folder with no sources yet
# becomes an interface library so that others can already name it.
#
# What keeps a cold build cheap:
# - a library's sources are compiled in unity batches of about VANTREL_UNITY_BYTES of source
#   each, so the standard and project headers are parsed once a batch, not once a file; test
#   programs likewise in batches of about VANTREL_TEST_UNITY_BYTES (VANTREL_UI_TEST_UNITY_BYTES for
#   the user-interface programs, whose tests cost more a line, so that no batch takes much over
#   ten seconds);
# - test programs are compiled at -O1 (the libraries they test keep the release level) over one
#   precompiled header of GoogleTest, with the common Qt widget headers added for the
#   user-interface test programs (ui_*).

option(VANTREL_UNITY "Compile each library's sources in unity batches" ON)
set(VANTREL_UNITY_BYTES 60000 CACHE STRING "Source bytes per unity batch of a library")
set(VANTREL_TEST_UNITY_BYTES 30000 CACHE STRING "Source bytes per unity batch of a test program")
set(VANTREL_UI_TEST_UNITY_BYTES 20000 CACHE STRING "Source bytes per unity batch of a ui_* test program")
option(VANTREL_TEST_PCH "Compile the test programs over a shared precompiled header" ON)

# The optimisation level of the test sources; appended after the release flags, so it wins.
set(VANTREL_TEST_OPTIMIZE -O1)
# Test fixtures live in anonymous namespaces; inside a unity batch GCC would warn about every
# test class derived from one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND VANTREL_TEST_OPTIMIZE -Wno-subobject-linkage)
endif()

# Puts the given sources into unity groups of about <budget> bytes each, in the order given.
# A source with compile options of its own is left to compile alone.
function(vantrel_unity_batches target budget)
    set(group 0)
    set(bytes 0)
    foreach(source IN LISTS ARGN)
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        if(options)
            continue()
        endif()
        file(SIZE ${source} size)
        math(EXPR next "${bytes} + ${size}")
        if(bytes GREATER 0 AND next GREATER budget)
            math(EXPR group "${group} + 1")
            set(next ${size})
        endif()
        set(bytes ${next})
        set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${target}_${group}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# The precompiled header that a test program reuses: one carrier program compiles it with the
# same flags the test programs have. GCC takes a header made with other -D options as long as
# the header never mentions them; clang does not, so with clang each test program makes its own.
# Only GoogleTest: measured here, a header that also held GoogleMock and the common standard
# headers cost more to load into every test unit (its size is mapped in each time) than it
# saved in parsing; GoogleTest alone saves about what it costs and keeps the test units small.
set(VANTREL_TEST_PCH_HEADERS <gtest/gtest.h>)
# QtTest stays out: its headers read the test program's own build folder (QT_TESTCASE_BUILDDIR).
set(VANTREL_UI_TEST_PCH_HEADERS
    <QApplication> <QComboBox> <QImage> <QLabel> <QLineEdit> <QPainter> <QTimer> <QWidget>)

function(vantrel_test_pch test_target ui)
    if(NOT VANTREL_TEST_PCH)
        return()
    endif()
    set(headers ${VANTREL_TEST_PCH_HEADERS})
    set(carrier vantrel_test_pch)
    if(ui)
        list(APPEND headers ${VANTREL_UI_TEST_PCH_HEADERS})
        set(carrier vantrel_ui_test_pch)
    endif()
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_precompile_headers(${test_target} PRIVATE ${headers})
        return()
    endif()
    if(NOT TARGET ${carrier})
        add_executable(${carrier} ${PROJECT_SOURCE_DIR}/cmake/TestPchCarrier.cpp)
        target_link_libraries(${carrier} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
        if(ui)
            # Widgets only: QtTest defines the test program's own build folder
            # (QT_TESTCASE_BUILDDIR), and a header made under another folder's value is refused.
            target_link_libraries(${carrier} PRIVATE Qt6::Widgets)
        endif()
        target_compile_options(${carrier} PRIVATE ${VANTREL_TEST_OPTIMIZE})
        target_precompile_headers(${carrier} PRIVATE ${headers})
    endif()
    target_precompile_headers(${test_target} REUSE_FROM ${carrier})
endfunction()

# The per-user folders of the test programs (home, temporary and runtime folders) live in a
# short folder of the machine's temporary folder, one per build folder, so that the paths the
# tests make (sockets, deep scratch folders, file records of a limited length) never depend
# on where the clone lives.
if(DEFINED ENV{TMPDIR} AND IS_ABSOLUTE "$ENV{TMPDIR}")
    set(vantrel_test_tmp "$ENV{TMPDIR}")
else()
    set(vantrel_test_tmp /tmp)
endif()
string(SHA1 vantrel_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${vantrel_build_hash}" 0 12 vantrel_build_hash)
set(VANTREL_TEST_HOME "${vantrel_test_tmp}/vantrel-tests-${vantrel_build_hash}")

function(vantrel_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/sse2/*.cpp)
    set(target vantrel_${name})
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} Threads::Threads)
        if(VANTREL_UNITY)
            vantrel_unity_batches(${target} ${VANTREL_UNITY_BYTES} ${sources})
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPENDS} Threads::Threads)
    endif()

    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
        # Each run of a test program has a temporary folder of its own (RunTempFolder.cpp).
        add_executable(${target}_tests ${tests} ${PROJECT_SOURCE_DIR}/src/testing/run/RunTempFolder.cpp)
        target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPENDS} GTest::gtest GTest::gmock
                                                      GTest::gtest_main)
        target_compile_definitions(${target}_tests
            PRIVATE VANTREL_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
                    VANTREL_TEST_FOLDER="${CMAKE_CURRENT_SOURCE_DIR}/tests")
        target_compile_options(${target}_tests PRIVATE ${VANTREL_TEST_OPTIMIZE})
        if(VANTREL_UNITY)
            if(name MATCHES "^ui_")
                vantrel_unity_batches(${target}_tests ${VANTREL_UI_TEST_UNITY_BYTES} ${tests})
            else()
                vantrel_unity_batches(${target}_tests ${VANTREL_TEST_UNITY_BYTES} ${tests})
            endif()
        endif()
        if(name MATCHES "^ui_")
            vantrel_test_pch(${target}_tests TRUE)
        else()
            vantrel_test_pch(${target}_tests FALSE)
        endif()
        add_test(NAME ${name} COMMAND ${target}_tests --gtest_brief=1)
        # Each test program gets its own per-user folders, so tests never touch the real ones.
        set(home ${VANTREL_TEST_HOME}/${name})
        file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache ${home}/tmp)
        set_tests_properties(${name} PROPERTIES TIMEOUT 900
            ENVIRONMENT "LANG=C;LC_ALL=C;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;TMPDIR=${home}/tmp")
    endif()
endfunction()

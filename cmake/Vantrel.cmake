# vantrel_library(<name> [DEPENDS libs...] [TEST_DEPENDS libs...])
#
# Builds the folder's sources (*.cpp, and sse2/*.cpp where present) into the static
# library vantrel_<name>, and the folder's tests/*.cpp into one GoogleTest program
# vantrel_<name>_tests registered with CTest as <name>. A folder with no sources yet
# becomes an interface library so that others can already name it.
#
# What keeps a cold build cheap:
# - a library's sources are compiled in unity batches of about VANTREL_UNITY_BYTES of source
#   each, so the standard and project headers are parsed once a batch, not once a file (in a
#   user-interface library they are some 85 % of a file's compile time); test programs likewise
#   in batches of about VANTREL_TEST_BATCH_BYTES (VANTREL_UI_TEST_BATCH_BYTES for the
#   user-interface programs, whose tests cost more a line); a batch takes 5-45 s and under
#   1.3 GB. A test batch spends 6-12 s on what every batch repeats (the headers, the
#   standard and GoogleTest templates it instantiates and the inline code it emits), so two
#   batches of 160 kB took a fifth more processor time than one of 320 kB, and two of 320 kB
#   a third more than one of 640 kB (51 CPU-s against 39, at 1.34 GB). The user-interface
#   test batches gained nothing from 300 kB over 200 kB in a cold build. A source that
#   cannot share a batch (a name another file of the folder also defines) breaks the build of
#   the batch it lands in: give the two one shared definition;
# - test programs are compiled at -O0 or -Og (the libraries they test keep the release level;
#   see VANTREL_TEST_OPTIMIZE below) over one precompiled header of GoogleTest, with the
#   common Qt widget headers added for the user-interface test programs (ui_*); the
#   user-interface libraries share one of those Qt headers at their own level.

option(VANTREL_UNITY "Compile each library's sources in unity batches" ON)
set(VANTREL_UNITY_BYTES 300000 CACHE STRING "Source bytes per unity batch of a library")
set(VANTREL_TEST_BATCH_BYTES 480000 CACHE STRING "Source bytes per unity batch of a test program")
set(VANTREL_UI_TEST_BATCH_BYTES 200000 CACHE STRING "Source bytes per unity batch of a ui_* test program")
option(VANTREL_TEST_PCH "Compile the test programs over a shared precompiled header" ON)

# Without the timings of an earlier run (a fresh clone), ctest starts the tests in the order they
# were added, and on two processors a long test program that started late ran alone at the end.
# These start first: their seconds on two cores (ctest keeps its own timings after a run).
set(VANTREL_TEST_COSTS ui_previewwindow=120 calibration_driver=95 camera_capture=66 scanner=35)

# The optimisation level of the test sources; appended after the release flags, so it wins.
# At -O0 a test batch compiles in 10-25 % less processor time than at -Og, and the tests of most
# programs spend their time in the libraries (at the release level), so they run as long. The
# programs of VANTREL_LOOPING_TESTS run loops of their own (images and simulated devices over
# standard containers in the test sources): at -O0 they ran 1.4-1.8 times longer, so they keep
# -Og (VANTREL_LOOPING_TEST_OPTIMIZE).
set(VANTREL_TEST_OPTIMIZE -O0)
set(VANTREL_LOOPING_TEST_OPTIMIZE -Og)
set(VANTREL_LOOPING_TESTS ui_previewwindow camera_capture scanner)
# Test fixtures live in anonymous namespaces; inside a unity batch GCC would warn about every
# test class derived from one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND VANTREL_TEST_OPTIMIZE -Wno-subobject-linkage)
    list(APPEND VANTREL_LOOPING_TEST_OPTIMIZE -Wno-subobject-linkage)
endif()

# Puts the given sources into unity batches of about <budget> bytes each, in the order given.
# The project writes the batches itself rather than through CMake's UNITY_BUILD: a batch
# includes its sources by their path below src/ (found through the include path), so its text
# is the same in every clone and the compiler cache serves a fresh clone in another folder
# too. They are written once the folder's CMakeLists.txt has been read, so that a source set
# apart there (compile options or definitions of its own, or SKIP_UNITY_BUILD_INCLUSION)
# compiles on its own; a batch file is rewritten only when its text changes.
function(vantrel_unity_batches target budget)
    set_property(GLOBAL PROPERTY vantrel_unity_${target}_budget ${budget})
    set_property(GLOBAL PROPERTY vantrel_unity_${target}_sources ${ARGN})
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vantrel_write_unity_batches [[${target}]])")
endfunction()

function(vantrel_write_unity_batches target)
    get_property(budget GLOBAL PROPERTY vantrel_unity_${target}_budget)
    get_property(sources GLOBAL PROPERTY vantrel_unity_${target}_sources)
    set(group 0)
    set(bytes 0)
    set(text "")
    set(batches "")
    set(batched "")
    foreach(source IN LISTS sources)
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
        get_source_file_property(apart ${source} SKIP_UNITY_BUILD_INCLUSION)
        file(RELATIVE_PATH below ${PROJECT_SOURCE_DIR}/src ${source})
        if(options OR definitions OR apart OR below MATCHES "^\\.\\.")
            continue()
        endif()
        file(SIZE ${source} size)
        math(EXPR next "${bytes} + ${size}")
        if(bytes GREATER 0 AND next GREATER budget)
            list(APPEND batches "${text}")
            math(EXPR group "${group} + 1")
            set(text "")
            set(next ${size})
        endif()
        set(bytes ${next})
        string(APPEND text "#include \"${below}\"\n")
        list(APPEND batched ${source})
    endforeach()
    if(NOT text STREQUAL "")
        list(APPEND batches "${text}")
    endif()
    # The batched sources leave the target (not marked header-only: another target of the
    # folder may compile the same file), and the batches come first, before the sources that
    # compile alone.
    get_target_property(alone ${target} SOURCES)
    if(batched)
        list(REMOVE_ITEM alone ${batched})
    endif()
    set(compiled "")
    set(number 0)
    foreach(text IN LISTS batches)
        set(batch ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${number}.cxx)
        file(CONFIGURE OUTPUT ${batch} CONTENT "/* One compile of ${target}'s sources. */\n${text}" @ONLY)
        list(APPEND compiled ${batch})
        math(EXPR number "${number} + 1")
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${compiled} ${alone})
endfunction()

# The precompiled header that a test program reuses: one carrier program compiles it with the
# same flags the test programs have (one carrier for each optimisation level, which GCC checks). GCC takes a header made with other -D options as long as
# the header never mentions them; clang does not, so with clang each test program makes its own.
# Only GoogleTest: measured here, a header that also held GoogleMock and the common standard
# headers cost more to load into every test unit (its size is mapped in each time) than it
# saved in parsing; GoogleTest alone saves about what it costs and keeps the test units small.
set(VANTREL_TEST_PCH_HEADERS <gtest/gtest.h>)
# QtTest stays out: its headers read the test program's own build folder (QT_TESTCASE_BUILDDIR).
set(VANTREL_UI_TEST_PCH_HEADERS
    <QApplication> <QComboBox> <QImage> <QLabel> <QLineEdit> <QPainter> <QTimer> <QWidget>)

function(vantrel_test_pch test_target ui looping)
    if(NOT VANTREL_TEST_PCH)
        return()
    endif()
    set(headers ${VANTREL_TEST_PCH_HEADERS})
    set(carrier vantrel_test_pch)
    if(ui)
        list(APPEND headers ${VANTREL_UI_TEST_PCH_HEADERS})
        set(carrier vantrel_ui_test_pch)
    endif()
    set(optimize ${VANTREL_TEST_OPTIMIZE})
    if(looping)
        set(optimize ${VANTREL_LOOPING_TEST_OPTIMIZE})
        string(APPEND carrier _looping)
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
        target_compile_options(${carrier} PRIVATE ${optimize})
        target_precompile_headers(${carrier} PRIVATE ${headers})
    endif()
    target_precompile_headers(${test_target} REUSE_FROM ${carrier})
endfunction()

# The user-interface libraries likewise share one precompiled header of the common Qt widget
# headers, made by a carrier library at their own (release) level: their batches spend about a
# third of their time parsing those headers, where the header loads in a fraction of a second.
# They keep the release level: compiled side by side in pairs, their batches took only 3 % less
# at -O2 than at -O3 (120 CPU-s against 124 over eight pairs of four libraries' batches).
function(vantrel_ui_library_pch target)
    if(NOT VANTREL_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    if(NOT TARGET vantrel_ui_pch)
        add_library(vantrel_ui_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/UiPchCarrier.cpp)
        target_link_libraries(vantrel_ui_pch PRIVATE Qt6::Widgets)
        target_precompile_headers(vantrel_ui_pch PRIVATE ${VANTREL_UI_TEST_PCH_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM vantrel_ui_pch)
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

# vantrel_test_paths(<test program> NAME=path...)
#
# Gives the test program paths of the build (generator expressions allowed), read at run time
# through TestPath("NAME") (testing/run/TestPaths.h) from <program>.paths beside it. A path
# compiled in as a definition would make every compile of the program differ between clones.
function(vantrel_test_paths target)
    get_property(written TARGET ${target} PROPERTY VANTREL_TEST_PATHS SET)
    if(NOT written)
        file(GENERATE OUTPUT $<TARGET_FILE:${target}>.paths
             CONTENT "$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},VANTREL_TEST_PATHS>>,\n>\n")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY VANTREL_TEST_PATHS ${ARGN})
endfunction()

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
        if(name MATCHES "^ui_")
            vantrel_ui_library_pch(${target})
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPENDS} Threads::Threads)
    endif()

    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
        # Each run of a test program has a temporary folder of its own (RunTempFolder.cpp),
        # compiled once for all the programs (a compile in each took about 1 s apiece). It is
        # linked whole from a library, right after the program's own objects, where the source
        # stood before: the folder is then made after the tests' static set-up (the local
        # server test starts a copy of itself as the server there).
        if(NOT TARGET vantrel_run_temp_folder)
            add_library(vantrel_run_temp_folder STATIC ${PROJECT_SOURCE_DIR}/src/testing/run/RunTempFolder.cpp)
            target_link_libraries(vantrel_run_temp_folder PRIVATE GTest::gtest)
            target_compile_options(vantrel_run_temp_folder PRIVATE ${VANTREL_TEST_OPTIMIZE})
        endif()
        add_executable(${target}_tests ${tests})
        target_link_libraries(${target}_tests PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_run_temp_folder>"
                                                      ${target} ${ARG_TEST_DEPENDS} GTest::gtest GTest::gmock
                                                      GTest::gtest_main)
        vantrel_test_paths(${target}_tests VANTREL_TEST_FOLDER=${CMAKE_CURRENT_SOURCE_DIR}/tests)
        if(name IN_LIST VANTREL_LOOPING_TESTS)
            set(looping TRUE)
            target_compile_options(${target}_tests PRIVATE ${VANTREL_LOOPING_TEST_OPTIMIZE})
        else()
            set(looping FALSE)
            target_compile_options(${target}_tests PRIVATE ${VANTREL_TEST_OPTIMIZE})
        endif()
        if(VANTREL_UNITY)
            if(name MATCHES "^ui_")
                vantrel_unity_batches(${target}_tests ${VANTREL_UI_TEST_BATCH_BYTES} ${tests})
            else()
                vantrel_unity_batches(${target}_tests ${VANTREL_TEST_BATCH_BYTES} ${tests})
            endif()
        endif()
        if(name MATCHES "^ui_")
            vantrel_test_pch(${target}_tests TRUE ${looping})
        else()
            vantrel_test_pch(${target}_tests FALSE ${looping})
        endif()
        add_test(NAME ${name} COMMAND ${target}_tests --gtest_brief=1)
        # Each test program gets its own per-user folders, so tests never touch the real ones.
        set(home ${VANTREL_TEST_HOME}/${name})
        file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache ${home}/tmp)
        # The allocator keeps freed blocks of any size for reuse: the simulated devices' frames
        # (tens of MB, made and dropped for every shot) would otherwise each be mapped afresh
        # and fault in page by page, which took about a third of the camera tests' time.
        set(allocator "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1073741824:glibc.malloc.trim_threshold=4294967296")
        set_tests_properties(${name} PROPERTIES TIMEOUT 900
            ENVIRONMENT "LANG=C;LC_ALL=C;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;TMPDIR=${home}/tmp;${allocator}")
        foreach(cost IN LISTS VANTREL_TEST_COSTS)
            if(cost MATCHES "^${name}=([0-9]+)$")
                set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
            endif()
        endforeach()
    endif()
endfunction()

# vantrel_library(<name> [DEPENDS libs...] [TEST_DEPENDS libs...])
#
# Builds the folder's sources (*.cpp, and sse2/*.cpp where present) into the static
# library vantrel_<name>, and the folder's tests/*.cpp into one GoogleTest program
# vantrel_<name>_tests registered with CTest as <name>. A folder with no sources yet
# becomes an interface library so that others can already name it.
function(vantrel_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/sse2/*.cpp)
    set(target vantrel_${name})
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} Threads::Threads)
        # The core libraries depend on each other in cycles; three passes over a cycle let
        # an object pulled in late still find what it needs.
        set_property(TARGET ${target} PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPENDS} Threads::Threads)
    endif()

    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
        add_executable(${target}_tests ${tests})
        target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPENDS} GTest::gtest GTest::gmock
                                                      GTest::gtest_main)
        target_compile_definitions(${target}_tests
            PRIVATE VANTREL_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
                    VANTREL_TEST_FOLDER="${CMAKE_CURRENT_SOURCE_DIR}/tests")
        add_test(NAME ${name} COMMAND ${target}_tests --gtest_brief=1)
        # Each test program gets its own per-user folders, so tests never touch the real ones.
        set(home ${CMAKE_BINARY_DIR}/testhome/${name})
        file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache ${home}/tmp)
        set_tests_properties(${name} PROPERTIES TIMEOUT 900
            ENVIRONMENT "LANG=C;LC_ALL=C;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;TMPDIR=${home}/tmp")
    endif()
endfunction()

# Helpers shared by every folder: one library per folder, tests labelled by what they need.

set(KILVO_WARNINGS -Wall -Wextra)
# The test builds turn warnings into errors, so that none creeps in unseen.
option(KILVO_WERROR "Treat warnings as errors" OFF)
if(KILVO_WERROR)
    list(APPEND KILVO_WARNINGS -Werror)
endif()

if(KILVO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(KILVO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT KILVO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KILVO_SANITIZE must be empty, address or thread")
endif()

# The fuzz build: clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer over
# everything, so that coverage reaches into the libraries the fuzz targets link. A double out of an
# integer's range cast to it is named explicitly: GCC's sanitizer cannot see it.
if(KILVO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT KILVO_SANITIZE STREQUAL "")
        message(FATAL_ERROR "KILVO_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++) and no KILVO_SANITIZE")
    endif()
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsanitize=fuzzer-no-link>
        -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined,float-cast-overflow
        # The instrumentation keeps clang from vectorising the loops marked for it; that is no fault.
        -Wno-pass-failed)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# kilvo_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library rooted at the repository, so headers are included as "folder/file.h".
function(kilvo_add_library name)
    cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
    target_compile_options(${name} PRIVATE ${KILVO_WARNINGS})
    if(KILVO_SANITIZE STREQUAL "thread" OR KILVO_FUZZ)
        # The thread and fuzz builds compile only what their tests and fuzz targets link.
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endfunction()

# The precompiled GoogleTest headers every test reuses; made with the tests' own compile options.
function(kilvo_test_pch)
    if(TARGET kilvo_test_pch)
        return()
    endif()
    file(WRITE ${PROJECT_BINARY_DIR}/kilvo_test_pch.cpp "// The precompiled test headers' own translation unit.\n")
    add_library(kilvo_test_pch STATIC ${PROJECT_BINARY_DIR}/kilvo_test_pch.cpp)
    target_link_libraries(kilvo_test_pch PRIVATE GTest::gtest GTest::gmock)
    set_target_properties(kilvo_test_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(kilvo_test_pch PRIVATE ${KILVO_WARNINGS})
    if(NOT KILVO_SANITIZE STREQUAL "")
        target_compile_options(kilvo_test_pch PRIVATE -O0)
    endif()
    target_precompile_headers(kilvo_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# Pictures and files a test leaves for a look go to one folder of the build tree, never the sources.
# Only the sources that save there get the folder's name: a path of the build tree in every test's
# flags would keep ccache from sharing objects between checkouts.
set(KILVO_TEST_OUTPUT_DIR ${PROJECT_BINARY_DIR}/test-output)
file(MAKE_DIRECTORY ${KILVO_TEST_OUTPUT_DIR})

# kilvo_add_test(<name> LABEL unit|gl|net SOURCES ... LIBS ... [THREADS] [QT_MAIN|GUI_MAIN] [SHARDS <n>])
#   unit  no display;  gl  needs a GL context or widgets;  net  loopback servers.
#   THREADS  the test also runs in the ThreadSanitizer build (label "threads" there).
#   QT_MAIN / GUI_MAIN  a main() that creates a QCoreApplication / QApplication.
#   SHARDS  a long program runs as <n> CTest entries, each a GoogleTest shard of its cases.
# A program runs as one process (or one per shard), not one per case: starting a sanitized Qt program
# costs more than most cases. GoogleTest names each failing case in the output. The gl tests use the
# display of the test run (tools/test.sh starts one X server for all of them), or one of their own when
# none is set; the others run on Qt's offscreen platform.
function(kilvo_add_test name)
    cmake_parse_arguments(A "THREADS;QT_MAIN;GUI_MAIN" "LABEL;SHARDS" "SOURCES;LIBS" ${ARGN})
    if(KILVO_SANITIZE STREQUAL "thread" AND NOT A_THREADS)
        return()
    endif()
    if(NOT A_LABEL MATCHES "^(unit|gl|net)$")
        message(FATAL_ERROR "kilvo_add_test(${name}): LABEL must be unit, gl or net")
    endif()
    add_executable(${name} ${A_SOURCES})
    if(A_GUI_MAIN)
        set(main kilvo_test_gui_main)
    elseif(A_QT_MAIN)
        set(main kilvo_test_qt_main)
    else()
        set(main GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${A_LIBS} ${main} GTest::gtest GTest::gmock)
    target_compile_options(${name} PRIVATE ${KILVO_WARNINGS})
    if(NOT KILVO_SANITIZE STREQUAL "")
        # Test sources compile twice as fast unoptimised; the code under test keeps its optimisation.
        target_compile_options(${name} PRIVATE -O0)
    endif()
    # GoogleTest's headers are parsed once for all tests. The header and every test are position
    # independent code (-fPIC, which Qt asks of the tests that use it), so that one header fits them
    # all.
    kilvo_test_pch()
    target_compile_options(${name} PRIVATE -fPIC)
    target_precompile_headers(${name} REUSE_FROM kilvo_test_pch)

    set(labels ${A_LABEL})
    if(KILVO_SANITIZE STREQUAL "thread")
        set(labels threads)
    endif()
    set(command $<TARGET_FILE:${name}> --gtest_brief=1)
    set(environment)
    if(A_LABEL STREQUAL "gl")
        set(command ${PROJECT_SOURCE_DIR}/tools/with-display.sh ${command})
        list(APPEND environment QT_QPA_PLATFORM=xcb)
        # A window with a web view starts the web engine, whose sandbox does not start as root (CI) nor
        # without a GPU.
        list(APPEND environment QTWEBENGINE_DISABLE_SANDBOX=1 "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox")
    else()
        list(APPEND environment QT_QPA_PLATFORM=offscreen)
    endif()
    if(KILVO_SANITIZE STREQUAL "address")
        set(command ${PROJECT_SOURCE_DIR}/tools/lsan-retry.sh ${command})
    endif()
    if(NOT A_SHARDS)
        set(A_SHARDS 1)
    endif()
    if(A_SHARDS EQUAL 1)
        add_test(NAME ${name} COMMAND ${command})
        set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}")
    else()
        math(EXPR last "${A_SHARDS} - 1")
        foreach(shard RANGE ${last})
            add_test(NAME ${name}/${shard} COMMAND ${command})
            set_tests_properties(${name}/${shard} PROPERTIES LABELS "${labels}"
                ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${shard}")
        endforeach()
    endif()
endfunction()

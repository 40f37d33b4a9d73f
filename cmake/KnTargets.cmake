# Common settings for the project's own targets.

function(kn_target_defaults target)
  kn_compile_defaults(${target})
  # <windows.h> alone took most of the time of compiling a file: it is parsed once a tree, into
  # the precompiled header of kn_product_pch. Not for the plain rules (the *_rules libraries),
  # which must build without it.
  if(TARGET kn_product_pch AND NOT target MATCHES "_rules$")
    target_precompile_headers(${target} REUSE_FROM kn_product_pch)
  endif()
endfunction()

function(kn_compile_defaults target)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0601)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unknown-pragmas)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# The precompiled header of the product's code (see kn_target_defaults).
function(kn_add_product_pch)
  add_library(kn_product_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/PrecompiledHeader.cpp)
  kn_compile_defaults(kn_product_pch)
  # <windows.h> alone: with <string> precompiled too, GCC takes the inlined string copies of
  # MinGW's <wchar.h> for our code and warns of array bounds it cannot tell.
  target_precompile_headers(kn_product_pch PRIVATE <windows.h>)
endfunction()

# A Windows path for a path of the build machine: Wine maps the root file system to Z:.
function(kn_windows_path out path)
  string(REPLACE "/" "\\" winpath "${path}")
  set(${out} "Z:${winpath}" PARENT_SCOPE)
endfunction()

# Test code: built for a short build rather than for speed (it spends its time waiting on the
# programs it drives), with one precompiled header of GoogleTest, GoogleMock, <windows.h> and the
# standard headers (tests/support/TestPch.h), made once a tree. The product's code it tests keeps
# the release build's optimisation.
function(kn_test_code_defaults target)
  kn_compile_defaults(${target})
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -O1)
  endif()
  target_link_libraries(${target} PRIVATE GTest::gmock)
  if(TARGET kn_test_pch AND NOT target STREQUAL "kn_test_pch")
    target_precompile_headers(${target} REUSE_FROM kn_test_pch)
  endif()
endfunction()

# One GoogleTest binary, run under Wine by CTest.
#   X64_ONLY PATTERN...  cases (gtest filter patterns) the x86 tree's suite leaves out: the x86
#                        suite runs under emulation, at several times the cost, and these run the
#                        same logic on both builds, through no interface that differs between
#                        them; each says so in its own comment
function(kn_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ARGS;ENVIRONMENT;X64_ONLY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kn_test_code_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(KN_ARCH STREQUAL "x86" AND ARG_X64_ONLY)
    list(JOIN ARG_X64_ONLY ":" x64_only)
    list(APPEND ARG_ARGS "--gtest_filter=-${x64_only}")
  endif()
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TZ=UTC;${ARG_ENVIRONMENT}")
endfunction()

# Programs load kndfu.dll by plain name, so our bench library has to sit beside them: copies
# the current build into the folder of `target` after that target is built.
function(kn_place_kndfu_beside target)
  add_dependencies(${target} kndfu)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kndfu> $<TARGET_FILE_DIR:${target}>/kndfu.dll)
endfunction()

# A DLL that exports the names its .def file lists, undecorated. A 32-bit WINAPI (stdcall)
# function's symbol carries its decoration (_LMDFUInit@0); the linker binds each plain name to
# it and exports the plain name, as MSVC's does. Asked for explicitly, so it does so silently.
function(kn_def_exports target)
  if(MINGW AND KN_ARCH STREQUAL "x86")
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
  endif()
endfunction()

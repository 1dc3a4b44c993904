# Shared build settings and the small functions every folder uses.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Warnings and sanitizers apply to our own targets only, through this interface library.
add_library(vantel_options INTERFACE)
target_compile_options(vantel_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(VANTEL_WERROR)
  target_compile_options(vantel_options INTERFACE -Werror)
endif()
if(VANTEL_SANITIZE)
  target_compile_options(vantel_options INTERFACE -fsanitize=${VANTEL_SANITIZE} -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(vantel_options INTERFACE -fsanitize=${VANTEL_SANITIZE})
endif()

# Adds DIR when it has a CMakeLists.txt yet (folders arrive one module at a time).
function(vantel_add_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, so that a
# new module only needs its own folder.
function(vantel_add_child_directories)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Adds every folder below the current one that has a CMakeLists.txt (test suites, fixtures,
# benchmarks). Such folders must not nest.
function(vantel_add_leaf_directories)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    if(dir MATCHES "^ui" AND NOT VANTEL_BUILD_UI)
      continue()
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# vantel_add_library(NAME SOURCES ... [DEPS ...] [PART_OF AGGREGATE])
# A static library of our own code; the repository root is its include root. PART_OF adds
# it to an aggregate interface library (vantel_core gathers every core module).
function(vantel_add_library name)
  cmake_parse_arguments(ARG "" "PART_OF" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE vantel_options)
  if(ARG_PART_OF)
    target_link_libraries(${ARG_PART_OF} INTERFACE ${name})
  endif()
endfunction()

# vantel_add_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [RESOURCE_LOCK lock])
# One GoogleTest executable registered with CTest, each test case on its own.
# Label "threads" marks suites that the thread-sanitizer run covers. RESOURCE_LOCK names what
# its cases may not share with any other case at the same time (x_desktop: the desktop tests'
# X server, window manager and application, too heavy to run side by side).
# The time limit allows for two busy cores under a sanitizer, where a case runs many times
# slower than on an idle machine; it is there to stop a hang, never to judge speed.
function(vantel_add_test name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main vantel_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(VANTEL_SANITIZE)
    set(properties TIMEOUT 900)
  else()
    set(properties TIMEOUT 300)
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  # Test discovery flattens a property's list, so that only the first label would stay: the
  # whole list is set again once the discovered tests are known.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script}
      "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
endfunction()

# vantel_add_benchmark(NAME SOURCES ... [DEPS ...])
function(vantel_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark vantel_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# Generates a Wayland protocol's C code from wayland-protocols' XML (its path below the
# package's folder) with wayland-scanner and adds it to `target`: CLIENT, the header and the
# interfaces' code; SERVER, the header only (a test's compositor, linked with the client's
# library, which holds the interfaces already).
function(vantel_wayland_protocol target side xml)
  pkg_get_variable(scanner wayland-scanner wayland_scanner)
  pkg_get_variable(protocols wayland-protocols pkgdatadir)
  if(NOT scanner OR NOT protocols)
    message(FATAL_ERROR "wayland-scanner and wayland-protocols are needed (scripts/setup installs them)")
  endif()
  get_filename_component(name ${xml} NAME_WE)
  string(TOLOWER ${side} kind)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/wayland-${kind})
  set(header ${folder}/${name}-${kind}-protocol.h)
  set(outputs ${header})
  set(commands COMMAND ${scanner} ${kind}-header ${protocols}/${xml} ${header})
  if(side STREQUAL "CLIENT")
    set(code ${folder}/${name}-protocol.c)
    list(APPEND outputs ${code})
    list(APPEND commands COMMAND ${scanner} private-code ${protocols}/${xml} ${code})
    set_source_files_properties(${code} PROPERTIES COMPILE_OPTIONS -w)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    ${commands}
    DEPENDS ${protocols}/${xml}
    VERBATIM)
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PRIVATE ${folder})
endfunction()

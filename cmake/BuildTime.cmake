# Build time. Most of each compilation here goes into the same large headers (the standard
# library, nlohmann/json, GLib, GTK, WebKit, GoogleTest) and, in the tests, into optimising
# test bodies. The switches below cut that without changing the product's code; they are
# applied to every target at the end of the top-level CMakeLists.txt
# (kestrow_apply_build_time), so the folders' CMakeLists.txt need not know about them.
#
#   KESTROW_PRECOMPILED_HEADERS  one precompiled header per test executable with several
#                                test sources, holding those of the large headers the target
#                                can reach. Off by default under a compiler launcher: ccache
#                                caches nothing that uses a precompiled header unless told
#                                to be sloppy.
#   KESTROW_TEST_OPTIMIZATION    optimisation flag of the test sources themselves (tests/,
#                                the fuzz harnesses excepted); the product sources a test
#                                compiles or links keep the build type's flags. -Og keeps
#                                __OPTIMIZE__ defined, so the target's precompiled header
#                                (built with the build type's flags) still fits them.
#                                Empty: the build type's flags everywhere.
#   KESTROW_LLD                  link with lld when the compiler can (half the CPU time and
#                                wall time of GNU ld for the tests' executables).
#   KESTROW_UNITY_BUILD          compile the product libraries (wendro/, src/) in batches of
#                                8 sources per compilation, so each batch reads the large
#                                headers once. Tests, benches and fuzz harnesses keep one
#                                compilation per source. Generated sources stay out of the
#                                batches. File-local names must therefore differ between
#                                the sources of one library.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld kestrow_have_lld)
option(KESTROW_LLD "Link with lld" ${kestrow_have_lld})
if(KESTROW_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(kestrow_pch_default OFF)
else()
  set(kestrow_pch_default ON)
endif()
option(KESTROW_PRECOMPILED_HEADERS "Precompiled headers of the large headers, per target"
       ${kestrow_pch_default})
set(KESTROW_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimisation flag of the test sources")
option(KESTROW_UNITY_BUILD "Product libraries in unity batches" ON)
set(kestrow_unity_batch_size 8)

# A precompiled header costs one to two test compilations (g++: 9 to 13 CPU-s) and some
# 2.5 s to load in each compilation that uses it. A test source (GoogleTest's macros over
# the large headers) saves more than half its time; a library source saves about what the
# load costs, so the libraries get none.
set(kestrow_pch_min_test_sources 2)

set(kestrow_pch_std_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string>
  <string_view> <thread> <utility> <vector>)

# All targets defined in <dir> and below it.
function(kestrow_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    kestrow_targets_below(${child} child_targets)
    list(APPEND targets ${child_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets <target> links, directly or through the libraries it links.
function(kestrow_link_closure target out)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link} AND NOT link IN_LIST seen)
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
        list(APPEND seen ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(kestrow_apply_build_time)
  kestrow_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    # The sources the compiler sees as written here: generated ones (embedded texts, large
    # arrays) gain nothing from the header.
    set(own)
    set(test_sources)
    foreach(source ${sources})
      if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
      if(generated)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                               SKIP_UNITY_BUILD_INCLUSION ON)
        continue()
      endif()
      list(APPEND own ${path})
      if(path MATCHES "^${PROJECT_SOURCE_DIR}/tests/" AND
         NOT path MATCHES "^${PROJECT_SOURCE_DIR}/tests/fuzz/")
        list(APPEND test_sources ${path})
      endif()
    endforeach()

    if(KESTROW_UNITY_BUILD AND type STREQUAL "STATIC_LIBRARY" AND
       (source_dir MATCHES "^${PROJECT_SOURCE_DIR}/wendro(/|$)" OR
        source_dir MATCHES "^${PROJECT_SOURCE_DIR}/src(/|$)"))
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                            UNITY_BUILD_BATCH_SIZE ${kestrow_unity_batch_size})
    endif()

    if(KESTROW_TEST_OPTIMIZATION AND test_sources)
      set_source_files_properties(${test_sources} TARGET_DIRECTORY ${target}
                                  PROPERTIES COMPILE_OPTIONS "${KESTROW_TEST_OPTIMIZATION}")
    endif()

    if(NOT KESTROW_PRECOMPILED_HEADERS)
      continue()
    endif()
    kestrow_link_closure(${target} closure)
    if(NOT "GTest::gtest" IN_LIST closure AND NOT "GTest::gtest_main" IN_LIST closure)
      continue()
    endif()
    list(LENGTH test_sources count)
    if(count LESS kestrow_pch_min_test_sources)
      continue()
    endif()
    # Product sources compiled into a test keep their own includes.
    set(product_sources ${own})
    list(REMOVE_ITEM product_sources ${test_sources})
    if(product_sources)
      set_source_files_properties(${product_sources} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    set(headers ${kestrow_pch_std_headers})
    if("nlohmann_json::nlohmann_json" IN_LIST closure)
      list(APPEND headers <nlohmann/json.hpp>)
    endif()
    if("PkgConfig::GIO" IN_LIST closure)
      list(APPEND headers <glib.h> <gio/gio.h>)
    endif()
    if("PkgConfig::GTK3" IN_LIST closure)
      list(APPEND headers <gtk/gtk.h>)
    endif()
    if("PkgConfig::WEBKIT" IN_LIST closure)
      list(APPEND headers <webkit2/webkit2.h>)
    endif()
    list(APPEND headers <gtest/gtest.h>)
    if("GTest::gmock" IN_LIST closure)
      list(APPEND headers <gmock/gmock.h>)
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()

# One static library per layer. Sources are the .cpp files found below the
# layer's directories, so adding a file needs no edit here. A layer links
# only the layers below it: an upward include then fails at link time.
#
#   qorvex_layer(NAME <name> DIRS <dir>... [EXCLUDE <dir>...] DEPS <target>...
#                [SLOW_TESTS <gtest filter>])
#
# It also builds tests/<dir>/**/*_test.cpp of the same directories into one
# GoogleTest program, qorvex_<name>_tests. Its tests get 120 s each, those
# SLOW_TESTS names 600 s: measurements of whole runs in child processes,
# which a busy machine stretches far beyond their own CPU time.
function(qorvex_layer)
  cmake_parse_arguments(L "" "NAME;SLOW_TESTS" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set(srcs "")
  set(tests "")
  foreach(d IN LISTS L_DIRS)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${d}/*.cpp)
    file(GLOB_RECURSE t CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${d}/*_test.cpp)
    list(APPEND srcs ${s})
    list(APPEND tests ${t})
  endforeach()
  foreach(x IN LISTS L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/src/${x}/")
    list(FILTER tests EXCLUDE REGEX "/tests/${x}/")
  endforeach()
  set(target qorvex_${L_NAME})
  if(NOT srcs)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${empty} "// layer without sources yet\n")
    set(srcs ${empty})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${L_DEPS})
  set_property(GLOBAL APPEND PROPERTY QORVEX_LAYERS ${target})
  if(tests)
    add_executable(${target}_tests ${tests})
    target_include_directories(${target}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} qorvex_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    # ctest names are the test names: parameterized cases are named by their
    # suite's name generator, not by their printed value.
    if(L_SLOW_TESTS)
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${L_SLOW_TESTS}"
                           PROPERTIES TIMEOUT 120 ${QORVEX_GTEST_PROPERTIES})
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${L_SLOW_TESTS}"
                           PROPERTIES TIMEOUT 600 ${QORVEX_GTEST_PROPERTIES})
    else()
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120 ${QORVEX_GTEST_PROPERTIES})
    endif()
  endif()
endfunction()

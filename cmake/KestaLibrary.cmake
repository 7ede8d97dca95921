# kesta_library(<name> [DEPS <targets...>])
# One library per source folder, built from every .cpp in that folder (not below it),
# so adding a file needs no edit here. A folder with no sources yet is an interface library.
function(kesta_library name)
  cmake_parse_arguments(KL "" "" "DEPS" ${ARGN})
  file(GLOB KL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(KL_SOURCES)
    add_library(${name} STATIC ${KL_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${KL_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${KL_DEPS})
  endif()
endfunction()

# kesta_tests(<name> [DEPS <targets...>])
# One test executable per test folder, from every .cpp in it. Each test runs in a
# process of its own, and the test main restores the process-start state before
# every test, so a program also passes run whole.
function(kesta_tests name)
  cmake_parse_arguments(KT "" "" "DEPS" ${ARGN})
  file(GLOB KT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT KT_SOURCES)
    return()
  endif()
  add_executable(${name} ${KT_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${KT_DEPS} kesta_testmain kesta_testsupport GTest::gtest)
  # The engine processes that the tests start.
  add_dependencies(${name} kesta kesta_standin_engine)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # The whole program in one process as well: no test may lean on another's state.
  add_test(NAME ${name}.whole COMMAND ${name})
endfunction()

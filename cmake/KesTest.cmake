find_package(GTest REQUIRED)
include(GoogleTest)

# Every test's ctest time-out is multiplied by this: a machine under load (scripts/test --load,
# a busy CI host) runs the same tests several times slower. The tests' own waits have upper
# bounds generous enough already; this is only the last resort that ends a hung test.
set(KES_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor for every test's ctest time-out")

# kes_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [GUI])
# One GoogleTest executable, registered with ctest as a whole. GUI tests run offscreen.
# Every test knows where the simulator and the programs are through the environment.
function(kes_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${KES_TEST_TIMEOUT_SCALE}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set(env "KES_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  list(APPEND env "QT_QPA_PLATFORM=offscreen")
  list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  if(TARGET gateway-sim)
    list(APPEND env "GATEWAY_SIM=$<TARGET_FILE:gateway-sim>")
    add_dependencies(${name} gateway-sim)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
                       ENVIRONMENT "${env}")
endfunction()

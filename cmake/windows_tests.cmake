# Test helpers of the Windows build, whose tests run under Wine through the
# cross-compiling emulator.

# zmra_add_wine_test(TARGET [REGISTRY])
#   One ctest test per executable: starting Wine once per test case would
#   cost more than the cases themselves. REGISTRY marks a test that lists
#   capture filters in the Wine prefix's registry; such tests run one at a
#   time, since each expects to see only its own.
function(zmra_add_wine_test target)
  add_test(NAME ${target} COMMAND ${target} --gtest_color=no
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if("REGISTRY" IN_LIST ARGN)
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK zmra_wine_video_inputs)
  endif()
endfunction()

# A build with the benchmarks and without the tests configures and builds:
# nothing that the benchmarks use may live only in the tests' part of the
# tree. Run with cmake -DSOURCE=<tree> -DBINARY=<folder> -DGENERATOR=<name> -P.
foreach(var SOURCE BINARY GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Unoptimised and without sanitizers: this checks the build's shape, and a
# quick compile keeps it cheap. The folder is kept, so later runs are
# incremental.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0
          -DVELORIN_BUILD_TESTS=OFF -DVELORIN_BUILD_BENCHMARKS=ON
          -DVELORIN_SANITIZE=OFF -DVELORIN_TEST_HOOKS=OFF
  RESULT_VARIABLE configured
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}")
endif()
if(EXISTS ${BINARY}/tests/ui OR EXISTS ${BINARY}/tests/screens)
  message(FATAL_ERROR "a build without tests configured the test suites")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j 2
  RESULT_VARIABLE built
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "build failed:\n${out}")
endif()
foreach(bench bench/color/color_bench bench/gtk/gtk_bench bench/gtk/first_frame bench/gtk/empty_window src/startup_probe)
  if(NOT EXISTS ${BINARY}/${bench})
    message(FATAL_ERROR "${bench} was not built")
  endif()
endforeach()

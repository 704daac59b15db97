# The readers' fuzz targets (INI file, expression evaluator, gathering file), each run for a fixed
# number of inputs from a fixed seed like the translator's (label fuzz). Included by the folder's
# CMakeLists.txt once clang is known to be there.
include(ExternalProject)
ExternalProject_Add(fuzz_readers_build
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/readers
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/readers
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${MVX_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DMVX_SOURCE_ROOT=${CMAKE_SOURCE_DIR} -DMVX_WERROR=${MVX_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 3
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

foreach(reader inifile expression gathering)
  add_test(NAME fuzz_${reader}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=${CMAKE_CURRENT_BINARY_DIR}/readers/fuzz_${reader} -DRUNS=${MVX_FUZZ_RUNS}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/work_${reader} -DSEEDS=${CMAKE_CURRENT_SOURCE_DIR}/seeds/${reader}
            -DSAMPLES=${CMAKE_CURRENT_SOURCE_DIR}/seeds/${reader}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/run_fuzz.cmake)
  set_tests_properties(fuzz_${reader} PROPERTIES LABELS fuzz TIMEOUT 600)
endforeach()

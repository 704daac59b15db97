# The API reply reader's fuzz target (included by this folder's CMakeLists.txt once clang is
# known to be there): its own build, its own seeds, its own test.
ExternalProject_Add(fuzz_apireply_build
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/apireply
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/apireply
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${MVX_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DMVX_SOURCE_ROOT=${CMAKE_SOURCE_DIR} -DMVX_WERROR=${MVX_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 3
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# Seeds: replies as the controller writes them, whole, cut and unreadable. A seed is the
# function's slot (first byte), the list length (second byte, taken modulo 16) and the reply.
set(MVX_FUZZ_APIREPLY_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/apireply_seeds)
file(MAKE_DIRECTORY ${MVX_FUZZ_APIREPLY_SEEDS})
set(seeds
  12 3 "0,1.5,-2,3,EndOfAPI"              # GroupPositionCurrentGet
  12 3 "0,abc,def,ghi,EndOfAPI"
  12 3 "0,20,2"
  30 16 "0,12,EndOfAPI"                   # GroupStatusGet
  5 16 "0,Text, with comma,EndOfAPI"      # ErrorStringGet
  9 16 "1,invalid command name,EndOfAPI\r\n"  # TCLScriptExecuteAndWait
  48 16 "0,1,1,2,3,EndOfAPI"              # PositionerCorrectorPIPositionGet
  52 16 "-17,EndOfAPI"                    # PositionerSGammaParametersGet
  33 2 "0,1.25,2,EndOfAPI"                # GPIOAnalogGet
  15 16 "0,End")                          # GroupInitialize
list(LENGTH seeds n)
math(EXPR last "${n} / 3 - 1")
foreach(i RANGE ${last})
  math(EXPR a "3 * ${i}")
  math(EXPR b "3 * ${i} + 1")
  math(EXPR c "3 * ${i} + 2")
  list(GET seeds ${a} slot)
  list(GET seeds ${b} count)
  list(GET seeds ${c} body)
  string(ASCII ${slot} ${count} head)
  file(WRITE ${MVX_FUZZ_APIREPLY_SEEDS}/seed_${i} "${head}${body}")
endforeach()

# Replies are short: ten times the translator's count takes a few seconds.
set(MVX_FUZZ_APIREPLY_RUNS 300000 CACHE STRING "Inputs the API reply fuzz test runs")
add_test(NAME fuzz_apireply
  COMMAND ${CMAKE_COMMAND} -DFUZZER=${CMAKE_CURRENT_BINARY_DIR}/apireply/fuzz_apireply -DRUNS=${MVX_FUZZ_APIREPLY_RUNS}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/apireply_work -DSEEDS=${MVX_FUZZ_APIREPLY_SEEDS}
          -DSAMPLES=${MVX_FUZZ_APIREPLY_SEEDS}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/run_fuzz.cmake)
set_tests_properties(fuzz_apireply PROPERTIES LABELS fuzz TIMEOUT 600)

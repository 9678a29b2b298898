# The install test (cmake -P): installs the build KOR_BUILD_DIR into a fresh prefix under it, configures and
# builds examples/host-app against that prefix with the build's compilers and build type, and runs the host on
# the installed Lua sample. Sanitizer flags are not passed: the installed targets must bring them.
set(_root ${KOR_BUILD_DIR}/install-test)
set(_prefix ${_root}/prefix)
set(_host ${_root}/host-app)
file(REMOVE_RECURSE ${_root})

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${_rc}):\n${_out}\n${_err}")
    endif()
    message(STATUS "${what}: ok")
    set(run_output "${_out}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install ${KOR_BUILD_DIR} --prefix ${_prefix})
foreach(_f lib/cmake/KorRuntime/KorRuntimeConfig.cmake include/sdk/KorMGSDK.h share/KorRuntime/KORCPP.dll
           share/KorRuntime/examples/1-KorGame/main.lua)
    if(NOT EXISTS ${_prefix}/${_f})
        message(FATAL_ERROR "install: ${_f} is missing under ${_prefix}")
    endif()
endforeach()
run("configure examples/host-app" ${CMAKE_COMMAND} -S ${KOR_SOURCE_DIR}/examples/host-app -B ${_host}
    -G ${KOR_GENERATOR} -DCMAKE_BUILD_TYPE=${KOR_BUILD_TYPE} -DCMAKE_CXX_COMPILER=${KOR_CXX}
    -DCMAKE_C_COMPILER=${KOR_C} -DCMAKE_PREFIX_PATH=${_prefix})
run("build examples/host-app" ${CMAKE_COMMAND} --build ${_host} --parallel 2)
run("run host_app" ${_host}/host_app ${_prefix}/share/KorRuntime/examples/1-KorGame)
message(STATUS "${run_output}")
if(NOT run_output MATCHES "the game answered")
    message(FATAL_ERROR "host_app did not report the game's answer:\n${run_output}")
endif()

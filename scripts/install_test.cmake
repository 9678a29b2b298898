# The install test (cmake -P): installs the build KOR_BUILD_DIR into a fresh prefix under it, checks that no
# installed file names a path of this machine (the build and source trees, the JDK), moves the prefix elsewhere
# (the package is relocatable), and builds a host project against the moved prefix with the build's compilers
# and build type (sanitizer flags are not passed: the installed targets must bring them):
# - the desktop configuration: examples/host-app (its host in a shared library holding the runtime), run on the
#   installed Lua sample;
# - the Android configuration (KOR_ANDROID): examples/android-app's libkorgame.so, which a JVM (KOR_JAVA, with
#   -Xcheck:jni) loads with System.load to run the Lua sample's exchange with the Java test host.
set(_root ${KOR_BUILD_DIR}/install-test)
set(_installed ${_root}/installed)
set(_prefix ${_root}/moved/prefix)
set(_host ${_root}/host)
file(REMOVE_RECURSE ${_root})

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${_rc}):\n${_out}\n${_err}")
    endif()
    message(STATUS "${what}: ok")
    set(run_output "${_out}" PARENT_SCOPE)
    set(run_errors "${_err}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install ${KOR_BUILD_DIR} --prefix ${_installed})
set(_expected lib/cmake/KorRuntime/KorRuntimeConfig.cmake include/sdk/KorMGSDK.h share/KorRuntime/KORCPP.dll
              share/KorRuntime/examples/1-KorGame/main.lua)
if(KOR_ANDROID)
    list(APPEND _expected lib/libkor_host_jni.a share/KorRuntime/java/tech/kor/engine/EngineMessages.java)
endif()
foreach(_f ${_expected})
    if(NOT EXISTS ${_installed}/${_f})
        message(FATAL_ERROR "install: ${_f} is missing under ${_installed}")
    endif()
endforeach()

# No installed file, binary or text, names the trees of this build or the JDK it found. GCC 12's UndefinedBehavior
# Sanitizer keeps each check's source path as written, whatever -ffile-prefix-map says, so a build with it has
# only its text files checked; the builds without it (release, android-jvm in CI) check the libraries too.
set(_grep_mode -rlaF)
if(KOR_UBSAN)
    set(_grep_mode -rlIF)
endif()
foreach(_path ${KOR_SOURCE_DIR} ${KOR_BUILD_DIR} /usr/lib/jvm)
    execute_process(COMMAND grep ${_grep_mode} ${_path} ${_installed} RESULT_VARIABLE _rc OUTPUT_VARIABLE _files)
    if(_rc EQUAL 0)
        message(FATAL_ERROR "installed files name ${_path}:\n${_files}")
    elseif(NOT _rc EQUAL 1)
        message(FATAL_ERROR "grep failed (${_rc}) on ${_installed}")
    endif()
endforeach()
message(STATUS "no installed file names ${KOR_SOURCE_DIR}, ${KOR_BUILD_DIR} or /usr/lib/jvm")

# The package installs anywhere: the host builds against a copy moved away from where it was installed.
file(MAKE_DIRECTORY ${_root}/moved)
file(RENAME ${_installed} ${_prefix})

if(NOT KOR_ANDROID)
    run("configure examples/host-app" ${CMAKE_COMMAND} -S ${KOR_SOURCE_DIR}/examples/host-app -B ${_host}
        -G ${KOR_GENERATOR} -DCMAKE_BUILD_TYPE=${KOR_BUILD_TYPE} -DCMAKE_CXX_COMPILER=${KOR_CXX}
        -DCMAKE_C_COMPILER=${KOR_C} -DCMAKE_PREFIX_PATH=${_prefix})
    run("build examples/host-app" ${CMAKE_COMMAND} --build ${_host} --parallel 2)
    run("run host_app" ${_host}/host_app ${_prefix}/share/KorRuntime/examples/1-KorGame)
    message(STATUS "${run_output}")
    if(NOT run_output MATCHES "the game answered")
        message(FATAL_ERROR "host_app did not report the game's answer:\n${run_output}")
    endif()
    # On a machine without the headers and Lua modules (an empty root to look in), the config says what is
    # missing and which Debian package brings it.
    file(MAKE_DIRECTORY ${_root}/empty-root)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${KOR_SOURCE_DIR}/examples/host-app -B ${_root}/host-missing
                            -G ${KOR_GENERATOR} -DCMAKE_PREFIX_PATH=${_prefix} -DCMAKE_FIND_ROOT_PATH=${_root}/empty-root
                            -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
                    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    string(REGEX REPLACE "[ \t\r\n]+" " " _said "${_out}${_err}")
    foreach(_package rapidjson-dev libasio-dev lua-cjson-dev lua-lpeg-dev lua-socket-dev)
        if(_rc EQUAL 0 OR NOT _said MATCHES "Debian package ${_package}")
            message(FATAL_ERROR "configuring without the dependencies did not name ${_package} (${_rc}):\n${_said}")
        endif()
    endforeach()
    message(STATUS "missing dependencies named with their Debian packages: ok")
    return()
endif()

run("configure examples/android-app" ${CMAKE_COMMAND} -S ${KOR_SOURCE_DIR}/examples/android-app -B ${_host}
    -G ${KOR_GENERATOR} -DCMAKE_BUILD_TYPE=${KOR_BUILD_TYPE} -DCMAKE_CXX_COMPILER=${KOR_CXX}
    -DCMAKE_C_COMPILER=${KOR_C} -DCMAKE_PREFIX_PATH=${_prefix})
run("build examples/android-app" ${CMAKE_COMMAND} --build ${_host} --parallel 2)
# The app's Java code: the runtime's class from the package, the app's own class, the test host's handler.
file(GLOB_RECURSE _java_sources ${_prefix}/share/KorRuntime/java/*.java
     ${KOR_SOURCE_DIR}/examples/android-app/java/*.java ${KOR_SOURCE_DIR}/tests/android/java/*.java
     ${KOR_SOURCE_DIR}/tests/android/library-load/*.java)
run("javac" ${KOR_JAVAC} -encoding UTF-8 -Xlint:all -Werror -d ${_root}/classes ${_java_sources})
run("java LibraryLoadHost" ${KOR_JAVA} -Xcheck:jni -cp ${_root}/classes LibraryLoadHost ${_host}/libkorgame.so
    ${_prefix}/share/KorRuntime/examples/1-KorGame)
message(STATUS "${run_output}")
if(NOT run_output MATCHES "library-load: ok")
    message(FATAL_ERROR "the library-load host did not finish:\n${run_output}\n${run_errors}")
endif()
# -Xcheck:jni prints its findings about the native code's use of JNI as warnings ("WARNING in native method").
if("${run_output}${run_errors}" MATCHES "WARNING|FATAL")
    message(FATAL_ERROR "the VM warned about the use of JNI:\n${run_output}\n${run_errors}")
endif()

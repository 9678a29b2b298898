# The JDK for the Android configuration's JNI layer on a desktop: JNI headers, libjvm for programs that start
# a VM in-process (the JVM-backed tests and the benchmark), javac for the Java classes. Looked up in JAVA_HOME
# (environment or cache), else in the JDK that the javac on the PATH belongs to. Android builds take jni.h from
# the NDK's sysroot and need none of this.
#
# Sets KOR_JNI_FOUND, and defines kor_add_java_classes(name OUTPUT_DIR dir SOURCES ... [CLASSPATH ...]
# [DEPENDS ...]), a target that compiles the sources into dir.
set(KOR_JNI_FOUND OFF)
if(ANDROID)
    set(KOR_JNI_FOUND ON)
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/KorJdkHome.cmake)
# Imported targets (JNI::JVM) must be visible to tests/ and bench/ as well.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)
if(KOR_ANDROID)
    find_package(JNI REQUIRED COMPONENTS JVM)
    find_package(Java REQUIRED COMPONENTS Development)
else()
    find_package(JNI QUIET COMPONENTS JVM)
    find_package(Java QUIET COMPONENTS Development)
endif()
unset(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL)
if(JNI_FOUND AND Java_JAVAC_EXECUTABLE)
    set(KOR_JNI_FOUND ON)
    # Debug information names the JDK's headers relative to the JDK (jdk/include/jni.h), not by this machine's
    # path of it: the installed JNI layer holds no path of the build machine.
    get_filename_component(_kor_jdk ${JAVA_INCLUDE_PATH} DIRECTORY)
    add_compile_options(-ffile-prefix-map=${_kor_jdk}=jdk)
endif()

function(kor_add_java_classes name)
    cmake_parse_arguments(J "" "OUTPUT_DIR" "SOURCES;CLASSPATH;DEPENDS" ${ARGN})
    set(_stamp ${J_OUTPUT_DIR}.stamp)
    set(_cp)
    if(J_CLASSPATH)
        string(REPLACE ";" ":" _cp_joined "${J_CLASSPATH}")
        set(_cp -classpath ${_cp_joined})
    endif()
    add_custom_command(OUTPUT ${_stamp}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${J_OUTPUT_DIR}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${J_OUTPUT_DIR}
        COMMAND ${Java_JAVAC_EXECUTABLE} -encoding UTF-8 -Xlint:all -d ${J_OUTPUT_DIR} ${_cp} ${J_SOURCES}
        COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
        DEPENDS ${J_SOURCES} ${J_DEPENDS}
        COMMENT "javac ${name}" VERBATIM)
    add_custom_target(${name} DEPENDS ${_stamp})
endfunction()

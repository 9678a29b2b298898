# cmake --install: the SDK's static libraries, their public headers (under include/, at the paths the sources
# include them by), the hot-fix SDK assembly KORCPP.dll (with its symbols), the Lua sample game, and the
# package config of KorRuntime, which a host project finds with find_package(KorRuntime CONFIG). Its imported
# targets are KorRuntime::<library without kor_> (engine, lua, hotfix, host, util, sdk, adapters, launchers, net,
# framework, and host_jni in the Android configuration); the config finds their third-party dependencies again.
include(CMakePackageConfigHelpers)

set(KOR_INSTALL_LIBRARIES kor_engine kor_lua kor_hotfix kor_host kor_util kor_sdk kor_adapters kor_launchers kor_net
    kor_framework)
if(TARGET kor_host_jni AND KOR_ANDROID)
    list(APPEND KOR_INSTALL_LIBRARIES kor_host_jni)
endif()
set(KOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KorRuntime)
set(KOR_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/KorRuntime)

# A sanitizer build's libraries need the sanitizer runtimes in every program that links them: the flags go with
# the installed targets as link options (the build itself gets them from its own linker flags).
string(REGEX MATCHALL "-fsanitize=[^ ]+" _kor_sanitizers "${CMAKE_CXX_FLAGS}")

foreach(_lib ${KOR_INSTALL_LIBRARIES})
    string(REGEX REPLACE "^kor_" "" _export ${_lib})
    set_target_properties(${_lib} PROPERTIES EXPORT_NAME ${_export})
    foreach(_flag ${_kor_sanitizers})
        target_link_options(${_lib} INTERFACE $<INSTALL_INTERFACE:${_flag}>)
    endforeach()
    get_target_property(_dir ${_lib} KOR_HEADER_DIR)
    get_target_property(_path ${_lib} KOR_HEADER_PATH)
    file(GLOB _headers CONFIGURE_DEPENDS ${_dir}/*.h ${_dir}/*.hpp ${_dir}/*.inl)
    install(FILES ${_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_path})
endforeach()
install(TARGETS ${KOR_INSTALL_LIBRARIES} EXPORT KorRuntimeTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT KorRuntimeTargets NAMESPACE KorRuntime:: DESTINATION ${KOR_INSTALL_CMAKEDIR})

get_target_property(_korcpp managed_KORCPP MANAGED_ASSEMBLY)
install(FILES ${_korcpp} ${_korcpp}.mdb DESTINATION ${KOR_INSTALL_DATADIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/lua/1-KorGame DESTINATION ${KOR_INSTALL_DATADIR}/examples
        FILES_MATCHING PATTERN "*.lua")
if(KOR_ANDROID)
    install(FILES ${CMAKE_SOURCE_DIR}/platform/host/java/tech/kor/engine/EngineMessages.java
            DESTINATION ${KOR_INSTALL_DATADIR}/java/tech/kor/engine)
endif()

# The config finds the JDK's jni.h again when the package holds the JNI layer (a desktop JDK; an Android build
# takes jni.h from the NDK's sysroot).
if(TARGET kor_host_jni AND KOR_ANDROID AND NOT ANDROID)
    set(KOR_PACKAGE_FINDS_JNI ON)
else()
    set(KOR_PACKAGE_FINDS_JNI OFF)
endif()
configure_package_config_file(${CMAKE_SOURCE_DIR}/scripts/KorRuntimeConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/KorRuntimeConfig.cmake
                              INSTALL_DESTINATION ${KOR_INSTALL_CMAKEDIR} PATH_VARS KOR_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/KorRuntimeConfigVersion.cmake VERSION 0.0.1
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/KorRuntimeConfig.cmake
              ${CMAKE_BINARY_DIR}/package/KorRuntimeConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/scripts/KorNamedDependencies.cmake DESTINATION ${KOR_INSTALL_CMAKEDIR})
if(KOR_PACKAGE_FINDS_JNI)
    install(FILES ${CMAKE_SOURCE_DIR}/platform/host/KorJdkHome.cmake DESTINATION ${KOR_INSTALL_CMAKEDIR})
endif()

# What `cmake --install` takes from the build: `--target kor_package` builds just that.
add_custom_target(kor_package DEPENDS ${KOR_INSTALL_LIBRARIES} managed_KORCPP)

# The install test: installs this build into a prefix under the build tree, checks the installed files for paths
# of this machine, moves the prefix and builds a host project (a project of its own, never part of this build)
# against it: examples/host-app, run on the Lua sample; in the Android configuration examples/android-app's
# libkorgame.so, loaded by a JVM (scripts/install_test.cmake).
if(KOR_TESTS AND (NOT KOR_ANDROID OR KOR_JNI_FOUND))
    set(_kor_ubsan OFF)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
        set(_kor_ubsan ON)
    endif()
    add_test(NAME test_install
             COMMAND ${CMAKE_COMMAND} -DKOR_BUILD_DIR=${CMAKE_BINARY_DIR} -DKOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}
                     -DKOR_GENERATOR=${CMAKE_GENERATOR} -DKOR_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                     -DKOR_CXX=${CMAKE_CXX_COMPILER} -DKOR_C=${CMAKE_C_COMPILER} -DKOR_ANDROID=${KOR_ANDROID}
                     -DKOR_UBSAN=${_kor_ubsan}
                     -DKOR_JAVAC=${Java_JAVAC_EXECUTABLE} -DKOR_JAVA=${Java_JAVA_EXECUTABLE} -P
                     ${CMAKE_SOURCE_DIR}/scripts/install_test.cmake)
    set_tests_properties(test_install PROPERTIES LABELS test_install TIMEOUT 300)
endif()

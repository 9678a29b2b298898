# Sets JAVA_HOME (cache) to the JDK that the javac on the PATH belongs to, unless JAVA_HOME is set already (cache
# or environment), so that FindJNI and FindJava look there. Included by the JNI layer's build and by the installed
# package's config.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
    find_program(KOR_JAVAC_ON_PATH javac)
    if(KOR_JAVAC_ON_PATH)
        get_filename_component(_kor_javac ${KOR_JAVAC_ON_PATH} REALPATH)
        get_filename_component(_kor_jdk_bin ${_kor_javac} DIRECTORY)
        get_filename_component(_kor_jdk ${_kor_jdk_bin} DIRECTORY)
        set(JAVA_HOME ${_kor_jdk} CACHE PATH "JDK of the JNI layer")
    endif()
endif()

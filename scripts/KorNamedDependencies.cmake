# Third-party dependencies that come with neither a CMake package nor a pkg-config module, found by file name:
# the RapidJSON and Asio headers, and the Lua C modules the Lua host links (Debian's Lua 5.1 builds, which run on
# LuaJIT's 5.1 API). Included by the runtime's build and by the installed package's config, so that a host
# project finds them again on its own machine.
#
# kor_find_named_dependencies(<var>) defines the imported targets KorDeps::RapidJSON, KorDeps::Asio,
# KorDeps::LuaCJSON, KorDeps::LuaLPeg and KorDeps::LuaSocket, and sets <var> to the text naming what is missing
# and the Debian package that brings it (empty when all were found).
function(kor_find_named_dependencies result)
    set(_missing)
    foreach(_entry "RapidJSON|rapidjson/document.h|rapidjson-dev" "Asio|asio.hpp|libasio-dev")
        string(REPLACE "|" ";" _entry "${_entry}")
        list(GET _entry 0 _name)
        list(GET _entry 1 _file)
        list(GET _entry 2 _package)
        find_path(KOR_${_name}_INCLUDE_DIR ${_file})
        if(NOT KOR_${_name}_INCLUDE_DIR)
            list(APPEND _missing "${_name} (${_file}, Debian package ${_package})")
        elseif(NOT TARGET KorDeps::${_name})
            add_library(KorDeps::${_name} INTERFACE IMPORTED)
            set_target_properties(KorDeps::${_name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                               ${KOR_${_name}_INCLUDE_DIR})
        endif()
    endforeach()
    foreach(_entry "LuaCJSON|lua5.1-cjson|lua-cjson-dev" "LuaLPeg|lua5.1-lpeg|lua-lpeg-dev"
                   "LuaSocket|lua5.1-socket|lua-socket-dev")
        string(REPLACE "|" ";" _entry "${_entry}")
        list(GET _entry 0 _name)
        list(GET _entry 1 _library)
        list(GET _entry 2 _package)
        find_library(KOR_${_name}_LIBRARY NAMES ${_library})
        if(NOT KOR_${_name}_LIBRARY)
            list(APPEND _missing "the Lua module lib${_library}.so (Debian package ${_package})")
        elseif(NOT TARGET KorDeps::${_name})
            add_library(KorDeps::${_name} UNKNOWN IMPORTED)
            set_target_properties(KorDeps::${_name} PROPERTIES IMPORTED_LOCATION ${KOR_${_name}_LIBRARY})
        endif()
    endforeach()
    if(_missing)
        list(JOIN _missing ", " _text)
        set(${result} "KorRuntime needs ${_text}; not found" PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE)
    endif()
endfunction()

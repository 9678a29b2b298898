# The web panel's browser test: Node with the npm package playwright-core (installed by `npm ci` from this
# folder's lockfile into the build tree, not the source tree) driving the system's Chromium headless. ctest
# counts it as skipped (status 77) only when Chromium cannot start; a missing Node or npm fails the configure
# step instead of hiding the test (scripts/deps.sh installs them).
find_program(KOR_NODE node)
find_program(KOR_NPM npm)
if(NOT KOR_NODE OR NOT KOR_NPM)
    message(FATAL_ERROR "node and npm are needed for the browser test (scripts/deps.sh installs them)")
endif()
set(_browser_dir ${CMAKE_BINARY_DIR}/tests/browser)
set(_browser_stamp ${_browser_dir}/node_modules/playwright-core/package.json)
add_custom_command(
    OUTPUT ${_browser_stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_browser_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/browser/package.json
            ${CMAKE_CURRENT_SOURCE_DIR}/browser/package-lock.json ${_browser_dir}
    COMMAND ${KOR_NPM} ci --prefix ${_browser_dir} --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${_browser_stamp}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/browser/package.json ${CMAKE_CURRENT_SOURCE_DIR}/browser/package-lock.json
    COMMENT "npm ci: playwright-core for the browser test"
    VERBATIM)
add_custom_target(browser_test_deps ALL DEPENDS ${_browser_stamp})
add_test(NAME panel_browser
         COMMAND ${KOR_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/panel_test.js $<TARGET_FILE:mockapp>
                 ${CMAKE_CURRENT_SOURCE_DIR}/apps/fixtures/echo_game/main.lua ${_browser_dir}/out
                 $<TARGET_FILE:netdemo> ${CMAKE_SOURCE_DIR}/examples/lua/2-MirrorTank/main.lua)
set_tests_properties(panel_browser PROPERTIES
    LABELS test_browser
    SKIP_RETURN_CODE 77
    TIMEOUT 150
    ENVIRONMENT "NODE_PATH=${_browser_dir}/node_modules")

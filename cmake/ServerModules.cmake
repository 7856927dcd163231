# vorna_server_modules(<out_var>)
#
# Sets <out_var> to the checked node_modules folder of the npm packages that
# the bookkeeping server uses, as server-app/package-lock.json pins them.
# scripts/fetch-server-modules.sh installs them into the cache outside the
# work tree on first use and checks them at every configure; a failure stops
# the configure with the script's message. The installation ships the folder
# as it is: the server never fetches a package when it runs.

set(_vorna_fetch_modules ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-server-modules.sh)
cmake_path(NORMAL_PATH _vorna_fetch_modules)
set(_vorna_modules_pins ${CMAKE_CURRENT_LIST_DIR}/../server-app/package.json
                        ${CMAKE_CURRENT_LIST_DIR}/../server-app/package-lock.json)

function(vorna_server_modules out)
  get_property(done GLOBAL PROPERTY _VORNA_MODULES_CHECKED)
  if(NOT done)
    execute_process(COMMAND bash ${_vorna_fetch_modules}
                    OUTPUT_VARIABLE dir ERROR_VARIABLE err RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${dir}")
      message(FATAL_ERROR "The server's npm packages are not available:\n${err}")
    endif()
    set(VORNA_SERVER_MODULES ${dir} CACHE INTERNAL "node_modules shipped in the installation")
    set_property(GLOBAL PROPERTY _VORNA_MODULES_CHECKED TRUE)
    # A new pin means other packages.
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${_vorna_fetch_modules} ${_vorna_modules_pins})
  endif()
  set(${out} ${VORNA_SERVER_MODULES} PARENT_SCOPE)
endfunction()

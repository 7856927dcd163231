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

include(NodeRuntime)

function(vorna_server_modules out)
  vorna_fetched(path VORNA_SERVER_MODULES "The server's npm packages are"
                ${_vorna_fetch_modules} ${_vorna_modules_pins})
  set(${out} ${path} PARENT_SCOPE)
endfunction()

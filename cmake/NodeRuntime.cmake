# vorna_node_runtime(<out_var>)
#
# Sets <out_var> to the path of the checked Node.js runtime for Windows
# (node.exe) that installations ship. scripts/fetch-node.sh downloads it into
# the cache outside the work tree on first use and checks its pinned hashes at
# every configure; a failure stops the configure with the script's message.
# The path is also left in the cache variable VORNA_NODE_EXE.

set(_vorna_fetch_node ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-node.sh)
cmake_path(NORMAL_PATH _vorna_fetch_node)

# vorna_fetched(<out_var> <cache_var> <what> <script> <pins...>): runs the
# fetch script once per configure; it prints the checked path on success.
# <script> may be a list, the script and its arguments. The path is left in
# <cache_var>; a new pin (the script itself or one of the files given)
# configures again.
function(vorna_fetched out cache_var what script)
  get_property(done GLOBAL PROPERTY _VORNA_FETCHED_${cache_var})
  if(NOT done)
    execute_process(COMMAND bash ${script}
                    OUTPUT_VARIABLE path ERROR_VARIABLE err RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${what} not available:\n${err}")
    endif()
    set(${cache_var} ${path} CACHE INTERNAL "${what}, checked")
    set_property(GLOBAL PROPERTY _VORNA_FETCHED_${cache_var} TRUE)
    list(GET script 0 script_file)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script_file} ${ARGN})
  endif()
  set(${out} ${${cache_var}} PARENT_SCOPE)
endfunction()

function(vorna_node_runtime out)
  vorna_fetched(path VORNA_NODE_EXE "The Node.js runtime is" ${_vorna_fetch_node})
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# vorna_linux_node_runtime(<out_var>): the same version of Node.js for Linux
# (node), with which tests run the server many times where Windows' own
# rules do not decide. Left in the cache variable VORNA_LINUX_NODE.
function(vorna_linux_node_runtime out)
  vorna_fetched(path VORNA_LINUX_NODE "The Node.js runtime for Linux is" "${_vorna_fetch_node};linux")
  set(${out} ${path} PARENT_SCOPE)
endfunction()

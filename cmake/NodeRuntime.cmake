# vorna_node_runtime(<out_var>)
#
# Sets <out_var> to the path of the checked Node.js runtime for Windows
# (node.exe) that installations ship. scripts/fetch-node.sh downloads it into
# the cache outside the work tree on first use and checks its pinned hashes at
# every configure; a failure stops the configure with the script's message.
# The path is also left in the cache variable VORNA_NODE_EXE.

set(_vorna_fetch_node ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-node.sh)
cmake_path(NORMAL_PATH _vorna_fetch_node)

function(vorna_node_runtime out)
  get_property(done GLOBAL PROPERTY _VORNA_NODE_CHECKED)
  if(NOT done)
    execute_process(COMMAND bash ${_vorna_fetch_node}
                    OUTPUT_VARIABLE node_exe ERROR_VARIABLE err RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${node_exe}")
      message(FATAL_ERROR "The Node.js runtime is not available:\n${err}")
    endif()
    set(VORNA_NODE_EXE ${node_exe} CACHE INTERNAL "node.exe shipped in the installation")
    set_property(GLOBAL PROPERTY _VORNA_NODE_CHECKED TRUE)
    # A new pin in the script means another runtime.
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_vorna_fetch_node})
  endif()
  set(${out} ${VORNA_NODE_EXE} PARENT_SCOPE)
endfunction()

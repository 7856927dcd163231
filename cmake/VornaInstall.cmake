# vorna_assemble_install(<target> <install_dir>)
#
# Makes <install_dir> a complete installation of the launcher <target>, kept
# up to date by every build:
#   <exe>                the launcher, under its output file name
#   run.js, backup.js    the bookkeeping server and its backup script,
#   lib/, package.json   with their helpers (everything in server-app/)
#   node_modules/        the npm packages they use, as package-lock.json pins them
#   runtime/node.exe     the Node.js runtime
# The data folder is not made here: the launcher creates it at its first start.
#
# For the setup program the target gets the properties VORNA_INSTALL_DIR,
# VORNA_INSTALL_FILES (the installed files, relative to that folder) and
# VORNA_INSTALL_TARGET (the custom target that assembles the folder).

include(NodeRuntime)
include(ServerModules)

set(_vorna_server_app ${CMAKE_CURRENT_LIST_DIR}/../server-app)
cmake_path(NORMAL_PATH _vorna_server_app)

function(_vorna_install_copy outputs_var from to)
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} ${to}
    DEPENDS ${from}
    VERBATIM)
  set(${outputs_var} ${${outputs_var}} ${to} PARENT_SCOPE)
endfunction()

function(vorna_assemble_install target install_dir)
  vorna_node_runtime(node_exe)
  set(outputs "")
  set(files "")

  get_target_property(exe_name ${target} OUTPUT_NAME)
  if(NOT exe_name)
    set(exe_name ${target})
  endif()
  string(APPEND exe_name ${CMAKE_EXECUTABLE_SUFFIX})
  get_target_property(out_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT out_dir)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  foreach(dir install_dir out_dir)
    cmake_path(ABSOLUTE_PATH ${dir} BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE)
    string(REGEX REPLACE "/$" "" ${dir} "${${dir}}")
  endforeach()
  # A launcher built into the installation folder is there already, and a
  # copy onto itself would be a cycle in the build.
  if(NOT out_dir STREQUAL install_dir)
    set(sign "")
    if(VORNA_SIGN_TOOL)
      set(sign COMMAND ${VORNA_SIGN_TOOL} ${install_dir}/${exe_name})
    endif()
    add_custom_command(OUTPUT ${install_dir}/${exe_name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${install_dir}/${exe_name}
      ${sign}
      DEPENDS ${target}
      VERBATIM)
    list(APPEND outputs ${install_dir}/${exe_name})
  endif()
  list(APPEND files ${exe_name})

  file(GLOB_RECURSE server_files CONFIGURE_DEPENDS RELATIVE ${_vorna_server_app}
       ${_vorna_server_app}/*.js ${_vorna_server_app}/*.json)
  # Packages come from the pinned cache below, never from a local npm install.
  list(FILTER server_files EXCLUDE REGEX "^node_modules/")
  list(SORT server_files)
  foreach(rel IN LISTS server_files)
    _vorna_install_copy(outputs ${_vorna_server_app}/${rel} ${install_dir}/${rel})
    list(APPEND files ${rel})
  endforeach()

  vorna_server_modules(modules_dir)
  file(GLOB_RECURSE module_files RELATIVE ${modules_dir} ${modules_dir}/*)
  list(FILTER module_files EXCLUDE REGEX "(^|/)\\.")  # npm's own bookkeeping
  list(SORT module_files)
  foreach(rel IN LISTS module_files)
    _vorna_install_copy(outputs ${modules_dir}/${rel} ${install_dir}/node_modules/${rel})
    list(APPEND files node_modules/${rel})
  endforeach()

  _vorna_install_copy(outputs ${node_exe} ${install_dir}/runtime/node.exe)
  list(APPEND files runtime/node.exe)

  add_custom_target(${target}_install ALL DEPENDS ${outputs})
  set_target_properties(${target} PROPERTIES
    VORNA_INSTALL_DIR ${install_dir}
    VORNA_INSTALL_FILES "${files}"
    VORNA_INSTALL_TARGET ${target}_install)
endfunction()

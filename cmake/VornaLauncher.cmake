# vorna_add_launcher(<target>
#     APP_NAME <text> PORT <text> VERSION <text> SUPPORT_ADDRESS <text>
#     [SERVER_WAIT_SECONDS <n>]   # test builds only; the product waits 90 s
#     [OUTPUT_DIR <dir>] [INSTALL_DIR <dir>])
#
# Builds one launcher executable with the given build settings. The settings are
# compiled into a small generated source of their own, so every variant shares
# the same compiled libraries and differs only in its settings and resources.

# Turns a UTF-8 text into a C++ brace initializer of its bytes, so any character
# (quotes, backslashes, non-ASCII letters) survives without escaping rules.
function(vorna_bytes_initializer out text)
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" n)
  set(items "")
  set(i 0)
  while(i LESS n)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    string(APPEND items "'\\x${byte}', ")
    math(EXPR i "${i} + 2")
  endwhile()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# A file name for the executable: the display name with the characters that a
# Windows file name cannot hold replaced.
function(vorna_exe_name out app_name)
  string(REGEX REPLACE "[\\\\/:*?\"<>|]" "_" safe "${app_name}")
  set(${out} "${safe}" PARENT_SCOPE)
endfunction()

# The name of a named kernel object of the given kind, as the launcher built
# with these settings names it (objName in launcher/core/names.cpp; a native
# test holds the two equal): "Local\" + the display name without spaces and
# backslashes + "-" + kind + "-" + port.
function(vorna_obj_name out kind app_name port)
  string(REPLACE " " "" app "${app_name}")
  string(REPLACE "\\" "" app "${app}")
  set(${out} "Local\\${app}-${kind}-${port}" PARENT_SCOPE)
endfunction()

# The optimisation of the launcher's code in a release, for size or for
# speed (launcher/CMakeLists.txt says which code gets which); the later flag
# wins over the -O3 of CMAKE_CXX_FLAGS_RELEASE.
set(VORNA_SIZE_OPT "$<$<AND:$<CONFIG:Release>,$<CXX_COMPILER_ID:GNU,Clang>>:-Os>")
set(VORNA_SPEED_OPT "$<$<AND:$<CONFIG:Release>,$<CXX_COMPILER_ID:GNU,Clang>>:-O2>")

function(vorna_add_launcher target)
  cmake_parse_arguments(A "" "APP_NAME;PORT;VERSION;SUPPORT_ADDRESS;SERVER_WAIT_SECONDS;OUTPUT_DIR;INSTALL_DIR" "" ${ARGN})
  if(NOT DEFINED A_SERVER_WAIT_SECONDS)
    set(A_SERVER_WAIT_SECONDS 90)
  endif()
  if(NOT A_VERSION MATCHES "^[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "version must be two numbers, major.minor: '${A_VERSION}'")
  endif()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}.gen)
  foreach(s APP_NAME PORT VERSION SUPPORT_ADDRESS)
    vorna_bytes_initializer(VORNA_${s}_BYTES "${A_${s}}")
  endforeach()
  set(VORNA_SERVER_WAIT_SECONDS ${A_SERVER_WAIT_SECONDS})
  configure_file(${PROJECT_SOURCE_DIR}/launcher/core/settings_values.cpp.in
                 ${gen}/settings_values.cpp @ONLY)

  add_executable(${target} WIN32
    ${PROJECT_SOURCE_DIR}/launcher/app/main_win.cpp
    ${gen}/settings_values.cpp)
  target_link_libraries(${target} PRIVATE vorna_win)
  # Built for size in a release, as the other code that runs once per start
  # (launcher/CMakeLists.txt).
  target_compile_options(${target} PRIVATE ${VORNA_SIZE_OPT})
  target_link_options(${target} PRIVATE -municode -static -static-libgcc -static-libstdc++
                      -Wl,--no-insert-timestamp -Wl,--gc-sections -s)
  vorna_exe_name(exe_name "${A_APP_NAME}")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${exe_name}")
  if(A_OUTPUT_DIR)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${A_OUTPUT_DIR})
  endif()

  # The executable's resources (icon group, version block, manifest).
  if(COMMAND vorna_launcher_resources)
    vorna_launcher_resources(${target} "${A_APP_NAME}" "${A_VERSION}" "${A_SUPPORT_ADDRESS}" ${gen})
  endif()
  # The installation folder beside the executable (server scripts, runtime).
  if(A_INSTALL_DIR AND COMMAND vorna_assemble_install)
    vorna_assemble_install(${target} ${A_INSTALL_DIR})
  endif()
endfunction()

include(VornaResources OPTIONAL)
include(VornaInstall OPTIONAL)

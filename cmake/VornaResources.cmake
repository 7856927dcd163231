# The executable's resources: icon images and group, version block, manifest.
#
# vorna_launcher_resources(<target> <app_name> <version> <support_address> <gen_dir>)
#   Writes the resource script and the manifest for these settings into
#   <gen_dir> and adds them to <target>. <version> is "major.minor".
#
# The icon's files (PNG images, group directory, tray icon data) are made by
# tools/icon-gen and kept in launcher/resources; a native build checks them
# against the drawing (test icon_files_match_drawing) and rewrites them with
# the target vorna_icons.

set(VORNA_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR}/../launcher/resources)
get_filename_component(VORNA_RESOURCES_DIR ${VORNA_RESOURCES_DIR} ABSOLUTE)
set(VORNA_ICON_SIZES 256 128 64 48 32 24 16)

# The maker's fixed entries in the version block.
set(VORNA_MAKER_COMPANY "Vorna LLC")
set(VORNA_MAKER_COPYRIGHT "Copyright © Vorna LLC. All rights reserved.")
set(VORNA_MAKER_WEB_ADDRESS "https://vorna-accounting.example")

# A text inside a double-quoted resource script string: windres reads "" as a
# quote and a backslash as the start of an escape.
function(vorna_rc_escape out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A text inside XML content or a double- or single-quoted attribute value.
function(vorna_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  string(REPLACE "'" "&apos;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(vorna_launcher_resources target app_name version support_address gen_dir)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "version must be two numbers, major.minor: '${version}'")
  endif()
  # Decimal without leading zeros: the resource compiler would read 010 as octal.
  math(EXPR major "${CMAKE_MATCH_1}")
  math(EXPR minor "${CMAKE_MATCH_2}")
  if(major GREATER 65535 OR minor GREATER 65535)
    message(FATAL_ERROR "version numbers must be at most 65535: '${version}'")
  endif()
  string(REGEX REPLACE "[ \t]" "" no_blanks "${app_name}")

  set(VORNA_RC_MAJOR ${major})
  set(VORNA_RC_MINOR ${minor})
  set(VORNA_RC_FILE_VERSION "${version}.0.0")
  set(VORNA_RC_PRODUCT_VERSION "${version}")
  vorna_rc_escape(VORNA_RC_APP_NAME "${app_name}")
  vorna_rc_escape(VORNA_RC_INTERNAL_NAME "${no_blanks}")
  vorna_rc_escape(VORNA_RC_ORIGINAL_FILENAME "${app_name}.exe")
  vorna_rc_escape(VORNA_RC_COMMENTS "${VORNA_MAKER_WEB_ADDRESS} - ${support_address}")
  vorna_rc_escape(VORNA_RC_COMPANY "${VORNA_MAKER_COMPANY}")
  vorna_rc_escape(VORNA_RC_COPYRIGHT "${VORNA_MAKER_COPYRIGHT}")
  vorna_xml_escape(VORNA_RC_APP_NAME_XML "${app_name}")
  vorna_xml_escape(VORNA_RC_IDENTITY_NAME_XML "VornaLLC.${no_blanks}")

  set(inputs)
  foreach(size IN LISTS VORNA_ICON_SIZES)
    set(file ${VORNA_RESOURCES_DIR}/icons/icon_${size}.png)
    vorna_rc_escape(VORNA_RC_ICON_${size} "${file}")
    list(APPEND inputs ${file})
  endforeach()
  set(group ${VORNA_RESOURCES_DIR}/icons/app_group.bin)
  vorna_rc_escape(VORNA_RC_ICON_GROUP "${group}")
  set(manifest ${gen_dir}/app.manifest)
  vorna_rc_escape(VORNA_RC_MANIFEST "${manifest}")
  list(APPEND inputs ${group} ${manifest})

  configure_file(${VORNA_RESOURCES_DIR}/app.manifest.in ${manifest} @ONLY NEWLINE_STYLE LF)
  configure_file(${VORNA_RESOURCES_DIR}/resources.rc.in ${gen_dir}/resources.rc @ONLY NEWLINE_STYLE LF)

  target_sources(${target} PRIVATE ${gen_dir}/resources.rc)
  # windres reads the files named in the script itself; rebuild when they change.
  set_source_files_properties(${gen_dir}/resources.rc TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${inputs}"
    COMPILE_OPTIONS "-c;65001")
endfunction()

# Native builds also carry the icon generator and its check.
if(NOT CMAKE_CROSSCOMPILING AND NOT TARGET vorna_icon_gen)
  add_subdirectory(${VORNA_RESOURCES_DIR}/../../tools/icon-gen ${CMAKE_BINARY_DIR}/tools/icon-gen)
endif()

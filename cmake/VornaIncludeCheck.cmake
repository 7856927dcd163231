# cmake -DMODULE=<name> -DALLOWED=<modules> -DDIR=<launcher dir> -DSTAMP=<file>
#       -P VornaIncludeCheck.cmake
#
# Fails when a source or header of the module includes a header of a module
# that is neither the module itself nor one below it (ALLOWED). Module headers
# are included by their module's folder ("core/log.h"); system headers and
# files of the module's own folder are not looked at.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
file(GLOB files ${DIR}/${MODULE}/*.cpp ${DIR}/${MODULE}/*.h ${DIR}/${MODULE}/*.in)
set(bad "")
foreach(f IN LISTS files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z_]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z_]+)/.*$" "\\1" target "${line}")
    if(IS_DIRECTORY ${DIR}/${target} AND NOT target IN_LIST ALLOWED)
      file(RELATIVE_PATH rel ${DIR} ${f})
      string(STRIP "${line}" line)
      string(APPEND bad "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" ", " allowed "${ALLOWED}")
  message(FATAL_ERROR "${MODULE} may include only from ${allowed}; these point elsewhere:\n${bad}")
endif()
file(TOUCH ${STAMP})

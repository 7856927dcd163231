# System libraries that only some of the launcher's paths call are loaded at
# their first call rather than when the process starts. A --stop then loads
# no window library at all, and a second start only user32: under Wine,
# loading and setting up user32, gdi32, shell32 and ole32 takes longer than
# the rest of such a start together.
#
#   vorna_delay_load(<target> <library>...)   names without ".dll"
#
# The toolchains get there in their own ways:
#   - MSVC: /DELAYLOAD, with delayimp.lib for the loading helper;
#   - clang with lld: --delayload, which lld can apply only to short import
#     libraries (mingw-w64's own are long ones), so llvm-dlltool makes those;
#   - gcc with GNU ld, which has no such option: dlltool makes delay-import
#     libraries, linked before the ordinary ones so they answer first.
# Both mingw-w64 ways make the libraries at configure time, from the names
# that mingw-w64's import library exports; the loading helper
# (__delayLoadHelper2) comes with mingw-w64's runtime.
function(vorna_delay_load target)
  if(MSVC)
    foreach(lib ${ARGN})
      target_link_libraries(${target} PUBLIC ${lib})
      target_link_options(${target} PUBLIC /DELAYLOAD:${lib}.dll)
    endforeach()
    target_link_libraries(${target} PUBLIC delayimp)
    return()
  endif()

  find_program(VORNA_MINGW_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    find_program(VORNA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  else()
    find_program(VORNA_MINGW_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/delay-load)
  file(MAKE_DIRECTORY ${dir})
  foreach(lib ${ARGN})
    find_library(VORNA_IMPORT_${lib} NAMES lib${lib}.a REQUIRED)
    execute_process(COMMAND ${VORNA_MINGW_NM} -g "${VORNA_IMPORT_${lib}}"
                    OUTPUT_VARIABLE symbols ERROR_QUIET RESULT_VARIABLE rc)
    string(REGEX MATCHALL " I __imp_[^\n]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE " I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    if(NOT rc EQUAL 0 OR NOT imports)
      message(FATAL_ERROR "no exported names found in ${VORNA_IMPORT_${lib}}")
    endif()
    list(JOIN imports "\n" names)
    set(def "LIBRARY ${lib}.dll\nEXPORTS\n${names}\n")
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      set(out ${dir}/lib${lib}_short.a)
      set(make ${VORNA_LLVM_DLLTOOL} -m i386:x86-64 -d ${dir}/${lib}.def -D ${lib}.dll -l ${out})
      target_link_options(${target} PUBLIC -Wl,--delayload=${lib}.dll)
    else()
      set(out ${dir}/lib${lib}_delay.a)
      set(make ${VORNA_MINGW_DLLTOOL} --input-def ${dir}/${lib}.def --dllname ${lib}.dll
               --output-delaylib ${out})
    endif()
    # Made again only when the names changed: a new library would relink
    # every program of the build at each configure.
    set(old_def "")
    if(EXISTS ${dir}/${lib}.def)
      file(READ ${dir}/${lib}.def old_def)
    endif()
    if(NOT EXISTS ${out} OR NOT old_def STREQUAL def)
      file(WRITE ${dir}/${lib}.def "${def}")
      execute_process(COMMAND ${make} RESULT_VARIABLE rc ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        file(REMOVE ${out} ${dir}/${lib}.def)
        message(FATAL_ERROR "the import library for ${lib}.dll could not be made: ${err}")
      endif()
    endif()
    target_link_libraries(${target} PUBLIC ${out})
  endforeach()
endfunction()

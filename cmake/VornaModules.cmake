# vorna_module(<name> [DEPENDS <modules...>] [EXCLUDE <files...>])
#
# Makes the library vorna_<name> from launcher/<name>: its pure sources, and on
# Windows its _win.cpp sources too, linked to the libraries of the modules it
# DEPENDS on (and through them to everything below). The modules a source may
# include from are the module itself and those below it; a check run before the
# library compiles enforces that.
set(VORNA_MODULES_DIR ${CMAKE_CURRENT_LIST_DIR}/../launcher)
get_filename_component(VORNA_MODULES_DIR ${VORNA_MODULES_DIR} ABSOLUTE)
set(VORNA_INCLUDE_CHECK ${CMAKE_CURRENT_LIST_DIR}/VornaIncludeCheck.cmake)

function(vorna_module name)
  cmake_parse_arguments(A "" "" "DEPENDS;EXCLUDE" ${ARGN})
  set(dir ${VORNA_MODULES_DIR}/${name})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(x IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM sources ${dir}/${x})
  endforeach()
  if(NOT WIN32)
    list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
  endif()

  # The modules below: the ones named and everything below them.
  set(below ${A_DEPENDS})
  foreach(d IN LISTS A_DEPENDS)
    get_property(under GLOBAL PROPERTY VORNA_MODULE_BELOW_${d})
    list(APPEND below ${under})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_property(GLOBAL PROPERTY VORNA_MODULE_BELOW_${name} ${below})

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.includes-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DMODULE=${name} "-DALLOWED=${name};${below}"
            -DDIR=${VORNA_MODULES_DIR} -DSTAMP=${stamp} -P ${VORNA_INCLUDE_CHECK}
    DEPENDS ${sources} ${headers} ${VORNA_INCLUDE_CHECK}
    COMMENT "Checking that ${name} includes only itself and the modules below it"
    VERBATIM)
  add_custom_target(vorna_${name}_includes DEPENDS ${stamp})

  if(sources)
    add_library(vorna_${name} STATIC ${sources})
    target_include_directories(vorna_${name} PUBLIC ${VORNA_MODULES_DIR})
    target_compile_features(vorna_${name} PUBLIC cxx_std_20)
    foreach(d IN LISTS A_DEPENDS)
      target_link_libraries(vorna_${name} PUBLIC vorna_${d})
    endforeach()
  else()
    add_library(vorna_${name} INTERFACE)
    target_include_directories(vorna_${name} INTERFACE ${VORNA_MODULES_DIR})
    foreach(d IN LISTS A_DEPENDS)
      target_link_libraries(vorna_${name} INTERFACE vorna_${d})
    endforeach()
  endif()
  add_dependencies(vorna_${name} vorna_${name}_includes)
endfunction()

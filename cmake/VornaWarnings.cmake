# vorna_strict_warnings()
#
# Gives every target defined in this source tree (product, tests, stand-ins,
# benchmarks, tools) the same strict warning set, with both GCC and clang.
# Called once at the end of the top-level CMakeLists.txt, so targets added in
# any folder, however the folders are laid out, get it. Third-party targets
# built from outside the tree (GoogleTest) keep their own flags, and their
# headers count as system headers, so their warnings never reach ours.
#
# VORNA_WERROR=ON turns warnings into errors (the test command sets it).

option(VORNA_WERROR "Treat compiler warnings as errors" OFF)

# Each flag catches faults that have happened in code of this kind:
#   -Wconversion -Wsign-conversion  silent narrowing (sizes into DWORD/int,
#                                   a negative int into size_t)
#   -Wshadow                        a local hiding a member or an outer name
#   -Wnon-virtual-dtor -Woverloaded-virtual  broken polymorphic classes
#   -Wformat=2                      printf-style formats from non-literals
#   -Wcast-qual                     a const dropped by a C-style cast
#   -Wimplicit-fallthrough          a missing break in a switch
#   -Wundef                         #if on a macro that is not defined
set(VORNA_WARNINGS_COMMON
  -Wall -Wextra -Wpedantic
  -Wconversion -Wsign-conversion
  -Wshadow
  -Wnon-virtual-dtor -Woverloaded-virtual
  -Wformat=2 -Wcast-qual -Wimplicit-fallthrough -Wundef)
# GCC only: conditions and logic that are always true or repeated.
set(VORNA_WARNINGS_GCC -Wduplicated-cond -Wduplicated-branches -Wlogical-op)
# clang only: its wider -Wshadow reaches lambdas' captures and fields.
set(VORNA_WARNINGS_CLANG -Wshadow-all -Wno-shadow-field-in-constructor)

function(_vorna_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vorna_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vorna_strict_warnings)
  if(MSVC)
    set(flags /W4)
    if(VORNA_WERROR)
      list(APPEND flags /WX)
    endif()
  else()
    set(flags ${VORNA_WARNINGS_COMMON})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND flags ${VORNA_WARNINGS_GCC})
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      list(APPEND flags ${VORNA_WARNINGS_CLANG})
    endif()
    if(VORNA_WERROR)
      list(APPEND flags -Werror)
    endif()
  endif()

  foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t})
      set_target_properties(${t} PROPERTIES SYSTEM TRUE)
    endif()
  endforeach()

  _vorna_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(src_dir ${t} SOURCE_DIR)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${src_dir}" NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    # C++ and C only: the resource compiler shares the target's options.
    target_compile_options(${t} PRIVATE "$<$<COMPILE_LANGUAGE:CXX,C>:${flags}>")
  endforeach()
endfunction()

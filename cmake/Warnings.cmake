# Warnings apply to our own targets only; generated and third-party code keeps its own settings.
add_library(vellmoor_warnings INTERFACE)
target_compile_options(vellmoor_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)

# A library of our own: sources globbed from its directory so parallel work does not collide.
# vellmoor_library(<target> [DIRS <dirs>...] [LIBS <libs>...])
function(vellmoor_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;PUBLIC_INCLUDES" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(sources)
  foreach(d IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE vellmoor_warnings)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include ${ARG_PUBLIC_INCLUDES})
  vellmoor_use_pch(${target} vellmoor_pch_library)
  vellmoor_use_unity(${target})
endfunction()

# Named resources bound into a program, in place of Windows resources.
#
#   vellmoor_add_resources(<target>
#     RESOURCE <type> <name> <file>
#     RESOURCE <type> <name> <file> ...)
#
# Creates the object library <target>; linking it into a program makes each file available through
# platform::system::FindResource(type, name). A name "#108" is the numeric id 108. The bytes are
# assembled in with .incbin, so even large packs cost nothing at start-up; each block is followed by
# one zero byte (not counted in the size) so text resources can be read as C strings.
function(vellmoor_add_resources target)
  set(args ${ARGN})
  set(asm "")
  set(cpp "#include \"platform/system/Resources.h\"\n\nnamespace {\n")
  set(depends)
  set(index 0)
  list(LENGTH args count)
  set(i 0)
  while(i LESS count)
    list(GET args ${i} keyword)
    if(NOT keyword STREQUAL "RESOURCE")
      message(FATAL_ERROR "vellmoor_add_resources: expected RESOURCE, got '${keyword}'")
    endif()
    math(EXPR i_type "${i} + 1")
    math(EXPR i_name "${i} + 2")
    math(EXPR i_file "${i} + 3")
    list(GET args ${i_type} type)
    list(GET args ${i_name} name)
    list(GET args ${i_file} file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(sym "vellmoor_res_${target}_${index}")
    string(MAKE_C_IDENTIFIER "${sym}" sym)
    string(APPEND asm
      "    .section .rodata.${sym},\"a\"\n"
      "    .balign 16\n"
      "    .global ${sym}\n"
      "${sym}:\n"
      "    .incbin \"${file}\"\n"
      "    .global ${sym}_end\n"
      "${sym}_end:\n"
      "    .byte 0\n")
    string(APPEND cpp
      "extern \"C\" const unsigned char ${sym}[];\n"
      "extern \"C\" const unsigned char ${sym}_end[];\n"
      "const platform::system::ResourceRegistrar reg_${index}(\"${type}\", \"${name}\", ${sym}, ${sym}_end);\n")
    list(APPEND depends "${file}")
    math(EXPR index "${index} + 1")
    math(EXPR i "${i} + 4")
  endwhile()
  string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
  string(APPEND cpp "}  // namespace\n")
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  file(CONFIGURE OUTPUT ${out_dir}/resources.S CONTENT "${asm}")
  file(CONFIGURE OUTPUT ${out_dir}/resources.cpp CONTENT "${cpp}")
  set_source_files_properties(${out_dir}/resources.S PROPERTIES OBJECT_DEPENDS "${depends}")
  add_library(${target} OBJECT ${out_dir}/resources.S ${out_dir}/resources.cpp)
  target_link_libraries(${target} PUBLIC vellmoor_platform_system)
endfunction()

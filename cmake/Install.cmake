# `cmake --install <build dir> [--prefix <prefix>]`: the renderer with its shader compiler process,
# the module, the main scene pack and the help page go into one folder, <prefix>/lib/Vellmoor 3D Screensaver, where the module
# looks for the renderer; then that folder is recorded in the installing user's registry store
# (VELLMOOR_REGISTRY_DIR when set), as an installer records it. A staged install (DESTDIR set, as
# packaging does) records nothing: the files are not where they will run from.
# Included after every part of the tree, so these steps run after the others and in this order.
set(VELLMOOR_PROGRAM_DIR "lib/Vellmoor 3D Screensaver")

if(TARGET vellmoor_renderer)
  # The renderer compiles shaders in a process of its own, which it looks for beside itself.
  install(TARGETS vellmoor_renderer vellmoor_shader_compiler RUNTIME DESTINATION "${VELLMOOR_PROGRAM_DIR}")
  install(FILES "${CMAKE_BINARY_DIR}/vellmoor.sss" DESTINATION "${VELLMOOR_PROGRAM_DIR}")
endif()
install(TARGETS vellmoor_saver_module RUNTIME DESTINATION "${VELLMOOR_PROGRAM_DIR}")
install(FILES "${CMAKE_BINARY_DIR}/Vellmoor 3D Screensaver.html" DESTINATION "${VELLMOOR_PROGRAM_DIR}")

if(TARGET vellmoor_renderer)
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      execute_process(COMMAND \"$<TARGET_FILE:installrecord>\" \"\${CMAKE_INSTALL_PREFIX}/${VELLMOOR_PROGRAM_DIR}\"
                      RESULT_VARIABLE recorded)
      if(NOT recorded EQUAL 0)
        message(WARNING \"The installation folder was not recorded: the module counts its own folder instead.\")
      endif()
    else()
      message(STATUS \"Staged install (DESTDIR): the installation folder is not recorded\")
    endif()")
endif()

# Unity builds: the sources of a library or a test program are compiled in batches, each batch one
# translation unit that includes its files one after the other. Most of a file's compile time goes
# to the headers it includes (ours, protobuf's, Boost's, Qt's, beyond the precompiled standard
# library), and a batch parses them once for all its files. Names private to a file (anonymous
# namespaces, static functions and constants, using declarations) then share a translation unit
# with the batch's other files: they have to be unique within their target, or be one shared
# declaration where they mean the same thing.
# -DVELLMOOR_UNITY=OFF compiles every file on its own again, which shows a file that compiles only
# thanks to what an earlier file of its batch included.

# Eight files a batch: a cold build on two cores parses most headers an eighth as often, while a
# changed file still recompiles only its batch of eight.
set(VELLMOOR_UNITY_BATCH_SIZE 8)

# vellmoor_use_unity(<target>): the target's sources compile in batches when VELLMOOR_UNITY is ON.
function(vellmoor_use_unity target)
  if(VELLMOOR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${VELLMOOR_UNITY_BATCH_SIZE})
    # GCC takes a class with a member of a file-private type for a header's class unless it is
    # defined in the file compiled; in a batch every source is an included file, so the warning
    # would fire on every such class. The build without batches keeps it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

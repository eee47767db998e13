find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # ccache caches a compile that uses a precompiled header only when told that the header's macros
  # and time stamps may be trusted (cmake/PrecompiledHeaders.cmake); without this every such
  # compile would go uncached.
  set(launcher ${CCACHE_PROGRAM})
  if(VELLMOOR_PCH)
    set(launcher env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# lld where the toolchain has it: the sanitizer build's test programs are large, and GNU ld spends
# several times lld's time on each of their links.
option(VELLMOOR_USE_LLD "Link with lld when the compiler accepts -fuse-ld=lld" ON)
if(VELLMOOR_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VELLMOOR_HAVE_LLD)
  if(VELLMOOR_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

/*
 * Rand advances a per-thread linear congruential state and returns bits 16 to 30; from seed 1, the
 * first call returns 41.
 */
#include "platform/system/CRuntimeRand.h"

#include <cstdint>

namespace platform::system {
namespace {

thread_local uint32_t t_RandState = 1;

}  // namespace

int Rand()
{
    t_RandState = t_RandState * 214013u + 2531011u;
    return static_cast<int>((t_RandState >> 16) & 0x7FFFu);
}

void SRand(unsigned seed)
{
    t_RandState = seed;
}

}  // namespace platform::system

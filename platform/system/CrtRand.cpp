#include "platform/system/CrtRand.h"

namespace platform::system {
namespace {

thread_local std::uint32_t t_State = 1;

}  // namespace

int CrtRand()
{
    t_State = t_State * 214013u + 2531011u;  // unsigned: wraps modulo 2^32 as the runtime's does
    return static_cast<int>((t_State >> 16) & 0x7fffu);
}

void CrtSrand(std::uint32_t seed) { t_State = seed; }

std::uint32_t CrtRandState() { return t_State; }

}  // namespace platform::system

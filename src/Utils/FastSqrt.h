#pragma once
// Square root by one table read, with 15 bits of mantissa precision, for distances. Negative and
// non-finite inputs are not supported.

float FastSqrt(float value);

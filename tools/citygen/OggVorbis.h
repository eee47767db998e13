#pragma once
// Ogg Vorbis files through libvorbisenc. The stream serial number is fixed by the caller, so the
// same samples always give the same bytes.

#include <string>
#include <vector>

namespace CityGen {

// samples: interleaved, -1..1. Throws std::runtime_error when the encoder refuses the settings.
std::string EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, int serial, float quality = 0.3f);

}  // namespace CityGen

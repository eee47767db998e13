#pragma once
// Procedural pictures and their files: DDS (DXT1, DXT5 through stb_dxt, with mip chains; cube
// maps), PNG and TGA. Pixels are 0xAARRGGBB, rows from the top.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace CityGen {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Fills a size x size picture from f(u, v) with u, v in [0, 1).
Image Paint(int size, const std::function<uint32_t(float u, float v)>& f);
uint32_t Argb(float r, float g, float b, float a = 1);
// Smooth value noise in [0, 1), tiling with the given period (cells per picture).
float TileNoise(float u, float v, int period, uint32_t seed);

enum class Dxt { Dxt1, Dxt5 };
// A 2D texture with the whole mip chain; sides are powers of two, at least 4.
std::string EncodeDds(const Image& image, Dxt format);
// A cube map (faces +x, -x, +y, -y, +z, -z, each with its mip chain).
std::string EncodeDdsCube(const std::vector<Image>& faces, Dxt format);
std::string EncodePng(const Image& image);
std::string EncodeTga(const Image& image);

}  // namespace CityGen

#pragma once
// Keeps a frame of a pixel test as a PNG when VELLMOOR_DUMP_PIXELS names a directory (relative:
// inside the test's build directory), named after the running test and a frame number.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace testing_support {

// pixels: 0xAARRGGBB, top row first.
inline void DumpPixels(const std::vector<uint32_t>& pixels, unsigned width, unsigned height, const char* binaryDir,
                       int frame)
{
    const char* dir = std::getenv("VELLMOOR_DUMP_PIXELS");
    if (!dir || !*dir || pixels.size() != size_t(width) * height)
        return;
    std::filesystem::path path(dir);
    if (path.is_relative())
        path = std::filesystem::path(binaryDir) / path;
    std::filesystem::create_directories(path);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string file = std::string(info->name()) + "_" + std::to_string(frame) + ".png";
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            rgba[i * 4 + c] = static_cast<uint8_t>(pixels[i] >> (c == 3 ? 24 : 16 - 8 * c));
    stbi_write_png((path / file).string().c_str(), int(width), int(height), 4, rgba.data(), int(width) * 4);
}

}  // namespace testing_support

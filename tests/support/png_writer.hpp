#pragma once
// Builds PNG files for tests: real encodes through the PNG library, plus the byte surgery
// that makes broken ones.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovenik::test {

struct TestPng {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t colour_type = 6;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    std::uint8_t bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;  // row-major, each channel of each pixel (indices for palette)
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint16_t> trns;  // grey: 1 value, RGB: 3, palette: one alpha per entry
};

TestPng test_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t bit_depth,
                 std::vector<std::uint16_t> samples, std::vector<std::array<std::uint8_t, 3>> palette = {},
                 std::vector<std::uint16_t> trns = {});

std::vector<std::uint8_t> encode_png(const TestPng& image);

// An 8-bit RGBA image of the given size whose pixels differ from each other.
std::vector<std::uint8_t> rgba_png(std::uint32_t width, std::uint32_t height);

std::string to_base64(std::span<const std::uint8_t> bytes);

// Offset of the chunk's length field, of the first chunk of that type.
std::size_t find_chunk(const std::vector<std::uint8_t>& png, std::string_view type);
// Recomputes the checksum of the chunk whose length field is at offset.
void refresh_crc(std::vector<std::uint8_t>& png, std::size_t offset);
// Inserts a chunk before the first chunk of type `before`.
void insert_chunk(std::vector<std::uint8_t>& png, std::string_view before, std::string_view type,
                  std::span<const std::uint8_t> data);
void put_u32_be(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// The header of a PNG of any size: the IHDR of a tiny image, patched, with a valid
// checksum; the image data that follows is far too short for the size.
std::vector<std::uint8_t> png_with_header_size(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                               std::uint8_t bit_depth);

}  // namespace tovenik::test

/*
 * Encodes small PNGs with libspng from a TestPng description, and edits encoded bytes to make
 * broken ones. test_png fills the description, pack turns its samples into raw rows, and
 * encode_png sets header, palette and transparency before encoding into a memory buffer.
 * find_chunk, put_u32_be, refresh_crc and insert_chunk change the bytes in place while keeping
 * chunk checksums valid, so only the intended defect remains; png_with_header_size combines them
 * to fake an image size.
 */
#include "support/png_writer.hpp"

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tovenik::test {
namespace {

// Grey 1, RGB 3, palette 1 (an index), grey+alpha 2, any other type 4.
std::size_t channels_of(std::uint8_t colour_type) {
    switch (colour_type) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        default: return 4;
    }
}

// The samples in the PNG's own layout: packed most significant bits first below 8 bits,
// host-endian at 16 bits, as the library's encoder takes them.
std::vector<std::uint8_t> pack(const TestPng& image) {
    const std::size_t per_row = image.width * channels_of(image.colour_type);
    // Rounded up to whole bytes: 3 palette indices at 2 bits take 6 bits, so 1 byte.
    const std::size_t row_bytes = (per_row * image.bit_depth + 7) / 8;
    // Zero-filled, which the sub-byte case needs because it ORs samples into place.
    std::vector<std::uint8_t> out(row_bytes * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t* row = out.data() + y * row_bytes;
        for (std::size_t i = 0; i < per_row; ++i) {
            // at() throws when fewer samples than width times height times channels were given.
            std::uint16_t v = image.samples.at(y * per_row + i);
            if (image.bit_depth == 16) {
                std::memcpy(row + i * 2, &v, 2);
            } else if (image.bit_depth == 8) {
                row[i] = static_cast<std::uint8_t>(v);
            } else {
                // Depth 2, i 1: bit 2, so the sample is shifted by 8 - 2 - 2 = 4 into bits 5 and 4
                // of byte 0.
                std::size_t bit = i * image.bit_depth;
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - image.bit_depth - bit % 8));
            }
        }
    }
    return out;
}

std::uint32_t read_u32_be(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t{bytes.at(offset)} << 24 | std::uint32_t{bytes.at(offset + 1)} << 16 |
           std::uint32_t{bytes.at(offset + 2)} << 8 | std::uint32_t{bytes.at(offset + 3)};
}

}  // namespace

TestPng test_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t bit_depth,
                 std::vector<std::uint16_t> samples, std::vector<std::array<std::uint8_t, 3>> palette,
                 std::vector<std::uint16_t> trns) {
    TestPng image;
    image.width = width;
    image.height = height;
    image.colour_type = colour_type;
    image.bit_depth = bit_depth;
    image.samples = std::move(samples);
    image.palette = std::move(palette);
    image.trns = std::move(trns);
    return image;
}

std::vector<std::uint8_t> encode_png(const TestPng& image) {
    // The context is freed on every path, throws included.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Compression and filter method 0; interlace method 1 selects Adam7.
    spng_ihdr ihdr{image.width, image.height, image.bit_depth, image.colour_type, 0, 0,
                   static_cast<std::uint8_t>(image.interlaced ? 1 : 0)};
    if (spng_set_ihdr(ctx.get(), &ihdr)) throw std::runtime_error("bad test PNG header");
    if (!image.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(image.palette.size());
        for (std::size_t i = 0; i < image.palette.size(); ++i) {
            // The fourth byte of each entry is set to 255; transparency comes only from trns.
            plte.entries[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2], 255};
        }
        if (spng_set_plte(ctx.get(), &plte)) throw std::runtime_error("bad test palette");
    }
    if (!image.trns.empty()) {
        spng_trns trns{};
        // trns is read by colour type; for other types the chunk is passed on zeroed and the
        // library decides.
        if (image.colour_type == 0) trns.gray = image.trns[0];
        if (image.colour_type == 2) trns.red = image.trns[0], trns.green = image.trns[1], trns.blue = image.trns[2];
        if (image.colour_type == 3) {
            trns.n_type3_entries = static_cast<std::uint32_t>(image.trns.size());
            for (std::size_t i = 0; i < image.trns.size(); ++i) trns.type3_alpha[i] = static_cast<std::uint8_t>(image.trns[i]);
        }
        if (spng_set_trns(ctx.get(), &trns)) throw std::runtime_error("bad test transparency");
    }
    std::vector<std::uint8_t> packed = pack(image);
    // SPNG_FMT_PNG means the buffer is already in the PNG's own layout; FINALIZE also ends the
    // file.
    if (int r = spng_encode_image(ctx.get(), packed.data(), packed.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
        throw std::runtime_error(std::string("test PNG encode failed: ") + spng_strerror(r));
    }
    std::size_t size = 0;
    int error = 0;
    // The library hands over its buffer, which must be released with free.
    std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &size, &error), &std::free);
    if (!buffer || error) throw std::runtime_error("test PNG has no buffer");
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::vector<std::uint8_t> rgba_png(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint16_t> samples(std::size_t{width} * height * 4);
    // Samples 0, 37, 74, ... wrap at 256, so neighbouring pixels differ.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 37) % 256);
    return encode_png(test_png(width, height, 6, 8, std::move(samples)));
}

std::string to_base64(std::span<const std::uint8_t> bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each group of 3 bytes gives 4 characters; a short last group is padded with '=': the single
    // byte 0x4D gives "TQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (i + 1 < bytes.size()) group |= std::uint32_t{bytes[i + 1]} << 8;
        if (i + 2 < bytes.size()) group |= bytes[i + 2];
        out += ALPHABET[group >> 18 & 63];
        out += ALPHABET[group >> 12 & 63];
        out += i + 1 < bytes.size() ? ALPHABET[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? ALPHABET[group & 63] : '=';
    }
    return out;
}

std::size_t find_chunk(const std::vector<std::uint8_t>& png, std::string_view type) {
    // Starts after the 8-byte signature; each chunk is length, type, data and checksum, so the
    // next lies 12 plus its length further on.
    for (std::size_t offset = 8; offset + 8 <= png.size();) {
        if (std::memcmp(png.data() + offset + 4, type.data(), 4) == 0) return offset;
        offset += 12 + read_u32_be(png, offset);
    }
    throw std::runtime_error("test PNG lacks a chunk");
}

void put_u32_be(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // Big-endian; at() throws when the 4 bytes run past the end.
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void refresh_crc(std::vector<std::uint8_t>& png, std::size_t offset) {
    std::uint32_t length = read_u32_be(png, offset);
    // The checksum covers the type and the data, length + 4 bytes, but not the length field.
    auto crc = ::crc32(0, png.data() + offset + 4, length + 4);
    put_u32_be(png, offset + 8 + length, static_cast<std::uint32_t>(crc));
}

void insert_chunk(std::vector<std::uint8_t>& png, std::string_view before, std::string_view type,
                  std::span<const std::uint8_t> data) {
    // The chunk is built with its own checksum first, then spliced in at the length field of the
    // chunk it must precede.
    std::vector<std::uint8_t> chunk(12 + data.size());
    put_u32_be(chunk, 0, static_cast<std::uint32_t>(data.size()));
    std::memcpy(chunk.data() + 4, type.data(), 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    refresh_crc(chunk, 0);
    std::size_t at = find_chunk(png, before);
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
}

std::vector<std::uint8_t> png_with_header_size(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                               std::uint8_t bit_depth) {
    std::vector<std::array<std::uint8_t, 3>> palette;
    // A palette image needs at least one entry to encode.
    if (colour_type == 3) palette = {{0, 0, 0}};
    std::vector<std::uint8_t> png =
        encode_png(test_png(16, 16, colour_type, bit_depth,
                            std::vector<std::uint16_t>(16 * 16 * channels_of(colour_type), 0), palette));
    // IHDR is the first chunk, at offset 8, so its width starts at 8 + 4 (length) + 4 (type) = 16
    // and its height at 20.
    put_u32_be(png, 16, width);
    put_u32_be(png, 20, height);
    refresh_crc(png, 8);
    return png;
}

}  // namespace tovenik::test

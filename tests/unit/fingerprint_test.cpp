// SHA-256 through the system's provider and the fingerprint of a print attempt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fingerprint.hpp"
#include "support/png_writer.hpp"

namespace {

using namespace tovenik::host;

// The span borrows the text's storage and must not outlive it; each call here passes a literal
// that is used within the same expression.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A failed hash is recorded as a non-fatal failure and yields an empty string, so the caller's
// comparison fails too rather than reading an empty result.
std::string hex_of(std::initializer_list<std::span<const std::uint8_t>> pieces) {
    auto digest = sha256(pieces);
    EXPECT_TRUE(digest);
    return digest ? hex_lower(*digest) : "";
}

TEST(Sha256, MatchesKnownVectors) {
    // The inputs are 0, 3 and 56 bytes long; the 56-byte one needs a second 64-byte block once its
    // padding and 8-byte length are added.
    EXPECT_EQ(hex_of({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_of({bytes_of("abc")}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_of({bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")}),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Pieces hash as their concatenation, empty pieces included.
    EXPECT_EQ(hex_of({bytes_of("a"), bytes_of(""), bytes_of("bc")}), hex_of({bytes_of("abc")}));
}

TEST(HexLower, WritesTwoLowerCaseDigitsPerByte) {
    // The digest is value-initialised, so bytes 3 to 30 stay zero and print as 56 '0' digits; 0x0F
    // keeps its leading zero as "0f".
    Sha256Digest digest{};
    digest[0] = 0x00;
    digest[1] = 0xAB;
    digest[2] = 0x0F;
    digest[31] = 0xFF;
    EXPECT_EQ(hex_lower(digest), "00ab0f" + std::string(56, '0') + "ff");
}

TEST(AttemptFingerprint, HashesPngPrinterMediaDpiAndCopiesInThatLayout) {
    const std::vector<std::uint8_t> png = tovenik::test::rgba_png(3, 2);
    std::vector<std::uint8_t> expected_input = png;
    for (char c : std::string("Label queue")) expected_input.push_back(static_cast<std::uint8_t>(c));
    // dpi 203 is 0xCB written as four bytes, and copies 2 is written as two bytes. The name's
    // bytes follow the PNG with no length or terminator, and a missing media adds nothing.
    expected_input.insert(expected_input.end(), {0xCB, 0x00, 0x00, 0x00, 0x02, 0x00});

    auto without_media = attempt_fingerprint(png, "Label queue", std::nullopt, 203, 2);
    ASSERT_TRUE(without_media);
    EXPECT_EQ(*without_media, hex_of({expected_input}));
    EXPECT_EQ(without_media->size(), 64u);

    // Media goes between the name and dpi; multi-byte numbers are little-endian.
    std::vector<std::uint8_t> with_media_input = png;
    for (char c : std::string("Q\xC3\xBC" "4x6")) with_media_input.push_back(static_cast<std::uint8_t>(c));
    // dpi 0x01020304 and copies 0x0102 appear with their bytes reversed, which fixes both the byte
    // order and the widths of 4 and 2.
    with_media_input.insert(with_media_input.end(), {0x04, 0x03, 0x02, 0x01, 0x02, 0x01});
    auto with_media = attempt_fingerprint(png, "Q\xC3\xBC", std::string("4x6"), 0x01020304, 0x0102);
    ASSERT_TRUE(with_media);
    EXPECT_EQ(*with_media, hex_of({with_media_input}));
}

TEST(AttemptFingerprint, ChangesWithEachHashedMember) {
    const std::vector<std::uint8_t> png = tovenik::test::rgba_png(3, 2);
    std::vector<std::uint8_t> other_png = png;
    // Only the lowest bit of the last byte differs.
    other_png.back() ^= 1;
    const std::string base = attempt_fingerprint(png, "Label queue", std::nullopt, 203, 1).value();
    EXPECT_NE(attempt_fingerprint(other_png, "Label queue", std::nullopt, 203, 1).value(), base);
    EXPECT_NE(attempt_fingerprint(png, "Label queue2", std::nullopt, 203, 1).value(), base);
    // With no separator, an empty media name adds no bytes and would hash like no media at all, so
    // it is compared with another media name instead of base.
    EXPECT_NE(attempt_fingerprint(png, "Label queue", std::string(""), 203, 1).value(),
              attempt_fingerprint(png, "Label queue", std::string("A4"), 203, 1).value());
    EXPECT_NE(attempt_fingerprint(png, "Label queue", std::nullopt, 300, 1).value(), base);
    EXPECT_NE(attempt_fingerprint(png, "Label queue", std::nullopt, 203, 2).value(), base);
}

}  // namespace

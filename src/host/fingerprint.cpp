/*
 * Hashes byte pieces with SHA-256 through Windows CNG and turns a print attempt's inputs into a
 * hex fingerprint. sha256 opens a provider, creates a hash from it, feeds every piece in order and
 * finishes into a 32-byte digest; each failing call returns PRE_SUBMIT_UNAVAILABLE through
 * hash_failed. attempt_fingerprint lays out dpi and copies as little-endian bytes, hashes them
 * after the PNG, printer and media text, and hex_lower renders the digest.
 */
#include "host/fingerprint.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "common/handles.hpp"
#include "common/os_error.hpp"

namespace tovenik::host {
namespace {

// BCryptCloseAlgorithmProvider also takes a flags argument, so this one-argument wrapper passes 0
// to fit the handle traits.
void close_algorithm(BCRYPT_ALG_HANDLE algorithm) noexcept { ::BCryptCloseAlgorithmProvider(algorithm, 0); }
using AlgorithmHandle = UniqueHandle<NullHandleTraits<BCRYPT_ALG_HANDLE, close_algorithm>>;
using HashHandle = UniqueHandle<NullHandleTraits<BCRYPT_HASH_HANDLE, ::BCryptDestroyHash>>;

// The provider reports NTSTATUS values; with the NT facility bit they read as system errors.
constexpr std::uint32_t NT_FACILITY_BIT = 0x10000000;

// Setting the bit keeps the status's low bits, e.g. 0xC0000001 becomes 0xD0000001.
HelperError hash_failed(NTSTATUS status) {
    return HelperError{error_code::PRE_SUBMIT_UNAVAILABLE,
                       "Windows could not compute the print-attempt fingerprint: " +
                           OsError{static_cast<std::uint32_t>(status) | NT_FACILITY_BIT}.description()};
}

}  // namespace

std::expected<Sha256Digest, HelperError> sha256(std::initializer_list<std::span<const std::uint8_t>> pieces) {
    AlgorithmHandle algorithm;
    NTSTATUS status = ::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    // A negative NTSTATUS is a failure; zero and positive values count as success.
    if (status < 0) return std::unexpected(hash_failed(status));
    // Declared after the provider handle, so on every return it is destroyed first, before the
    // provider is closed.
    HashHandle hash;
    // No hash object buffer given: the provider keeps its own.
    status = ::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0);
    if (status < 0) return std::unexpected(hash_failed(status));

    for (std::span<const std::uint8_t> bytes : pieces) {
        // One call takes at most 4 GiB.
        while (!bytes.empty()) {
            // A 5 GiB piece takes two calls: 4294967295 bytes, then the remaining 1073741825.
            ULONG size = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
            // The API's input parameter is not const-qualified, hence the cast.
            status = ::BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes.data()), size, 0);
            if (status < 0) return std::unexpected(hash_failed(status));
            // An empty piece skips the loop and adds no bytes.
            bytes = bytes.subspan(size);
        }
    }
    Sha256Digest digest{};
    status = ::BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (status < 0) return std::unexpected(hash_failed(status));
    return digest;
}

// High nibble first: the byte 0xA3 becomes "a3".
std::string hex_lower(const Sha256Digest& digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0F]);
    }
    return text;
}

std::expected<std::string, HelperError> attempt_fingerprint(std::span<const std::uint8_t> png,
                                                            std::string_view printer,
                                                            const std::optional<std::string>& media,
                                                            std::uint32_t dpi, std::uint16_t copies) {
    auto bytes_of = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // E.g. dpi 300 (0x12C) gives 2C 01 00 00; copies 2 gives 02 00.
    const std::uint8_t dpi_le[4] = {static_cast<std::uint8_t>(dpi), static_cast<std::uint8_t>(dpi >> 8),
                                    static_cast<std::uint8_t>(dpi >> 16), static_cast<std::uint8_t>(dpi >> 24)};
    const std::uint8_t copies_le[2] = {static_cast<std::uint8_t>(copies), static_cast<std::uint8_t>(copies >> 8)};
    // An absent media token and an empty one both contribute zero bytes and so give the same
    // fingerprint.
    auto digest = sha256({png, bytes_of(printer), bytes_of(media ? std::string_view(*media) : std::string_view()),
                          dpi_le, copies_le});
    if (!digest) return std::unexpected(digest.error());
    return hex_lower(*digest);
}

}  // namespace tovenik::host

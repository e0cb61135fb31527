// SHA-256 (FIPS 180-4), written here because the programs link nothing but the C++
// standard library. Frame signatures need it; it holds no heap and no secrets of its own
// beyond the running context, which the caller wipes when it held key bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

using sha256_digest = std::array<uint8_t, 32>;

struct sha256_context {
    std::array<uint32_t, 8> h;
    std::array<uint8_t, 64> block;  // bytes of the block being filled
    uint64_t total_bytes;
};

void sha256_start(sha256_context& c);
void sha256_add(sha256_context& c, std::span<const uint8_t> data);
// Pads, finishes and returns the digest; the context is wiped afterwards.
sha256_digest sha256_finish(sha256_context& c);
sha256_digest sha256(std::span<const uint8_t> data);

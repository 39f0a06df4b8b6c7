// Reading fuzz input: a trailer of options from its last bytes, the rest as
// data repeated to any length, little-endian fields of the files a target writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz_bytes {

// Splits the input: the last `trailer` bytes (zero-padded when short) and the data bytes before them.
inline void Split(const uint8_t *data, size_t size, size_t trailer, uint8_t *out,
                  const uint8_t *&rest, size_t &restBytes) {
    std::memset(out, 0, trailer);
    size_t n = size < trailer ? size : trailer;
    std::memcpy(out + (trailer - n), data + size - n, n);
    rest = data;
    restBytes = size - n;
}

// `count` bytes: the given ones over and over (zeros when there are none).
inline std::vector<uint8_t> Repeated(const uint8_t *bytes, size_t n, size_t count) {
    std::vector<uint8_t> out(count);
    for (size_t k = 0; n && k < count; ++k) out[k] = bytes[k % n];
    return out;
}

inline uint32_t Le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Le32(const uint8_t *p) { return Le16(p) | Le16(p + 2) << 16; }

} // namespace fuzz_bytes

// Byte-order loads and stores and rotations, for code that reads or writes
// multi-byte values in a fixed byte order (hash and cipher cores, codecs).
// The loads and stores take unaligned byte pointers and compile to single
// loads or stores (with a byte swap where the orders differ) on both the
// little-endian and the big-endian builds.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vnr {

namespace endian_detail {

constexpr bool kBig = std::endian::native == std::endian::big;

constexpr uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
constexpr uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
constexpr uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }

template <class T, bool Big>
inline T load(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return Big == kBig ? v : swap(v);
}

template <class T, bool Big>
inline void store(void *p, T v) {
    if (Big != kBig) v = swap(v);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace endian_detail

inline uint16_t load_be16(const void *p) { return endian_detail::load<uint16_t, true>(p); }
inline uint16_t load_le16(const void *p) { return endian_detail::load<uint16_t, false>(p); }
inline uint32_t load_be32(const void *p) { return endian_detail::load<uint32_t, true>(p); }
inline uint32_t load_le32(const void *p) { return endian_detail::load<uint32_t, false>(p); }
inline uint64_t load_be64(const void *p) { return endian_detail::load<uint64_t, true>(p); }
inline uint64_t load_le64(const void *p) { return endian_detail::load<uint64_t, false>(p); }

inline void store_be16(void *p, uint16_t v) { endian_detail::store<uint16_t, true>(p, v); }
inline void store_le16(void *p, uint16_t v) { endian_detail::store<uint16_t, false>(p, v); }
inline void store_be32(void *p, uint32_t v) { endian_detail::store<uint32_t, true>(p, v); }
inline void store_le32(void *p, uint32_t v) { endian_detail::store<uint32_t, false>(p, v); }
inline void store_be64(void *p, uint64_t v) { endian_detail::store<uint64_t, true>(p, v); }
inline void store_le64(void *p, uint64_t v) { endian_detail::store<uint64_t, false>(p, v); }

// Rotations of an unsigned value; any count is taken modulo the width.
template <class T>
constexpr T rotl(T x, int n) {
    return std::rotl(x, n);
}
template <class T>
constexpr T rotr(T x, int n) {
    return std::rotr(x, n);
}

}  // namespace vnr

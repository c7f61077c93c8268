// The RC2 parameter version numbers of RFC 2268 section 6 (RFC 8018
// appendix B.2.3): the effective key bits 40, 64 and 128 are carried as
// 160, 120 and 58.  Internal to the library.
#pragma once

namespace vnr::rc2 {

struct Version {
    int bits;
    long version;
};
inline constexpr Version kVersions[] = {{40, 160}, {64, 120}, {128, 58}};

// The version of a number of effective key bits, 0 for other numbers.
constexpr long version_of_bits(long bits) {
    for (const Version &v : kVersions)
        if (v.bits == bits) return v.version;
    return 0;
}

// The effective key bits of a version, 0 for other versions.
constexpr int bits_of_version(long version) {
    for (const Version &v : kVersions)
        if (v.version == version) return v.bits;
    return 0;
}

}  // namespace vnr::rc2

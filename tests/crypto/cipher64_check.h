// Checks shared by the tests of the 64-bit block ciphers: hex helpers and
// the behaviour every member of the ECB/CBC/CFB-64/OFB-64 family shares
// (partial CBC blocks, the IV and position carried across calls).
#pragma once

#include "vectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vnrtest::c64 {

using bytes = std::vector<uint8_t>;
inline bytes hex(const std::string &h) { return vnrtest::vectors::from_hex(h); }

// The four modes of one keyed cipher, as calls on caller buffers.
struct modes {
    std::function<void(const uint8_t *, uint8_t *, long, uint8_t *, int)> cbc;
    std::function<void(const uint8_t *, uint8_t *, long, uint8_t *, int *, int)> cfb64;
    std::function<void(const uint8_t *, uint8_t *, long, uint8_t *, int *)> ofb64;
};

inline bytes random_bytes(std::mt19937 &rng, size_t n) {
    bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// CBC of 13 bytes writes 16 and leaves the last 8 in the IV; decryption
// with length 13 writes 13 and leaves the IV at input bytes 8 to 15.  CFB-64
// and OFB-64 over 20 bytes equal pieces of 5, 7 and 8 with IV and position
// carried; OFB-64 at position 6 over 1 byte leaves the IV alone.
inline void check_family(const modes &m) {
    std::mt19937 rng(1234);
    const bytes iv0 = random_bytes(rng, 8), msg = random_bytes(rng, 20);

    bytes iv = iv0, ct(24, 0xAA);
    m.cbc(msg.data(), ct.data(), 13, iv.data(), 1);
    EXPECT_EQ(bytes(ct.begin() + 8, ct.begin() + 16), iv);
    EXPECT_EQ(0xAA, ct[16]);
    bytes pt(16, 0xBB);
    iv = iv0;
    m.cbc(ct.data(), pt.data(), 13, iv.data(), 0);
    EXPECT_EQ(bytes(msg.begin(), msg.begin() + 13), bytes(pt.begin(), pt.begin() + 13));
    EXPECT_EQ(0xBB, pt[13]);
    EXPECT_EQ(bytes(ct.begin() + 8, ct.begin() + 16), iv);

    for (int enc : {1, 0}) {
        bytes whole(20), pieces(20), iva = iv0, ivb = iv0;
        int na = 0, nb = 0;
        m.cfb64(msg.data(), whole.data(), 20, iva.data(), &na, enc);
        EXPECT_EQ(4, na);
        for (auto [at, n] : {std::pair{0, 5}, {5, 7}, {12, 8}})
            m.cfb64(msg.data() + at, pieces.data() + at, n, ivb.data(), &nb, enc);
        EXPECT_EQ(whole, pieces);
        EXPECT_EQ(iva, ivb);
        EXPECT_EQ(na, nb);
    }
    {
        bytes ct2(20), back(20), iva = iv0;
        int n = 0;
        m.cfb64(msg.data(), ct2.data(), 20, iva.data(), &n, 1);
        iva = iv0;
        n = 0;
        m.cfb64(ct2.data(), back.data(), 20, iva.data(), &n, 0);
        EXPECT_EQ(msg, back);
    }
    {
        bytes whole(20), pieces(20), iva = iv0, ivb = iv0;
        int na = 0, nb = 0;
        m.ofb64(msg.data(), whole.data(), 20, iva.data(), &na);
        EXPECT_EQ(4, na);
        for (auto [at, n] : {std::pair{0, 5}, {5, 7}, {12, 8}})
            m.ofb64(msg.data() + at, pieces.data() + at, n, ivb.data(), &nb);
        EXPECT_EQ(whole, pieces);
        EXPECT_EQ(iva, ivb);
        bytes ivc = iv0, one(1);
        int nc = 6;
        m.ofb64(msg.data(), one.data(), 1, ivc.data(), &nc);
        EXPECT_EQ(iv0, ivc);
        EXPECT_EQ(7, nc);
    }
}

// CFB-64 and OFB-64 refuse a position outside the block (0 to 7): they
// write nothing, neither the output nor past the IV, and set the position
// to -1.  The IV lies at the start of a larger area so that a write behind
// it shows.
inline void check_position_refused(const modes &m) {
    for (int bad : {8, 168, -1, 0x40000000}) {
        for (int form = 0; form < 3; ++form) {  // CFB encrypting, CFB decrypting, OFB
            SCOPED_TRACE(testing::Message() << "position " << bad << ", form " << form);
            bytes area(8 + 256, 0x5A), out(4, 0x22);
            const bytes in(4, 0x11);
            int n = bad;
            if (form < 2)
                m.cfb64(in.data(), out.data(), 4, area.data(), &n, form == 0);
            else
                m.ofb64(in.data(), out.data(), 4, area.data(), &n);
            EXPECT_EQ(-1, n);
            EXPECT_EQ(bytes(4, 0x22), out);
            EXPECT_EQ(bytes(8 + 256, 0x5A), area);
        }
    }
}

}  // namespace vnrtest::c64

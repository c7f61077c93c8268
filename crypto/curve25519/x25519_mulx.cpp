// The X25519 ladder over GF(2^255 - 19) in four 64-bit limbs, with MULX
// products (compiled with -mbmi2; the row needs VNR_CAP_X86_BMI2) and
// plain add-with-carry chains: the same ladder and exponent chain as the
// other rows (field_generic.h).  The compiler makes single ADC chains of
// the carry intrinsics whether or not ADX's ADCX and ADOX are allowed, so
// the row asks for no ADX and runs where only BMI2 is reported (valgrind's
// processor among them, for the constant-time test).
//
// Elements are any 256-bit values (below 2^256, congruent modulo p); only
// the encoding is reduced.  2^256 = 38 (mod p): a product's upper four
// limbs fold into the lower four times 38, a carry out of the top limb
// comes back as 38 and a borrow as -38.
//
// Constant time: in every element, the scalar and the peer value (carries
// become masks, never branches).
#include "internal/curve25519.h"

#if defined(__x86_64__)

#include "internal/endian.h"

#include "field_generic.h"

#include <immintrin.h>

namespace {

using u64 = unsigned long long;  // the intrinsics' word

struct fe64 {
    u64 v[4];
};

constexpr u64 kLow63 = 0x7fffffffffffffffull;

// h = r + extra, a carry out of the top limb coming back as 38; that
// second fold cannot carry (a carry leaves r0 below 2^17 + 38).
inline void fold(fe64 *h, u64 r0, u64 r1, u64 r2, u64 r3, u64 extra) {
    unsigned char cf = _addcarry_u64(0, r0, extra, &r0);
    cf = _addcarry_u64(cf, r1, 0, &r1);
    cf = _addcarry_u64(cf, r2, 0, &r2);
    cf = _addcarry_u64(cf, r3, 0, &r3);
    h->v[0] = r0 + ((0 - static_cast<u64>(cf)) & 38);
    h->v[1] = r1;
    h->v[2] = r2;
    h->v[3] = r3;
}

// h = t mod p (up to a multiple of p) for an eight-limb t: t_lo + 38 t_hi,
// whose fifth limb (below 39) folds once more.
inline void reduce8(fe64 *h, const u64 t[8]) {
    u64 h0, h1, h2, h3, r0, r1, r2, r3;
    const u64 l0 = _mulx_u64(t[4], 38, &h0);
    const u64 l1 = _mulx_u64(t[5], 38, &h1);
    const u64 l2 = _mulx_u64(t[6], 38, &h2);
    const u64 l3 = _mulx_u64(t[7], 38, &h3);
    unsigned char cf = _addcarry_u64(0, t[0], l0, &r0);
    cf = _addcarry_u64(cf, t[1], l1, &r1);
    cf = _addcarry_u64(cf, t[2], l2, &r2);
    cf = _addcarry_u64(cf, t[3], l3, &r3);
    u64 top = h3 + cf;
    cf = _addcarry_u64(0, r1, h0, &r1);
    cf = _addcarry_u64(cf, r2, h1, &r2);
    cf = _addcarry_u64(cf, r3, h2, &r3);
    top += cf;
    fold(h, r0, r1, r2, r3, top * 38);
}

struct ops64 {
    using F = fe64;

    static void from_bytes(F *h, const uint8_t s[32]) {
        for (int i = 0; i < 4; ++i) h->v[i] = vnr::load_le64(s + 8 * i);
        h->v[3] &= kLow63;  // bit 255 dropped
    }

    // Bit 255 folds in as 19; the value, now below 2^255 + 19, loses p when
    // adding 19 reaches bit 255.
    static void to_bytes(uint8_t s[32], const F *f) {
        u64 v0 = f->v[0], v1 = f->v[1], v2 = f->v[2], v3 = f->v[3];
        const u64 top = v3 >> 63;
        v3 &= kLow63;
        unsigned char cf = _addcarry_u64(0, v0, 19 * top, &v0);
        cf = _addcarry_u64(cf, v1, 0, &v1);
        cf = _addcarry_u64(cf, v2, 0, &v2);
        (void)_addcarry_u64(cf, v3, 0, &v3);
        u64 w0, w1, w2, w3;
        cf = _addcarry_u64(0, v0, 19, &w0);
        cf = _addcarry_u64(cf, v1, 0, &w1);
        cf = _addcarry_u64(cf, v2, 0, &w2);
        (void)_addcarry_u64(cf, v3, 0, &w3);
        const u64 m = 0 - (w3 >> 63);
        w3 &= kLow63;
        vnr::store_le64(s, v0 ^ (m & (v0 ^ w0)));
        vnr::store_le64(s + 8, v1 ^ (m & (v1 ^ w1)));
        vnr::store_le64(s + 16, v2 ^ (m & (v2 ^ w2)));
        vnr::store_le64(s + 24, v3 ^ (m & (v3 ^ w3)));
    }

    static void zero(F *h) {
        for (u64 &x : h->v) x = 0;
    }
    static void one(F *h) {
        zero(h);
        h->v[0] = 1;
    }

    static void add(F *h, const F *f, const F *g) {
        u64 r0, r1, r2, r3;
        unsigned char cf = _addcarry_u64(0, f->v[0], g->v[0], &r0);
        cf = _addcarry_u64(cf, f->v[1], g->v[1], &r1);
        cf = _addcarry_u64(cf, f->v[2], g->v[2], &r2);
        cf = _addcarry_u64(cf, f->v[3], g->v[3], &r3);
        fold(h, r0, r1, r2, r3, (0 - static_cast<u64>(cf)) & 38);
    }

    // A borrow wrapped the value by 2^256 = 38: take 38 off, twice at most
    // (a second borrow leaves r0 at 2^64 - 38 or more).
    static void sub(F *h, const F *f, const F *g) {
        u64 r0, r1, r2, r3;
        unsigned char bf = _subborrow_u64(0, f->v[0], g->v[0], &r0);
        bf = _subborrow_u64(bf, f->v[1], g->v[1], &r1);
        bf = _subborrow_u64(bf, f->v[2], g->v[2], &r2);
        bf = _subborrow_u64(bf, f->v[3], g->v[3], &r3);
        bf = _subborrow_u64(0, r0, (0 - static_cast<u64>(bf)) & 38, &r0);
        bf = _subborrow_u64(bf, r1, 0, &r1);
        bf = _subborrow_u64(bf, r2, 0, &r2);
        bf = _subborrow_u64(bf, r3, 0, &r3);
        h->v[0] = r0 - ((0 - static_cast<u64>(bf)) & 38);
        h->v[1] = r1;
        h->v[2] = r2;
        h->v[3] = r3;
    }

    // Schoolbook rows: each row's four products, their high halves shifted
    // one limb up, added into the running sum.
    static void mul(F *h, const F *f, const F *g) {
        const u64 *a = f->v, *b = g->v;
        u64 t[8], hi0, hi1, hi2, hi3;
        t[0] = _mulx_u64(a[0], b[0], &hi0);
        u64 x = _mulx_u64(a[0], b[1], &hi1);
        unsigned char cf = _addcarry_u64(0, x, hi0, &t[1]);
        x = _mulx_u64(a[0], b[2], &hi2);
        cf = _addcarry_u64(cf, x, hi1, &t[2]);
        x = _mulx_u64(a[0], b[3], &hi3);
        cf = _addcarry_u64(cf, x, hi2, &t[3]);
        t[4] = hi3 + cf;
        for (int i = 1; i < 4; ++i) {
            u64 x0 = _mulx_u64(a[i], b[0], &hi0);
            u64 x1 = _mulx_u64(a[i], b[1], &hi1);
            u64 x2 = _mulx_u64(a[i], b[2], &hi2);
            u64 x3 = _mulx_u64(a[i], b[3], &hi3);
            unsigned char c1 = _addcarry_u64(0, x1, hi0, &x1);
            c1 = _addcarry_u64(c1, x2, hi1, &x2);
            c1 = _addcarry_u64(c1, x3, hi2, &x3);
            const u64 x4 = hi3 + c1;
            unsigned char c2 = _addcarry_u64(0, t[i], x0, &t[i]);
            c2 = _addcarry_u64(c2, t[i + 1], x1, &t[i + 1]);
            c2 = _addcarry_u64(c2, t[i + 2], x2, &t[i + 2]);
            c2 = _addcarry_u64(c2, t[i + 3], x3, &t[i + 3]);
            t[i + 4] = x4 + c2;
        }
        reduce8(h, t);
    }

    // The six cross products once, doubled by a shift, plus the squares.
    static void square(F *h, const F *f) {
        const u64 *a = f->v;
        u64 h01, h02, h03, h12, h13, h23;
        const u64 c1 = _mulx_u64(a[0], a[1], &h01);
        const u64 l02 = _mulx_u64(a[0], a[2], &h02);
        const u64 l03 = _mulx_u64(a[0], a[3], &h03);
        const u64 l12 = _mulx_u64(a[1], a[2], &h12);
        const u64 l13 = _mulx_u64(a[1], a[3], &h13);
        const u64 l23 = _mulx_u64(a[2], a[3], &h23);
        u64 c2, c3, c4, c5, c6;
        unsigned char cf = _addcarry_u64(0, h01, l02, &c2);
        cf = _addcarry_u64(cf, h02, l03, &c3);
        cf = _addcarry_u64(cf, h03, l13, &c4);
        cf = _addcarry_u64(cf, h13, l23, &c5);
        c6 = h23 + cf;
        cf = _addcarry_u64(0, c3, l12, &c3);
        cf = _addcarry_u64(cf, c4, h12, &c4);
        cf = _addcarry_u64(cf, c5, 0, &c5);
        c6 += cf;
        const u64 c7 = c6 >> 63;
        c6 = (c6 << 1) | (c5 >> 63);
        c5 = (c5 << 1) | (c4 >> 63);
        c4 = (c4 << 1) | (c3 >> 63);
        c3 = (c3 << 1) | (c2 >> 63);
        c2 = (c2 << 1) | (c1 >> 63);
        u64 s0h, s1h, s2h, s3h, t[8];
        t[0] = _mulx_u64(a[0], a[0], &s0h);
        const u64 s1 = _mulx_u64(a[1], a[1], &s1h);
        const u64 s2 = _mulx_u64(a[2], a[2], &s2h);
        const u64 s3 = _mulx_u64(a[3], a[3], &s3h);
        cf = _addcarry_u64(0, c1 << 1, s0h, &t[1]);
        cf = _addcarry_u64(cf, c2, s1, &t[2]);
        cf = _addcarry_u64(cf, c3, s1h, &t[3]);
        cf = _addcarry_u64(cf, c4, s2, &t[4]);
        cf = _addcarry_u64(cf, c5, s2h, &t[5]);
        cf = _addcarry_u64(cf, c6, s3, &t[6]);
        t[7] = c7 + s3h + cf;
        reduce8(h, t);
    }

    static void mul_121666(F *h, const F *f) {
        u64 h0, h1, h2, h3;
        u64 r0 = _mulx_u64(f->v[0], 121666, &h0);
        u64 r1 = _mulx_u64(f->v[1], 121666, &h1);
        u64 r2 = _mulx_u64(f->v[2], 121666, &h2);
        u64 r3 = _mulx_u64(f->v[3], 121666, &h3);
        unsigned char cf = _addcarry_u64(0, r1, h0, &r1);
        cf = _addcarry_u64(cf, r2, h1, &r2);
        cf = _addcarry_u64(cf, r3, h2, &r3);
        fold(h, r0, r1, r2, r3, (h3 + cf) * 38);  // h3 + cf below 2^17
    }

    static void cswap(F *f, F *g, unsigned bit) {
        const u64 mask = 0 - static_cast<u64>(bit);
        for (int i = 0; i < 4; ++i) {
            const u64 x = mask & (f->v[i] ^ g->v[i]);
            f->v[i] ^= x;
            g->v[i] ^= x;
        }
    }
};

}  // namespace

void c25519_ladder_mulx(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]) {
    c25519::ladder<ops64>(out, e, u);
}

#endif

// AES on the AltiVec vector unit by vector permutation: the state is one
// vector register and every table lookup is a vec_perm over constant
// vectors, so no memory address depends on key or data.  The tables and the
// algebra behind them are in vpaes_tables.h.
//
// Round keys are kept in the state representation of their direction:
//   encryption  key 0: T(K0); keys 1 .. Nr-1: T(Kr + 63); key Nr: KNr + 63
//   decryption  (in the order used) key 0: L(KNr + 63);
//               keys 1 .. Nr-1: L(InvMixColumns(KNr-r) + 63); key Nr: K0
// where T is the encryption state map, L that of decryption (T after the
// inverse of the S-box's linear part), "+ 63" adds 0x63 to every byte, and
// Kr are the FIPS 197 round keys.  Each takes 16 bytes, packed from the
// start of the record.
//
// Constant time: in the key and data (the S-box is vector permutes within
// registers, no memory index).

#include "dravik/crypto.h"
#include "internal/aes.h"
#include "aes_local.h"
#include "vpaes_tables.h"

#include "internal/altivec.h"

#include <cstdint>
#include <cstring>

namespace {

using V = __vector unsigned char;
using vnr::vpaes::kTables;

inline V row(const uint8_t *p) { return vec_ld(0, p); }

using vnr::altivec::load;
using vnr::altivec::store;

struct Consts {
    V zero, low4, four;
    V inv, inva;
    V in_lo, in_hi;  // input transform of the direction
    V sr, rot, rot_back;
};

Consts consts(bool decrypt) {
    Consts c;
    c.zero = vec_splat_u8(0);
    c.low4 = vec_splat_u8(15);
    c.four = vec_splat_u8(4);
    c.inv = row(kTables.inv);
    c.inva = row(kTables.inva);
    const auto &in = decrypt ? kTables.dec_in : kTables.enc_in;
    c.in_lo = row(in[0]);
    c.in_hi = row(in[1]);
    c.sr = row(decrypt ? kTables.inv_shift_rows : kTables.shift_rows);
    c.rot = row(kTables.rotate);
    c.rot_back = row(kTables.rotate_back);
    return c;
}

inline V transform_in(const Consts &c, V x) {
    V hi = vec_sr(x, c.four);
    V lo = vec_and(x, c.low4);
    return vec_xor(vec_perm(c.in_lo, c.in_lo, lo), vec_perm(c.in_hi, c.in_hi, hi));
}

// The nibble steps of the GF(2^8) inversion: io and jo of every byte.
inline void invert(const Consts &c, V x, V &io, V &jo) {
    V hi = vec_sr(x, c.four);
    V lo = vec_and(x, c.low4);
    V ak = vec_perm(c.inva, c.zero, lo);
    V j = vec_xor(hi, lo);
    V iak = vec_xor(vec_perm(c.inv, c.zero, hi), ak);
    V jak = vec_xor(vec_perm(c.inv, c.zero, j), ak);
    io = vec_xor(j, vec_perm(c.inv, c.zero, iak));
    jo = vec_xor(hi, vec_perm(c.inv, c.zero, jak));
}

inline V out(V lo, V hi, V zero, V io, V jo) { return vec_xor(vec_perm(lo, zero, io), vec_perm(hi, zero, jo)); }

struct EncTables {
    V mid1_lo, mid1_hi, mid2_lo, mid2_hi, out_lo, out_hi;
};
EncTables enc_tables() {
    return {row(kTables.enc_mid1[0]), row(kTables.enc_mid1[1]), row(kTables.enc_mid2[0]),
            row(kTables.enc_mid2[1]), row(kTables.enc_out[0]),  row(kTables.enc_out[1])};
}

struct DecTables {
    V mid_lo[4], mid_hi[4], out_lo, out_hi;
};
DecTables dec_tables() {
    DecTables t;
    for (int m = 0; m < 4; ++m) {
        t.mid_lo[m] = row(kTables.dec_mid[m][0]);
        t.mid_hi[m] = row(kTables.dec_mid[m][1]);
    }
    t.out_lo = row(kTables.dec_out[0]);
    t.out_hi = row(kTables.dec_out[1]);
    return t;
}

inline const unsigned char *round_keys(const AES_KEY *key) {
    return reinterpret_cast<const unsigned char *>(key->rd_key);
}

// One block; rk(r) yields round key r of the direction's schedule.
template <class RoundKey>
inline V encrypt_core(const Consts &c, const EncTables &t, V x, int rounds, RoundKey rk) {
    x = vec_xor(transform_in(c, x), rk(0));
    V io, jo;
    for (int r = 1; r < rounds; ++r) {
        x = vec_perm(x, x, c.sr);
        invert(c, x, io, jo);
        V a = out(t.mid1_lo, t.mid1_hi, c.zero, io, jo);   // A
        V a2 = out(t.mid2_lo, t.mid2_hi, c.zero, io, jo);  // 2A
        // MixColumns: 2A + 3B + C + D with B, C, D the column rotations of
        // A by one, two and three bytes; (2A + B) rotated is 2B + C.
        V t1 = vec_xor(a2, vec_perm(a, a, c.rot));
        V t2 = vec_perm(t1, t1, c.rot);
        x = vec_xor(vec_xor(t1, t2), vec_xor(vec_perm(a, a, c.rot_back), rk(r)));
    }
    x = vec_perm(x, x, c.sr);
    invert(c, x, io, jo);
    return vec_xor(out(t.out_lo, t.out_hi, c.zero, io, jo), rk(rounds));
}

template <class RoundKey>
inline V decrypt_core(const Consts &c, const DecTables &t, V x, int rounds, RoundKey rk) {
    x = vec_xor(transform_in(c, x), rk(0));
    V io, jo;
    for (int r = 1; r < rounds; ++r) {
        x = vec_perm(x, x, c.sr);
        invert(c, x, io, jo);
        // InvMixColumns: 14a + 11b + 13c + 9d, by Horner over rotations.
        V m9 = out(t.mid_lo[0], t.mid_hi[0], c.zero, io, jo);
        V m11 = out(t.mid_lo[1], t.mid_hi[1], c.zero, io, jo);
        V m13 = out(t.mid_lo[2], t.mid_hi[2], c.zero, io, jo);
        V m14 = out(t.mid_lo[3], t.mid_hi[3], c.zero, io, jo);
        V s = vec_xor(m13, vec_perm(m9, m9, c.rot));
        s = vec_xor(m11, vec_perm(s, s, c.rot));
        s = vec_xor(m14, vec_perm(s, s, c.rot));
        x = vec_xor(s, rk(r));
    }
    x = vec_perm(x, x, c.sr);
    invert(c, x, io, jo);
    return vec_xor(out(t.out_lo, t.out_hi, c.zero, io, jo), rk(rounds));
}

// ---- key schedules ---------------------------------------------------------

using vnr::aes::inv_mix_column;
using vnr::aes::expand_key;

// SubWord with the vector S-box, so that the schedule makes no
// key-dependent memory access either.
uint32_t sub_word(const Consts &enc, const EncTables &t, V c63, uint32_t w) {
    alignas(16) unsigned char b[16] = {};
    vnr::store_be32(b, w);
    V io, jo;
    invert(enc, transform_in(enc, vec_ld(0, b)), io, jo);
    vec_st(vec_xor(out(t.out_lo, t.out_hi, enc.zero, io, jo), c63), 0, b);
    uint32_t r = vnr::load_be32(b);
    VELNOR_wipe(b, sizeof b);
    return r;
}

// The FIPS 197 expansion into w (4 (rounds + 1) words); returns the round
// count.  A length below 192 bits is expanded as 128, a larger one as 256;
// the round count follows the given length, kept within the record.
int expand(const unsigned char *user_key, int bits, uint32_t w[4 * (AES_MAXNR + 1)]) {
    int rounds = bits / 32 + 6;
    if (rounds < 10) rounds = 10;
    if (rounds > AES_MAXNR) rounds = AES_MAXNR;
    const int nk = bits < 192 ? 4 : bits > 192 ? 8 : 6;
    const Consts enc = consts(false);
    const EncTables t = enc_tables();
    const V c63 = row(kTables.c63);
    expand_key(user_key, nk, 4 * (rounds + 1), w, [&](uint32_t x) { return sub_word(enc, t, c63, x); });
    return rounds;
}

// Stores round key r: its four words put through the input transform of
// a direction (when one is given) and XORed with add.
void put_round_key(AES_KEY *key, int r, const uint32_t k[4], const Consts *transform, V add) {
    alignas(16) unsigned char b[16];
    for (int i = 0; i < 4; ++i) vnr::store_be32(b + 4 * i, k[i]);
    V v = vec_ld(0, b);
    if (transform) v = transform_in(*transform, v);
    vec_st(vec_xor(v, add), 0, b);
    std::memcpy(reinterpret_cast<unsigned char *>(key->rd_key) + 16 * r, b, 16);
    VELNOR_wipe(b, sizeof b);
}

}  // namespace

int vpaes_set_encrypt_key(const unsigned char *userKey, int bits, AES_KEY *key) {
    uint32_t w[4 * (AES_MAXNR + 1)];
    const int rounds = expand(userKey, bits, w);
    key->rounds = rounds;
    const Consts c = consts(false);
    const V zero = vec_splat_u8(0);
    put_round_key(key, 0, w, &c, zero);
    const V add = row(kTables.enc_c63);
    for (int r = 1; r < rounds; ++r) put_round_key(key, r, w + 4 * r, &c, add);
    put_round_key(key, rounds, w + 4 * rounds, nullptr, row(kTables.c63));
    VELNOR_wipe(w, sizeof w);
    return 0;
}

int vpaes_set_decrypt_key(const unsigned char *userKey, int bits, AES_KEY *key) {
    uint32_t w[4 * (AES_MAXNR + 1)];
    const int rounds = expand(userKey, bits, w);
    key->rounds = rounds;
    const Consts c = consts(true);
    const V add = row(kTables.dec_c63);
    // L(KNr + 63) = L(KNr) + L(63).
    put_round_key(key, 0, w + 4 * rounds, &c, add);
    uint32_t k[4];
    for (int r = 1; r < rounds; ++r) {
        for (int i = 0; i < 4; ++i) k[i] = inv_mix_column(w[4 * (rounds - r) + i]);
        put_round_key(key, r, k, &c, add);
    }
    put_round_key(key, rounds, w, nullptr, vec_splat_u8(0));
    VELNOR_wipe(k, sizeof k);
    VELNOR_wipe(w, sizeof w);
    return 0;
}

void vpaes_encrypt(const unsigned char *in, unsigned char *out, const void *k) {
    const AES_KEY *key = static_cast<const AES_KEY *>(k);
    const unsigned char *rk = round_keys(key);
    const Consts c = consts(false);
    const EncTables t = enc_tables();
    store(out, encrypt_core(c, t, load(in), key->rounds, [rk](int r) { return load(rk + 16 * r); }));
}

void vpaes_decrypt(const unsigned char *in, unsigned char *out, const void *k) {
    const AES_KEY *key = static_cast<const AES_KEY *>(k);
    const unsigned char *rk = round_keys(key);
    const Consts c = consts(true);
    const DecTables t = dec_tables();
    store(out, decrypt_core(c, t, load(in), key->rounds, [rk](int r) { return load(rk + 16 * r); }));
}

void vpaes_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t length, const void *k,
                       unsigned char ivec[16], int enc) {
    if (length < 16) return;
    const AES_KEY *key = static_cast<const AES_KEY *>(k);
    const unsigned char *rkp = round_keys(key);
    const int rounds = key->rounds;
    V rk[AES_MAXNR + 1];
    for (int r = 0; r <= rounds; ++r) rk[r] = load(rkp + 16 * r);
    auto round_key = [&rk](int r) { return rk[r]; };
    V iv = load(ivec);
    size_t blocks = length / 16;
    if (enc) {
        const Consts c = consts(false);
        const EncTables t = enc_tables();
        for (; blocks; --blocks, in += 16, out += 16) {
            iv = encrypt_core(c, t, vec_xor(load(in), iv), rounds, round_key);
            store(out, iv);
        }
    } else {
        const Consts c = consts(true);
        const DecTables t = dec_tables();
        for (; blocks; --blocks, in += 16, out += 16) {
            V x = load(in);
            V p = vec_xor(decrypt_core(c, t, x, rounds, round_key), iv);
            iv = x;
            store(out, p);
        }
    }
    alignas(16) unsigned char b[16];
    vec_st(iv, 0, b);
    std::memcpy(ivec, b, 16);
    VELNOR_wipe(rk, sizeof rk);
}

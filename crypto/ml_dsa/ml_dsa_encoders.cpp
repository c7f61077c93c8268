// ML-DSA byte encodings (FIPS 204 section 7.2): pkEncode, skEncode,
// sigEncode, w1Encode with HintBitPack, their decoders with every check of
// sigDecode and HintBitUnpack, and the public and private key imports.
// Every packing is bytewise, least significant bit first.
// Constant time in the packed coefficients (the eta checks of a private key
// collect a mask and decide once per polynomial); variable time in the hint
// positions of a signature (public).
#include "internal/ml_dsa.h"

#include "internal/ct.h"
#include "internal/mem.h"
#include "internal/err_prov.h"

#include <cstring>

namespace {

// Writes the 256 values f(coeff) of B bits each into the writer.  The
// values go in groups that end on a byte boundary (8 / gcd(B, 8) of them, at
// most 104 bits): a group is gathered into two 64-bit words at offsets that
// are constants once the fixed-count loops are unrolled, then written out
// least significant byte first; key generation's t1, t0 and eta packings
// were a fifth of its time bit by bit.
template <int B, class F>
int pack(const ML_DSA_POLY *p, PACKET_WRITER *w, F f) {
    // The smallest run of values that fills whole bytes: B = 3 gives 8 values in 3 bytes, B = 10
    // gives 4 in 5, B = 13 gives 8 in 13, B = 18 gives 4 in 9. Each group size divides 256, so the
    // loop below ends exactly at 32 * B bytes.
    constexpr int kGroup = (B % 8 == 0) ? 1 : (B % 4 == 0) ? 2 : (B % 2 == 0) ? 4 : 8;
    constexpr int kGroupBytes = kGroup * B / 8;
    static_assert(kGroup * B <= 128 && B < 64, "a group fits two words");
    unsigned char *out;
    // Room for the whole polynomial is reserved at once (256 * B / 8 bytes), so the loop writes
    // through out with no further checks.
    if (!PACKET_WRITER_alloc(w, 32 * B, &out)) return 0;
    for (int g = 0; g < kMlDsaN; g += kGroup, out += kGroupBytes) {
        uint64_t lo = 0, hi = 0;
#pragma GCC unroll 8
        for (int i = 0; i < kGroup; ++i) {
            // f must return a value below 2^B. Nothing is masked here, and a higher bit would be
            // ORed into the next value.
            const uint64_t v = f(p->coeff[g + i]);
            const int at = i * B;
            if (at >= 64) {
                hi |= v << (at - 64);
            } else {
                lo |= v << at;
                // A value across the word boundary is split: for B = 13 the fifth value starts at
                // bit 52, its low 12 bits end lo and v >> 12 starts hi. Since B < 64, at is above
                // 0 here and the shift stays below 64.
                if (at + B > 64) hi |= v >> (64 - at);
            }
        }
#pragma GCC unroll 16
        for (int j = 0; j < kGroupBytes; ++j)
            out[j] = static_cast<unsigned char>(j < 8 ? lo >> (8 * j) : hi >> (8 * (j - 8)));
    }
    return 1;
}

// Reads 256 values of B bits; each becomes g(value).  Returns the OR of the
// bad(value) masks through *bad (no branch on the values).
template <int B, class G, class Bad>
int unpack(ML_DSA_POLY *p, PACKET_READER *r, G g, Bad bad_of, uint32_t *bad) {
    const unsigned char *in;
    if (!PACKET_READER_get_bytes(r, &in, 32 * B)) return 0;
    // acc holds the bits read but not yet used, the next value lowest. A refill starts with fewer
    // than B bits, so at most B + 7 are held, 27 for B = 20.
    uint64_t acc = 0;
    int bits = 0;
    uint32_t b = 0;
    for (int i = 0; i < kMlDsaN; ++i) {
        while (bits < B) {
            acc |= static_cast<uint64_t>(*in++) << bits;
            bits += 8;
        }
        uint32_t v = static_cast<uint32_t>(acc) & ((1u << B) - 1);
        acc >>= B;
        bits -= B;
        // A bad value is still converted and stored, and the loop runs to the end; the caller must
        // look at *bad before using the polynomial.
        b |= bad_of(v);
        p->coeff[i] = g(v);
    }
    *bad |= b;
    return 1;
}

constexpr uint32_t kGamma1Wide = 1u << 19;
constexpr uint32_t kGamma1Narrow = 1u << 17;
constexpr uint32_t kGamma2Wide = (kMlDsaQ - 1) / 32;

// For the widths where each bit pattern is a valid coefficient, so that there is nothing to
// reject.
auto no_check = [](uint32_t) { return 0u; };

// Undoes the encoder's gamma1 - c: the 18-bit values 0 to 2^18 - 1 become 2^17 down to -(2^17 -
// 1), stored as residues mod q.
int decode_gamma1_17(ML_DSA_POLY *p, PACKET_READER *r) {
    uint32_t bad = 0;
    return unpack<18>(p, r, [](uint32_t v) { return vnr_ml_dsa_mod_sub(kGamma1Narrow, v); }, no_check, &bad);
}
int decode_gamma1_19(ML_DSA_POLY *p, PACKET_READER *r) {
    uint32_t bad = 0;
    return unpack<20>(p, r, [](uint32_t v) { return vnr_ml_dsa_mod_sub(kGamma1Wide, v); }, no_check, &bad);
}

using poly_writer = int (*)(const ML_DSA_POLY *, PACKET_WRITER *);
using poly_reader = int (*)(ML_DSA_POLY *, PACKET_READER *);

// The largest t1 value is (q - 1) / 2^13 = 1023, so ten bits hold it as it is.
int encode_t1(const ML_DSA_POLY *p, PACKET_WRITER *w) {
    return pack<10>(p, w, [](uint32_t c) { return c; });
}
// t0 lies in (-4096, 4096], so 4096 - c is in 0 to 8191 and fits 13 bits: 4096 becomes 0, and
// -4095, held as q - 4095, becomes 8191.
int encode_t0(const ML_DSA_POLY *p, PACKET_WRITER *w) {
    return pack<13>(p, w, [](uint32_t c) { return vnr_ml_dsa_mod_sub(4096, c); });
}

// A writer over a fixed buffer of exactly n bytes; body writes into it.
template <class Body>
int write_exact(uint8_t *buf, size_t n, Body body) {
    PACKET_WRITER w;
    if (!PACKET_WRITER_init_static(&w, buf, n, 0)) return 0;
    size_t written = 0;
    // A body that writes fewer than n bytes fails as well, so success means that the buffer is
    // completely filled. The length is read before the writer is closed.
    if (!body(&w) || !PACKET_WRITER_total_written(&w, &written) || written != n || !PACKET_WRITER_complete(&w)) {
        PACKET_WRITER_discard(&w);
        return 0;
    }
    return 1;
}

int write_vector(PACKET_WRITER *w, const ML_DSA_VECTOR *v, poly_writer f) {
    for (uint32_t i = 0; i < v->num_poly; ++i)
        if (!f(&v->poly[i], w)) return 0;
    return 1;
}

}  // namespace

// Coefficients -2 to 2 are stored as 4 to 0, so the subtraction must be mod q: the residue q - 2
// gives 2 - (q - 2) = 4.
int vnr_ml_dsa_poly_encode_eta_2(const ML_DSA_POLY *p, PACKET_WRITER *w) {
    return pack<3>(p, w, [](uint32_t c) { return vnr_ml_dsa_mod_sub(2, c); });
}
int vnr_ml_dsa_poly_encode_eta_4(const ML_DSA_POLY *p, PACKET_WRITER *w) {
    return pack<4>(p, w, [](uint32_t c) { return vnr_ml_dsa_mod_sub(4, c); });
}
// Three bits can hold 0 to 7 but only 0 to 4 stand for a coefficient in [-2, 2]; 5, 6 and 7 make
// the polynomial invalid.
int vnr_ml_dsa_poly_decode_eta_2(ML_DSA_POLY *p, PACKET_READER *r) {
    uint32_t bad = 0;
    if (!unpack<3>(p, r, [](uint32_t v) { return vnr_ml_dsa_mod_sub(2, v); },
                   [](uint32_t v) { return vnr::ct::mask_lt<uint32_t>(4, v); }, &bad))
        return 0;
    return vnr::ct::declassify(bad) == 0;
}
// Here 0 to 8 are the valid nibbles, for coefficients 4 down to -4; 9 to 15 are rejected.
int vnr_ml_dsa_poly_decode_eta_4(ML_DSA_POLY *p, PACKET_READER *r) {
    uint32_t bad = 0;
    if (!unpack<4>(p, r, [](uint32_t v) { return vnr_ml_dsa_mod_sub(4, v); },
                   [](uint32_t v) { return vnr::ct::mask_lt<uint32_t>(8, v); }, &bad))
        return 0;
    return vnr::ct::declassify(bad) == 0;
}
int vnr_ml_dsa_poly_encode_gamma1_17(const ML_DSA_POLY *p, PACKET_WRITER *w) {
    return pack<18>(p, w, [](uint32_t c) { return vnr_ml_dsa_mod_sub(kGamma1Narrow, c); });
}
int vnr_ml_dsa_poly_encode_gamma1_19(const ML_DSA_POLY *p, PACKET_WRITER *w) {
    return pack<20>(p, w, [](uint32_t c) { return vnr_ml_dsa_mod_sub(kGamma1Wide, c); });
}
int vnr_ml_dsa_poly_decode_gamma1_17(ML_DSA_POLY *p, PACKET_READER *r) { return decode_gamma1_17(p, r); }
int vnr_ml_dsa_poly_decode_gamma1_19(ML_DSA_POLY *p, PACKET_READER *r) { return decode_gamma1_19(p, r); }
// HighBits is 0 to 15 for gamma2 = (q - 1) / 32, one nibble each.
int vnr_ml_dsa_poly_encode_w1_4(const ML_DSA_POLY *p, PACKET_WRITER *w) {
    return pack<4>(p, w, [](uint32_t c) { return c; });
}
// With the other gamma2 HighBits is 0 to 43, which needs six bits.
int vnr_ml_dsa_poly_encode_w1_6(const ML_DSA_POLY *p, PACKET_WRITER *w) {
    return pack<6>(p, w, [](uint32_t c) { return c; });
}

// Takes the first 640 bytes of in for gamma1 = 2^19, otherwise the first 576, and fails on shorter
// input. Bytes after those are not looked at, unlike in the signature and key decoders.
int vnr_ml_dsa_poly_decode_gamma1(ML_DSA_POLY *p, const uint8_t *in, size_t in_len, uint32_t gamma1) {
    if (static_cast<ptrdiff_t>(in_len) < 0) return 0;
    PACKET_READER r;
    if (!PACKET_READER_init(&r, in, in_len)) return 0;
    return gamma1 == kGamma1Wide ? decode_gamma1_19(p, &r) : decode_gamma1_17(p, &r);
}

// out_len is a capacity here: the writer is not held to an exact length as in write_exact, so the
// caller has to know the encoded size, 128 or 192 bytes per polynomial.
int vnr_ml_dsa_w1_encode(const ML_DSA_VECTOR *w1, uint32_t gamma2, uint8_t *out, size_t out_len) {
    poly_writer f = gamma2 == kGamma2Wide ? vnr_ml_dsa_poly_encode_w1_4 : vnr_ml_dsa_poly_encode_w1_6;
    PACKET_WRITER w;
    if (!PACKET_WRITER_init_static(&w, out, out_len, 0)) return 0;
    if (!write_vector(&w, w1, f) || !PACKET_WRITER_complete(&w)) {
        PACKET_WRITER_discard(&w);
        return 0;
    }
    return 1;
}

int vnr_ml_dsa_pk_encode(ML_DSA_KEY *key) {
    const ML_DSA_PARAMS *p = key->params;
    size_t n = static_cast<size_t>(p->pk_len);
    auto *bytes = static_cast<uint8_t *>(VNR_alloc(n));
    if (bytes == nullptr) return 0;
    if (!write_exact(bytes, n, [&](PACKET_WRITER *w) {
            return PACKET_WRITER_put_bytes(w, key->rho, sizeof(key->rho)) && write_vector(w, &key->t1, encode_t1);
        })) {
        VNR_free(bytes);
        return 0;
    }
    // The old encoding is replaced only once the new one is complete; a failure above leaves the
    // key as it was.
    VNR_free(key->pub_encoding);
    key->pub_encoding = bytes;
    return 1;
}

int vnr_ml_dsa_sk_encode(ML_DSA_KEY *key) {
    const ML_DSA_PARAMS *p = key->params;
    size_t n = static_cast<size_t>(p->sk_len);
    auto *bytes = static_cast<uint8_t *>(VNR_alloc(n));
    if (bytes == nullptr) return 0;
    poly_writer eta = p->eta == 4 ? vnr_ml_dsa_poly_encode_eta_4 : vnr_ml_dsa_poly_encode_eta_2;
    if (!write_exact(bytes, n, [&](PACKET_WRITER *w) {
            return PACKET_WRITER_put_bytes(w, key->rho, sizeof(key->rho)) &&
                   PACKET_WRITER_put_bytes(w, key->K, sizeof(key->K)) &&
                   PACKET_WRITER_put_bytes(w, key->tr, sizeof(key->tr)) && write_vector(w, &key->s1, eta) &&
                   write_vector(w, &key->s2, eta) && write_vector(w, &key->t0, encode_t0);
        })) {
        // The buffer may already hold K, s1 and s2, so it is wiped before it is released.
        VNR_clear_free(bytes, n);
        return 0;
    }
    // The wipe uses n for the old buffer too, which relies on priv_encoding being sk_len bytes
    // long whenever it is set.
    if (key->priv_encoding != nullptr) VNR_clear_free(key->priv_encoding, n);
    key->priv_encoding = bytes;
    return 1;
}

int vnr_ml_dsa_sig_encode(const ML_DSA_SIG *sig, const ML_DSA_PARAMS *params, uint8_t *out) {
    if (out == nullptr) return 0;
    poly_writer zf = static_cast<uint32_t>(params->gamma1) == kGamma1Wide ? vnr_ml_dsa_poly_encode_gamma1_19
                                                                          : vnr_ml_dsa_poly_encode_gamma1_17;
    uint32_t omega = static_cast<uint32_t>(params->omega);
    return write_exact(out, static_cast<size_t>(params->sig_len), [&](PACKET_WRITER *w) {
        unsigned char *h;
        if (!PACKET_WRITER_put_bytes(w, sig->c_tilde, sig->c_tilde_len) || !write_vector(w, &sig->z, zf) ||
            !PACKET_WRITER_alloc(w, omega + sig->hint.num_poly, &h))
            return 0;
        // Position slots left unused must read as zero, because the decoder rejects a signature
        // with anything else there.
        memset(h, 0, omega + sig->hint.num_poly);
        uint32_t index = 0;
        for (uint32_t i = 0; i < sig->hint.num_poly; ++i) {
            for (int j = 0; j < kMlDsaN; ++j) {
                if (sig->hint.poly[i].coeff[j] != 0) {
                    if (index >= omega) return 0;  // more than omega ones
                    h[index++] = static_cast<unsigned char>(j);
                }
            }
            // The running total, not this polynomial's own count. With ones at 3 and 7 in the
            // first polynomial and at 5 in the second, the positions are 3, 7, 5 and the totals 2,
            // 3.
            h[omega + i] = static_cast<unsigned char>(index);
        }
        return 1;
    });
}

// The caller sets c_tilde_len and both num_poly counts in sig beforehand, since they decide how
// the input is cut up. After a failure sig may be partly filled.
int vnr_ml_dsa_sig_decode(ML_DSA_SIG *sig, const uint8_t *in, size_t in_len, const ML_DSA_PARAMS *params) {
    if (static_cast<ptrdiff_t>(in_len) < 0 || in_len < sig->c_tilde_len) return 0;
    PACKET_READER r;
    if (!PACKET_READER_init(&r, in, in_len) || !PACKET_READER_copy_bytes(&r, sig->c_tilde, sig->c_tilde_len))
        return 0;
    poly_reader zf = static_cast<uint32_t>(params->gamma1) == kGamma1Wide ? decode_gamma1_19 : decode_gamma1_17;
    for (uint32_t i = 0; i < sig->z.num_poly; ++i)
        if (!zf(&sig->z.poly[i], &r)) return 0;
    uint32_t omega = static_cast<uint32_t>(params->omega);
    uint32_t k = sig->hint.num_poly;
    const unsigned char *h;
    if (!PACKET_READER_get_bytes(&r, &h, omega + k)) return 0;
    memset(sig->hint.poly, 0, sizeof(ML_DSA_POLY) * k);
    uint32_t index = 0;
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t limit = h[omega + i];
        // Totals may not fall, and the bound by omega keeps h[index] below within the position
        // slots, out of the totals.
        if (limit < index || limit > omega) return 0;
        for (uint32_t first = index; index < limit; ++index) {
            // Positions must strictly rise within one polynomial, which rules out duplicates and
            // reorderings of the same hint. The first position of each polynomial is exempt: in 3,
            // 7, 5 with totals 2, 3 the 5 starts a new polynomial.
            if (index > first && h[index] <= h[index - 1]) return 0;
            sig->hint.poly[i].coeff[h[index]] = 1;
        }
    }
    // Together with the order check this leaves a single accepted encoding for each hint.
    for (; index < omega; ++index)
        if (h[index] != 0) return 0;
    return PACKET_READER_remaining(&r) == 0;
}

int vnr_ml_dsa_pk_decode(ML_DSA_KEY *key, const uint8_t *in, size_t in_len) {
    const ML_DSA_PARAMS *p = key->params;
    // Only a key with no encoding yet can be loaded, and the length must match exactly, so no
    // check for trailing bytes is needed later.
    if (key->priv_encoding != nullptr || key->pub_encoding != nullptr ||
        in_len != static_cast<size_t>(p->pk_len) || !vnr_ml_dsa_key_pub_alloc(key))
        return 0;
    PACKET_READER r;
    if (!PACKET_READER_init(&r, in, in_len) || !PACKET_READER_copy_bytes(&r, key->rho, sizeof(key->rho)))
        return 0;
    uint32_t bad = 0;
    for (uint32_t i = 0; i < key->t1.num_poly; ++i)
        if (!unpack<10>(&key->t1.poly[i], &r, [](uint32_t v) { return v; }, no_check, &bad)) return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return 0;
    // tr is the hash of the encoded public key, taken over the input bytes themselves.
    int ok = EVP_DigestInit_ex2(ctx, key->shake256, nullptr) && EVP_DigestUpdate(ctx, in, in_len) &&
             EVP_DigestSqueeze(ctx, key->tr, sizeof(key->tr));
    EVP_MD_CTX_free(ctx);
    if (!ok) return 0;
    key->pub_encoding = static_cast<uint8_t *>(VNR_alloc(in_len));
    if (key->pub_encoding == nullptr) return 0;
    memcpy(key->pub_encoding, in, in_len);
    return 1;
}

int vnr_ml_dsa_sk_decode(ML_DSA_KEY *key, const uint8_t *in, size_t in_len) {
    const ML_DSA_PARAMS *p = key->params;
    size_t n = static_cast<size_t>(p->sk_len);
    // A held seed is wiped and dropped before the input is checked, so it is gone even when the
    // import fails.
    if (key->seed != nullptr) {
        VNR_clear_free(key->seed, kMlDsaSeedBytes);
        key->seed = nullptr;
    }
    // The caller may pass the key's own priv_encoding as input; it is then decoded in place and
    // kept. Any other encoding already present is refused.
    bool own_buffer = key->priv_encoding != nullptr && key->priv_encoding == in;
    if ((key->priv_encoding != nullptr && !own_buffer) || key->pub_encoding != nullptr || in_len != n ||
        !vnr_ml_dsa_key_priv_alloc(key))
        return 0;
    // The imported tr stays apart from key->tr, so that it can be compared with the derived one at
    // the end.
    uint8_t stored_tr[kMlDsaTrBytes];
    PACKET_READER r;
    if (!PACKET_READER_init(&r, in, in_len) || !PACKET_READER_copy_bytes(&r, key->rho, sizeof(key->rho)) ||
        !PACKET_READER_copy_bytes(&r, key->K, sizeof(key->K)) ||
        !PACKET_READER_copy_bytes(&r, stored_tr, sizeof(stored_tr)))
        return 0;
    poly_reader eta = p->eta == 4 ? vnr_ml_dsa_poly_decode_eta_4 : vnr_ml_dsa_poly_decode_eta_2;
    for (uint32_t i = 0; i < key->s1.num_poly; ++i)
        if (!eta(&key->s1.poly[i], &r)) return 0;
    for (uint32_t i = 0; i < key->s2.num_poly; ++i)
        if (!eta(&key->s2.poly[i], &r)) return 0;
    uint32_t bad = 0;
    for (uint32_t i = 0; i < key->t0.num_poly; ++i)
        if (!unpack<13>(&key->t0.poly[i], &r, [](uint32_t v) { return vnr_ml_dsa_mod_sub(4096, v); }, no_check,
                        &bad))
            return 0;
    if (PACKET_READER_remaining(&r) != 0) return 0;
    if (!own_buffer) {
        key->priv_encoding = static_cast<uint8_t *>(VNR_alloc(n));
        if (key->priv_encoding == nullptr) return 0;
        memcpy(key->priv_encoding, in, n);
    }
    // The public part is recomputed from the decoded secrets, and the stored tr must agree with
    // it. This catches an encoding whose fields are each in range but do not belong together; a
    // failed derivation raises the same error.
    if (!vnr_ml_dsa_key_derive_public(key) || CRYPTO_compare_const_time(stored_tr, key->tr, sizeof(stored_tr)) != 0) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "%s private key does not match its pubkey part", p->name);
        vnr_ml_dsa_key_reset(key);
        return 0;
    }
    return 1;
}

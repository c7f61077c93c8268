// ML-DSA signing and verification (FIPS 204 Algorithms 7 and 8,
// ML-DSA.Sign_internal and ML-DSA.Verify_internal) with the message
// representative formed from a message and context (pure mode, FIPS 204
// Algorithm 2 step 10), taken as M' unchanged (raw mode) or given as mu.
// One heap block per call holds every polynomial; M' is assembled on the
// stack up to 1,024 bytes.
// Constant time in s1, s2, t0 and the masks y; variable time in the number
// of rejection iterations (the only decision FIPS 204 leaves observable,
// taken from masks once both conditions of a step are computed).
#include "internal/ml_dsa.h"

#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Signs and verifies by building the message bytes, hashing them to mu and running lattice
// arithmetic through the function table of the key's row. Signing expands the matrix, derives one
// mask seed, then loops: fresh masks y, commitment w, challenge c, response z and hint h, until an
// attempt passes its bounds and is encoded. Verifying rebuilds the commitment from z, c and the
// hint and compares challenge hashes. Both carve their polynomials out of a single allocation and
// share one digest context, which each hashing step initialises anew, so a step must finish its
// output before the next begins.
constexpr uint32_t kGamma2Wide = (kMlDsaQ - 1) / 32;

// Packed size of w1 over k polynomials of 256 coefficients. With gamma2 = (q-1)/32 the high bits
// lie in 0..15 and take 4 bits, 128 bytes each; the other gamma2, (q-1)/88, gives 0..43 and 6
// bits, 192 bytes. For k = 4 with the smaller gamma2 that is 768 bytes.
size_t w1_bytes(const ML_DSA_PARAMS *p) {
    return static_cast<size_t>(p->k) * (static_cast<uint32_t>(p->gamma2) == kGamma2Wide ? 128 : 192);
}

// M' in a stack buffer or on the heap; raw mode and mu mode take the
// message as it stands.
class message_rep {
public:
    message_rep() = default;
    // Not copyable: data_ may point into the object's own stack_, and two owners of heap_ would
    // free it twice.
    message_rep(const message_rep &) = delete;
    message_rep &operator=(const message_rep &) = delete;
    ~message_rep() {
        if (heap_ != nullptr) VNR_free(heap_);
    }

    // Call it once per object, as heap_ holds one allocation. In raw and mu mode data_ borrows the
    // caller's buffer, which must outlive the object, and the context is ignored.
    int form(int msg_is_mu, const uint8_t *msg, size_t msg_len, const uint8_t *context, size_t context_len,
             int encode) {
        if (msg_is_mu || !encode) {
            // Raw mode refuses a null message even at length 0. Mu mode lets null with length 0
            // through here, and compute_mu then refuses it by its length check.
            if (msg == nullptr && (msg_len != 0 || !msg_is_mu)) return 0;
            data_ = msg;
            len_ = msg_len;
            return 1;
        }
        // The context bound is tested first, so SIZE_MAX - 2 - context_len cannot wrap, and the
        // total length computed below cannot overflow.
        if (context_len > kMlDsaMaxContext || (msg == nullptr && msg_len != 0) ||
            (context == nullptr && context_len != 0) || msg_len > SIZE_MAX - 2 - context_len)
            return 0;
        len_ = 2 + context_len + msg_len;
        uint8_t *buf = stack_;
        if (len_ > sizeof(stack_)) {
            buf = heap_ = static_cast<uint8_t *>(VNR_alloc(len_));
            if (buf == nullptr) return 0;
        }
        // Layout is a zero byte, the context length in one byte, the context, then the message. A
        // 3-byte context and a 10-byte message give 15 bytes, with the message at offset 5.
        buf[0] = 0;
        buf[1] = static_cast<uint8_t>(context_len);
        if (context_len != 0) memcpy(buf + 2, context, context_len);
        if (msg_len != 0) memcpy(buf + 2 + context_len, msg, msg_len);
        data_ = buf;
        return 1;
    }
    bool on_heap() const { return heap_ != nullptr; }
    const uint8_t *data() const { return data_; }
    size_t size() const { return len_; }

private:
    uint8_t stack_[kMlDsaStackMessage];
    uint8_t *heap_ = nullptr;
    const uint8_t *data_ = nullptr;
    size_t len_ = 0;
};

// mu = SHAKE-256(tr || M'), or the given 64 bytes in mu mode.
int compute_mu(EVP_MD_CTX *ctx, const ML_DSA_KEY *key, int msg_is_mu, const message_rep &m, uint8_t *mu) {
    if (msg_is_mu) {
        // form() does not check the length of a given mu, so this test must come before the
        // fixed-size copy.
        if (m.size() != kMlDsaMuBytes) return 0;
        memcpy(mu, m.data(), kMlDsaMuBytes);
        return 1;
    }
    return EVP_DigestInit_ex2(ctx, key->shake256, nullptr) && EVP_DigestUpdate(ctx, key->tr, sizeof(key->tr)) &&
           EVP_DigestUpdate(ctx, m.data(), m.size()) && EVP_DigestSqueeze(ctx, mu, kMlDsaMuBytes);
}

// c~ = SHAKE-256(mu || w1Encode(w1)), lambda/4 bytes.
int commitment_hash(EVP_MD_CTX *ctx, const EVP_MD *shake256, const uint8_t *mu, const uint8_t *w1enc,
                    size_t w1_len, uint8_t *c_tilde, size_t c_tilde_len) {
    return EVP_DigestInit_ex2(ctx, shake256, nullptr) && EVP_DigestUpdate(ctx, mu, kMlDsaMuBytes) &&
           EVP_DigestUpdate(ctx, w1enc, w1_len) && EVP_DigestSqueeze(ctx, c_tilde, c_tilde_len);
}

void vector_ntt(const vnr_ml_dsa_fns *f, ML_DSA_POLY *v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) f->ntt(&v[i]);
}

// out[i] = NTT^-1(c * v[i]) for the transformed c and v.
void scale_by_c(const vnr_ml_dsa_fns *f, const ML_DSA_POLY *c, const ML_DSA_POLY *v, ML_DSA_POLY *out, uint32_t n) {
    // The output goes to a separate array, so the transformed s1, s2 and t0 survive for the next
    // signing attempt.
    for (uint32_t i = 0; i < n; ++i) {
        f->ntt_mult(c, &v[i], &out[i]);
        f->ntt_inverse(&out[i]);
    }
}

// All ones when a < b (both below 2^31), from the sign of the difference.
inline uint32_t mask_below(uint32_t a, uint32_t b) { return vnr::ct::mask_msb(a - b); }

}  // namespace

// Returns 1 on success, or when sig is null, which only reports the signature size and looks at
// neither message nor randomness. On the main path sig_len is written even if signing failed, so
// callers must go by the return value.
int vnr_ml_dsa_sign(const ML_DSA_KEY *key, int msg_is_mu, const uint8_t *msg, size_t msg_len,
                    const uint8_t *context, size_t context_len, const uint8_t *rand, size_t rand_len,
                    int encode, uint8_t *sig, size_t *sig_len, size_t sig_size) {
    // A private encoding that is only pending (set beside a seed, not yet
    // checked and loaded) signs nothing: a loaded private key has its public
    // part too.
    if (key == nullptr || !vnr_ml_dsa_key_has(key, kMlDsaSelectPrivate)) return 0;
    const ML_DSA_PARAMS *p = key->params;
    size_t out_len = static_cast<size_t>(p->sig_len);
    if (sig == nullptr) {
        if (sig_len != nullptr) *sig_len = out_len;
        return 1;
    }
    if (sig_size < out_len) return 0;
    message_rep m;
    if (!m.form(msg_is_mu, msg, msg_len, context, context_len, encode)) return 0;

    const vnr_ml_dsa_fns *f = key->fns;
    const uint32_t k = static_cast<uint32_t>(p->k), l = static_cast<uint32_t>(p->l);
    const uint32_t gamma1 = static_cast<uint32_t>(p->gamma1), gamma2 = static_cast<uint32_t>(p->gamma2);
    const uint32_t beta = static_cast<uint32_t>(p->beta);
    const size_t w1_len = w1_bytes(p);
    // The terms follow the order in which the pointers are carved out below: c, A, s1, s2, t0, y,
    // y_ntt, w, w1, cs2, z, h. For k = l = 4 this is 57 polynomials. A new array needs a change in
    // both places.
    const uint32_t polys = 1 + k * l + l + k + k + l + l + k + k + k + l + k;
    const size_t block_len = w1_len + sizeof(ML_DSA_POLY) * polys;
    auto *block = static_cast<uint8_t *>(VNR_alloc(block_len));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    uint8_t mu[kMlDsaMuBytes], rho_pp[kMlDsaMuBytes + 2];
    vnr_wipe_guard wipe_rho(rho_pp, sizeof(rho_pp));

    int ok = 0;
    if (block != nullptr && ctx != nullptr && rand != nullptr && rand_len == kMlDsaRndBytes) {
        uint8_t *w1enc = block;
        // w1_len is a multiple of 64 (128 or 192 per polynomial), so putting the byte buffer first
        // keeps the polynomials aligned.
        auto *poly = reinterpret_cast<ML_DSA_POLY *>(block + w1_len);
        ML_DSA_POLY *c = poly;
        ML_DSA_MATRIX a{c + 1, k, l};
        ML_DSA_POLY *s1 = a.m_poly + k * l, *s2 = s1 + l, *t0 = s2 + k;
        ML_DSA_POLY *y = t0 + k, *y_ntt = y + l, *w = y_ntt + l, *w1 = w + k;
        ML_DSA_POLY *cs2 = w1 + k, *z = cs2 + k, *h = z + l;
        ML_DSA_VECTOR y_ntt_v{y_ntt, l}, w_v{w, k}, w1_v{w1, k}, z_v{z, l}, h_v{h, k};
        uint8_t c_tilde[64];
        // A quarter of the strength in bits: 128, 192 and 256 give 32, 48 and 64 bytes, the last
        // filling c_tilde.
        const size_t c_tilde_len = static_cast<size_t>(p->bit_strength) / 4;

        // The order matters: mu must be complete before it is hashed with K and rand into rho_pp.
        // That seed is fixed for the whole call, and attempts differ only in the counter appended
        // to it.
        ok = vnr_ml_dsa_matrix_expand_A(ctx, key, &a) && compute_mu(ctx, key, msg_is_mu, m, mu) &&
             EVP_DigestInit_ex2(ctx, key->shake256, nullptr) && EVP_DigestUpdate(ctx, key->K, sizeof(key->K)) &&
             EVP_DigestUpdate(ctx, rand, rand_len) && EVP_DigestUpdate(ctx, mu, sizeof(mu)) &&
             EVP_DigestSqueeze(ctx, rho_pp, kMlDsaMuBytes);
        if (ok) {
            memcpy(s1, key->s1.poly, sizeof(ML_DSA_POLY) * (l + 2 * k));  // s1, s2, t0 are consecutive
            vector_ntt(f, s1, l + 2 * k);
        }
        // Each attempt uses l counters, and a rejected one reaches the increment through continue,
        // so masks get new counters. With l = 5 the first attempt takes 0..4 and the second 5..9.
        for (uint32_t kappa = 0; ok; kappa += l) {
            if (key->shake_x4) vnr_ml_dsa_vector_expand_mask_x4(f, y, l, rho_pp, kappa, gamma1);
            for (uint32_t r = 0; ok && !key->shake_x4 && r < l; ++r) {
                vnr::store_le16(rho_pp + kMlDsaMuBytes, static_cast<uint16_t>(kappa + r));
                ok = vnr_ml_dsa_poly_expand_mask(&y[r], rho_pp, sizeof(rho_pp), gamma1, ctx, key->shake256);
            }
            if (!ok) break;
            // The transform runs on a copy because z = y + c*s1 is added later with y in its
            // untransformed form.
            memcpy(y_ntt, y, sizeof(ML_DSA_POLY) * l);
            vector_ntt(f, y_ntt, l);
            f->matrix_mult_vector(&a, &y_ntt_v, &w_v);
            for (uint32_t i = 0; i < k; ++i) {
                f->ntt_inverse(&w[i]);
                // The high bits go to w1 and leave w whole, since the low-bits check and the hint
                // both still need it.
                f->high_bits(&w[i], &w1[i], gamma2);
            }
            // w1 and c~ are revealed by the signature (and by rejection).
            vnr::ct::declassify(w1, sizeof(ML_DSA_POLY) * k);
            ok = vnr_ml_dsa_w1_encode(&w1_v, gamma2, w1enc, w1_len) &&
                 commitment_hash(ctx, key->shake256, mu, w1enc, w1_len, c_tilde, c_tilde_len) &&
                 vnr_ml_dsa_poly_sample_in_ball(c, c_tilde, c_tilde_len, ctx, key->shake256, p->tau);
            if (!ok) break;
            f->ntt(c);
            // The transformed masks are finished with once w is computed, and the next attempt
            // copies them from y again.
            ML_DSA_POLY *cs1 = y_ntt;  // reused
            scale_by_c(f, c, s1, cs1, l);
            scale_by_c(f, c, s2, cs2, k);
            uint32_t z_max = 0, r0_max = 0;
            for (uint32_t i = 0; i < l; ++i) f->poly_add(&y[i], &cs1[i], &z[i]);
            z_max = f->vector_norm(&z_v);
            for (uint32_t i = 0; i < k; ++i) {
                uint32_t abs = f->low_bits_norm(&w[i], &cs2[i], gamma2);
                r0_max = vnr::ct::select<uint32_t>(vnr::ct::mask_lt(r0_max, abs), abs, r0_max);
            }
            // Both bounds are strict and are joined before any branch, so the failing one is not
            // shown. With gamma1 = 131072 and beta = 78, z_max = 130993 minus 130994 wraps, sets
            // the top bit and passes; 130994 gives 0 and is rejected.
            uint32_t reject = ~mask_below(z_max, gamma1 - beta) | ~mask_below(r0_max, gamma2 - beta);
            if (vnr::ct::declassify(reject) != 0) continue;
            // w1 is free by now, being already packed into w1enc and hashed.
            ML_DSA_POLY *ct0 = w1;  // reused
            scale_by_c(f, c, t0, ct0, k);
            ML_DSA_VECTOR ct0_v{ct0, k};
            uint32_t ones = 0;
            for (uint32_t i = 0; i < k; ++i) ones += f->make_hint(&ct0[i], &cs2[i], &w[i], gamma2, &h[i]);
            uint32_t ct0_max = f->vector_norm(&ct0_v);
            // The encoding has room for omega hint positions: with omega = 80, 80 ones pass and 81
            // start a new attempt.
            reject = ~mask_below(ct0_max, gamma2) | vnr::ct::mask_lt(static_cast<uint32_t>(p->omega), ones);
            if (vnr::ct::declassify(reject) != 0) continue;
            // z and h become public only here, after every check has passed; z from a rejected
            // attempt would reveal information about s1.
            vnr::ct::declassify(z, sizeof(ML_DSA_POLY) * l);
            vnr::ct::declassify(h, sizeof(ML_DSA_POLY) * k);
            ML_DSA_SIG s{z_v, h_v, c_tilde, c_tilde_len};
            ok = vnr_ml_dsa_sig_encode(&s, p, sig);
            break;
        }
        VELNOR_wipe(mu, sizeof(mu));
    }
    EVP_MD_CTX_free(ctx);
    // The block holds the copies of s1, s2 and t0 and the masks, hence the clearing free.
    if (block != nullptr) VNR_clear_free(block, block_len);
    if (sig_len != nullptr) *sig_len = out_len;
    return ok;
}

int vnr_ml_dsa_verify(const ML_DSA_KEY *key, int msg_is_mu, const uint8_t *msg, size_t msg_len,
                      const uint8_t *context, size_t context_len, int encode, const uint8_t *sig,
                      size_t sig_len) {
    if (key == nullptr || key->pub_encoding == nullptr) return 0;
    message_rep m;
    if (!m.form(msg_is_mu, msg, msg_len, context, context_len, encode)) return 0;
    if (sig == nullptr) return 0;

    const ML_DSA_PARAMS *p = key->params;
    const vnr_ml_dsa_fns *f = key->fns;
    const uint32_t k = static_cast<uint32_t>(p->k), l = static_cast<uint32_t>(p->l);
    const uint32_t gamma2 = static_cast<uint32_t>(p->gamma2);
    const size_t w1_len = w1_bytes(p);
    const uint32_t polys = 1 + k * l + k + l + k + k;
    const size_t block_len = w1_len + sizeof(ML_DSA_POLY) * polys;
    auto *block = static_cast<uint8_t *>(VNR_alloc(block_len));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    int ok = 0;
    if (block != nullptr && ctx != nullptr) {
        uint8_t *w1enc = block;
        auto *c = reinterpret_cast<ML_DSA_POLY *>(block + w1_len);
        ML_DSA_MATRIX a{c + 1, k, l};
        ML_DSA_POLY *h = a.m_poly + k * l, *z = h + k, *w = z + l, *t1s = w + k;
        ML_DSA_VECTOR z_v{z, l}, w_v{w, k};
        uint8_t c_tilde[64], c_tilde2[64], mu[kMlDsaMuBytes];
        const size_t c_tilde_len = static_cast<size_t>(p->bit_strength) / 4;
        ML_DSA_SIG s{z_v, ML_DSA_VECTOR{h, k}, c_tilde, c_tilde_len};
        // Decoding comes first, so a malformed signature fails before the costly matrix expansion.
        // It fills z, h and c_tilde through the views in s.
        ok = vnr_ml_dsa_sig_decode(&s, sig, sig_len, p) &&
             vnr_ml_dsa_matrix_expand_A(ctx, key, &a) && compute_mu(ctx, key, msg_is_mu, m, mu) &&
             vnr_ml_dsa_poly_sample_in_ball(c, c_tilde, c_tilde_len, ctx, key->shake256, p->tau);
        if (ok) {
            f->ntt(c);
            for (uint32_t i = 0; i < k; ++i) {
                // t1 has 10-bit coefficients and the shift is 13, so the largest result is 1023 *
                // 8192 = 8380416 = q - 1, which needs no reduction.
                for (int j = 0; j < kMlDsaN; ++j) t1s[i].coeff[j] = key->t1.poly[i].coeff[j] << kMlDsaD;
                f->ntt(&t1s[i]);
                f->ntt_mult(c, &t1s[i], &t1s[i]);
            }
            // Must be measured before the next line transforms z in place, since the bound applies
            // to the untransformed coefficients.
            uint32_t z_max = f->vector_norm(&z_v);
            vector_ntt(f, z, l);
            f->matrix_mult_vector(&a, &z_v, &w_v);
            for (uint32_t i = 0; i < k; ++i) {
                // A*z - c*t1*2^d equals the signer's w - c*s2 + c*t0. The hint corrects the high
                // bits for the c*t0 term, and use_hint leaves the recovered w1 in w.
                f->poly_sub(&w[i], &t1s[i], &w[i]);
                f->ntt_inverse(&w[i]);
                f->use_hint(&h[i], &w[i], gamma2);
            }
            // The hash comparison alone is not enough: z must also meet the signer's bound. The
            // compared values are public, so memcmp may stop early.
            ok = vnr_ml_dsa_w1_encode(&w_v, gamma2, w1enc, w1_len) &&
                 commitment_hash(ctx, key->shake256, mu, w1enc, w1_len, c_tilde2, c_tilde_len) &&
                 z_max < static_cast<uint32_t>(p->gamma1 - p->beta) && memcmp(c_tilde, c_tilde2, c_tilde_len) == 0;
        }
    }
    EVP_MD_CTX_free(ctx);
    VNR_free(block);
    return ok;
}

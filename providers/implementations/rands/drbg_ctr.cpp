// CTR_DRBG of NIST SP 800-90A section 10.2 over an AES cipher in counter
// mode, with or without the block-cipher derivation function (section
// 10.3.2).  An ECB context keyed with K does the update and the output
// (over counter blocks built from V in constant time), a CTR context (never
// keyed) stands for the configured cipher, and a second ECB context keyed
// with the fixed key 00 01 .. 1F does the derivation's chaining.

#include "drbg_local.h"

#include "dravik/evp.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/endian.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "internal/scope_exit.h"
#include "prov/proverr.h"
#include "tables/rands.h"

#include <cstring>
#include <memory>

namespace {

constexpr size_t kMaxLen = 0x7FFFFFFF;

struct PROV_DRBG_CTR {
    EVP_CIPHER_CTX *ctx_ecb;
    EVP_CIPHER_CTX *ctx_ctr;
    EVP_CIPHER_CTX *ctx_df;
    EVP_CIPHER *cipher_ecb;
    EVP_CIPHER *cipher_ctr;
    int keylen;
    int use_df;
    unsigned char K[32];
    unsigned char V[16];
    unsigned char bltmp[16];
    int bltmp_pos;
    unsigned char KX[48];
};

constexpr unsigned char kDfKey[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                      0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                      0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

bool ends_in_ctr(const char *name, size_t n) {
    static constexpr char kCtr[] = "ctr";
    for (size_t i = 0; i < 3; ++i)
        if (vnr_char_to_lower(static_cast<unsigned char>(name[n - 3 + i])) != kCtr[i]) return false;
    return true;
}

PROV_DRBG_CTR *data_of(PROV_DRBG *drbg) { return static_cast<PROV_DRBG_CTR *>(drbg->data); }

// hi:lo += 1 with the carry computed, not tested (the low half became 0
// exactly when ~lo & (lo - 1) has its top bit): V is secret, and no branch
// depends on its value.
inline void add_one(uint64_t &hi, uint64_t &lo) {
    ++lo;
    hi += (~lo & (lo - 1)) >> 63;
}

void inc_128(PROV_DRBG_CTR *ctr) {
    uint64_t hi = vnr::load_be64(ctr->V), lo = vnr::load_be64(ctr->V + 8);
    add_one(hi, lo);
    vnr::store_be64(ctr->V, hi);
    vnr::store_be64(ctr->V + 8, lo);
}

void ctr_xor(PROV_DRBG_CTR *ctr, const unsigned char *in, size_t inlen) {
    if (!in || inlen == 0) return;
    size_t n = inlen < static_cast<size_t>(ctr->keylen) ? inlen : static_cast<size_t>(ctr->keylen);
    for (size_t i = 0; i < n; ++i) ctr->K[i] ^= in[i];
    if (inlen <= static_cast<size_t>(ctr->keylen)) return;
    n = inlen - ctr->keylen;
    if (n > 16) n = 16;
    for (size_t i = 0; i < n; ++i) ctr->V[i] ^= in[i + ctr->keylen];
}

int encrypt(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, int len) {
    int outlen = 0;
    return EVP_CipherUpdate(ctx, out, &outlen, in, len) && outlen == len;
}

// Processes one 16-byte block through the two or three parallel BCC chains.
int ctr_BCC_block(PROV_DRBG_CTR *ctr, unsigned char *out, const unsigned char *in, int len) {
    for (int i = 0; i < len; ++i) out[i] ^= in[i];
    return encrypt(ctr->ctx_df, out, out, len);
}

int ctr_BCC_blocks(PROV_DRBG_CTR *ctr, const unsigned char *in) {
    unsigned char in_tmp[48];  // copies of a block of the seed material
    vnr_wipe_guard wipe(in_tmp, sizeof in_tmp);
    int num_of_blk = ctr->keylen == 16 ? 2 : 3;
    for (int i = 0; i < num_of_blk; ++i) std::memcpy(in_tmp + 16 * i, in, 16);
    return ctr_BCC_block(ctr, ctr->KX, in_tmp, 16 * num_of_blk);
}

int ctr_BCC_init(PROV_DRBG_CTR *ctr) {
    unsigned char bltmp[48] = {0};
    int num_of_blk = ctr->keylen == 16 ? 2 : 3;
    std::memset(ctr->KX, 0, sizeof ctr->KX);
    bltmp[16 + 3] = 1;
    bltmp[32 + 3] = 2;
    return ctr_BCC_block(ctr, ctr->KX, bltmp, num_of_blk * 16);
}

int ctr_BCC_update(PROV_DRBG_CTR *ctr, const unsigned char *in, size_t inlen) {
    if (!in || inlen == 0) return 1;
    if (ctr->bltmp_pos) {
        size_t left = 16 - ctr->bltmp_pos;
        if (inlen >= left) {
            std::memcpy(ctr->bltmp + ctr->bltmp_pos, in, left);
            if (!ctr_BCC_blocks(ctr, ctr->bltmp)) return 0;
            ctr->bltmp_pos = 0;
            inlen -= left;
            in += left;
        }
    }
    for (; inlen >= 16; in += 16, inlen -= 16)
        if (!ctr_BCC_blocks(ctr, in)) return 0;
    if (inlen > 0) {
        std::memcpy(ctr->bltmp + ctr->bltmp_pos, in, inlen);
        ctr->bltmp_pos += static_cast<int>(inlen);
    }
    return 1;
}

int ctr_BCC_final(PROV_DRBG_CTR *ctr) {
    if (ctr->bltmp_pos) {
        std::memset(ctr->bltmp + ctr->bltmp_pos, 0, 16 - ctr->bltmp_pos);
        if (!ctr_BCC_blocks(ctr, ctr->bltmp)) return 0;
    }
    return 1;
}

// Block_Cipher_df over in1 || in2 || in3 into KX (keylen + 16 bytes).
int ctr_df(PROV_DRBG_CTR *ctr, const unsigned char *in1, size_t in1len, const unsigned char *in2, size_t in2len,
           const unsigned char *in3, size_t in3len) {
    static constexpr unsigned char c80 = 0x80;
    size_t inlen = (in1 ? in1len : 0) + (in2 ? in2len : 0) + (in3 ? in3len : 0);
    unsigned char *p = ctr->bltmp;
    int outlen = 16;
    if (!ctr_BCC_init(ctr)) return 0;
    // The input length and the output length, 32 bits each, big-endian.
    vnr::store_be32(p, static_cast<uint32_t>(inlen));
    vnr::store_be32(p + 4, static_cast<uint32_t>(ctr->keylen + 16));
    ctr->bltmp_pos = 8;
    if (!ctr_BCC_update(ctr, in1, in1len) || !ctr_BCC_update(ctr, in2, in2len) ||
        !ctr_BCC_update(ctr, in3, in3len) || !ctr_BCC_update(ctr, &c80, 1) || !ctr_BCC_final(ctr))
        return 0;
    if (!EVP_CipherInit_ex(ctr->ctx_ecb, nullptr, nullptr, ctr->KX, nullptr, -1)) return 0;
    if (!encrypt(ctr->ctx_ecb, ctr->KX, ctr->KX + ctr->keylen, outlen)) return 0;
    if (!encrypt(ctr->ctx_ecb, ctr->KX + 16, ctr->KX, outlen)) return 0;
    if (ctr->keylen != 16 && !encrypt(ctr->ctx_ecb, ctr->KX + 32, ctr->KX + 16, outlen)) return 0;
    return 1;
}

// CTR_DRBG_Update with the derivation folded in.
int ctr_update(PROV_DRBG *drbg, const unsigned char *in1, size_t in1len, const unsigned char *in2, size_t in2len,
               const unsigned char *nonce, size_t noncelen) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    // The counter blocks and the new Key || V: wiped on return.
    unsigned char V_tmp[48], out[48];
    vnr_wipe_guard wipe_v(V_tmp, sizeof V_tmp), wipe_out(out, sizeof out);
    std::memcpy(V_tmp, ctr->V, 16);
    inc_128(ctr);
    std::memcpy(V_tmp + 16, ctr->V, 16);
    int len = 32;
    if (ctr->keylen != 16) {
        inc_128(ctr);
        std::memcpy(V_tmp + 32, ctr->V, 16);
        len = 48;
    }
    if (!encrypt(ctr->ctx_ecb, out, V_tmp, len)) return 0;
    std::memcpy(ctr->K, out, ctr->keylen);
    std::memcpy(ctr->V, out + ctr->keylen, 16);
    if (ctr->use_df) {
        if (in1 || nonce || in2) {
            if (!ctr_df(ctr, in1, in1len, nonce, noncelen, in2, in2len)) return 0;
        }
        if (in1len) ctr_xor(ctr, ctr->KX, drbg->seedlen);
    } else {
        ctr_xor(ctr, in1, in1len);
        ctr_xor(ctr, in2, in2len);
    }
    // Only the ECB context works with K (the CTR context names the
    // configured cipher and is never keyed).
    return EVP_CipherInit_ex(ctr->ctx_ecb, nullptr, nullptr, ctr->K, nullptr, -1);
}

int drbg_ctr_instantiate(PROV_DRBG *drbg, const unsigned char *entropy, size_t entropylen,
                         const unsigned char *nonce, size_t noncelen, const unsigned char *pers, size_t perslen) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    if (!entropy) return 0;
    std::memset(ctr->K, 0, sizeof ctr->K);
    std::memset(ctr->V, 0, sizeof ctr->V);
    if (!EVP_CipherInit_ex(ctr->ctx_ecb, nullptr, nullptr, ctr->K, nullptr, -1)) return 0;
    inc_128(ctr);
    return ctr_update(drbg, entropy, entropylen, pers, perslen, nonce, noncelen);
}

int drbg_ctr_reseed(PROV_DRBG *drbg, const unsigned char *entropy, size_t entropylen, const unsigned char *adin,
                    size_t adinlen) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    if (!entropy) return 0;
    inc_128(ctr);
    return ctr_update(drbg, entropy, entropylen, adin, adinlen, nullptr, 0);
}

// Fills out with E(K, V), E(K, V + 1), ... and leaves V one past the last
// counter used.  The counter is V's two 64-bit halves, stepped by add_one;
// the counter blocks go through the ECB context, which holds K, straight into out where
// whole, a kilobyte at a time.  Out of line, so that the generate's burn
// covers the frame the halves spill to.
[[gnu::noinline]] int ctr_keystream(PROV_DRBG_CTR *ctr, unsigned char *out, size_t outlen) {
    unsigned char tail[16];
    vnr_wipe_guard wipe(tail, sizeof tail);
    uint64_t hi = vnr::load_be64(ctr->V), lo = vnr::load_be64(ctr->V + 8);
    auto next_block = [&](unsigned char *b) {
        vnr::store_be64(b, hi);
        vnr::store_be64(b + 8, lo);
        add_one(hi, lo);
    };
    constexpr size_t kChunk = 1024;
    unsigned char *const start = out;
    const size_t total = outlen;
    int ok = 1;
    while (ok && outlen >= 16) {
        const size_t n = (outlen < kChunk ? outlen : kChunk) & ~size_t{15};
        for (size_t b = 0; b < n; b += 16) next_block(out + b);
        ok = encrypt(ctr->ctx_ecb, out, out, static_cast<int>(n));
        out += n;
        outlen -= n;
    }
    if (ok && outlen > 0) {
        next_block(tail);
        ok = encrypt(ctr->ctx_ecb, tail, tail, 16);
        std::memcpy(out, tail, outlen);
    }
    vnr::store_be64(ctr->V, hi);
    vnr::store_be64(ctr->V + 8, lo);
    // A failed run leaves no counter block (V) in the output.
    if (!ok) VELNOR_wipe(start, total);
    // The halves are V itself: cleared with the rest of the frame below
    // by the generate's burn.
    return ok;
}

int drbg_ctr_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen, const unsigned char *adin,
                      size_t adinlen) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    if (adin && adinlen) {
        inc_128(ctr);
        if (!ctr_update(drbg, adin, adinlen, nullptr, 0, nullptr, 0)) return 0;
        // The final update re-uses the derived KX rather than deriving again.
        if (ctr->use_df) {
            adin = nullptr;
            adinlen = 1;
        }
    } else {
        adinlen = 0;
    }
    inc_128(ctr);
    if (outlen == 0) {
        inc_128(ctr);
        return ctr_update(drbg, adin, adinlen, nullptr, 0, nullptr, 0);
    }
    int ok = ctr_keystream(ctr, out, outlen) && ctr_update(drbg, adin, adinlen, nullptr, 0, nullptr, 0);
    // The block rows work on V and the new Key || V in spill slots of their
    // frames below the cipher front end: burn them once per request.  The
    // bitsliced row's go some 1.5 KiB deep in an optimised build.
    vnr_burn_stack(vnr_burn_depth(2048));
    return ok;
}

int drbg_ctr_uninstantiate(PROV_DRBG *drbg) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    VELNOR_wipe(ctr->K, sizeof ctr->K);
    VELNOR_wipe(ctr->V, sizeof ctr->V);
    VELNOR_wipe(ctr->bltmp, sizeof ctr->bltmp);
    VELNOR_wipe(ctr->KX, sizeof ctr->KX);
    ctr->bltmp_pos = 0;
    return vnr_prov_drbg_uninstantiate(drbg);
}

int drbg_ctr_verify_zeroization_locked(PROV_DRBG *drbg) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    return vnr_drbg::all_zero(ctr->K, ctr->V, ctr->bltmp, ctr->KX) && ctr->bltmp_pos == 0;
}

void set_limits(PROV_DRBG *drbg) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    size_t L = ctr->keylen ? drbg->seedlen : kMaxLen;
    if (ctr->use_df) {
        drbg->min_entropylen = ctr->keylen;
        drbg->max_entropylen = kMaxLen;
        drbg->min_noncelen = ctr->keylen / 2;
        drbg->max_noncelen = kMaxLen;
        drbg->max_perslen = kMaxLen;
        drbg->max_adinlen = kMaxLen;
    } else {
        drbg->min_entropylen = drbg->max_entropylen = L;
        drbg->min_noncelen = drbg->max_noncelen = 0;
        drbg->max_perslen = drbg->max_adinlen = L;
    }
    drbg->max_request = 1 << 16;
}

int drbg_ctr_init(PROV_DRBG *drbg) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    if (!ctr->cipher_ctr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_CIPHER, 0);
    ctr->keylen = EVP_CIPHER_get_key_length(ctr->cipher_ctr);
    // A failed set-up leaves no cipher contexts behind.
    vnr::scope_exit drop_contexts([ctr] {
        EVP_CIPHER_CTX_free(ctr->ctx_ecb);
        EVP_CIPHER_CTX_free(ctr->ctx_ctr);
        ctr->ctx_ecb = ctr->ctx_ctr = nullptr;
    });
    if (!ctr->ctx_ecb) ctr->ctx_ecb = EVP_CIPHER_CTX_new();
    if (!ctr->ctx_ctr) ctr->ctx_ctr = EVP_CIPHER_CTX_new();
    if (!ctr->ctx_ecb || !ctr->ctx_ctr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, 0);
    if (!EVP_CipherInit_ex(ctr->ctx_ecb, ctr->cipher_ecb, nullptr, nullptr, nullptr, 1) ||
        !EVP_CipherInit_ex(ctr->ctx_ctr, ctr->cipher_ctr, nullptr, nullptr, nullptr, 1)) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_INITIALISE_CIPHERS, 0);
    }
    EVP_CIPHER_CTX_set_padding(ctr->ctx_ecb, 0);
    drbg->strength = static_cast<unsigned int>(ctr->keylen * 8);
    drbg->seedlen = static_cast<size_t>(ctr->keylen) + 16;
    if (ctr->use_df) {
        if (!ctr->ctx_df && !(ctr->ctx_df = EVP_CIPHER_CTX_new())) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, 0);
        }
        if (!EVP_CipherInit_ex(ctr->ctx_df, ctr->cipher_ecb, nullptr, kDfKey, nullptr, 1)) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_DERIVATION_FUNCTION_INIT_FAILED, 0);
        }
        EVP_CIPHER_CTX_set_padding(ctr->ctx_df, 0);
    }
    set_limits(drbg);
    drop_contexts.release();
    return 1;
}

int drbg_ctr_new(PROV_DRBG *drbg) {
    PROV_DRBG_CTR *ctr = vnr_drbg::new_data<PROV_DRBG_CTR>(drbg);
    if (!ctr) return 0;
    ctr->use_df = 1;
    set_limits(drbg);
    return 1;
}

void drbg_ctr_release(PROV_DRBG_CTR *ctr) {
    EVP_CIPHER_CTX_free(ctr->ctx_ecb);
    EVP_CIPHER_CTX_free(ctr->ctx_ctr);
    EVP_CIPHER_CTX_free(ctr->ctx_df);
    EVP_CIPHER_free(ctr->cipher_ecb);
    EVP_CIPHER_free(ctr->cipher_ctr);
}

constexpr auto drbg_ctr_free = vnr_drbg::free_with<PROV_DRBG_CTR, drbg_ctr_release>;

// The named provider's cipher, else the one the ordinary fetch finds.
EVP_CIPHER *fetch_cipher(VNR_PROVIDER *prov, VNR_LIB_CTX *libctx, const char *name, const char *propquery) {
    if (prov) {
        ERR_place_mark();
        if (EVP_CIPHER *c = evp_cipher_fetch_from_prov(prov, name, nullptr)) {
            ERR_drop_mark();
            return c;
        }
        ERR_unwind_to_mark();
    }
    return EVP_CIPHER_fetch(libctx, name, propquery);
}

// A provider found by name, released at the end of its scope.
struct provider_release {
    void operator()(VNR_PROVIDER *prov) const { vnr_provider_free(prov); }
};
using provider_ref = std::unique_ptr<VNR_PROVIDER, provider_release>;

// CTR-DRBG's own parameters, readable (list 1) and settable (list 2): the
// provider to take the ciphers from is read but not listed.
enum class ctr_p { properties, cipher, use_df, provider_name };
constexpr vnr::param_desc<ctr_p> kCtrDesc[] = {
    vnr::pd(ctr_p::properties, "properties", VNR_PARAM_UTF8_STRING, vnr_drbg::kSet),
    vnr::pd(ctr_p::cipher, "cipher", VNR_PARAM_UTF8_STRING, vnr_drbg::kGet | vnr_drbg::kSet),
    vnr::sized(vnr::pd(ctr_p::use_df, "use_derivation_function", VNR_PARAM_INTEGER, vnr_drbg::kGet | vnr_drbg::kSet),
               sizeof(int)),
    vnr::pd(ctr_p::provider_name, "provider-name", VNR_PARAM_UTF8_STRING, 0),
};
static_assert(vnr::param_table_ok(kCtrDesc));

int drbg_ctr_set_ctx_params_locked(PROV_DRBG *drbg, const VNR_PARAM params[]) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(drbg->provctx);
    const char *propquery = nullptr;
    provider_ref prov;
    const VNR_PARAM *p;
    bool cipher_init = false;
    int df = 0;
    const auto f = vnr::pick(params, kCtrDesc);
    if ((p = f[ctr_p::use_df]) && VNR_PARAM_get_int(p, &df)) {
        ctr->use_df = df != 0;
        cipher_init = true;
    }
    if ((p = f[ctr_p::properties])) {
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        propquery = static_cast<const char *>(p->data);
    }
    if ((p = f[ctr_p::provider_name])) {
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        prov.reset(vnr_provider_find(libctx, static_cast<const char *>(p->data), 1));
        if (!prov) return 0;
    }
    if ((p = f[ctr_p::cipher])) {
        const char *base = static_cast<const char *>(p->data);
        size_t n = p->data_size;
        if (p->data_type != VNR_PARAM_UTF8_STRING || n < 3) return 0;
        if (!ends_in_ctr(base, n)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_REQUIRE_CTR_MODE_CIPHER, 0);
        char *ecb = static_cast<char *>(VNR_zalloc(n + 1));
        if (!ecb) return 0;
        std::memcpy(ecb, base, n);
        std::memcpy(ecb + n - 3, "ECB", 3);
        EVP_CIPHER_free(ctr->cipher_ecb);
        EVP_CIPHER_free(ctr->cipher_ctr);
        char *ctrname = static_cast<char *>(VNR_zalloc(n + 1));
        if (ctrname) std::memcpy(ctrname, base, n);
        ctr->cipher_ctr = ctrname ? fetch_cipher(prov.get(), libctx, ctrname, propquery) : nullptr;
        ctr->cipher_ecb = fetch_cipher(prov.get(), libctx, ecb, propquery);
        VNR_free(ctrname);
        VNR_free(ecb);
        if (!ctr->cipher_ctr || !ctr->cipher_ecb) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_FIND_CIPHERS, 0);
        }
        cipher_init = true;
    }
    prov.reset();
    if (cipher_init && !drbg_ctr_init(drbg)) return 0;
    return vnr_drbg_set_ctx_params(drbg, params);
}

int drbg_ctr_get_own(PROV_DRBG *drbg, VNR_PARAM params[]) {
    PROV_DRBG_CTR *ctr = data_of(drbg);
    const auto f = vnr::pick(params, kCtrDesc);
    VNR_PARAM *p;
    if ((p = f[ctr_p::use_df]) && !VNR_PARAM_set_int(p, ctr->use_df)) return 0;
    if ((p = f[ctr_p::cipher])) {
        if (!ctr->cipher_ctr || !VNR_PARAM_set_utf8_string(p, EVP_CIPHER_get0_name(ctr->cipher_ctr))) return 0;
    }
    return 1;
}

constexpr auto drbg_ctr_gettable =
    vnr::param_list_join<kCtrDesc, vnr_drbg::kGet, vnr_drbg::kCommonDesc, vnr_drbg::kGet>();
constexpr auto drbg_ctr_settable =
    vnr::param_list_join<kCtrDesc, vnr_drbg::kSet, vnr_drbg::kCommonDesc, vnr_drbg::kSet>();

}  // namespace

const VNR_DISPATCH vnr_drbg_ctr_functions[] = VNR_DRBG_DISPATCH(drbg_ctr);

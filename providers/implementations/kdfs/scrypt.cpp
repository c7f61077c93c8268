// scrypt (RFC 7914).  Its PBKDF2-HMAC-SHA256 steps run through the front
// end's PBKDF2 routine; the memory that ROMix needs is checked against the
// context's bound before anything is allocated.

#include "kdf_common.h"

#include "internal/scope_exit.h"

#include "dravik/evp.h"
#include "internal/endian.h"
#include "internal/evp_pbe.h"
#include "tables/kdfs.h"

#include <cstdint>

namespace {

using namespace vnr_kdf;

// Derives key bytes from a password and salt with scrypt, behind a provider dispatch table. A
// context starts with default costs, the parameter setter fills it, and derive checks that the
// inputs are present before handing them to scrypt_alg. That routine checks costs and memory,
// expands the password into blocks with PBKDF2, mixes each block through scryptROMix, and runs
// PBKDF2 again with the mixed blocks as salt. The SHA-256 handle is fetched on first need or when
// the property query is set, and duplicated contexts share it by reference.
constexpr uint64_t kDefaultN = 1u << 20;
constexpr uint64_t kDefaultR = 8;
constexpr uint64_t kDefaultP = 1;
// With the default costs the blocks take 1 * 128 * 8 = 1024 bytes and the tables 128 * 8 *
// (1048576 + 2) = 1073743872, so the total of 1073744896 fits under this bound of 1074790400.
// Doubling N needs a larger maxmem_bytes.
constexpr uint64_t kDefaultMaxMem = 1025u * 1024 * 1024;

struct PROV_SCRYPT_CTX {
    VNR_LIB_CTX *libctx;
    char *propq;
    bytes pass;
    bytes salt;
    uint64_t N;
    uint64_t r;
    uint64_t p;
    uint64_t maxmem_bytes;
    EVP_MD *sha256;
};

void scrypt_defaults(PROV_SCRYPT_CTX *ctx) {
    ctx->N = kDefaultN;
    ctx->r = kDefaultR;
    ctx->p = kDefaultP;
    ctx->maxmem_bytes = kDefaultMaxMem;
}

void *kdf_scrypt_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<PROV_SCRYPT_CTX *>(VNR_zalloc(sizeof(PROV_SCRYPT_CTX)));
    if (!ctx) return nullptr;
    ctx->libctx = libctx_of(provctx);
    scrypt_defaults(ctx);
    return ctx;
}

void kdf_scrypt_free(void *vctx) {
    auto *ctx = static_cast<PROV_SCRYPT_CTX *>(vctx);
    if (!ctx) return;
    VNR_free(ctx->propq);
    EVP_MD_free(ctx->sha256);
    clear(ctx->salt);
    clear(ctx->pass);
    VNR_clear_free(ctx, sizeof *ctx);
}

// Keeps libctx, propq and the fetched digest, so a property query set earlier still applies after
// a reset.
void kdf_scrypt_reset(void *vctx) {
    auto *ctx = static_cast<PROV_SCRYPT_CTX *>(vctx);
    clear(ctx->salt);
    clear(ctx->pass);
    scrypt_defaults(ctx);
}

void *kdf_scrypt_dup(void *vsrc) {
    auto *src = static_cast<PROV_SCRYPT_CTX *>(vsrc);
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    auto *dst = static_cast<PROV_SCRYPT_CTX *>(VNR_zalloc(sizeof(PROV_SCRYPT_CTX)));
    if (!dst) return nullptr;
    dst->libctx = src->libctx;
    scrypt_defaults(dst);
    vnr::scope_exit free_dst([dst] { kdf_scrypt_free(dst); });
    if (src->sha256) {
        // The reference is taken before the pointer is stored: if this fails, the guard frees dst,
        // which must not release a reference it never got.
        if (!EVP_MD_up_ref(src->sha256)) return nullptr;
        dst->sha256 = src->sha256;
    }
    if (src->propq && !(dst->propq = VNR_strdup(src->propq))) return nullptr;
    if (!dup(dst->salt, src->salt) || !dup(dst->pass, src->pass)) return nullptr;
    dst->N = src->N;
    dst->r = src->r;
    dst->p = src->p;
    dst->maxmem_bytes = src->maxmem_bytes;
    free_dst.release();
    return dst;
}

int set_digest(PROV_SCRYPT_CTX *ctx) {
    EVP_MD_free(ctx->sha256);
    // The old handle is already released, so the result is stored even when it is null; a later
    // derive then tries the fetch again.
    ctx->sha256 = EVP_MD_fetch(ctx->libctx, "sha256", ctx->propq);
    if (!ctx->sha256) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOAD_SHA256, 0);
    return 1;
}

// ---- the core (RFC 7914 sections 3 to 5) ----

inline uint32_t rotl32(uint32_t v, unsigned c) { return (v << c) | (v >> (32 - c)); }

// Salsa20/8 in place: four passes of the loop, each a column round followed by a row round. Every
// statement reads words changed by earlier ones, so their order matters.
void salsa208_word_specification(uint32_t inout[16]) {
    uint32_t x[16];
    std::memcpy(x, inout, sizeof x);
    for (int i = 8; i > 0; i -= 2) {
        x[4] ^= rotl32(x[0] + x[12], 7);
        x[8] ^= rotl32(x[4] + x[0], 9);
        x[12] ^= rotl32(x[8] + x[4], 13);
        x[0] ^= rotl32(x[12] + x[8], 18);
        x[9] ^= rotl32(x[5] + x[1], 7);
        x[13] ^= rotl32(x[9] + x[5], 9);
        x[1] ^= rotl32(x[13] + x[9], 13);
        x[5] ^= rotl32(x[1] + x[13], 18);
        x[14] ^= rotl32(x[10] + x[6], 7);
        x[2] ^= rotl32(x[14] + x[10], 9);
        x[6] ^= rotl32(x[2] + x[14], 13);
        x[10] ^= rotl32(x[6] + x[2], 18);
        x[3] ^= rotl32(x[15] + x[11], 7);
        x[7] ^= rotl32(x[3] + x[15], 9);
        x[11] ^= rotl32(x[7] + x[3], 13);
        x[15] ^= rotl32(x[11] + x[7], 18);
        x[1] ^= rotl32(x[0] + x[3], 7);
        x[2] ^= rotl32(x[1] + x[0], 9);
        x[3] ^= rotl32(x[2] + x[1], 13);
        x[0] ^= rotl32(x[3] + x[2], 18);
        x[6] ^= rotl32(x[5] + x[4], 7);
        x[7] ^= rotl32(x[6] + x[5], 9);
        x[4] ^= rotl32(x[7] + x[6], 13);
        x[5] ^= rotl32(x[4] + x[7], 18);
        x[11] ^= rotl32(x[10] + x[9], 7);
        x[8] ^= rotl32(x[11] + x[10], 9);
        x[9] ^= rotl32(x[8] + x[11], 13);
        x[10] ^= rotl32(x[9] + x[8], 18);
        x[12] ^= rotl32(x[15] + x[14], 7);
        x[13] ^= rotl32(x[12] + x[15], 9);
        x[14] ^= rotl32(x[13] + x[12], 13);
        x[15] ^= rotl32(x[14] + x[13], 18);
    }
    // Adding the input back makes the permutation hard to invert; without it the output would not
    // match the standard.
    for (int i = 0; i < 16; ++i) inout[i] += x[i];
    VELNOR_wipe(x, sizeof x);
}

// Mixes 2r sub-blocks of 16 words from B into B_. The two must not overlap, because output is
// written to places whose input has not been read yet.
void scryptBlockMix(uint32_t *B_, const uint32_t *B, uint64_t r) {
    uint32_t X[16];
    std::memcpy(X, B + (r * 2 - 1) * 16, sizeof X);
    for (uint64_t i = 0; i < r * 2; ++i) {
        for (int j = 0; j < 16; ++j) X[j] ^= B[i * 16 + j];
        salsa208_word_specification(X);
        // Even sub-blocks go to the first half and odd ones to the second. With r = 2, inputs 0,
        // 1, 2, 3 land at 0, 2, 1, 3.
        std::memcpy(B_ + (i / 2 + (i & 1) * r) * 16, X, sizeof X);
    }
    VELNOR_wipe(X, sizeof X);
}

// Fills V with N successive states, then does N mixes, each with a state picked by the data. X and
// T hold one state of 32 * r words each, and B is read and rewritten as little-endian words.
void scryptROMix(unsigned char *B, uint64_t r, uint64_t N, uint32_t *X, uint32_t *T, uint32_t *V) {
    const uint64_t words = 32 * r;
    for (uint64_t i = 0; i < words; ++i) V[i] = vnr::load_le32(B + 4 * i);
    for (uint64_t i = 1; i < N; ++i) scryptBlockMix(V + i * words, V + (i - 1) * words, r);
    scryptBlockMix(X, V + (N - 1) * words, r);
    for (uint64_t i = 0; i < N; ++i) {
        // The first word of the last sub-block selects the table entry: with N = 1024, a word of
        // 5000 picks entry 904.
        const uint64_t j = X[16 * (2 * r - 1)] % N;
        const uint32_t *pV = V + j * words;
        for (uint64_t k = 0; k < words; ++k) T[k] = X[k] ^ pV[k];
        scryptBlockMix(X, T, r);
    }
    for (uint64_t i = 0; i < words; ++i) vnr::store_le32(B + 4 * i, X[i]);
}

constexpr uint64_t kLog2MaxP = (uint64_t{1} << 30) - 1;
// The block length is passed to PBKDF2 as an int, hence this limit.
constexpr uint64_t kMaxBlen = (uint64_t{1} << 31) - 1;
constexpr uint64_t kMaxScryptWords = (~uint64_t{0}) / 128;  // 2^57 - 1

int memory_limit_exceeded() {
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_MEMORY_LIMIT_EXCEEDED, 0);
}

int scrypt_alg(const unsigned char *pass, size_t passlen, const unsigned char *salt, size_t saltlen, uint64_t N,
               uint64_t r, uint64_t p, uint64_t maxmem, unsigned char *key, size_t keylen, EVP_MD *sha256,
               VNR_LIB_CTX *libctx, const char *propq) {
    if (r == 0 || p == 0 || N < 2 || (N & (N - 1))) return 0;
    // Dividing avoids overflow in p * r. An r above the limit gives a quotient of 0, so it is
    // refused for every p; from here on 16 * r and p * 128 * r cannot wrap.
    if (p > kLog2MaxP / r) return memory_limit_exceeded();
    // N must stay below 2^(16r). Only r up to 3 is tested, since a shift by 64 or more is
    // undefined and a larger r sets no limit on a 64-bit N. For r = 1, N = 32768 passes and 65536
    // fails.
    if (16 * r <= 63 && N >= (uint64_t{1} << (16 * r))) return memory_limit_exceeded();
    const uint64_t Blen = p * 128 * r;
    if (Blen > kMaxBlen) return memory_limit_exceeded();
    // Keeps 128 * r * (N + 2) within 64 bits. N is a power of two, so N + 2 itself cannot wrap.
    if (N + 2 > kMaxScryptWords / r) return memory_limit_exceeded();
    // The 2 extra states are the work areas X and T beside the N entries of V.
    const uint64_t Vlen = 32 * r * (N + 2) * sizeof(uint32_t);
    if (Blen > ~uint64_t{0} - Vlen) return memory_limit_exceeded();
    // The bound is the caller's, capped at what one allocation can hold.
    const uint64_t limit = maxmem > SIZE_MAX ? SIZE_MAX : maxmem;
    if (Blen + Vlen > limit) return memory_limit_exceeded();
    // A null key asks only whether the costs are acceptable; nothing is allocated or derived.
    if (!key) return 1;

    const size_t total = static_cast<size_t>(Blen + Vlen);
    auto *B = static_cast<unsigned char *>(VNR_alloc(total));
    if (!B) return 0;
    // One allocation holds B, X, T and V in that order. Blen is a multiple of 128, so X keeps the
    // alignment of the allocation.
    auto *X = reinterpret_cast<uint32_t *>(B + Blen);
    uint32_t *T = X + 32 * r;
    uint32_t *V = T + 32 * r;
    int ok = vnr_pbkdf2_hmac_derive_ex(reinterpret_cast<const char *>(pass), static_cast<int>(passlen), salt,
                                       static_cast<int>(saltlen), 1, sha256, static_cast<int>(Blen), B, libctx,
                                       propq);
    if (ok) {
        // The p blocks are mixed one after another and reuse the same X, T and V, so p adds time
        // but only 128 * r bytes each.
        for (uint64_t i = 0; i < p; ++i) scryptROMix(B + 128 * r * i, r, N, X, T, V);
        ok = vnr_pbkdf2_hmac_derive_ex(reinterpret_cast<const char *>(pass), static_cast<int>(passlen), B,
                                       static_cast<int>(Blen), 1, sha256, static_cast<int>(keylen), key, libctx,
                                       propq);
    }
    if (!ok) VNR_RAISE(ERR_LIB_EVP, EVP_R_PBKDF2_ERROR);
    // Everything here depends on the password, so the whole area is wiped on success and failure
    // alike.
    VNR_clear_free(B, total);
    return ok;
}

int kdf_scrypt_derive(PROV_SCRYPT_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!ctx->pass.p) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_PASS, 0);
    if (!ctx->salt.p) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_SALT, 0);
    if (!ctx->sha256 && !set_digest(ctx)) return 0;
    // These lengths are narrowed to int for PBKDF2, so anything above 2^31 - 1 is refused first.
    if (ctx->pass.len > 0x7fffffff || ctx->salt.len > 0x7fffffff || keylen > 0x7fffffff) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
    }
    return scrypt_alg(ctx->pass.p, ctx->pass.len, ctx->salt.p, ctx->salt.len, ctx->N, ctx->r, ctx->p,
                      ctx->maxmem_bytes, key, keylen, ctx->sha256, ctx->libctx, ctx->propq);
}

// 16 & 15 is 0, so 16 passes; 12 & 11 is 8, so 12 fails. 1 is excluded because scrypt needs N
// above 1.
bool is_power_of_two(uint64_t v) { return v > 1 && (v & (v - 1)) == 0; }

enum class scrypt_p { pass, salt, n, r, p, maxmem_bytes, properties };
constexpr vnr::param_desc<scrypt_p> kScryptDesc[] = {
    vnr::pd(scrypt_p::pass, "pass", VNR_PARAM_OCTET_STRING),
    vnr::pd(scrypt_p::salt, "salt", VNR_PARAM_OCTET_STRING),
    vnr::sized(vnr::pd(scrypt_p::n, "n", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint64_t)),
    vnr::sized(vnr::pd(scrypt_p::r, "r", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::sized(vnr::pd(scrypt_p::p, "p", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::sized(vnr::pd(scrypt_p::maxmem_bytes, "maxmem_bytes", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint64_t)),
    vnr::pd(scrypt_p::properties, "properties", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kScryptDesc));

// Records are applied in a fixed order, whatever their order in the array. A refused one ends the
// call, and values stored before it stay in the context. Cost limits that involve several values
// are left to scrypt_alg.
int kdf_scrypt_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_SCRYPT_CTX *>(vctx);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kScryptDesc);
    const VNR_PARAM *p;
    uint64_t v;
    if (!set_pass_and_salt(ctx, f[scrypt_p::pass], f[scrypt_p::salt])) return 0;
    if ((p = f[scrypt_p::n])) {
        if (!VNR_PARAM_get_uint64(p, &v) || !is_power_of_two(v)) return 0;
        ctx->N = v;
    }
    if ((p = f[scrypt_p::r])) {
        if (!VNR_PARAM_get_uint64(p, &v) || v == 0) return 0;
        ctx->r = v;
    }
    if ((p = f[scrypt_p::p])) {
        if (!VNR_PARAM_get_uint64(p, &v) || v == 0) return 0;
        ctx->p = v;
    }
    if ((p = f[scrypt_p::maxmem_bytes])) {
        if (!VNR_PARAM_get_uint64(p, &v) || v == 0) return 0;
        ctx->maxmem_bytes = v;
    }
    if ((p = f[scrypt_p::properties])) {
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        VNR_free(ctx->propq);
        ctx->propq = nullptr;
        if (p->data && !(ctx->propq = VNR_strdup(static_cast<const char *>(p->data)))) return 0;
        // The digest was chosen under the old query, so it is fetched again at once; a query that
        // no SHA-256 satisfies fails here rather than in derive.
        if (!set_digest(ctx)) return 0;
    }
    return 1;
}

constexpr auto kdf_scrypt_settable = vnr::param_list<kScryptDesc>();
constexpr const auto &kdf_scrypt_gettable = kSizeGettable;
int kdf_scrypt_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize, -2); }

}  // namespace

const VNR_DISPATCH vnr_kdf_scrypt_functions[] = VNR_KDF_TABLE(kdf_scrypt);

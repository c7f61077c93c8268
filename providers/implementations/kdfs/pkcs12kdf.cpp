// The PKCS #12 key derivation (RFC 7292 appendix B.2) and the PVK file
// format's key derivation, one digest over the salt and the password.

#include "kdf_common.h"

#include "tables/kdfs.h"

#include <cstdint>

namespace {

using namespace vnr_kdf;

// ---- PKCS12KDF ----

struct PROV_PKCS12KDF_CTX {
    void *provctx;
    PROV_DIGEST digest;
    // Hashed byte for byte as supplied; nothing here converts the text to another encoding or adds
    // a terminator, so the caller has to pass the final form.
    bytes pass;
    bytes salt;
    uint64_t iter;
    // Purpose byte that fills the block D, so the same password and salt give unrelated output for
    // different purposes. Only its low 8 bits are used.
    int id;
};

int pkcs12kdf_derive(const unsigned char *pass, size_t passlen, const unsigned char *salt, size_t saltlen, int id,
                     uint64_t iter, const EVP_MD *md_type, unsigned char *out, size_t n) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, 0);
    const int vi = EVP_MD_get_block_size(md_type);
    const int ui = EVP_MD_get_size(md_type);
    if (vi <= 0 || ui <= 0) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE);
        EVP_MD_CTX_free(ctx);
        return 0;
    }
    const size_t v = static_cast<size_t>(vi), u = static_cast<size_t>(ui);
    // Rounds up to whole digest blocks: with v = 64 a salt of 8 bytes fills 64, one of 65 fills
    // 128, and an empty one takes none.
    const size_t Slen = v * ((saltlen + v - 1) / v);
    const size_t Plen = passlen ? v * ((passlen + v - 1) / v) : 0;
    const size_t Ilen = Slen + Plen;
    auto *D = static_cast<unsigned char *>(VNR_alloc(v));
    auto *Ai = static_cast<unsigned char *>(VNR_alloc(u));
    auto *B = static_cast<unsigned char *>(VNR_alloc(v + 1));
    // Asks for at least one byte, so that a null result means a failed allocation and not an empty
    // salt and password.
    auto *I = static_cast<unsigned char *>(VNR_alloc(Ilen ? Ilen : 1));
    // Stays 0 until the full output is written. Every exit from the loop is a break, so that the
    // buffers and the digest context are freed below.
    int ret = 0;
    if (D && Ai && B && I) {
        std::memset(D, id & 0xff, v);
        // Repeats the salt to fill its blocks: with 8 bytes, I[8] is salt[0] again. If saltlen is
        // 0 then Slen is 0 too, so the modulo is never reached with a zero divisor; the same holds
        // for the password.
        for (size_t i = 0; i < Slen; ++i) I[i] = salt[i % saltlen];
        for (size_t i = 0; i < Plen; ++i) I[Slen + i] = pass[i % passlen];
        for (;;) {
            if (!EVP_DigestInit_ex(ctx, md_type, nullptr) || !EVP_DigestUpdate(ctx, D, v) ||
                !EVP_DigestUpdate(ctx, I, Ilen) || !EVP_DigestFinal_ex(ctx, Ai, nullptr))
                break;
            bool failed = false;
            // The hash above counts as round one, so iter = 1 adds none here.
            for (uint64_t j = 1; j < iter; ++j) {
                if (!EVP_DigestInit_ex(ctx, md_type, nullptr) || !EVP_DigestUpdate(ctx, Ai, u) ||
                    !EVP_DigestFinal_ex(ctx, Ai, nullptr)) {
                    failed = true;
                    break;
                }
            }
            if (failed) break;
            if (n != 0) std::memcpy(out, Ai, n < u ? n : u);
            if (u >= n) {
                ret = 1;
                break;
            }
            n -= u;
            out += u;
            // Stretches the digest to a whole block by repetition: with u = 20 and v = 64, B[20]
            // is Ai[0] and B[60] to B[63] are Ai[0] to Ai[3].
            for (size_t j = 0; j < v; ++j) B[j] = Ai[j % u];
            // Ij = (Ij + B + 1) mod 2^(8v), big-endian.
            for (size_t j = 0; j < Ilen; j += v) {
                // Starting the carry at 1 supplies the "+ 1". It restarts for each block, so a
                // carry out of the top byte is dropped, which is the reduction mod 2^(8v).
                unsigned c = 1;
                for (size_t k = v; k > 0; --k) {
                    c += static_cast<unsigned>(I[j + k - 1]) + B[k - 1];
                    I[j + k - 1] = static_cast<unsigned char>(c);
                    c >>= 8;
                }
            }
        }
    }
    // Wiped before release, since these buffers hold password bytes and derived key. The sizes
    // have to match the allocations above, including the one-byte minimum for I.
    if (Ai) VNR_clear_free(Ai, u);
    if (B) VNR_clear_free(B, v + 1);
    if (D) VNR_clear_free(D, v);
    if (I) VNR_clear_free(I, Ilen ? Ilen : 1);
    EVP_MD_CTX_free(ctx);
    return ret;
}

using pkcs12_ctx =
    kdf_ctx<PROV_PKCS12KDF_CTX, fields<&PROV_PKCS12KDF_CTX::digest, &PROV_PKCS12KDF_CTX::pass,
                                       &PROV_PKCS12KDF_CTX::salt, &PROV_PKCS12KDF_CTX::iter, &PROV_PKCS12KDF_CTX::id>>;
constexpr auto kdf_pkcs12_new = pkcs12_ctx::new_;
constexpr auto kdf_pkcs12_free = pkcs12_ctx::free_;
constexpr auto kdf_pkcs12_reset = pkcs12_ctx::reset;
constexpr auto kdf_pkcs12_dup = pkcs12_ctx::dup_;

int kdf_pkcs12_derive(PROV_PKCS12KDF_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!have_pass_and_salt(ctx->pass, ctx->salt)) return 0;
    return pkcs12kdf_derive(ctx->pass.p, ctx->pass.len, ctx->salt.p, ctx->salt.len, ctx->id, ctx->iter,
                            vnr_prov_digest_md(&ctx->digest), key, keylen);
}

// The settable parameters of the PKCS#12 derivation (list 1) and of PVK's
// (list 2); the digest and its properties are read by the digest holder's
// loader.
constexpr unsigned int kPkcs12 = 1, kPvk = 2;
enum class pw_p { properties, digest, pass, salt, iter, id };
// "iter" and "id" belong to the PKCS#12 list alone, because the PVK derivation hashes once and has
// no purpose byte.
constexpr vnr::param_desc<pw_p> kPasswordDesc[] = {
    vnr::pd(pw_p::properties, "properties", VNR_PARAM_UTF8_STRING, kPkcs12 | kPvk),
    vnr::pd(pw_p::digest, "digest", VNR_PARAM_UTF8_STRING, kPkcs12 | kPvk),
    vnr::pd(pw_p::pass, "pass", VNR_PARAM_OCTET_STRING, kPkcs12 | kPvk),
    vnr::pd(pw_p::salt, "salt", VNR_PARAM_OCTET_STRING, kPkcs12 | kPvk),
    vnr::sized(vnr::pd(pw_p::iter, "iter", VNR_PARAM_UNSIGNED_INTEGER, kPkcs12), sizeof(uint64_t)),
    vnr::sized(vnr::pd(pw_p::id, "id", VNR_PARAM_INTEGER, kPkcs12), sizeof(int)),
};
static_assert(vnr::param_table_ok(kPasswordDesc));

int kdf_pkcs12_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_PKCS12KDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    if (!vnr_prov_digest_load_from_params(&ctx->digest, params, libctx_of(ctx->provctx))) return 0;
    const auto f = vnr::pick(params, kPasswordDesc);
    if (!set_pass_and_salt(ctx, f[pw_p::pass], f[pw_p::salt])) return 0;
    const VNR_PARAM *p;
    // The id and the count are stored without a range check.
    if ((p = f[pw_p::id]) && !VNR_PARAM_get_int(p, &ctx->id)) return 0;
    if ((p = f[pw_p::iter]) && !VNR_PARAM_get_uint64(p, &ctx->iter)) return 0;
    return 1;
}

constexpr auto kdf_pkcs12_settable = vnr::param_list<kPasswordDesc, kPkcs12>();
constexpr const auto &kdf_pkcs12_gettable = kSizeGettable;
// Reports kMaxSize whatever the digest, as the derivation loop can go on producing blocks.
int kdf_pkcs12_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize, -2); }

// ---- PVKKDF ----

struct PROV_PVKKDF_CTX {
    void *provctx;
    bytes pass;
    bytes salt;
    PROV_DIGEST digest;
};

void pvk_init(PROV_PVKKDF_CTX *ctx) {
    load_default_digest(&ctx->digest, ctx->provctx, "SHA1");
}

using pvk_ctx = kdf_ctx<PROV_PVKKDF_CTX,
                        fields<&PROV_PVKKDF_CTX::pass, &PROV_PVKKDF_CTX::salt, &PROV_PVKKDF_CTX::digest>, pvk_init>;
constexpr auto kdf_pvk_new = pvk_ctx::new_;
constexpr auto kdf_pvk_free = pvk_ctx::free_;
constexpr auto kdf_pvk_reset = pvk_ctx::reset;
constexpr auto kdf_pvk_dup = pvk_ctx::dup_;

// One digest over salt then password, the reverse of the PBKDF1 order; swapping the two updates
// would change every key.
int kdf_pvk_derive(PROV_PVKKDF_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!have_pass_and_salt(ctx->pass, ctx->salt)) return 0;
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    if (!md) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, 0);
    const int res = EVP_MD_get_size(md);
    if (res <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_LENGTH, 0);
    // The whole digest is written to key, so the buffer must hold it. A longer buffer is accepted,
    // but only the first res bytes are filled: with a 20-byte digest and keylen 32, bytes 20 to 31
    // are left untouched.
    if (static_cast<size_t>(res) > keylen) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    // The && chain stops at the first failure, including a null mctx, and EVP_MD_CTX_free accepts
    // null, so one exit covers every case.
    const int ok = mctx && EVP_DigestInit_ex(mctx, md, nullptr) &&
                   EVP_DigestUpdate(mctx, ctx->salt.p, ctx->salt.len) &&
                   EVP_DigestUpdate(mctx, ctx->pass.p, ctx->pass.len) && EVP_DigestFinal_ex(mctx, key, nullptr);
    EVP_MD_CTX_free(mctx);
    return ok;
}

int kdf_pvk_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_PVKKDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    if (!vnr_prov_digest_load_from_params(&ctx->digest, params, libctx_of(ctx->provctx))) return 0;
    // Uses the table shared with PKCS#12 but reads only the password and the salt, so an "iter" or
    // "id" passed here has no effect.
    const auto f = vnr::pick(params, kPasswordDesc);
    return set_pass_and_salt(ctx, f[pw_p::pass], f[pw_p::salt]);
}

constexpr auto kdf_pvk_settable = vnr::param_list<kPasswordDesc, kPvk>();
constexpr const auto &kdf_pvk_gettable = kSizeGettable;
int kdf_pvk_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize, -2); }

}  // namespace

const VNR_DISPATCH vnr_kdf_pkcs12kdf_functions[] = VNR_KDF_TABLE(kdf_pkcs12);
const VNR_DISPATCH vnr_kdf_pvkkdf_functions[] = VNR_KDF_TABLE(kdf_pvk);

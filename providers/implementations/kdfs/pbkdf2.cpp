// PBKDF2 (RFC 8018 section 5.2) with HMAC over a held digest, and PBKDF1
// (RFC 8018 section 5.1) of the legacy provider.

#include "kdf_hmac.h"

#include "internal/scope_exit.h"

#include "internal/endian.h"
#include "tables/kdfs.h"

#include <cstdint>

namespace {

using namespace vnr_kdf;

// Iteration count a fresh or reset PBKDF2 context starts with; it stays in force until an "iter"
// parameter replaces it.
constexpr uint64_t kDefaultIter = 2048;
// The three minimums below apply only while lower_bound_checks is nonzero. The salt minimum counts
// bytes and the key minimum counts bits: a 13-byte key is 104 bits and fails, a 14-byte key is 112
// bits and passes.
constexpr uint64_t kMinIterChecked = 1000;
constexpr size_t kMinSaltChecked = 16;
constexpr size_t kMinKeyBitsChecked = 112;

struct PROV_PBKDF2_CTX {
    void *provctx;
    bytes pass;
    bytes salt;
    uint64_t iter;
    PROV_DIGEST digest;
    // Nonzero enforces the minimums. It is the inverse of the "pkcs5" parameter: pkcs5 = 0 turns
    // the checks on, any other value turns them off.
    int lower_bound_checks;
};

// Passed to kdf_ctx as its init hook, so a PBKDF2 derivation has a digest and a count even if the
// caller sets only the password and the salt.
void pbkdf2_init(PROV_PBKDF2_CTX *ctx) {
    load_default_digest(&ctx->digest, ctx->provctx, "SHA1");
    ctx->iter = kDefaultIter;
    ctx->lower_bound_checks = 0;
}

using pbkdf2_ctx = kdf_ctx<PROV_PBKDF2_CTX,
                           fields<&PROV_PBKDF2_CTX::pass, &PROV_PBKDF2_CTX::salt, &PROV_PBKDF2_CTX::iter,
                                  &PROV_PBKDF2_CTX::digest, &PROV_PBKDF2_CTX::lower_bound_checks>,
                           pbkdf2_init>;
// These names share the prefix given to VNR_KDF_TABLE at the end, so rename them together.
constexpr auto kdf_pbkdf2_new = pbkdf2_ctx::new_;
constexpr auto kdf_pbkdf2_free = pbkdf2_ctx::free_;
constexpr auto kdf_pbkdf2_reset = pbkdf2_ctx::reset;
constexpr auto kdf_pbkdf2_dup = pbkdf2_ctx::dup_;

// Builds the key block by block, each block as long as the digest and the last one cut to fit.
// With a 20-byte digest and keylen 50 the loop writes 20, 20 and 10 bytes under block indexes 1, 2
// and 3.
int pbkdf2_derive(const unsigned char *pass, size_t passlen, const unsigned char *salt, size_t saltlen,
                  uint64_t iter, const EVP_MD *digest, unsigned char *key, size_t keylen, int lower_bound_checks) {
    if (!digest) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    int mdlen = EVP_MD_get_size(digest);
    if (mdlen <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, 0);
    const size_t m = static_cast<size_t>(mdlen);
    if (keylen / m == 0xffffffffu) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    if (lower_bound_checks) {
        if (keylen * 8 < kMinKeyBitsChecked) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL, 0);
        if (saltlen < kMinSaltChecked) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, 0);
        if (iter < kMinIterChecked) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_ITERATION_COUNT, 0);
    }
    // The password is the HMAC key, hence the key-length error for one above 2^31 - 1 bytes.
    if (passlen > 0x7fffffff) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    // The password keys the pad states once; U_1 is one MAC of the salt and
    // the block index, and U_2.. run on the pad states (the fixed rows'
    // single block call each).  The key and every U are wiped on return.
    hmac_key mac{};
    // Registered before hmac_set_key, so a failure there or in the loop still releases the MAC
    // state; mac is zero-initialised for that reason.
    vnr::scope_exit release_mac([&mac] { release(mac); });
    if (!hmac_set_key(mac, digest, pass, passlen)) return 0;
    unsigned char u[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe_u(u, sizeof u);
    unsigned char *p = key;
    size_t tkeylen = keylen;
    // Block indexes start at 1, as the standard demands; starting at 0 would change every derived
    // key. A keylen of 0 skips the loop and succeeds without writing.
    for (uint32_t i = 1; tkeylen > 0; ++i) {
        const size_t cplen = tkeylen < m ? tkeylen : m;
        unsigned char itmp[4];
        // The index is hashed as four big-endian bytes whatever the host order: block 1 appends 00
        // 00 00 01 to the salt.
        vnr::store_be32(itmp, i);
        if (!hmac_parts(mac, u, {{salt, saltlen}, {itmp, 4}})) return 0;
        // U_1 has to be in the output before hmac_chain runs, since the chain combines the later U
        // values with the bytes already at p.
        std::memcpy(p, u, cplen);
        if (!hmac_chain(mac, u, p, cplen, iter)) return 0;
        tkeylen -= cplen;
        p += cplen;
    }
    return 1;
}

// The minimums are tested here again, although the setter tests some of them: the key length is
// known only now, and a salt or count stored before the checks were turned on has not been held to
// them.
int kdf_pbkdf2_derive(PROV_PBKDF2_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!have_pass_and_salt(ctx->pass, ctx->salt)) return 0;
    return pbkdf2_derive(ctx->pass.p, ctx->pass.len, ctx->salt.p, ctx->salt.len, ctx->iter,
                         vnr_prov_digest_md(&ctx->digest), key, keylen, ctx->lower_bound_checks);
}

// The settable parameters of PBKDF2 (list 1) and of PBKDF1 (list 2); the
// digest and its properties are read by the digest holder's loader.
constexpr unsigned int kPbkdf2 = 1, kPbkdf1 = 2;
enum class pw_p { properties, digest, pass, salt, iter, pkcs5 };
// One table serves both algorithms; the list mask decides which of them advertises an entry. Only
// PBKDF2 lists "pkcs5".
constexpr vnr::param_desc<pw_p> kPasswordDesc[] = {
    vnr::pd(pw_p::properties, "properties", VNR_PARAM_UTF8_STRING, kPbkdf2 | kPbkdf1),
    vnr::pd(pw_p::digest, "digest", VNR_PARAM_UTF8_STRING, kPbkdf2 | kPbkdf1),
    vnr::pd(pw_p::pass, "pass", VNR_PARAM_OCTET_STRING, kPbkdf2 | kPbkdf1),
    vnr::pd(pw_p::salt, "salt", VNR_PARAM_OCTET_STRING, kPbkdf2 | kPbkdf1),
    vnr::sized(vnr::pd(pw_p::iter, "iter", VNR_PARAM_UNSIGNED_INTEGER, kPbkdf2 | kPbkdf1), sizeof(uint64_t)),
    vnr::sized(vnr::pd(pw_p::pkcs5, "pkcs5", VNR_PARAM_INTEGER, kPbkdf2), sizeof(int)),
};
static_assert(vnr::param_table_ok(kPasswordDesc));

// Applies parameters one after another without rollback: if a later one is refused, those already
// stored stay in the context.
int kdf_pbkdf2_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_PBKDF2_CTX *>(vctx);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kPasswordDesc);
    const VNR_PARAM *p;
    // The loader runs only when "digest" is present, so "properties" alone leaves the current
    // digest as it is.
    if (f[pw_p::digest]) {
        if (!vnr_prov_digest_load_from_params(&ctx->digest, params, libctx_of(ctx->provctx))) return 0;
        if (xof_refused(ctx->digest)) return 0;
    }
    // Read before the salt and the count because their tests below use the flag. Moved to the end,
    // a call with pkcs5 = 0 and an 8-byte salt would be judged by the old setting.
    if ((p = f[pw_p::pkcs5])) {
        int pkcs5 = 0;
        if (!VNR_PARAM_get_int(p, &pkcs5)) return 0;
        ctx->lower_bound_checks = pkcs5 == 0;
    }
    if ((p = f[pw_p::pass]) && !set_octets(ctx->pass, p)) return 0;
    if ((p = f[pw_p::salt])) {
        // Tested before the copy, so a short salt leaves the stored one in place.
        if (ctx->lower_bound_checks && p->data_size < kMinSaltChecked) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, 0);
        }
        if (!set_octets(ctx->salt, p)) return 0;
    }
    if ((p = f[pw_p::iter])) {
        // Read into a local first, so a refused count does not overwrite ctx->iter.
        uint64_t iter;
        if (!VNR_PARAM_get_uint64(p, &iter)) return 0;
        // Zero is refused in either mode. A count of 500 is accepted with the checks off and
        // refused with them on.
        if (iter < (ctx->lower_bound_checks ? kMinIterChecked : 1)) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_ITERATION_COUNT, 0);
        }
        ctx->iter = iter;
    }
    return 1;
}

constexpr auto kdf_pbkdf2_settable = vnr::param_list<kPasswordDesc, kPbkdf2>();
constexpr const auto &kdf_pbkdf2_gettable = kSizeGettable;
int kdf_pbkdf2_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize); }

// ---- PBKDF1 ----

struct PROV_PBKDF1_CTX {
    void *provctx;
    PROV_DIGEST digest;
    bytes pass;
    bytes salt;
    // Counts the first hash over password and salt, so 0 and 1 both mean that single hash.
    uint64_t iter;
};

using pbkdf1_ctx =
    kdf_ctx<PROV_PBKDF1_CTX,
            fields<&PROV_PBKDF1_CTX::digest, &PROV_PBKDF1_CTX::pass, &PROV_PBKDF1_CTX::salt, &PROV_PBKDF1_CTX::iter>>;
constexpr auto kdf_pbkdf1_new = pbkdf1_ctx::new_;
constexpr auto kdf_pbkdf1_free = pbkdf1_ctx::free_;
constexpr auto kdf_pbkdf1_reset = pbkdf1_ctx::reset;
constexpr auto kdf_pbkdf1_dup = pbkdf1_ctx::dup_;

// Hashes password then salt, rehashes the result iter - 1 times and returns its first n bytes.
// Unlike PBKDF2 there is no block index, so the output cannot exceed one digest.
int kdf_pbkdf1_do_derive(const bytes &pass, const bytes &salt, uint64_t iter, const EVP_MD *md_type,
                         unsigned char *out, size_t n) {
    // PBKDF1 contexts have no init hook that loads a default digest, so a missing one is caught
    // here.
    if (!md_type) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    if (EVP_MD_xof(md_type)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED, 0);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, 0);
    vnr::scope_exit free_ctx([ctx] { EVP_MD_CTX_free(ctx); });
    unsigned char md_tmp[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe_md_tmp(md_tmp, sizeof md_tmp);
    if (!EVP_DigestInit_ex(ctx, md_type, nullptr) || !EVP_DigestUpdate(ctx, pass.p, pass.len) ||
        !EVP_DigestUpdate(ctx, salt.p, salt.len) || !EVP_DigestFinal_ex(ctx, md_tmp, nullptr))
        return 0;
    const int mdsize = EVP_MD_get_size(md_type);
    if (mdsize <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, 0);
    // With a 20-byte digest, n = 16 gives the first 16 bytes and n = 24 fails.
    if (n > static_cast<size_t>(mdsize)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
    // Starts at 1 because the hash above was the first iteration: iter = 3 runs this loop twice.
    for (uint64_t i = 1; i < iter; ++i) {
        if (!EVP_DigestInit_ex(ctx, md_type, nullptr) ||
            !EVP_DigestUpdate(ctx, md_tmp, static_cast<size_t>(mdsize)) ||
            !EVP_DigestFinal_ex(ctx, md_tmp, nullptr))
            return 0;
    }
    // Skipped for n = 0, where out may be null and memcpy must not be given a null pointer.
    if (n != 0) std::memcpy(out, md_tmp, n);
    return 1;
}

int kdf_pbkdf1_derive(PROV_PBKDF1_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!have_pass_and_salt(ctx->pass, ctx->salt)) return 0;
    return kdf_pbkdf1_do_derive(ctx->pass, ctx->salt, ctx->iter, vnr_prov_digest_md(&ctx->digest), key, keylen);
}

int kdf_pbkdf1_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_PBKDF1_CTX *>(vctx);
    if (!vnr_prov_digest_load_from_params(&ctx->digest, params, libctx_of(ctx->provctx))) return 0;
    const auto f = vnr::pick(params, kPasswordDesc);
    const VNR_PARAM *p;
    if (!set_pass_and_salt(ctx, f[pw_p::pass], f[pw_p::salt])) return 0;
    // Stored directly, with no minimum applied, unlike the PBKDF2 setter.
    if ((p = f[pw_p::iter]) && !VNR_PARAM_get_uint64(p, &ctx->iter)) return 0;
    return 1;
}

constexpr auto kdf_pbkdf1_settable = vnr::param_list<kPasswordDesc, kPbkdf1>();
constexpr const auto &kdf_pbkdf1_gettable = kSizeGettable;
int kdf_pbkdf1_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize, -2); }

}  // namespace

const VNR_DISPATCH vnr_kdf_pbkdf2_functions[] = VNR_KDF_TABLE(kdf_pbkdf2);
const VNR_DISPATCH vnr_kdf_pbkdf1_functions[] = VNR_KDF_TABLE(kdf_pbkdf1);

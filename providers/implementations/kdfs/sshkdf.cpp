// The SSH transport key derivation (RFC 4253 section 7.2): from the shared
// secret K, the exchange hash H, a key letter and the session identifier,
// K1 = HASH(K || H || letter || session_id), Kn = HASH(K || H || K1 || ... ).

#include "kdf_common.h"

#include "internal/scope_exit.h"

#include "tables/kdfs.h"

namespace {

using namespace vnr_kdf;

// Derives SSH transport keys by hashing the shared secret, the exchange hash, a key letter and the
// session identifier. Context creation, freeing, reset and duplication come from a shared template
// that is given the list of fields. The setter fills the context, derive refuses to run until
// every input is present, and SSHKDF then produces blocks until the requested length is reached.
// Each block after the first hashes all the output so far, so blocks must be made in order.
struct PROV_SSHKDF_CTX {
    void *provctx;
    PROV_DIGEST digest;
    bytes key;
    bytes xcghash;
    char type;
    bytes session_id;
};

using sshkdf_ctx =
    kdf_ctx<PROV_SSHKDF_CTX, fields<&PROV_SSHKDF_CTX::digest, &PROV_SSHKDF_CTX::key, &PROV_SSHKDF_CTX::xcghash,
                                    &PROV_SSHKDF_CTX::type, &PROV_SSHKDF_CTX::session_id>>;
constexpr auto kdf_sshkdf_new = sshkdf_ctx::new_;
constexpr auto kdf_sshkdf_free = sshkdf_ctx::free_;
constexpr auto kdf_sshkdf_reset = sshkdf_ctx::reset;
constexpr auto kdf_sshkdf_dup = sshkdf_ctx::dup_;

int SSHKDF(const EVP_MD *evp_md, const bytes &key, const bytes &xcghash, const bytes &session_id, char type,
           unsigned char *okey, size_t okey_len) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (!md) return 0;
    vnr::scope_exit free_md([md] { EVP_MD_CTX_free(md); });
    unsigned char digest[EVP_MAX_MD_SIZE];
    // The buffer holds raw key material, so it is wiped on every return.
    vnr_wipe_guard wipe_digest(digest, sizeof digest);
    unsigned int dsize = 0;
    // K1 is the only block that takes the letter and the session identifier. The secret is hashed
    // exactly as supplied, so the caller must already have encoded it as the protocol requires.
    if (!EVP_DigestInit_ex(md, evp_md, nullptr) || !EVP_DigestUpdate(md, key.p, key.len) ||
        !EVP_DigestUpdate(md, xcghash.p, xcghash.len) || !EVP_DigestUpdate(md, &type, 1) ||
        !EVP_DigestUpdate(md, session_id.p, session_id.len) || !EVP_DigestFinal_ex(md, digest, &dsize))
        return 0;
    // A request shorter than one digest gets the leading bytes of K1: 16 bytes from SHA-256 are
    // its first 16 of 32.
    if (okey_len < dsize) {
        std::memcpy(okey, digest, okey_len);
        return 1;
    }
    std::memcpy(okey, digest, dsize);
    // With SHA-256 and 80 bytes wanted, K1 fills 0 to 31, K2 fills 32 to 63, and 16 bytes of K3
    // finish the key.
    for (size_t cursize = dsize; cursize < okey_len; cursize += dsize) {
        // The earlier blocks are read back from okey itself, so the output buffer must not be
        // changed between rounds.
        if (!EVP_DigestInit_ex(md, evp_md, nullptr) || !EVP_DigestUpdate(md, key.p, key.len) ||
            !EVP_DigestUpdate(md, xcghash.p, xcghash.len) || !EVP_DigestUpdate(md, okey, cursize) ||
            !EVP_DigestFinal_ex(md, digest, &dsize))
            return 0;
        if (okey_len < cursize + dsize) {
            std::memcpy(okey + cursize, digest, okey_len - cursize);
            return 1;
        }
        std::memcpy(okey + cursize, digest, dsize);
    }
    return 1;
}

int kdf_sshkdf_derive(PROV_SSHKDF_CTX *ctx, unsigned char *key, size_t keylen) {
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    // Only the first missing input is reported, in this order. A type of 0 means that no letter
    // has been set.
    int reason = !md                 ? PROV_R_MISSING_MESSAGE_DIGEST
                 : !ctx->key.p       ? PROV_R_MISSING_KEY
                 : !ctx->xcghash.p   ? PROV_R_MISSING_XCGHASH
                 : !ctx->session_id.p ? PROV_R_MISSING_SESSION_ID
                 : ctx->type == 0    ? PROV_R_MISSING_TYPE
                                     : 0;
    if (reason) VNR_RAISE_RETURN(ERR_LIB_PROV, reason, 0);
    return SSHKDF(md, ctx->key, ctx->xcghash, ctx->session_id, ctx->type, key, keylen);
}

// The digest and its properties are read by the digest holder's loader.
enum class ssh_p { properties, digest, key, xcghash, session_id, type };
constexpr vnr::param_desc<ssh_p> kSshDesc[] = {
    vnr::pd(ssh_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(ssh_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(ssh_p::key, "key", VNR_PARAM_OCTET_STRING),
    vnr::pd(ssh_p::xcghash, "xcghash", VNR_PARAM_OCTET_STRING),
    vnr::pd(ssh_p::session_id, "session_id", VNR_PARAM_OCTET_STRING),
    vnr::pd(ssh_p::type, "type", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kSshDesc));

int kdf_sshkdf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_SSHKDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kSshDesc);
    const VNR_PARAM *p;
    // Properties are looked at only along with a digest; a properties record alone changes
    // nothing.
    if (f[ssh_p::digest]) {
        if (!vnr_prov_digest_load_from_params(&ctx->digest, params, libctx_of(ctx->provctx))) return 0;
        if (xof_refused(ctx->digest)) return 0;
    }
    auto take = [&f](bytes &b, ssh_p k) {
        const VNR_PARAM *q = f[k];
        // An absent record counts as success and leaves the stored value alone.
        return !q || take_octets(b, q);
    };
    if (!take(ctx->key, ssh_p::key) || !take(ctx->xcghash, ssh_p::xcghash) ||
        !take(ctx->session_id, ssh_p::session_id))
        return 0;
    if ((p = f[ssh_p::type])) {
        const char *kdftype = nullptr;
        // The letter must be exactly one byte long, so "AB" and an empty string are both refused.
        if (!VNR_PARAM_get_utf8_string_ptr(p, &kdftype) || !kdftype || p->data_size != 1) return 0;
        // RFC 4253 gives the letters A to F to the two initial IVs, the two encryption keys and
        // the two integrity keys.
        if (kdftype[0] < 'A' || kdftype[0] > 'F') VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_VALUE_ERROR, 0);
        ctx->type = kdftype[0];
    }
    return 1;
}

constexpr auto kdf_sshkdf_settable = vnr::param_list<kSshDesc>();
constexpr const auto &kdf_sshkdf_gettable = kSizeGettable;
int kdf_sshkdf_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize); }

}  // namespace

const VNR_DISPATCH vnr_kdf_sshkdf_functions[] = VNR_KDF_TABLE(kdf_sshkdf);

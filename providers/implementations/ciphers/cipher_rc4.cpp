// The legacy provider's RC4 and RC4-40 stream ciphers and RC4-HMAC-MD5, RC4
// with the HMAC-MD5 record MAC of the TLS record layer: in TLS mode one
// call MACs and encrypts a record, or decrypts and verifies it.

#include "cipher_legacy.h"

#include "dravik/crypto.h"
#include "dravik/rc4.h"
#include "internal/rc4_hmac_md5.h"
#include "internal/err.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

// Fills three dispatch tables over the shared provider cipher context. The two plain RC4 tables
// differ only in the key size given to their templates; the HMAC-MD5 table brings its own context,
// initialisation and parameter functions and leaves the record work to the shared vnr_rc4_hmac_md5
// routines. The generic code behind the table entries reaches the key set-up and cipher step here
// through the PROV_CIPHER_HW slots. For a TLS record the direction must be set first, then the
// header given as "tlsaad", and only then the data passed.
#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

using namespace vnr_legacy;

namespace {

// The base must stay the first member: the same void pointer is handed to the generic functions
// and cast to the full context here.
struct PROV_RC4_CTX {
    PROV_CIPHER_CTX base;
    // RC4's state moves on with the bytes processed, so successive updates continue one keystream.
    RC4_KEY ks;
};

// The record state (keystream, pad states, running MAC, announced
// payload) is the shared one; the key-schedule pointer points at it.
struct PROV_RC4_HMAC_MD5_CTX {
    PROV_CIPHER_CTX base;
    vnr_rc4_hmac_md5 ks;
    // The last nonzero result of the header step, kept so that "tlsaadpad" can report it; a
    // refused header leaves it as it was.
    size_t tls_aad_pad_sz;
};

// A key of no bytes gives no keystream key at all; it is refused.
int rc4_init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t len) {
    if (len < 1) {
        PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // RC4's key set-up mixes in at most 256 key bytes, so the cap loses nothing and keeps the cast
    // to int in range: a 300-byte key is used as its first 256 bytes, a 5-byte key whole.
    RC4_set_key(&as<PROV_RC4_CTX>(c)->ks, static_cast<int>(len > 256 ? 256 : len), key);
    return 1;
}

int rc4_cipher(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    // RC4 XORs with the keystream, so one call serves both directions and c->enc is not consulted.
    // Note that the input comes before the output here, the reverse of the slot's own order.
    RC4_crypt(&as<PROV_RC4_CTX>(c)->ks, len, in, out);
    return 1;
}

constexpr PROV_CIPHER_HW kRc4Hw = {rc4_init, rc4_cipher, copyctx<PROV_RC4_CTX>};

using HCtx = PROV_RC4_HMAC_MD5_CTX;

int rc4_hmac_md5_init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t len) {
    if (len < 1) {
        PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // The same cap as in rc4_init, but this routine takes the key before its length.
    vnr_rc4_hmac_md5_set_key(&as<HCtx>(c)->ks, key, static_cast<int>(len > 256 ? 256 : len));
    c->removetlsfixed = kVnrRc4HmacMacSize;  // the stream update strips the MAC after a TLS decryption
    return 1;
}

int rc4_hmac_md5_cipher(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    // The direction matters here, unlike in plain RC4, because the MAC covers the plaintext: it is
    // computed before encrypting and checked after decrypting. The routine's result is returned as
    // it is, so its failure fails the call.
    return vnr_rc4_hmac_md5_cipher(&as<HCtx>(c)->ks, out, in, len, c->enc);
}

constexpr PROV_CIPHER_HW kRc4HmacMd5Hw = {rc4_hmac_md5_init, rc4_hmac_md5_cipher, copyctx<HCtx>};

// RC4-HMAC-MD5's context parameters, readable (list 1) and settable (list
// 2); the set function also reads the MAC key and the TLS version, which
// the settable list does not name.
constexpr unsigned int kGet = 1, kSet = 2;
enum class hm_p { keylen, ivlen, tlsaadpad, tlsaad, mackey, tls_version };
// The last value is a mask of the lists an entry belongs to: kGet | kSet is 3 and puts "keylen" in
// both, while 0 keeps "mackey" out of both though pick still finds it.
constexpr vnr::param_desc<hm_p> kHmacDesc[] = {
    vnr::pd(hm_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
    vnr::pd(hm_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
    vnr::pd(hm_p::tlsaadpad, "tlsaadpad", VNR_PARAM_UNSIGNED_INTEGER, kGet),
    vnr::pd(hm_p::tlsaad, "tlsaad", VNR_PARAM_OCTET_STRING, kSet),
    vnr::pd(hm_p::mackey, "mackey", VNR_PARAM_OCTET_STRING, 0),
    vnr::pd(hm_p::tls_version, "tls-version", VNR_PARAM_UNSIGNED_INTEGER, 0),
};
static_assert(vnr::param_table_ok(kHmacDesc));

// Entries are handled in the order of the code, not of the caller's array, and the first failure
// ends the call without undoing earlier ones: a good "tlsaad" followed by a "mackey" of the wrong
// type returns 0 with the new header already applied.
int rc4_hmac_md5_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    HCtx *ctx = static_cast<HCtx *>(vctx);
    // An empty list is a success, because einit and dinit pass their params on even when there are
    // none.
    if (params == nullptr || params->key == nullptr) return 1;
    const auto f = vnr::pick(params, kHmacDesc);
    // The lengths come first, so a refused one leaves the header, MAC key and version untouched.
    if (!vnr_cipher_fixed_length_entry(f[hm_p::keylen], ctx->base.keylen, PROV_R_INVALID_KEY_LENGTH) ||
        !vnr_cipher_fixed_length_entry(f[hm_p::ivlen], ctx->base.ivlen, PROV_R_INVALID_IV_LENGTH))
        return 0;
    const VNR_PARAM *p;
    size_t sz;
    if ((p = f[hm_p::tlsaad]) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // This reads the direction from the context, so an initialisation must have set it before
        // the header arrives.
        sz = vnr_rc4_hmac_md5_tls_aad(&ctx->ks, static_cast<unsigned char *>(p->data), p->data_size, ctx->base.enc);
        if (sz == 0) {
            PROV_RAISE(PROV_R_INVALID_DATA);
            return 0;
        }
        ctx->tls_aad_pad_sz = sz;
    }
    if ((p = f[hm_p::mackey]) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        vnr_rc4_hmac_md5_mac_key(&ctx->ks, static_cast<const unsigned char *>(p->data), p->data_size);
    }
    if ((p = f[hm_p::tls_version]) != nullptr &&
        !VNR_PARAM_get_uint(p, &ctx->base.tlsversion)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

int rc4_hmac_md5_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    HCtx *ctx = static_cast<HCtx *>(vctx);
    const auto f = vnr::pick(params, kHmacDesc);
    VNR_PARAM *p;
    // Only the entries asked for are written, and the chain stops at the first that cannot be, so
    // earlier ones may already be filled in when 0 is returned.
    if (((p = f[hm_p::keylen]) != nullptr && !VNR_PARAM_set_size_t(p, ctx->base.keylen)) ||
        ((p = f[hm_p::ivlen]) != nullptr && !VNR_PARAM_set_size_t(p, ctx->base.ivlen)) ||
        ((p = f[hm_p::tlsaadpad]) != nullptr && !VNR_PARAM_set_size_t(p, ctx->tls_aad_pad_sz))) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

template <class Ctx, int (*SetParams)(void *, const VNR_PARAM[])>
int einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
          const VNR_PARAM params[]) {
    // The generic step gets no parameters; they are applied afterwards, when the key and direction
    // are in place for a "tlsaad" among them. If they are refused the call returns 0, yet the key
    // stays set.
    if (!vnr_cipher_generic_einit(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return SetParams(vctx, params);
}
template <class Ctx, int (*SetParams)(void *, const VNR_PARAM[])>
int dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
          const VNR_PARAM params[]) {
    if (!vnr_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return SetParams(vctx, params);
}

template <size_t Kbits>
void *rc4_newctx(void *provctx) {
    // A block of 8 bits is one byte, so data of any length needs no padding, and the IV size is 0.
    // Kbits is only the starting key size, as the flag marks the length as variable.
    return newctx<PROV_RC4_CTX>(provctx, Kbits, 8, 0, 0, PROV_CIPHER_FLAG_VARIABLE_LENGTH, &kRc4Hw);
}
template <size_t Kbits>
int rc4_get_params(VNR_PARAM params[]) {
    // These constants must agree with those in rc4_newctx, though the order differs: mode and
    // flags come first here.
    return vnr_cipher_generic_get_params(params, 0, PROV_CIPHER_FLAG_VARIABLE_LENGTH, Kbits, 8, 0);
}

constexpr uint64_t kHmacFlags = PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_VARIABLE_LENGTH;
void *rc4_hmac_md5_newctx(void *provctx) {
    HCtx *ctx = newctx<HCtx>(provctx, 128, 8, 0, 0, kHmacFlags, &kRc4HmacMd5Hw);
    // Marks that no record has been announced; 0 could be mistaken for the length of an empty
    // payload.
    if (ctx != nullptr) ctx->ks.payload_length = kVnrRc4HmacNoPayload;
    return ctx;
}
int rc4_hmac_md5_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, 0, kHmacFlags, 128, 8, 0);
}

// Built at compile time by filtering the table on one mask bit: this list holds "keylen", "ivlen"
// and "tlsaadpad", the next "keylen", "ivlen" and "tlsaad".
constexpr auto kHmacGettable = vnr::param_list<kHmacDesc, kGet, VNR_PARAM_UNSET>();
constexpr auto kHmacSettable = vnr::param_list<kHmacDesc, kSet, VNR_PARAM_UNSET>();
const VNR_PARAM *hmac_gettable(void *, void *) { return kHmacGettable.data(); }
const VNR_PARAM *hmac_settable(void *, void *) { return kHmacSettable.data(); }

}  // namespace

// kbits reaches only the newctx and get_params entries; the rest is common to both sizes. The zero
// entry ends the table and must stay last.
#define VNR_RC4_TABLE(sym, kbits)                                                                           \
    const VNR_DISPATCH sym[] = {                                                                            \
        VNR_FN(CIPHER_NEWCTX, rc4_newctx<kbits>),                                                           \
        VNR_FN(CIPHER_FREECTX, freectx<PROV_RC4_CTX>),                                                      \
        VNR_FN(CIPHER_DUPCTX, dupctx<PROV_RC4_CTX>),                                                        \
        VNR_FN(CIPHER_ENCRYPT_INIT, einit<PROV_RC4_CTX, vnr_cipher_var_keylen_set_ctx_params>),             \
        VNR_FN(CIPHER_DECRYPT_INIT, dinit<PROV_RC4_CTX, vnr_cipher_var_keylen_set_ctx_params>),             \
        VNR_FN(CIPHER_UPDATE, vnr_cipher_generic_stream_update),                                            \
        VNR_FN(CIPHER_FINAL, vnr_cipher_generic_stream_final),                                              \
        VNR_FN(CIPHER_CIPHER, vnr_cipher_generic_cipher),                                                   \
        VNR_FN(CIPHER_GET_PARAMS, rc4_get_params<kbits>),                                                   \
        VNR_FN(CIPHER_GET_CTX_PARAMS, vnr_cipher_generic_get_ctx_params),                                   \
        VNR_FN(CIPHER_SET_CTX_PARAMS, vnr_cipher_var_keylen_set_ctx_params),                                \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                                 \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, vnr_cipher_generic_gettable_ctx_params),                         \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_cipher_var_keylen_settable_ctx_params),                      \
        {0, nullptr}};

VNR_RC4_TABLE(vnr_rc4128_functions, 128)
VNR_RC4_TABLE(vnr_rc440_functions, 40)

const VNR_DISPATCH vnr_rc4_hmac_md5_functions[] = {
    VNR_FN(CIPHER_NEWCTX, rc4_hmac_md5_newctx),
    VNR_FN(CIPHER_FREECTX, freectx<HCtx>),
    VNR_FN(CIPHER_DUPCTX, dupctx<HCtx>),
    VNR_FN(CIPHER_ENCRYPT_INIT, einit<HCtx, rc4_hmac_md5_set_ctx_params>),
    VNR_FN(CIPHER_DECRYPT_INIT, dinit<HCtx, rc4_hmac_md5_set_ctx_params>),
    VNR_FN(CIPHER_UPDATE, vnr_cipher_generic_stream_update),
    VNR_FN(CIPHER_FINAL, vnr_cipher_generic_stream_final),
    VNR_FN(CIPHER_CIPHER, vnr_cipher_generic_cipher),
    VNR_FN(CIPHER_GET_PARAMS, rc4_hmac_md5_get_params),
    VNR_FN(CIPHER_GET_CTX_PARAMS, rc4_hmac_md5_get_ctx_params),
    VNR_FN(CIPHER_SET_CTX_PARAMS, rc4_hmac_md5_set_ctx_params),
    VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),
    VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, hmac_gettable),
    VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, hmac_settable),
    {0, nullptr}};

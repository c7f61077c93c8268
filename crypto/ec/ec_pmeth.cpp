// The legacy key method of EC keys (id 408): parameter and key generation
// on a chosen curve, ECDSA signing and verification of digests, ECDH
// derivation with the cofactor mode of SEC 1 (3.3.2) and the ANSI X9.63
// key derivation, and the numeric and text controls that configure them,
// for key contexts that no provider serves.  Each context carries an
// ec_pkey_ctx.
//
// Also the key record's foreign-method and curve queries the key front end
// asks.  The secret handed to the KDF is wiped.

#include <cstring>

#include "ec_local.h"

#include "dravik/evp.h"
#include "dravik/objects.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/text_int.h"

namespace {

// Implements a method table whose callbacks share one record per key context. pkey_ec_init
// attaches the record, the controls fill it in, and the operations read it, so settings must come
// before the operation that uses them. Key generation takes its curve from the context key or,
// without one, from the stored group. Derivation takes a raw secret from the context key or its
// cofactor copy, then returns it or passes it to the key derivation. Two helpers outside the table
// inspect a bare EC key.
constexpr int kNidSha1 = 64, kNidEcdsaSha1 = 416, kNidSha224 = 675, kNidSha256 = 672, kNidSha384 = 673,
              kNidSha512 = 674, kNidSha3_224 = 1096, kNidSha3_256 = 1097, kNidSha3_384 = 1098, kNidSha3_512 = 1099,
              kNidSm3 = 1143;

// The private record of one key context.
struct ec_pkey_ctx {
    EC_GROUP *paramgen_group;  // owned
    // Borrowed, as are all digests here: cleanup does not free it. Null makes sig_type report
    // SHA-1.
    const EVP_MD *sig_md;
    // Null until a mode of 0 or 1 is set on a curve whose cofactor is not 1; while present,
    // derivation uses it in place of the context key.
    EC_KEY *cofactor_key;  // owned: the context key with its own cofactor setting
    signed char cofactor_mode;  // -1 the key's own setting, 0 off, 1 on
    unsigned char kdf_kind;     // EVP_PKEY_ECDH_KDF_NONE or EVP_PKEY_ECDH_KDF_X9_63
    const EVP_MD *kdf_md;
    unsigned char *kdf_ukm;  // owned
    size_t kdf_ukm_len;
    // With the X9.63 derivation the caller's buffer length must equal this exactly.
    size_t kdf_out_len;
    int gentmp[2];
};

ec_pkey_ctx *dctx_of(const EVP_PKEY_CTX *ctx) { return static_cast<ec_pkey_ctx *>(ctx->data); }

// Gives null for a missing or non-legacy key, so callers test one pointer for both. The key type
// is not checked here; the cast relies on the key holding an EC_KEY.
EC_KEY *key_ec(const EVP_PKEY *pk) { return pk && evp_pkey_is_legacy(pk) ? static_cast<EC_KEY *>(pk->pkey) : nullptr; }

int pkey_ec_init(EVP_PKEY_CTX *ctx) {
    // Zeroed memory leaves every owned pointer null, so cleanup can run on a record that was never
    // configured.
    auto *d = static_cast<ec_pkey_ctx *>(VNR_zalloc(sizeof(ec_pkey_ctx)));
    if (!d) return 0;
    d->cofactor_mode = -1;
    d->kdf_kind = EVP_PKEY_ECDH_KDF_NONE;
    // gentmp lies inside the record, so the context may use it only while the record lives.
    evp_pkey_ctx_attach_data(ctx, d, d->gentmp);
    return 1;
}

void pkey_ec_cleanup(EVP_PKEY_CTX *ctx) {
    ec_pkey_ctx *d = dctx_of(ctx);
    if (!d) return;
    EC_GROUP_free(d->paramgen_group);
    EC_KEY_free(d->cofactor_key);
    VNR_free(d->kdf_ukm);
    VNR_free(d);
    evp_pkey_ctx_detach_data(ctx);
}

// The copy starts with cofactor mode -1; a copied cofactor key still
// carries the setting.
int pkey_ec_copy(EVP_PKEY_CTX *dst, const EVP_PKEY_CTX *src) {
    if (!pkey_ec_init(dst)) return 0;
    const ec_pkey_ctx *s = dctx_of(src);
    ec_pkey_ctx *d = dctx_of(dst);
    // Owned members are duplicated because each context's cleanup frees its own; the digest
    // pointers are simply shared. After a failed duplicate, what was already copied stays in dst's
    // record, where pkey_ec_cleanup can free it.
    if (s->paramgen_group && !(d->paramgen_group = EC_GROUP_dup(s->paramgen_group))) return 0;
    d->sig_md = s->sig_md;
    if (s->cofactor_key && !(d->cofactor_key = EC_KEY_dup(s->cofactor_key))) return 0;
    d->kdf_kind = s->kdf_kind;
    d->kdf_md = s->kdf_md;
    d->kdf_out_len = s->kdf_out_len;
    if (s->kdf_ukm) {
        d->kdf_ukm = static_cast<unsigned char *>(CRYPTO_dup_bytes(s->kdf_ukm, s->kdf_ukm_len, VNR_ERR_FILE, __LINE__));
        if (!d->kdf_ukm) return 0;
        d->kdf_ukm_len = s->kdf_ukm_len;
    }
    return 1;
}

// The digests ECDSA signs with here (ANSI X9.62 and its SHA-2, SHA-3 and
// SM3 successors).
bool signature_digest_allowed(int nid) {
    switch (nid) {
    case kNidSha1:
    case kNidEcdsaSha1:
    case kNidSha224:
    case kNidSha256:
    case kNidSha384:
    case kNidSha512:
    case kNidSha3_224:
    case kNidSha3_256:
    case kNidSha3_384:
    case kNidSha3_512:
    case kNidSm3:
        return true;
    default:
        return false;
    }
}

// Queries or sets the cofactor mode. An argument of -2 asks for the mode in force, -1 returns to
// the key's own setting, and 0 or 1 overrides it through a private copy of the key. As a result,
// -2 means a rejected value.
int pkey_ec_cofactor_mode(EVP_PKEY_CTX *ctx, int p1) {
    ec_pkey_ctx *d = dctx_of(ctx);
    if (p1 == -2) {
        // An explicit mode wins; otherwise the key's flag answers. With mode -1 and the flag set,
        // the query returns 1.
        if (d->cofactor_mode != -1) return d->cofactor_mode;
        const EC_KEY *key = key_ec(ctx->pkey);
        return key && (EC_KEY_get_flags(key) & EC_KEY_FLAG_COFACTOR_ECDH) ? 1 : 0;
    }
    if (p1 < -1 || p1 > 1) return -2;
    d->cofactor_mode = static_cast<signed char>(p1);
    if (p1 == -1) {
        EC_KEY_free(d->cofactor_key);
        d->cofactor_key = nullptr;
        return 1;
    }
    if (!ctx->pkey || !evp_pkey_is_legacy(ctx->pkey)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_UNSUPPORTED, 0);
    const EC_KEY *key = key_ec(ctx->pkey);
    const EC_GROUP *group = key ? EC_KEY_get0_group(key) : nullptr;
    if (!group) return -2;
    // On a curve of cofactor 1 the setting makes no difference.
    if (BN_is_one(EC_GROUP_get0_cofactor(group))) return 1;
    // The flag is changed on a duplicate, so the context key, which others may hold, keeps its own
    // setting. Later calls reuse the duplicate and only switch its flag.
    if (!d->cofactor_key && !(d->cofactor_key = EC_KEY_dup(key))) return 0;
    if (p1)
        EC_KEY_set_flags(d->cofactor_key, EC_KEY_FLAG_COFACTOR_ECDH);
    else
        EC_KEY_clear_flags(d->cofactor_key, EC_KEY_FLAG_COFACTOR_ECDH);
    return 1;
}

// Returns 1 for success, 0 for a failure with an error raised, and -2 for an unknown command or
// unacceptable value. The query forms return the value itself, so 0 from them is an answer and not
// a failure.
int pkey_ec_ctrl(EVP_PKEY_CTX *ctx, int type, int p1, void *p2) {
    ec_pkey_ctx *d = dctx_of(ctx);
    switch (type) {
    case EVP_PKEY_CTRL_MD: {
        const auto *md = static_cast<const EVP_MD *>(p2);
        if (!md || !signature_digest_allowed(EVP_MD_get_type(md)))
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_DIGEST_TYPE, 0);
        d->sig_md = md;
        return 1;
    }
    case EVP_PKEY_CTRL_GET_MD:
        *static_cast<const EVP_MD **>(p2) = d->sig_md;
        return 1;
    case EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID: {
        // The new group is built before the old one is freed, so an unknown curve leaves the
        // earlier choice in place.
        EC_GROUP *group = EC_GROUP_new_by_curve_name(p1);
        if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_CURVE, 0);
        EC_GROUP_free(d->paramgen_group);
        d->paramgen_group = group;
        return 1;
    }
    case EVP_PKEY_CTRL_EC_PARAM_ENC:
        // The encoding is a property of the group, so the curve has to be chosen first.
        if (!d->paramgen_group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NO_PARAMETERS_SET, 0);
        EC_GROUP_set_asn1_flag(d->paramgen_group, p1);
        return 1;
    case EVP_PKEY_CTRL_EC_ECDH_COFACTOR:
        return pkey_ec_cofactor_mode(ctx, p1);
    case EVP_PKEY_CTRL_EC_KDF_TYPE:
        if (p1 == -2) return d->kdf_kind;
        if (p1 != EVP_PKEY_ECDH_KDF_NONE && p1 != EVP_PKEY_ECDH_KDF_X9_63) return -2;
        d->kdf_kind = static_cast<unsigned char>(p1);
        return 1;
    case EVP_PKEY_CTRL_EC_KDF_MD:
        d->kdf_md = static_cast<const EVP_MD *>(p2);
        return 1;
    case EVP_PKEY_CTRL_GET_EC_KDF_MD:
        *static_cast<const EVP_MD **>(p2) = d->kdf_md;
        return 1;
    case EVP_PKEY_CTRL_EC_KDF_OUTLEN:
        if (p1 <= 0) return -2;
        d->kdf_out_len = static_cast<size_t>(p1);
        return 1;
    case EVP_PKEY_CTRL_GET_EC_KDF_OUTLEN:
        *static_cast<int *>(p2) = static_cast<int>(d->kdf_out_len);
        return 1;
    case EVP_PKEY_CTRL_EC_KDF_UKM:
        VNR_free(d->kdf_ukm);
        // The record takes ownership of the caller's buffer and later releases it with VNR_free,
        // so it must come from the matching allocator. A null pointer clears the material.
        d->kdf_ukm = static_cast<unsigned char *>(p2);
        d->kdf_ukm_len = p2 && p1 > 0 ? static_cast<size_t>(p1) : 0;
        return 1;
    case EVP_PKEY_CTRL_GET_EC_KDF_UKM:
        *static_cast<unsigned char **>(p2) = d->kdf_ukm;
        // The length is the return value; the pointer handed out still belongs to the record.
        return static_cast<int>(d->kdf_ukm_len);
    // Accepted without storing anything, so callers that announce these steps may go on.
    case EVP_PKEY_CTRL_PEER_KEY:
    case EVP_PKEY_CTRL_DIGESTINIT:
    case EVP_PKEY_CTRL_PKCS7_SIGN:
    case EVP_PKEY_CTRL_CMS_SIGN:
        return 1;
    default:
        return -2;
    }
}

int pkey_ec_ctrl_str(EVP_PKEY_CTX *ctx, const char *type, const char *value) {
    if (std::strcmp(type, "ec_paramgen_curve") == 0) {
        // A name is tried as a NIST name, then as an object short name, then as a long name; 0
        // means not found at each step.
        int nid = EC_curve_nist2nid(value);
        if (nid == 0) nid = OBJ_sn2nid(value);
        if (nid == 0) nid = OBJ_ln2nid(value);
        if (nid == 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_CURVE, 0);
        return EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, nid);
    }
    if (std::strcmp(type, "ec_param_enc") == 0) {
        int param_enc;
        if (std::strcmp(value, "explicit") == 0)
            param_enc = VNR_EC_EXPLICIT_CURVE;
        else if (std::strcmp(value, "named_curve") == 0)
            param_enc = VNR_EC_NAMED_CURVE;
        else
            return -2;
        return EVP_PKEY_CTX_set_ec_param_enc(ctx, param_enc);
    }
    if (std::strcmp(type, "ecdh_kdf_md") == 0) {
        const EVP_MD *md = EVP_get_digestbyname(value);
        if (!md) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_DIGEST, 0);
        return EVP_PKEY_CTX_set_ecdh_kdf_md(ctx, md);
    }
    if (std::strcmp(type, "ecdh_cofactor_mode") == 0)
        return EVP_PKEY_CTX_set_ecdh_cofactor_mode(ctx, vnr::text_to_int(value));
    return -2;
}

int pkey_ec_paramgen(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey) {
    const ec_pkey_ctx *d = dctx_of(ctx);
    if (!d->paramgen_group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NO_PARAMETERS_SET, 0);
    vnr::handle<EC_KEY, EC_KEY_free> ec(EC_KEY_new());
    // The assignment comes last in the chain: until it succeeds the handle still owns the key and
    // frees it on failure.
    if (!ec || !EC_KEY_set_group(ec.get(), d->paramgen_group) || !EVP_PKEY_assign(pkey, EVP_PKEY_EC, ec.get()))
        return 0;
    ec.release();
    return 1;
}

// Generates a key pair on the context key's parameters, which take precedence over the group set
// by control.
int pkey_ec_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey) {
    const ec_pkey_ctx *d = dctx_of(ctx);
    if (!ctx->pkey && !d->paramgen_group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NO_PARAMETERS_SET, 0);
    vnr::handle<EC_KEY, EC_KEY_free> ec(EC_KEY_new());
    if (!ec || !EVP_PKEY_assign(pkey, EVP_PKEY_EC, ec.get())) return 0;
    // From here pkey owns the key and this pointer is only borrowed, so the failure paths below
    // must not free it.
    EC_KEY *key = ec.release();
    if (ctx->pkey ? !EVP_PKEY_copy_parameters(pkey, ctx->pkey) : !EC_KEY_set_group(key, d->paramgen_group))
        return 0;
    return EC_KEY_generate_key(key);
}

int sig_type(const ec_pkey_ctx *d) { return d->sig_md ? EVP_MD_get_type(d->sig_md) : kNidSha1; }

int pkey_ec_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs, size_t tbslen) {
    EC_KEY *key = key_ec(ctx->pkey);
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_KEYS_NOT_SET, 0);
    const int s = ECDSA_size(key);
    if (s < 1) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PARAMETERS, 0);
    if (!sig) {
        *siglen = static_cast<size_t>(s);
        return 1;
    }
    // The buffer must hold the largest possible signature, even if the actual one is shorter. For
    // a 256-bit order ECDSA_size gives 72: two integers of 35 bytes, plus a 2-byte header. A
    // 71-byte buffer is therefore refused.
    if (*siglen < static_cast<size_t>(s)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL, 0);
    // The length is narrowed to int for ECDSA_sign, so larger values must stop here.
    if (tbslen > 0x7fffffff) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_LENGTH, 0);
    unsigned int len = 0;
    const int ret = ECDSA_sign(sig_type(dctx_of(ctx)), tbs, static_cast<int>(tbslen), sig, &len, key);
    if (ret <= 0) return ret;
    *siglen = len;
    return 1;
}

int pkey_ec_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                   size_t tbslen) {
    EC_KEY *key = key_ec(ctx->pkey);
    // Failures detected here give -1, keeping them apart from the 0 of a signature that does not
    // match.
    if (!key) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_KEYS_NOT_SET, -1);
    if (tbslen > 0x7fffffff || siglen > 0x7fffffff) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_LENGTH, -1);
    return ECDSA_verify(sig_type(dctx_of(ctx)), tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen), key);
}

// The raw shared secret (SEC 1, 3.3.1), cut to the buffer when it is
// shorter.
int pkey_ec_derive_plain(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen) {
    const ec_pkey_ctx *d = dctx_of(ctx);
    const EC_KEY *peer = ctx->peerkey ? key_ec(ctx->peerkey) : nullptr;
    if (!key_ec(ctx->pkey) || !peer) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_KEYS_NOT_SET, 0);
    const EC_KEY *own = d->cofactor_key ? d->cofactor_key : key_ec(ctx->pkey);
    // A size query rounds the field degree up to whole bytes: 521 bits give (521 + 7) / 8 = 66.
    if (!key) {
        const EC_GROUP *group = EC_KEY_get0_group(own);
        if (!group) return 0;
        *keylen = (static_cast<size_t>(EC_GROUP_get_degree(group)) + 7) / 8;
        return 1;
    }
    // A buffer that takes nothing of the secret would "succeed" with no
    // output: refused with its reason.
    if (*keylen == 0) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_OUTPUT_LENGTH, 0);
    const int ret = ECDH_compute_key(key, *keylen, EC_KEY_get0_public_key(peer), own, nullptr);
    if (ret <= 0) return 0;
    *keylen = static_cast<size_t>(ret);
    return 1;
}

int pkey_ec_derive(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen) {
    const ec_pkey_ctx *d = dctx_of(ctx);
    if (d->kdf_kind == EVP_PKEY_ECDH_KDF_NONE) return pkey_ec_derive_plain(ctx, key, keylen);
    if (!key) {
        *keylen = d->kdf_out_len;
        return 1;
    }
    if (*keylen != d->kdf_out_len) return 0;
    size_t zlen = 0;
    // Z is sized and computed at full length first, since the derivation must take the whole
    // secret, whatever output length was asked for.
    if (!pkey_ec_derive_plain(ctx, nullptr, &zlen)) return 0;
    auto *z = static_cast<unsigned char *>(VNR_alloc(zlen));
    if (!z) return 0;
    const int ok = pkey_ec_derive_plain(ctx, z, &zlen) &&
                   vnr_ecdh_kdf_X9_63(key, *keylen, z, zlen, d->kdf_ukm, d->kdf_ukm_len, d->kdf_md, ctx->libctx,
                                      ctx->propquery);
    // Reached whether or not the derivation succeeded, so Z is wiped on both paths.
    VNR_clear_free(z, zlen);
    return ok ? 1 : 0;
}

constexpr EVP_PKEY_METHOD make_method() {
    // Value initialisation leaves the slots not assigned below null.
    EVP_PKEY_METHOD m{};
    m.pkey_id = EVP_PKEY_EC;
    m.init = pkey_ec_init;
    m.copy = pkey_ec_copy;
    m.cleanup = pkey_ec_cleanup;
    m.paramgen = pkey_ec_paramgen;
    m.keygen = pkey_ec_keygen;
    m.sign = pkey_ec_sign;
    m.verify = pkey_ec_verify;
    m.derive = pkey_ec_derive;
    m.ctrl = pkey_ec_ctrl;
    m.ctrl_str = pkey_ec_ctrl_str;
    return m;
}

}  // namespace

const EVP_PKEY_METHOD vnr_ec_pkey_method = make_method();

const EVP_PKEY_METHOD *vnr_ec_pkey_method_get(void) { return &vnr_ec_pkey_method; }

// An engine or a key method other than the built-in one makes a key
// foreign: its operations are not this library's.
int vnr_ec_key_is_foreign(const void *ec) {
    const auto *key = static_cast<const EC_KEY *>(ec);
    return key->engine != nullptr || key->meth != EC_KEY_builtin_method();
}

// Returns 0 for a key without a group.
int vnr_ec_key_curve_nid(const void *ec) {
    const auto *key = static_cast<const EC_KEY *>(ec);
    return key->group ? EC_GROUP_get_curve_name(key->group) : 0;
}

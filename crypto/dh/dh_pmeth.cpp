// The legacy key methods of DH (id 28) and X9.42 DH (id 920): parameter
// generation (a named group, a safe prime with a generator, or FIPS 186-2
// and 186-4 domains), key generation, derivation of the shared secret
// plain, padded or through the X9.42 KDF (RFC 2631 section 2.1.2), and the
// numeric and text controls that configure them, for key contexts that no
// provider serves.  Each context carries a dh_pkey_ctx.
//
// Constant time as DH_compute_key is; the secret handed to the KDF is
// wiped.

#include <cstring>

#include "dravik/crypto_str.h"
#include "dravik/dh_ctrl.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/text_int.h"

namespace {

// The private record of one key context.
struct dh_pkey_ctx {
    int prime_len;
    int generator;
    int paramgen_type;  // 0 safe prime with generator, 1 FIPS 186-2, 2 FIPS 186-4
    int subprime_len;   // -1: 160 below 2048 prime bits, else 256
    // Non-zero keeps the secret at the full size of p; read only when no KDF is chosen, as the KDF
    // path pads regardless.
    int pad;
    const EVP_MD *md;  // digest of FIPS parameter generation
    // 0 means none; when set, it overrides the prime length, generator and type settings.
    int param_nid;     // a named group in place of generation
    // Handed to the key context at init. It lies inside this record, so it is valid only until
    // cleanup frees the record.
    int gentmp[2];
    unsigned char kdf_type;
    ASN1_OBJECT *kdf_oid;  // owned
    // Borrowed, like md: a copied context shares the pointer and cleanup leaves it alone.
    const EVP_MD *kdf_md;
    unsigned char *kdf_ukm;  // owned
    size_t kdf_ukmlen;
    // 0 until set, and the KDF derivation refuses 0.
    size_t kdf_outlen;
};

dh_pkey_ctx *dctx_of(const EVP_PKEY_CTX *ctx) { return static_cast<dh_pkey_ctx *>(ctx->data); }

// Null passes through, which lets derive test for a missing key or peer in one place. The cast is
// unchecked, so the key must hold a DH.
DH *key_dh(const EVP_PKEY *pk) { return pk ? static_cast<DH *>(pk->pkey) : nullptr; }

int pkey_dh_init(EVP_PKEY_CTX *ctx) {
    // The zeroed record supplies the other defaults: type 0 (safe prime with generator), no named
    // group, no padding, and null for the owned pointers.
    auto *d = static_cast<dh_pkey_ctx *>(VNR_zalloc(sizeof(dh_pkey_ctx)));
    if (!d) return 0;
    d->prime_len = 2048;
    d->subprime_len = -1;
    d->generator = 2;
    d->kdf_type = EVP_PKEY_DH_KDF_NONE;
    evp_pkey_ctx_attach_data(ctx, d, d->gentmp);
    return 1;
}

void pkey_dh_cleanup(EVP_PKEY_CTX *ctx) {
    dh_pkey_ctx *d = dctx_of(ctx);
    if (!d) return;
    VNR_free(d->kdf_ukm);
    ASN1_OBJECT_free(d->kdf_oid);
    VNR_free(d);
    evp_pkey_ctx_detach_data(ctx);
}

// Gives dst a record of its own, with deep copies of the OID and keying material, since each
// context frees its own.
int pkey_dh_copy(EVP_PKEY_CTX *dst, const EVP_PKEY_CTX *src) {
    if (!pkey_dh_init(dst)) return 0;
    const dh_pkey_ctx *s = dctx_of(src);
    dh_pkey_ctx *d = dctx_of(dst);
    d->prime_len = s->prime_len;
    d->subprime_len = s->subprime_len;
    d->generator = s->generator;
    d->paramgen_type = s->paramgen_type;
    d->pad = s->pad;
    d->md = s->md;
    d->param_nid = s->param_nid;
    d->kdf_type = s->kdf_type;
    // A failure from here on leaves dst with a partly filled record. Its owned pointers are either
    // null or its own copies, so pkey_dh_cleanup can release it as it stands.
    if (s->kdf_oid && !(d->kdf_oid = OBJ_dup(s->kdf_oid))) return 0;
    d->kdf_md = s->kdf_md;
    if (s->kdf_ukm) {
        d->kdf_ukm = static_cast<unsigned char *>(CRYPTO_dup_bytes(s->kdf_ukm, s->kdf_ukmlen, VNR_ERR_FILE, __LINE__));
        if (!d->kdf_ukm) return 0;
        d->kdf_ukmlen = s->kdf_ukmlen;
    }
    d->kdf_outlen = s->kdf_outlen;
    return 1;
}

// Returns -2 for an unknown control as well as for a refused value. Order matters: the generator
// is accepted only while the type is 0 and the subprime length only once it is not, so the type
// has to be set before the subprime length.
int pkey_dh_ctrl(EVP_PKEY_CTX *ctx, int type, int p1, void *p2) {
    dh_pkey_ctx *d = dctx_of(ctx);
    switch (type) {
    case EVP_PKEY_CTRL_DH_PARAMGEN_PRIME_LEN:
        if (p1 < 256) return -2;
        d->prime_len = p1;
        return 1;
    case EVP_PKEY_CTRL_DH_PARAMGEN_GENERATOR:
        if (d->paramgen_type != DH_PARAMGEN_TYPE_GENERATOR) return -2;
        d->generator = p1;
        return 1;
    case EVP_PKEY_CTRL_DH_RFC5114:
        // A group can be chosen once through the numeric controls; a second choice, here or by
        // nid, is refused.
        if (p1 < 1 || p1 > 3 || d->param_nid != 0) return -2;
        d->param_nid = p1;
        return 1;
    case EVP_PKEY_CTRL_DH_PARAMGEN_SUBPRIME_LEN:
        if (d->paramgen_type == DH_PARAMGEN_TYPE_GENERATOR) return -2;
        d->subprime_len = p1;
        return 1;
    case EVP_PKEY_CTRL_DH_PARAMGEN_TYPE:
        if (p1 < 0 || p1 > 2) return -2;
        d->paramgen_type = p1;
        return 1;
    case EVP_PKEY_CTRL_DH_KDF_TYPE:
        // -2 in p1 asks for the current type, which comes back as the return value.
        if (p1 == -2) return d->kdf_type;
        if (p1 != EVP_PKEY_DH_KDF_NONE && p1 != EVP_PKEY_DH_KDF_X9_42) return -2;
        d->kdf_type = static_cast<unsigned char>(p1);
        return 1;
    case EVP_PKEY_CTRL_DH_KDF_MD:
        d->kdf_md = static_cast<const EVP_MD *>(p2);
        return 1;
    case EVP_PKEY_CTRL_GET_DH_KDF_MD:
        *static_cast<const EVP_MD **>(p2) = d->kdf_md;
        return 1;
    case EVP_PKEY_CTRL_DH_KDF_OUTLEN:
        if (p1 <= 0) return -2;
        d->kdf_outlen = size_t(p1);
        return 1;
    case EVP_PKEY_CTRL_GET_DH_KDF_OUTLEN:
        *static_cast<int *>(p2) = int(d->kdf_outlen);
        return 1;
    case EVP_PKEY_CTRL_DH_KDF_UKM:
        // The context takes over the caller's buffer without copying it, so it must come from the
        // library's allocator and the caller must not free it. A null p2 clears the material.
        VNR_free(d->kdf_ukm);
        d->kdf_ukm = static_cast<unsigned char *>(p2);
        d->kdf_ukmlen = p2 && p1 > 0 ? size_t(p1) : 0;
        return 1;
    case EVP_PKEY_CTRL_GET_DH_KDF_UKM:
        *static_cast<unsigned char **>(p2) = d->kdf_ukm;
        // The length is the return value, so 0 here means no material and not failure. The buffer
        // stays owned by the context.
        return int(d->kdf_ukmlen);
    case EVP_PKEY_CTRL_DH_KDF_OID:
        // Ownership passes to the context here too, and the previous OID is freed.
        ASN1_OBJECT_free(d->kdf_oid);
        d->kdf_oid = static_cast<ASN1_OBJECT *>(p2);
        return 1;
    case EVP_PKEY_CTRL_GET_DH_KDF_OID:
        *static_cast<ASN1_OBJECT **>(p2) = d->kdf_oid;
        return 1;
    case EVP_PKEY_CTRL_DH_NID:
        if (p1 <= 0 || d->param_nid != 0) return -2;
        d->param_nid = p1;
        return 1;
    case EVP_PKEY_CTRL_DH_PAD:
        d->pad = p1;
        return 1;
    // Accepted with nothing to store: derive reads the peer from ctx->peerkey.
    case EVP_PKEY_CTRL_PEER_KEY:
        return 1;
    default:
        return -2;
    }
}

// Text form of the parameter and padding controls; the KDF settings have none and fall through to
// -2. Most names go to the matching typed setter, while dh_rfc5114 and dh_param write param_nid
// directly, so there a later choice replaces an earlier one.
int pkey_dh_ctrl_str(EVP_PKEY_CTX *ctx, const char *type, const char *value) {
    using vnr::text_to_int;
    if (std::strcmp(type, "dh_paramgen_prime_len") == 0)
        return EVP_PKEY_CTX_set_dh_paramgen_pbits(ctx, text_to_int(value));
    if (std::strcmp(type, "dh_rfc5114") == 0) {
        const int len = text_to_int(value);
        // 0 is allowed here, unlike in the numeric control, and takes the context back to
        // generating parameters.
        if (len < 0 || len > 3) return -2;
        dctx_of(ctx)->param_nid = len;
        return 1;
    }
    if (std::strcmp(type, "dh_param") == 0) {
        const int nid = OBJ_sn2nid(value);
        // OBJ_sn2nid gives 0 for a name it does not know, which would otherwise read as no group
        // chosen.
        if (nid == 0) {
            VNR_RAISE(ERR_LIB_DH, DH_R_INVALID_PARAMETER_NAME);
            return -2;
        }
        dctx_of(ctx)->param_nid = nid;
        return 1;
    }
    if (std::strcmp(type, "dh_paramgen_generator") == 0)
        return EVP_PKEY_CTX_set_dh_paramgen_generator(ctx, text_to_int(value));
    if (std::strcmp(type, "dh_paramgen_subprime_len") == 0)
        return EVP_PKEY_CTX_set_dh_paramgen_qbits(ctx, text_to_int(value));
    if (std::strcmp(type, "dh_paramgen_type") == 0)
        return EVP_PKEY_CTX_set_dh_paramgen_type(ctx, text_to_int(value));
    if (std::strcmp(type, "dh_pad") == 0) return EVP_PKEY_CTX_set_dh_pad(ctx, text_to_int(value));
    return -2;
}

int pkey_dh_paramgen(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey) {
    dh_pkey_ctx *d = dctx_of(ctx);
    // A named group needs no generation, so the callback and the other settings are not looked at.
    if (d->param_nid != 0) {
        DH *dh = DH_new_by_nid(d->param_nid);
        if (!dh) return 0;
        // The RFC 5114 groups (ids 1 to 3) carry a q: X9.42 keys.
        return EVP_PKEY_assign(pkey, d->param_nid <= 3 ? EVP_PKEY_DHX : EVP_PKEY_DH, dh) ? 1 : (DH_free(dh), 0);
    }
    vnr::handle<BN_GENCB, BN_GENCB_free> pcb;
    if (ctx->pkey_gencb) {
        pcb.reset(BN_GENCB_new());
        if (!pcb) return 0;
        evp_pkey_set_cb_translate(pcb.get(), ctx);
    }
    vnr::handle<DH, DH_free> dh(DH_new());
    if (!dh) return 0;
    if (d->paramgen_type == DH_PARAMGEN_TYPE_FIPS_186_2 || d->paramgen_type == DH_PARAMGEN_TYPE_FIPS_186_4) {
        // Settled only now, because the prime length may be set after init: 1024 bits give a
        // 160-bit q, 2048 bits a 256-bit one.
        if (d->subprime_len == -1) d->subprime_len = d->prime_len < 2048 ? 160 : 256;
        // Without a digest the choice is left to the generation function.
        if (d->md && !vnr_ffc_set_digest(&dh->params, EVP_MD_get0_name(d->md), nullptr)) return 0;
        int res = 0;
        const int ok =
            d->paramgen_type == DH_PARAMGEN_TYPE_FIPS_186_2
                ? vnr_ffc_params_fips186_2_generate(nullptr, &dh->params, FFC_PARAM_TYPE_DH, size_t(d->prime_len),
                                                    size_t(d->subprime_len), &res, pcb.get())
                : vnr_ffc_params_fips186_4_generate(nullptr, &dh->params, FFC_PARAM_TYPE_DH, size_t(d->prime_len),
                                                    size_t(d->subprime_len), &res, pcb.get());
        // A refused size pair or q size comes back as result bits alone:
        // the method gives it a reason.
        if (ok <= 0 && res != 0) VNR_RAISE(ERR_LIB_DH, DH_R_BAD_FFC_PARAMETERS);
        if (ok <= 0 || !EVP_PKEY_assign(pkey, EVP_PKEY_DHX, dh.get())) return 0;
        // The EVP_PKEY owns the DH once the assignment succeeds, so the handle must let go or it
        // would be freed twice. On the failing return above, the handle still frees it.
        dh.release();
        return 1;
    }
    // With no controls set this makes a 2048-bit prime with generator 2.
    const int ret = DH_generate_parameters_ex(dh.get(), d->prime_len, d->generator, pcb.get());
    if (ret > 0 && EVP_PKEY_assign(pkey, EVP_PKEY_DH, dh.get())) dh.release();
    return ret;
}

int pkey_dh_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey) {
    const dh_pkey_ctx *d = dctx_of(ctx);
    // The parameters come from a template key or a named group; with neither there is nothing to
    // generate on.
    if (!ctx->pkey && d->param_nid == 0) VNR_RAISE_RETURN(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET, 0);
    vnr::handle<DH, DH_free> dh(d->param_nid != 0 ? DH_new_by_nid(d->param_nid) : DH_new());
    // The id comes from the method in use, so this one function makes both DH and X9.42 keys.
    if (!dh || !EVP_PKEY_assign(pkey, ctx->pmeth->pkey_id, dh.get())) return 0;
    // From here pkey owns the record and key is only a borrowed pointer; the failing return below
    // therefore frees nothing.
    DH *key = dh.release();
    if (ctx->pkey && !EVP_PKEY_copy_parameters(pkey, ctx->pkey)) return 0;
    return DH_generate_key(key);
}

// Called with a null key it only reports the size needed. Without a KDF the output is the shared
// secret itself; with one, the secret stays in a scratch buffer and only derived bytes reach the
// caller.
int pkey_dh_derive(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen) {
    dh_pkey_ctx *d = dctx_of(ctx);
    DH *dh = key_dh(ctx->pkey);
    const DH *peer = key_dh(ctx->peerkey);
    if (!dh || !peer) VNR_RAISE_RETURN(ERR_LIB_DH, DH_R_KEYS_NOT_SET, 0);
    const BIGNUM *pub = peer->pub_key;
    if (d->kdf_type == EVP_PKEY_DH_KDF_NONE) {
        if (!key) {
            *keylen = size_t(DH_size(dh));
            return 1;
        }
        // The secret takes up to the size of p (all of it when padded):
        // a shorter buffer is refused before anything is written.
        if (*keylen < size_t(DH_size(dh))) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_BUFFER_TOO_SMALL, 0);
        // For a 256-byte p and a secret with one leading zero byte, the padded form yields 256
        // bytes and the plain form 255, so the final length can be below the size reported
        // earlier.
        const int ret = d->pad ? DH_compute_key_padded(key, pub, dh) : DH_compute_key(key, pub, dh);
        if (ret < 0) return ret;
        *keylen = size_t(ret);
        return 1;
    }
    // The X9.42 derivation needs its output length and key-wrap algorithm,
    // and writes exactly that length; each refusal says why.
    if (d->kdf_type != EVP_PKEY_DH_KDF_X9_42 || d->kdf_outlen == 0 || !d->kdf_oid)
        VNR_RAISE_RETURN(ERR_LIB_DH, DH_R_KDF_PARAMETER_ERROR, 0);
    if (!key) {
        *keylen = d->kdf_outlen;
        return 1;
    }
    // The length must match exactly, not merely suffice: with 32 configured, a 64-byte buffer is
    // refused too.
    if (*keylen != d->kdf_outlen) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    const int zlen = DH_size(dh);
    if (zlen <= 0) VNR_RAISE_RETURN(ERR_LIB_DH, DH_R_INVALID_SIZE, 0);
    auto *z = static_cast<unsigned char *>(VNR_alloc(size_t(zlen)));
    if (!z) return 0;
    // Padded whatever the pad setting says, because RFC 2631 keeps the leading zeros of ZZ and
    // both sides must hash the same bytes. A null kdf_md is refused inside DH_KDF_X9_42, so the
    // digest must be set beforehand.
    int ok = DH_compute_key_padded(z, pub, dh) > 0 &&
             DH_KDF_X9_42(key, *keylen, z, size_t(zlen), d->kdf_oid, d->kdf_ukm, d->kdf_ukmlen, d->kdf_md);
    // Runs before the result is looked at, so the secret is wiped on failure as well.
    VNR_clear_free(z, size_t(zlen));
    if (!ok) return 0;
    *keylen = d->kdf_outlen;
    return 1;
}

// Builds the table at compile time. The empty initialiser leaves every slot not named here null,
// and the two tables made from it differ only in their id.
constexpr EVP_PKEY_METHOD dh_method(int id) {
    EVP_PKEY_METHOD m{};
    m.pkey_id = id;
    m.init = pkey_dh_init;
    m.copy = pkey_dh_copy;
    m.cleanup = pkey_dh_cleanup;
    m.paramgen = pkey_dh_paramgen;
    m.keygen = pkey_dh_keygen;
    m.derive = pkey_dh_derive;
    m.ctrl = pkey_dh_ctrl;
    m.ctrl_str = pkey_dh_ctrl_str;
    return m;
}

constexpr EVP_PKEY_METHOD kDhMethod = dh_method(EVP_PKEY_DH);
constexpr EVP_PKEY_METHOD kDhxMethod = dh_method(EVP_PKEY_DHX);

}  // namespace

const EVP_PKEY_METHOD *vnr_dh_pkey_method(void) { return &kDhMethod; }

const EVP_PKEY_METHOD *vnr_dhx_pkey_method(void) { return &kDhxMethod; }

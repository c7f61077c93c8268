// DHKEM over P-256, P-384 and P-521 (RFC 9180 section 4.1), in the base
// and authenticated modes, over DeriveKeyPair for the NIST curves (section
// 7.1.3, crypto/ec/ec_dhkem.cpp); and the parts of a DHKEM that the X25519
// and X448 DHKEM shares.

#include "dhkem_common.h"

#include <cstring>

#include "dravik/bn.h"
#include "dravik/core.h"
#include "dravik/crypto_str.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp_mac.h"
#include "dravik/rand.h"
#include "internal/bn.h"
#include "internal/ec.h"
#include "internal/ec_kem.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "prov/proverr.h"
#include "tables/kem.h"

// ---- shared with the X25519 and X448 DHKEM ---------------------------------

namespace {

// Implements key encapsulation over the NIST curves, plus the helpers it shares with the X25519
// and X448 variant. eckem_init checks the keys, takes references to them and selects the sizes and
// digest for the curve; encapsulation and decapsulation refuse to run without the recipient key it
// stores. Encapsulating generates an ephemeral key from a seed, while decapsulating decodes the
// peer's from its input. Both then call derive_secret, which joins one or two ECDH results and
// passes them with the encoded public keys to vnr_dhkem_extract_and_expand.
struct ModeName {
    unsigned int id;
    const char *name;
};
// The entry with the null name ends the loop in vnr_kem_modename2id and has to stay last.
constexpr ModeName kModes[] = {{KEM_MODE_DHKEM, "DHKEM"}, {0, nullptr}};


// The settable list; "ikme" is applied before "operation".
enum class dhkem_p { operation, ikme, n_ };
constexpr vnr::param_desc<dhkem_p> kParams[] = {
    vnr::pd(dhkem_p::operation, "operation", VNR_PARAM_UTF8_STRING),
    vnr::pd(dhkem_p::ikme, "ikme", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kParams));
constexpr auto kSettable = vnr::param_list<kParams>();

using KdfCtx = vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free>;

}  // namespace

int vnr_kem_modename2id(const char *name) {
    if (!name) return KEM_MODE_UNDEFINED;
    for (const ModeName *m = kModes; m->name; ++m)
        if (VELNOR_compare_nocase(name, m->name) == 0) return static_cast<int>(m->id);
    return KEM_MODE_UNDEFINED;
}

void vnr_dhkem_state_clear(vnr_dhkem_state *st) {
    // The wipe covers ikmlen bytes, so pointer and length must be kept in step. Both are reset
    // afterwards, which lets a context be cleared here and again when it is freed.
    VNR_clear_free(st->ikm, st->ikmlen);
    st->ikm = nullptr;
    st->ikmlen = 0;
}

// A null or empty list succeeds without changes. When "operation" is refused, an "ikme" from the
// same call has already been applied.
int vnr_dhkem_set_ctx_params(vnr_dhkem_state *st, const VNR_PARAM params[]) {
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kParams);
    const VNR_PARAM *p;
    if ((p = f[dhkem_p::ikme])) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        unsigned char *copy = nullptr;
        // The new copy is made before the old material is cleared, so a failed allocation leaves
        // the state as it was. An empty "ikme" leaves copy null and thereby removes the stored
        // material, sending vnr_dhkem_seed back to random bytes.
        if (p->data && p->data_size) {
            copy = static_cast<unsigned char *>(VNR_alloc(p->data_size));
            if (!copy) return 0;
            std::memcpy(copy, p->data, p->data_size);
        }
        vnr_dhkem_state_clear(st);
        st->ikm = copy;
        st->ikmlen = copy ? p->data_size : 0;
    }
    if ((p = f[dhkem_p::operation])) {
        const char *name = nullptr;
        if (p->data_type != VNR_PARAM_UTF8_STRING || !VNR_PARAM_get_utf8_string_ptr(p, &name))
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        const int mode = vnr_kem_modename2id(name);
        if (mode == KEM_MODE_UNDEFINED) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, 0);
        st->mode = static_cast<unsigned int>(mode);
    }
    return 1;
}

const VNR_PARAM *vnr_dhkem_settable_ctx_params(void *, void *) { return kSettable.data(); }

// st->info is read without a test, so an init must have set it; eckem_encapsulate makes sure by
// checking for the recipient key first.
int vnr_dhkem_encapsulate_check(const vnr_dhkem_state *st, unsigned char *out, size_t *outlen, size_t *secretlen) {
    if (st->mode != KEM_MODE_DHKEM) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, -2);
    // A null out asks for sizes, and either length pointer may be left out but not both. For P-256
    // the answers are 65 bytes of encapsulated key and 32 of secret.
    if (!out) {
        if (!outlen && !secretlen) return 0;
        if (outlen) *outlen = st->info->Nenc;
        if (secretlen) *secretlen = st->info->Nsecret;
        return 1;
    }
    // The lengths come in as buffer capacities, so larger values are accepted; the caller of this
    // check stores the actual sizes once it has succeeded.
    if (!secretlen || *secretlen < st->info->Nsecret)
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_LENGTH, "*secretlen too small");
    else if (!outlen || *outlen < st->info->Nenc)
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_LENGTH, "*enclen too small");
    else
        return 2;
    return 0;
}

int vnr_dhkem_decapsulate_check(const vnr_dhkem_state *st, unsigned char *out, size_t *outlen, size_t enclen) {
    if (st->mode != KEM_MODE_DHKEM) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, -2);
    if (!outlen) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!out) {
        *outlen = st->info->Nsecret;
        return 1;
    }
    // The output buffer may be larger than needed, but enclen has to match exactly, because the
    // encapsulated key is later read as a fixed-size part of the KEM context. A size query returns
    // before enclen is looked at.
    if (*outlen < st->info->Nsecret)
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_LENGTH, "*secretlen too small");
    else if (enclen != st->info->Nenc)
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "Invalid enc public key");
    else
        return 2;
    return 0;
}

// The result points either into the state or into buf, so it is valid only while both are
// unchanged, and the caller must not free it.
const unsigned char *vnr_dhkem_seed(const vnr_dhkem_state *st, unsigned char *buf, size_t bufsize, size_t *seedlen) {
    // The stored material is used at its own length, without being consumed, and buf is then left
    // untouched.
    if (st->ikm && st->ikmlen > 0) {
        *seedlen = st->ikmlen;
        return st->ikm;
    }
    const size_t n = st->info->Nsk;
    // Nsk has to fit the caller's buffer before random bytes are written to it.
    if (n > bufsize || RAND_priv_bytes_ex(st->libctx, buf, n, 0) <= 0) return nullptr;
    *seedlen = n;
    return buf;
}

// Reads Npk bytes from every public key it is given and writes Nsecret bytes to secret; it cannot
// check those buffers, so callers verify the encoded lengths first.
int vnr_dhkem_extract_and_expand(const vnr_dhkem_state *st, const unsigned char *dh, size_t dhlen,
                                 const unsigned char *sender_pub, const unsigned char *recipient_pub,
                                 const unsigned char *authpub, unsigned char *secret) {
    const VNR_HPKE_KEM_INFO *info = st->info;
    const size_t Npk = info->Npk;
    unsigned char kemctx[3 * kDhkemMaxNpk];
    const size_t kemctxlen = (authpub ? 3 : 2) * Npk;
    // Guards both fixed arrays before anything is copied. With P-256, Npk is 65, so the context
    // takes 130 bytes, or 195 with an authentication key.
    if (info->Nsecret > kDhkemMaxNsecret || kemctxlen > sizeof kemctx) return 0;
    std::memcpy(kemctx, sender_pub, Npk);
    std::memcpy(kemctx + Npk, recipient_pub, Npk);
    if (authpub) std::memcpy(kemctx + 2 * Npk, authpub, Npk);
    KdfCtx kctx(vnr_kdf_ctx_create(st->kdfname, info->mdname, st->libctx, st->propq));
    if (!kctx) return 0;
    unsigned char suiteid[2];
    vnr_dhkem_suiteid(info, suiteid);
    // Nsecret also serves as the length of the extracted key, which works because in these KEMs it
    // equals the output size of the hash used by HKDF. The guard wipes the array on each way out,
    // including a failed expand.
    unsigned char eae_prk[kDhkemMaxNsecret];
    vnr_wipe_guard wipe(eae_prk, sizeof eae_prk);
    // eae_prk = LabeledExtract("", "eae_prk", dh)
    // shared_secret = LabeledExpand(eae_prk, "shared_secret", kem_context, Nsecret)
    return vnr_hpke_labeled_extract(kctx.get(), eae_prk, info->Nsecret, nullptr, 0, kDhkemLabel, suiteid,
                                    sizeof suiteid, "eae_prk", dh, dhlen) &&
           vnr_hpke_labeled_expand(kctx.get(), secret, info->Nsecret, eae_prk, info->Nsecret, kDhkemLabel,
                                   suiteid, sizeof suiteid, "shared_secret", kemctx, kemctxlen);
}

// ---- DHKEM over the NIST curves ----------------------------------------------

namespace {

using EcKey = vnr::handle<EC_KEY, EC_KEY_free>;
using BnCtx = vnr::handle<BN_CTX, BN_CTX_free>;

// vnr_dhkem_ops reaches these members by name, so they cannot be renamed here alone. Both keys are
// counted references taken in eckem_init and dropped when the context is freed; a null
// sender_authkey means no authentication.
struct vnr_ec_kem_context {
    EC_KEY *recipient_key;
    EC_KEY *sender_authkey;
    vnr_dhkem_state st;
};

constexpr size_t kMaxPointLen = kDhkemMaxNpk;  // P-521 uncompressed
// One P-521 value takes 66 bytes, 521 bits rounded up, and authenticated mode puts two side by
// side.
constexpr size_t kMaxDhLen = 132;      // two P-521 shared values

// A key usable here: a public point, and a private scalar that is not 0
// modulo the order when one is there (required with requires_private).
int eckey_check(const EC_KEY *key, bool requires_private) {
    if (!EC_KEY_get0_public_key(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, 0);
    const BIGNUM *priv = EC_KEY_get0_private_key(key);
    // A key without a private part passes when only its public half will be used.
    if (!priv) return requires_private ? 0 : 1;
    const BIGNUM *order = EC_GROUP_get0_order(EC_KEY_get0_group(key));
    if (!order) return 0;
    // A scalar in [1, n) (every generated key, every key the EC key check
    // passes) is told by a comparison without a branch or index on its
    // words; only one outside that range (the comparison's verdict, public
    // like this function's answer) reaches the division, whose steps depend
    // on the words it divides.
    const int in_range = vnr_bn_ct_in_range_from_one(priv, order);
    // 1 means the scalar is in range and the key is accepted at once; a result other than 0 or 1
    // refuses it. Only 0 goes on to the division.
    if (in_range != 0) return in_range == 1;
    BnCtx bnctx(BN_CTX_secure_new_ex(vnr_ec_key_get_libctx(key)));
    if (!order || !bnctx) return 0;
    BN_CTX_start(bnctx.get());
    BIGNUM *rem = BN_CTX_get(bnctx.get());
    // With order n, a scalar of n + 5 leaves 5 and is accepted, while 0 or n leaves 0 and is
    // refused. rem belongs to bnctx, so its value is tested before BN_CTX_end.
    const int ok = rem && BN_mod(rem, priv, order, bnctx.get()) && !BN_is_zero(rem);
    BN_CTX_end(bnctx.get());
    return ok;
}

int eckem_init(vnr_ec_kem_context *ctx, unsigned int op, void *vec, void *vauth, const VNR_PARAM params[]) {
    auto *ec = static_cast<EC_KEY *>(vec);
    auto *auth = static_cast<EC_KEY *>(vauth);
    if (!vnr_prov_is_running(nullptr) || !ctx || !ec) return 0;
    // Decapsulation computes with the recipient's private scalar, so it must be there;
    // encapsulation needs just the public point.
    if (!eckey_check(ec, op == KEM_OP_DECAPSULATE)) return 0;
    // The old key is dropped only after the new one has passed its check. Clearing the pointer
    // means that a failure before the new reference is taken leaves no recipient key, and later
    // operations stop at their null test.
    EC_KEY_free(ctx->recipient_key);
    ctx->recipient_key = nullptr;
    const VNR_HPKE_KEM_INFO *info = vnr_ec_dhkem_kem_info(ec);
    // A curve without a KEM entry gives -2, apart from the 0 of other failures.
    if (!info) return -2;
    if (!EC_KEY_up_ref(ec)) return 0;
    ctx->recipient_key = ec;
    ctx->st.info = info;
    ctx->st.kdfname = "HKDF";
    if (auth) {
        BnCtx bnctx(BN_CTX_new_ex(vnr_ec_key_get_libctx(ec)));
        if (!bnctx) return 0;
        const EC_GROUP *g1 = EC_KEY_get0_group(ec), *g2 = EC_KEY_get0_group(auth);
        // Sizes and digest were chosen from the recipient's curve alone, so the sender's key must
        // be on the same one. A comparison that fails is treated like a mismatch.
        if (!g1 || !g2 || EC_GROUP_cmp(g1, g2, bnctx.get()) != 0)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS, 0);
        // The reverse of the recipient's check: the sender authenticates with its private scalar
        // when encapsulating, and the receiving side needs only the public point.
        if (!eckey_check(auth, op == KEM_OP_ENCAPSULATE)) return 0;
        EC_KEY_free(ctx->sender_authkey);
        ctx->sender_authkey = nullptr;
        if (!EC_KEY_up_ref(auth)) return 0;
        ctx->sender_authkey = auth;
    }
    ctx->st.op = op;
    return vnr_dhkem_set_ctx_params(&ctx->st, params);
}

using Ops = vnr_dhkem_ops<vnr_ec_kem_context, EC_KEY_free, eckem_init>;

// The uncompressed encoding of a key's public point into out (room for
// kMaxPointLen bytes): its length, or 0.
size_t ecpub_encode(const EC_KEY *key, unsigned char *out) {
    const EC_POINT *pub = EC_KEY_get0_public_key(key);
    // The length is a format byte plus two coordinates, 1 + 32 + 32 = 65 for P-256. A missing
    // point gives the same 0 as a failed encoding.
    return pub ? EC_POINT_point2oct(EC_KEY_get0_group(key), pub, POINT_CONVERSION_UNCOMPRESSED, out, kMaxPointLen,
                                    nullptr)
               : 0;
}

// The x-coordinate of own's private scalar times peer's public point, Nsk
// bytes into out (room bytes), after a full check of the peer's point.
int generate_ecdhkm(const EC_KEY *own, const EC_KEY *peer, unsigned char *out, size_t room, size_t wanted) {
    // Rounds the field size up to whole bytes: for P-521, (521 + 7) / 8 = 66. It must equal the
    // expected Nsk, since derive_secret places the second value right behind the first.
    const size_t size = (static_cast<size_t>(EC_GROUP_get_degree(EC_KEY_get0_group(own))) + 7) / 8;
    if (size != wanted || size > room) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_LENGTH, "secretsz invalid");
        return 0;
    }
    BnCtx bnctx(BN_CTX_new_ex(vnr_ec_key_get_libctx(peer)));
    if (!bnctx || !vnr_ec_key_public_check(peer, bnctx.get())) return 0;
    // Passing no KDF makes ECDH return the raw shared coordinate, which the labeled extract step
    // then hashes.
    return ECDH_compute_key(out, size, EC_KEY_get0_public_key(peer), own, nullptr) > 0;
}

// DH(first pair) [|| DH(second pair)] and kem_context = sender public ||
// recipient public [|| sender auth public], then ExtractAndExpand.
int derive_secret(const vnr_ec_kem_context *ctx, unsigned char *secret, const EC_KEY *priv1, const EC_KEY *peer1,
                  const EC_KEY *priv2, const EC_KEY *peer2, const unsigned char *sender_pub,
                  const unsigned char *recipient_pub) {
    const VNR_HPKE_KEM_INFO *info = ctx->st.info;
    const size_t Npk = info->Npk, Nsk = info->Nsk;
    unsigned char dh[kMaxDhLen];
    vnr_wipe_guard wipe(dh, sizeof dh);
    // The two roles pass different key pairs but obtain the same value: ephemeral private with
    // recipient public on one side, recipient private with ephemeral public on the other.
    if (!generate_ecdhkm(priv1, peer1, dh, sizeof dh, Nsk)) return 0;
    size_t dhlen = Nsk;
    unsigned char authpub[kMaxPointLen];
    // The stored key decides whether a second value is used. Without it priv2 and peer2 are not
    // touched, which is why both callers can pass a null sender_authkey.
    const bool auth = ctx->sender_authkey != nullptr;
    if (auth) {
        const size_t len = ecpub_encode(ctx->sender_authkey, authpub);
        if (len == 0) return 0;
        // vnr_dhkem_extract_and_expand will read Npk bytes of authpub, so a shorter encoding must
        // not get that far.
        if (len != Npk) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "Invalid sender auth public key");
            return 0;
        }
        // The second value goes directly behind the first. For P-256 it starts at offset 32 and
        // dhlen becomes 64; the room left is passed along for the bounds check.
        if (!generate_ecdhkm(priv2, peer2, dh + Nsk, sizeof dh - Nsk, Nsk)) return 0;
        dhlen += Nsk;
    }
    return vnr_dhkem_extract_and_expand(&ctx->st, dh, dhlen, sender_pub, recipient_pub, auth ? authpub : nullptr,
                                        secret);
}

int eckem_encapsulate(void *vctx, unsigned char *out, size_t *outlen, unsigned char *secret, size_t *secretlen) {
    auto *ctx = static_cast<vnr_ec_kem_context *>(vctx);
    if (!ctx || !ctx->recipient_key) return 0;
    const int chk = vnr_dhkem_encapsulate_check(&ctx->st, out, outlen, secretlen);
    // Only 2 means there is work to do; a finished size query and the failures are returned
    // unchanged.
    if (chk != 2) return chk;
    const VNR_HPKE_KEM_INFO *info = ctx->st.info;

    // The ephemeral key pair: DeriveKeyPair(ikmE), or of random bytes.
    EcKey ephem(EC_KEY_new_ex(ctx->st.libctx, ctx->st.propq));
    // The ephemeral key needs the recipient's curve before it is generated, as the ECDH below
    // combines the two.
    if (!ephem || !EC_KEY_set_group(ephem.get(), EC_KEY_get0_group(ctx->recipient_key))) return 0;
    unsigned char seedbuf[kDhkemMaxNsk];
    vnr_wipe_guard wipe(seedbuf, sizeof seedbuf);
    size_t seedlen = 0;
    const unsigned char *seed = vnr_dhkem_seed(&ctx->st, seedbuf, sizeof seedbuf, &seedlen);
    if (!seed || !vnr_ec_generate_key_dhkem(ephem.get(), seed, seedlen)) return 0;

    unsigned char pkE[kMaxPointLen], pkR[kMaxPointLen];
    const size_t pkElen = ecpub_encode(ephem.get(), pkE), pkRlen = ecpub_encode(ctx->recipient_key, pkR);
    if (pkElen == 0 || pkRlen == 0) return 0;
    // Both encodings must have the length the KEM prescribes, because derive_secret passes them on
    // without their lengths.
    if (pkElen != info->Npk || pkRlen != pkElen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "Invalid public key");
        return 0;
    }
    // The second pair is the sender's authentication key with the recipient's public key, so both
    // ECDH results depend on the recipient.
    if (!derive_secret(ctx, secret, ephem.get(), ctx->recipient_key, ctx->sender_authkey, ctx->recipient_key, pkE,
                       pkR))
        return 0;
    // The encapsulated key and the two lengths are stored only after the secret has been derived.
    // For P-256 the lengths become 65 and 32.
    std::memcpy(out, pkE, pkElen);
    *outlen = pkElen;
    *secretlen = info->Nsecret;
    return 1;
}

int eckem_decapsulate(void *vctx, unsigned char *out, size_t *outlen, const unsigned char *enc, size_t enclen) {
    auto *ctx = static_cast<vnr_ec_kem_context *>(vctx);
    if (!ctx || !ctx->recipient_key) return 0;
    const int chk = vnr_dhkem_decapsulate_check(&ctx->st, out, outlen, enclen);
    if (chk != 2) return chk;
    const VNR_HPKE_KEM_INFO *info = ctx->st.info;

    EC_KEY *rkey = ctx->recipient_key;
    // Library context and property query come from the recipient key here, whereas encapsulation
    // takes them from the context state.
    EcKey ephem(EC_KEY_new_ex(vnr_ec_key_get_libctx(rkey), vnr_ec_key_get0_propq(rkey)));
    // The group must be set before the bytes can be decoded as a point on it. The result holds
    // only a public point, which generate_ecdhkm checks fully before use.
    if (!ephem || !EC_KEY_set_group(ephem.get(), EC_KEY_get0_group(rkey)) ||
        !EC_KEY_oct2key(ephem.get(), enc, enclen, nullptr))
        return 0;
    unsigned char pkR[kMaxPointLen];
    const size_t pkRlen = ecpub_encode(rkey, pkR);
    if (pkRlen == 0) return 0;
    if (pkRlen != info->Npk) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "Invalid recipient public key");
        return 0;
    }
    // The recipient's private key is used in both pairs, first with the ephemeral key and then
    // with the sender's, matching the order used in encapsulation. enc goes into the KEM context
    // as received; its length was checked against Nenc, which equals Npk in these KEMs.
    if (!derive_secret(ctx, out, rkey, ephem.get(), rkey, ctx->sender_authkey, enc, pkR)) return 0;
    *outlen = info->Nsecret;
    return 1;
}

}  // namespace

// extern is needed because a const object at namespace scope otherwise has internal linkage in
// C++. The plain and authenticated inits lead to the same two operations, and the macro supplies
// the terminating entry.
extern const VNR_DISPATCH vnr_ec_kem_functions[] = {
    VNR_DHKEM_DISPATCH(Ops, eckem_encapsulate, eckem_decapsulate),
};

// The legacy key methods of RSA (id 6) and RSA-PSS (id 912): key
// generation, signing and verification (PKCS#1 v1.5 DigestInfo, PSS, ANSI
// X9.31, or a raw private-key operation), verification with recovery,
// encryption and decryption (PKCS#1 v1.5, OAEP, none) and the numeric and
// text controls that configure them, for key contexts that no provider
// serves.  Each context carries an rsa_pkey_ctx.
//
// Constant time: the decryption's final selection of the result and its
// length has no branch on the decrypted block (the RSA operations below keep
// their own contracts); everything else works on public values.

#include <climits>
#include <cstring>

#include "dravik/bn.h"
#include "dravik/crypto_str.h"
#include "dravik/evp.h"
#include "dravik/rsa.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/rsa.h"
#include "internal/rsa_backend.h"
#include "internal/text_int.h"
#include "rsa_keys_local.h"

namespace {

using vnr::text_to_int;

// Digest NIDs of the object database (check_padding_md's list).
constexpr int kNidMdc2 = 95;

// The private record of one key context.
struct rsa_pkey_ctx {
    // Modulus bits for key generation: 2048 from pkey_rsa_init, and the control refuses anything
    // below RSA_MIN_MODULUS_BITS.
    int nbits;
    BIGNUM *pub_exp;  // owned; null: 65537 at key generation
    // Number of primes in a generated key; the control keeps it from RSA_DEFAULT_PRIME_NUM to
    // RSA_MAX_PRIME_NUM.
    int primes;
    int gentmp[2];  // the context's key-generation info
    // Selects the path in sign, verify, encrypt and decrypt. An RSA-PSS context starts at
    // RSA_PKCS1_PSS_PADDING, and ctrl_set_padding refuses to move it elsewhere.
    int pad_mode;
    // Borrowed, so it is not freed with the record. Null makes signing and verification run on the
    // caller's raw bytes with pad_mode instead of on a digest.
    const EVP_MD *md;      // signature digest, also the OAEP digest
    const EVP_MD *mgf1md;  // null: md
    // A byte count or one of the negative RSA_PSS_SALTLEN_ constants, which are resolved against
    // digest and key size only when a block is encoded or verified.
    int saltlen;
    int min_saltlen;  // -1: the key has no PSS restrictions
    unsigned char *tbuf;  // scratch of tbuf_len bytes, wiped when freed
    size_t tbuf_len;
    // Null goes with oaep_labellen 0 and means the empty label; the two fields must change
    // together.
    unsigned char *oaep_label;  // owned
    size_t oaep_labellen;
    // Read only for PKCS#1 v1.5 decryption, where 0 selects the padding constant without implicit
    // rejection.
    int implicit_rejection;
};

rsa_pkey_ctx *rctx_of(const EVP_PKEY_CTX *ctx) { return static_cast<rsa_pkey_ctx *>(ctx->data); }

// The method record decides, not the key: both key types share the functions here, and this test
// is how those functions tell them apart.
bool ctx_is_pss(const EVP_PKEY_CTX *ctx) { return ctx->pmeth && ctx->pmeth->pkey_id == EVP_PKEY_RSA_PSS; }

// Only pkey_pss_init moves min_saltlen away from -1. A PSS key without parameters therefore counts
// as unrestricted, while a key whose minimum salt is 0 is restricted.
bool is_restricted(const rsa_pkey_ctx *r) { return r->min_saltlen != -1; }

// The context's key record (a legacy context always holds one).
RSA *ctx_rsa(const EVP_PKEY_CTX *ctx) { return ctx->pkey ? static_cast<RSA *>(ctx->pkey->pkey) : nullptr; }

// 0 stands for no digest, so in the restriction checks two null digests compare equal and a null
// one differs from a real one.
int md_type(const EVP_MD *md) { return md ? EVP_MD_get_type(md) : 0; }

// The scratch buffer at the key's byte length.  It is made again when the
// key grew since the last operation (a key record can be changed under a
// context), so no operation writes past it.
unsigned char *ctx_tbuf(rsa_pkey_ctx *r, const RSA *rsa) {
    const int k = RSA_size(rsa);
    if (k <= 0) return nullptr;
    // A larger buffer left from an earlier key is kept, so tbuf_len can exceed RSA_size(rsa). Its
    // old contents stay too; each operation must fill what it later reads.
    if (r->tbuf && r->tbuf_len >= size_t(k)) return r->tbuf;
    if (r->tbuf) VNR_clear_free(r->tbuf, r->tbuf_len);
    // The length drops to 0 before the allocation, so a failure leaves a null buffer with length 0
    // and the next call simply tries again.
    r->tbuf_len = 0;
    r->tbuf = static_cast<unsigned char *>(VNR_alloc(size_t(k)));
    if (r->tbuf) r->tbuf_len = size_t(k);
    return r->tbuf;
}

// The end of an operation that produced ret bytes: a negative ret is the
// result; otherwise the length goes to *len and the result is 1.
int report_length(int ret, size_t *len) {
    // Here 0 is a valid length: it is stored and the result is 1. Where 0 means failure, as after
    // RSA_sign, the caller has to return before it gets here.
    if (ret < 0) return ret;
    *len = size_t(ret);
    return 1;
}

// ---- initialisation, copy and clean-up ----------------------------------------

int pkey_rsa_init(EVP_PKEY_CTX *ctx) {
    // Zeroed memory supplies the null exponent, digests, scratch and label that the other
    // functions read as unset; only fields with another default are assigned below.
    auto *r = static_cast<rsa_pkey_ctx *>(VNR_zalloc(sizeof(rsa_pkey_ctx)));
    if (!r) return 0;
    r->nbits = 2048;
    r->primes = RSA_DEFAULT_PRIME_NUM;
    r->pad_mode = ctx_is_pss(ctx) ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING;
    r->saltlen = RSA_PSS_SALTLEN_AUTO;
    r->min_saltlen = -1;
    r->implicit_rejection = 1;
    // The context is given both the record and the gentmp array inside it, so gentmp must not be
    // used once pkey_rsa_cleanup has freed the record.
    evp_pkey_ctx_attach_data(ctx, r, r->gentmp);
    return 1;
}

// Does nothing for a context without a record. The scratch goes through VNR_clear_free because it
// can still hold the block of the last operation; the exponent and the label are freed without a
// wipe.
void pkey_rsa_cleanup(EVP_PKEY_CTX *ctx) {
    rsa_pkey_ctx *r = rctx_of(ctx);
    if (!r) return;
    BN_free(r->pub_exp);
    if (r->tbuf) VNR_clear_free(r->tbuf, r->tbuf_len);
    VNR_free(r->oaep_label);
    VNR_free(r);
    evp_pkey_ctx_detach_data(ctx);
}

// Starts dst from a new record, then duplicates the exponent and the label, which each context
// frees for itself, and shares the digest pointers. The scratch is not carried over: dst makes its
// own on first use. On a 0 return dst may hold a partly filled record, which pkey_rsa_cleanup can
// free.
int pkey_rsa_copy(EVP_PKEY_CTX *dst, const EVP_PKEY_CTX *src) {
    if (!pkey_rsa_init(dst)) return 0;
    const rsa_pkey_ctx *s = rctx_of(src);
    rsa_pkey_ctx *d = rctx_of(dst);
    d->nbits = s->nbits;
    if (s->pub_exp) {
        d->pub_exp = BN_dup(s->pub_exp);
        if (!d->pub_exp) return 0;
    }
    d->pad_mode = s->pad_mode;
    d->md = s->md;
    d->mgf1md = s->mgf1md;
    d->saltlen = s->saltlen;
    d->implicit_rejection = s->implicit_rejection;
    if (s->oaep_label) {
        VNR_free(d->oaep_label);
        d->oaep_label =
            static_cast<unsigned char *>(CRYPTO_dup_bytes(s->oaep_label, s->oaep_labellen, VNR_ERR_FILE, __LINE__));
        // The length is set only after the duplicate exists, so a failed copy leaves a null label
        // with length 0.
        if (!d->oaep_label) return 0;
        d->oaep_labellen = s->oaep_labellen;
    }
    return 1;
}

// ---- signing and verification ----------------------------------------------------

int pkey_rsa_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs, size_t tbslen) {
    // With a digest set, tbs must be that digest's value and pad_mode picks the encoding; without
    // one, tbs goes straight to the private-key operation. *siglen is written but not read, so sig
    // must already have room for RSA_size(rsa) bytes.
    rsa_pkey_ctx *r = rctx_of(ctx);
    RSA *rsa = ctx_rsa(ctx);
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, -1);
    // The RSA calls below take int lengths; the bound keeps the casts from truncating or turning
    // negative.
    if (tbslen > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, -1);
    int ret;
    if (r->md) {
        const int mdsize = EVP_MD_get_size(r->md);
        // tbs is an already computed hash, so its length must match exactly: 32 bytes for SHA-256.
        // A digest without a fixed positive size is refused as well.
        if (mdsize <= 0 || tbslen != size_t(mdsize)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_DIGEST_LENGTH, -1);
        unsigned int sltmp = 0;
        // MDC2 is signed as a bare OCTET STRING rather than a DigestInfo, so it needs its own call
        // and works in PKCS#1 v1.5 mode only. This test has to come before the general
        // RSA_PKCS1_PADDING case.
        if (EVP_MD_get_type(r->md) == kNidMdc2) {
            if (r->pad_mode != RSA_PKCS1_PADDING) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, -1);
            ret = RSA_sign_ASN1_OCTET_STRING(0, tbs, unsigned(tbslen), sig, &sltmp, rsa);
            if (ret <= 0) return ret;
            ret = int(sltmp);
        } else if (r->pad_mode == RSA_X931_PADDING) {
            // The block is the digest plus one hash id byte, 33 bytes for SHA-256. The check keeps
            // the copy and the id byte inside the scratch, which may be only RSA_size(rsa) bytes
            // long.
            if (size_t(RSA_size(rsa)) < tbslen + 1) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL, -1);
            unsigned char *tbuf = ctx_tbuf(r, rsa);
            if (!tbuf) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, -1);
            std::memcpy(tbuf, tbs, tbslen);
            tbuf[tbslen] = static_cast<unsigned char>(RSA_X931_hash_id(EVP_MD_get_type(r->md)));
            ret = RSA_private_encrypt(int(tbslen) + 1, tbuf, sig, rsa, RSA_X931_PADDING);
        } else if (r->pad_mode == RSA_PKCS1_PADDING) {
            ret = RSA_sign(EVP_MD_get_type(r->md), tbs, unsigned(tbslen), sig, &sltmp, rsa);
            if (ret <= 0) return ret;
            ret = int(sltmp);
        } else if (r->pad_mode == RSA_PKCS1_PSS_PADDING) {
            unsigned char *tbuf = ctx_tbuf(r, rsa);
            if (!tbuf) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, -1);
            // The PSS block already fills the whole modulus length, so the private-key operation
            // that follows runs without padding of its own. A null mgf1md is passed on as it is
            // and means the signature digest.
            if (!RSA_padding_add_PKCS1_PSS_mgf1(rsa, tbuf, tbs, r->md, r->mgf1md, r->saltlen)) return -1;
            ret = RSA_private_encrypt(RSA_size(rsa), tbuf, sig, rsa, RSA_NO_PADDING);
        } else {
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, -1);
        }
    } else {
        // No digest: pad_mode is applied by RSA_private_encrypt itself, and no DigestInfo is added
        // around tbs.
        ret = RSA_private_encrypt(int(tbslen), tbs, sig, rsa, r->pad_mode);
    }
    return report_length(ret, siglen);
}

// Gives back the digest that a signature carries. Verification in X9.31 mode calls this with a
// null rout and then reads the digest from the context's scratch, so the X9.31 branch must keep
// leaving it at the start of tbuf.
int pkey_rsa_verifyrecover(EVP_PKEY_CTX *ctx, unsigned char *rout, size_t *routlen, const unsigned char *sig,
                           size_t siglen) {
    rsa_pkey_ctx *r = rctx_of(ctx);
    RSA *rsa = ctx_rsa(ctx);
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (siglen > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_WRONG_SIGNATURE_LENGTH, -1);
    int ret;
    if (r->md) {
        if (r->pad_mode == RSA_X931_PADDING) {
            unsigned char *tbuf = ctx_tbuf(r, rsa);
            if (!tbuf) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, -1);
            ret = RSA_public_decrypt(int(siglen), sig, tbuf, rsa, RSA_X931_PADDING);
            if (ret <= 0) return 0;
            // The recovered block is digest || hash id. For SHA-256 ret is 33 and becomes 32,
            // which is both the index of the id byte and the digest length that the next two
            // checks need.
            ret--;
            if (tbuf[ret] != RSA_X931_hash_id(EVP_MD_get_type(r->md)))
                VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_ALGORITHM_MISMATCH, 0);
            // A matching id does not prove the length, so it is checked too, before ret bytes are
            // copied to rout.
            if (ret != EVP_MD_get_size(r->md)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_DIGEST_LENGTH, 0);
            if (rout) std::memcpy(rout, tbuf, size_t(ret));
        } else if (r->pad_mode == RSA_PKCS1_PADDING) {
            size_t sltmp = 0;
            // The null digest with length 0 asks for the signed digest to be written to rout, with
            // its length in sltmp, instead of being compared with a given one.
            ret = vnr_rsa_verify(EVP_MD_get_type(r->md), nullptr, 0, rout, &sltmp, sig, siglen, rsa);
            if (ret <= 0) return 0;
            ret = int(sltmp);
        } else {
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, -1);
        }
    } else {
        ret = RSA_public_decrypt(int(siglen), sig, rout, rsa, r->pad_mode);
    }
    return report_length(ret, routlen);
}

// Returns 1 for a match and 0 for a signature that does not fit; -1 reports bad arguments, an
// unsuitable mode or no scratch. PKCS#1 v1.5 and PSS return their own verdict from inside, while
// X9.31 and the raw mode recover the signed bytes into tbuf and compare them at the end.
int pkey_rsa_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                    size_t tbslen) {
    rsa_pkey_ctx *r = rctx_of(ctx);
    RSA *rsa = ctx_rsa(ctx);
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (siglen > INT_MAX || tbslen > UINT_MAX) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_WRONG_SIGNATURE_LENGTH, -1);
    size_t rslen = 0;
    if (r->md) {
        if (r->pad_mode == RSA_PKCS1_PADDING)
            return RSA_verify(EVP_MD_get_type(r->md), tbs, unsigned(tbslen), sig, unsigned(siglen), rsa);
        const int mdsize = EVP_MD_get_size(r->md);
        if (mdsize <= 0 || tbslen != size_t(mdsize)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_DIGEST_LENGTH, -1);
        if (r->pad_mode == RSA_X931_PADDING) {
            // rout is null because the recovered digest is wanted in r->tbuf, where the final
            // comparison looks for it; rslen receives its length.
            if (pkey_rsa_verifyrecover(ctx, nullptr, &rslen, sig, siglen) <= 0) return 0;
        } else if (r->pad_mode == RSA_PKCS1_PSS_PADDING) {
            unsigned char *tbuf = ctx_tbuf(r, rsa);
            if (!tbuf) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, -1);
            // The public operation without padding only yields the encoded PSS block; whether the
            // signature is good is decided by RSA_verify_PKCS1_PSS_mgf1 on the next line.
            if (RSA_public_decrypt(int(siglen), sig, tbuf, rsa, RSA_NO_PADDING) <= 0) return 0;
            // A PSS failure of whatever kind becomes 0, so the caller sees a mismatch and not a
            // negative error code.
            return RSA_verify_PKCS1_PSS_mgf1(rsa, tbs, r->md, r->mgf1md, tbuf, r->saltlen) > 0 ? 1 : 0;
        } else {
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, -1);
        }
    } else {
        unsigned char *tbuf = ctx_tbuf(r, rsa);
        if (!tbuf) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, -1);
        const int ret = RSA_public_decrypt(int(siglen), sig, tbuf, rsa, r->pad_mode);
        if (ret <= 0) return 0;
        rslen = size_t(ret);
    }
    // Lengths are compared first, so memcmp reads no more than the rslen bytes just recovered.
    // Both paths that arrive here obtained the scratch through ctx_tbuf, so r->tbuf is not null.
    return rslen == tbslen && std::memcmp(tbs, r->tbuf, rslen) == 0 ? 1 : 0;
}

// ---- encryption and decryption -------------------------------------------------------

int pkey_rsa_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen, const unsigned char *in, size_t inlen) {
    // OAEP is encoded here rather than inside RSA_public_encrypt, because that call has no way to
    // take the context's digests and label. Other modes hand pad_mode to it directly. out must
    // have room for RSA_size(rsa) bytes, since *outlen is not read as a limit.
    rsa_pkey_ctx *r = rctx_of(ctx);
    RSA *rsa = ctx_rsa(ctx);
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (inlen > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, -1);
    int ret;
    if (r->pad_mode == RSA_PKCS1_OAEP_PADDING) {
        const int klen = RSA_size(rsa);
        unsigned char *tbuf = ctx_tbuf(r, rsa);
        if (!tbuf) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, -1);
        if (!vnr_rsa_padding_add_PKCS1_OAEP_mgf1_ex(ctx->libctx, tbuf, klen, in, int(inlen), r->oaep_label,
                                                    int(r->oaep_labellen), r->md, r->mgf1md))
            return -1;
        // The encoded block is exactly klen bytes, the modulus length, which is what
        // RSA_NO_PADDING requires.
        ret = RSA_public_encrypt(klen, tbuf, out, rsa, RSA_NO_PADDING);
        VELNOR_wipe(tbuf, size_t(klen));  // the encoded block holds the message
    } else {
        ret = RSA_public_encrypt(int(inlen), in, out, rsa, r->pad_mode);
    }
    return report_length(ret, outlen);
}

// Returns 1 with the length in *outlen, or the zero or negative result of the RSA operation or
// padding check. *outlen is not consulted as a size limit, so out must be large enough for what
// the chosen padding can return.
int pkey_rsa_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen, const unsigned char *in, size_t inlen) {
    rsa_pkey_ctx *r = rctx_of(ctx);
    RSA *rsa = ctx_rsa(ctx);
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (inlen > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_GREATER_THAN_MOD_LEN, -1);
    int ret;
    if (r->pad_mode == RSA_PKCS1_OAEP_PADDING) {
        unsigned char *tbuf = ctx_tbuf(r, rsa);
        if (!tbuf) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, -1);
        // The guard wipes the whole scratch on every way out of this block, the early return
        // included. It uses tbuf_len, which may be larger than this key's size.
        vnr_wipe_guard wipe(tbuf, r->tbuf_len);  // the decrypted block
        ret = RSA_private_decrypt(int(inlen), in, tbuf, rsa, RSA_NO_PADDING);
        if (ret <= 0) return ret;
        // ret is the length of the raw block and serves three times: as the limit for out, as the
        // block length and as the modulus length. Afterwards ret holds the message length, or a
        // negative value for bad padding.
        ret = RSA_padding_check_PKCS1_OAEP_mgf1(out, ret, tbuf, ret, ret, r->oaep_label, int(r->oaep_labellen),
                                                r->md, r->mgf1md);
    } else {
        int pad = r->pad_mode;
        // Only an explicit 0 switches implicit rejection off. The separate constant then asks
        // RSA_private_decrypt to report bad padding as an error.
        if (pad == RSA_PKCS1_PADDING && r->implicit_rejection == 0) pad = RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING;
        ret = RSA_private_decrypt(int(inlen), in, out, rsa, pad);
    }
    // Without a branch on the result: the length only on success.
    const size_t neg = vnr::ct::mask_msb(static_cast<size_t>(static_cast<ptrdiff_t>(ret)));
    *outlen = vnr::ct::select(neg, *outlen, static_cast<size_t>(static_cast<unsigned>(ret)));
    return vnr::ct::select_int(static_cast<unsigned>(neg), ret, 1);
}

// ---- controls ------------------------------------------------------------------------

// Digest ids that PKCS#1 v1.5 and PSS take (the DigestInfo table's).
constexpr int kPaddingDigests[] = {
    3,    // MD2
    4,    // MD5
    64,   // SHA-1
    95,   // MDC2
    114,  // MD5-SHA1
    117,  // RIPEMD-160
    257,  // MD4
    672, 673, 674, 675,               // SHA-256, SHA-384, SHA-512, SHA-224
    1094, 1095, 1096, 1097, 1098, 1099,  // SHA-512/224, SHA-512/256, SHA3-224 .. SHA3-512
};

// check_padding_md: whether the digest suits the padding mode (no digest
// suits every mode).
int check_padding_md(const EVP_MD *md, int padding) {
    // A digest may be chosen before or after the padding mode, so both controls call this with the
    // other's current value, and an unset digest must pass.
    if (!md) return 1;
    // Raw RSA has no place for a digest, so the pair is refused whichever of the two is set
    // second.
    if (padding == RSA_NO_PADDING) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PADDING_MODE, 0);
    const int type = EVP_MD_get_type(md);
    if (padding == RSA_X931_PADDING) {
        if (RSA_X931_hash_id(type) == -1) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_X931_DIGEST, 0);
        return 1;
    }
    // The list also covers the OAEP mode, since only the raw and X9.31 modes are handled above.
    for (int id : kPaddingDigests)
        if (id == type) return 1;
    VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_DIGEST, 0);
}

// Changes the mode only if it suits the current digest, the operation and the key type. An
// unsuitable digest returns 0 and a mode that is not allowed returns -2; in both cases pad_mode
// and md stay as they were.
int ctrl_set_padding(EVP_PKEY_CTX *ctx, rsa_pkey_ctx *r, int p1) {
    if (p1 >= RSA_PKCS1_PADDING && p1 <= RSA_PKCS1_PSS_PADDING) {
        if (!check_padding_md(r->md, p1)) return 0;
        bool ok = true;
        if (p1 == RSA_PKCS1_PSS_PADDING) {
            // PSS is a signature scheme without recovery, so the context must already be
            // initialised for signing or verification. Likewise OAEP below needs an encryption or
            // decryption context.
            ok = (ctx->operation & (EVP_PKEY_OP_SIGN | EVP_PKEY_OP_VERIFY)) != 0;
        } else if (ctx_is_pss(ctx)) {
            ok = false;
        } else if (p1 == RSA_PKCS1_OAEP_PADDING) {
            ok = (ctx->operation & EVP_PKEY_OP_TYPE_CRYPT) != 0;
        }
        if (ok) {
            // PSS and OAEP cannot work without a digest, so SHA-1 fills the gap. It is set only
            // after acceptance and stays in md if the mode is changed again later.
            if ((p1 == RSA_PKCS1_PSS_PADDING || p1 == RSA_PKCS1_OAEP_PADDING) && !r->md) r->md = EVP_sha1();
            r->pad_mode = p1;
            return 1;
        }
    }
    VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, -2);
}

// Takes a byte count or a named length no lower than RSA_PSS_SALTLEN_MAX. For a restricted key the
// value must also respect the minimum that pkey_pss_init took from the key.
int ctrl_set_saltlen(EVP_PKEY_CTX *ctx, rsa_pkey_ctx *r, int p1) {
    if (p1 < RSA_PSS_SALTLEN_MAX) return -2;
    if (is_restricted(r)) {
        // Automatic length on verification would accept whatever salt the signature has, and so
        // let a salt below the key's minimum through.
        if (p1 == RSA_PSS_SALTLEN_AUTO && ctx->operation == EVP_PKEY_OP_VERIFY)
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PSS_SALTLEN, -2);
        const int mdsize = r->md ? EVP_MD_get_size(r->md) : 0;
        if (mdsize <= 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_DIGEST_LENGTH, -2);
        // With a minimum of 32 and SHA-256, a count of 20 is refused, while 32 and
        // RSA_PSS_SALTLEN_DIGEST pass, as the digest is 32 bytes long.
        if ((p1 == RSA_PSS_SALTLEN_DIGEST && mdsize < r->min_saltlen) || (p1 >= 0 && p1 < r->min_saltlen))
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_PSS_SALTLEN_TOO_SMALL, 0);
    }
    r->saltlen = p1;
    return 1;
}

// Returns 1 when a setting is taken. A refusal is 0 or -2, and -2 is also the answer for an
// unknown control. The one exception is the label getter, which returns a length. Several settings
// depend on pad_mode, so the padding has to be set before them.
int pkey_rsa_ctrl(EVP_PKEY_CTX *ctx, int type, int p1, void *p2) {
    rsa_pkey_ctx *r = rctx_of(ctx);
    switch (type) {
    case EVP_PKEY_CTRL_RSA_PADDING:
        return ctrl_set_padding(ctx, r, p1);
    case EVP_PKEY_CTRL_GET_RSA_PADDING:
        *static_cast<int *>(p2) = r->pad_mode;
        return 1;
    case EVP_PKEY_CTRL_RSA_PSS_SALTLEN:
    case EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN:
        if (r->pad_mode != RSA_PKCS1_PSS_PADDING) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PSS_SALTLEN, -2);
        if (type == EVP_PKEY_CTRL_RSA_PSS_SALTLEN) return ctrl_set_saltlen(ctx, r, p1);
        *static_cast<int *>(p2) = r->saltlen;
        return 1;
    case EVP_PKEY_CTRL_RSA_KEYGEN_BITS:
        // There is no upper limit here; only key sizes below the minimum are refused.
        if (p1 < RSA_MIN_MODULUS_BITS) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL, -2);
        r->nbits = p1;
        return 1;
    case EVP_PKEY_CTRL_RSA_KEYGEN_PUBEXP: {
        auto *e = static_cast<BIGNUM *>(p2);
        // An RSA public exponent must be odd and greater than 1, or it could have no inverse or
        // leave the message unchanged.
        if (!e || !BN_is_odd(e) || BN_is_one(e)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_BAD_E_VALUE, -2);
        BN_free(r->pub_exp);
        // The context takes ownership of e on success only. After a -2 the caller still has to
        // free it.
        r->pub_exp = e;
        return 1;
    }
    case EVP_PKEY_CTRL_RSA_KEYGEN_PRIMES:
        if (p1 < RSA_DEFAULT_PRIME_NUM || p1 > RSA_MAX_PRIME_NUM)
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_KEY_PRIME_NUM_INVALID, -2);
        r->primes = p1;
        return 1;
    case EVP_PKEY_CTRL_RSA_MGF1_MD:
    case EVP_PKEY_CTRL_GET_RSA_MGF1_MD:
        if (r->pad_mode != RSA_PKCS1_PSS_PADDING && r->pad_mode != RSA_PKCS1_OAEP_PADDING)
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_MGF1_MD, -2);
        if (type == EVP_PKEY_CTRL_GET_RSA_MGF1_MD) {
            *static_cast<const EVP_MD **>(p2) = r->mgf1md ? r->mgf1md : r->md;
            return 1;
        }
        if (is_restricted(r)) {
            // A restricted key's MGF1 digest is fixed. Setting the same one again is accepted as a
            // no-op, so callers that configure it routinely do not fail.
            if (md_type(r->mgf1md) == md_type(static_cast<const EVP_MD *>(p2))) return 1;
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_MGF1_DIGEST_NOT_ALLOWED, 0);
        }
        r->mgf1md = static_cast<const EVP_MD *>(p2);
        return 1;
    case EVP_PKEY_CTRL_RSA_OAEP_MD:
    case EVP_PKEY_CTRL_GET_RSA_OAEP_MD:
        if (r->pad_mode != RSA_PKCS1_OAEP_PADDING) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PADDING_MODE, -2);
        if (type == EVP_PKEY_CTRL_GET_RSA_OAEP_MD)
            *static_cast<const EVP_MD **>(p2) = r->md;
        else
            r->md = static_cast<const EVP_MD *>(p2);
        return 1;
    case EVP_PKEY_CTRL_RSA_OAEP_LABEL: {
        if (r->pad_mode != RSA_PKCS1_OAEP_PADDING) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PADDING_MODE, -2);
        // The context keeps a copy: the label may come from the translation
        // of a parameter, whose buffer is freed when the call returns.
        unsigned char *label = nullptr;
        // A null pointer or a length of 0 or less clears the label, and that still counts as
        // success.
        const size_t len = p2 && p1 > 0 ? size_t(p1) : 0;
        if (len) {
            label = static_cast<unsigned char *>(CRYPTO_dup_bytes(p2, len, VNR_ERR_FILE, __LINE__));
            if (!label) return 0;
        }
        // The old label goes only after the copy has succeeded, so a failed allocation leaves the
        // earlier label and length in force.
        VNR_free(r->oaep_label);
        r->oaep_label = label;
        r->oaep_labellen = len;
        return 1;
    }
    case EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL:
        if (r->pad_mode != RSA_PKCS1_OAEP_PADDING) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PADDING_MODE, -2);
        if (!p2) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
        *static_cast<unsigned char **>(p2) = r->oaep_label;
        // The pointer handed out still belongs to the context and is valid until the label is
        // replaced or the context is freed. The return value is the length, so 0 can simply mean
        // an empty label.
        return static_cast<int>(r->oaep_labellen);
    case EVP_PKEY_CTRL_RSA_IMPLICIT_REJECTION:
        if (r->pad_mode != RSA_PKCS1_PADDING) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PADDING_MODE, -2);
        r->implicit_rejection = p1;
        return 1;
    case EVP_PKEY_CTRL_MD: {
        auto *md = static_cast<const EVP_MD *>(p2);
        // The suitability check runs before the restriction check, so even a restricted key
        // reports an unsuitable digest in the same way as others.
        if (!check_padding_md(md, r->pad_mode)) return 0;
        if (is_restricted(r)) {
            if (md_type(r->md) == md_type(md)) return 1;
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DIGEST_NOT_ALLOWED, 0);
        }
        r->md = md;
        return 1;
    }
    case EVP_PKEY_CTRL_GET_MD:
        *static_cast<const EVP_MD **>(p2) = r->md;
        return 1;
    case EVP_PKEY_CTRL_PEER_KEY:
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    case EVP_PKEY_CTRL_PKCS7_ENCRYPT:
    case EVP_PKEY_CTRL_PKCS7_DECRYPT:
    case EVP_PKEY_CTRL_CMS_ENCRYPT:
    case EVP_PKEY_CTRL_CMS_DECRYPT:
        // These envelope controls concern key encryption, which an RSA-PSS key may not do. For
        // plain RSA there is nothing to prepare here.
        if (!ctx_is_pss(ctx)) return 1;
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    case EVP_PKEY_CTRL_PKCS7_SIGN:
    case EVP_PKEY_CTRL_DIGESTINIT:
    case EVP_PKEY_CTRL_CMS_SIGN:
        return 1;
    default:
        return -2;
    }
}

// A text word for rsa_padding_mode and the mode it selects.
struct padding_word {
    const char *name;
    int mode;
};
// Matching is exact and case-sensitive. Two spellings select OAEP, and removing either would break
// configurations that use it.
constexpr padding_word kPaddingWords[] = {
    {"pkcs1", RSA_PKCS1_PADDING}, {"none", RSA_NO_PADDING},  {"oeap", RSA_PKCS1_OAEP_PADDING},
    {"oaep", RSA_PKCS1_OAEP_PADDING}, {"x931", RSA_X931_PADDING}, {"pss", RSA_PKCS1_PSS_PADDING},
};

// Turns a name and a text into a call of the matching EVP_PKEY_CTX setter, so a text setting
// passes the same checks as a numeric one. An unknown name returns -2; a missing value is an error
// for every name.
int pkey_rsa_ctrl_str(EVP_PKEY_CTX *ctx, const char *type, const char *value) {
    if (!value) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_VALUE_MISSING, 0);
    if (std::strcmp(type, "rsa_padding_mode") == 0) {
        for (const padding_word &w : kPaddingWords)
            if (std::strcmp(value, w.name) == 0) return EVP_PKEY_CTX_set_rsa_padding(ctx, w.mode);
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE, -2);
    }
    if (std::strcmp(type, "rsa_pss_saltlen") == 0) {
        int saltlen;
        if (std::strcmp(value, "digest") == 0)
            saltlen = RSA_PSS_SALTLEN_DIGEST;
        else if (std::strcmp(value, "max") == 0)
            saltlen = RSA_PSS_SALTLEN_MAX;
        else if (std::strcmp(value, "auto") == 0)
            saltlen = RSA_PSS_SALTLEN_AUTO;
        else
            saltlen = text_to_int(value);
        return EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltlen);
    }
    if (std::strcmp(type, "rsa_keygen_bits") == 0) return EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, text_to_int(value));
    if (std::strcmp(type, "rsa_keygen_pubexp") == 0) {
        BIGNUM *e = nullptr;
        // A text that is no number is refused with a reason (the parser
        // itself says nothing).
        if (!BN_asc2bn(&e, value)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_BAD_E_VALUE, 0);
        const int ret = EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e);
        // e belongs to this function whatever the setter returned, so it is freed on both
        // outcomes.
        BN_free(e);
        return ret;
    }
    if (std::strcmp(type, "rsa_keygen_primes") == 0)
        return EVP_PKEY_CTX_set_rsa_keygen_primes(ctx, text_to_int(value));
    if (std::strcmp(type, "rsa_mgf1_md") == 0)
        return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_TYPE_SIG | EVP_PKEY_OP_TYPE_CRYPT, EVP_PKEY_CTRL_RSA_MGF1_MD, value);
    // These names exist for RSA-PSS only; on a plain RSA context they match nothing below and end
    // in -2. The operation passed to EVP_PKEY_CTX_md is key generation, where the values become
    // restrictions of the new key.
    if (ctx_is_pss(ctx)) {
        if (std::strcmp(type, "rsa_pss_keygen_mgf1_md") == 0)
            return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTRL_RSA_MGF1_MD, value);
        if (std::strcmp(type, "rsa_pss_keygen_md") == 0)
            return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTRL_MD, value);
        if (std::strcmp(type, "rsa_pss_keygen_saltlen") == 0)
            return EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(ctx, text_to_int(value));
    }
    if (std::strcmp(type, "rsa_oaep_md") == 0)
        return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_TYPE_CRYPT, EVP_PKEY_CTRL_RSA_OAEP_MD, value);
    if (std::strcmp(type, "rsa_oaep_label") == 0) {
        long lablen = 0;
        // The label is given in hex: 0a1b becomes the two bytes 0x0a and 0x1b.
        unsigned char *lab = VELNOR_hex_to_buffer(value, &lablen);
        if (!lab) return 0;
        const int ret = EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, lab, int(lablen));
        // The setter takes the buffer over when it succeeds; only after a refusal is it still this
        // function's to free.
        if (ret <= 0) VNR_free(lab);
        return ret;
    }
    return -2;
}

// ---- key generation and the RSA-PSS start ------------------------------------------------

int pkey_rsa_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey) {
    rsa_pkey_ctx *r = rctx_of(ctx);
    // The default exponent is stored in the context, so a second generation from the same context
    // finds it there. The handle frees it if setting the value fails.
    if (!r->pub_exp) {
        vnr::handle<BIGNUM, BN_free> e(BN_new());
        if (!e || !BN_set_word(e.get(), RSA_F4)) return 0;
        r->pub_exp = e.release();
    }
    vnr::handle<RSA, RSA_free> rsa(vnr_rsa_new_with_ctx(ctx->libctx));
    if (!rsa) return 0;
    vnr::handle<BN_GENCB, BN_GENCB_free> gcb;
    if (ctx->pkey_gencb) {
        gcb.reset(BN_GENCB_new());
        if (!gcb) return 0;
        evp_pkey_set_cb_translate(gcb.get(), ctx);
    }
    const int ret = RSA_generate_multi_prime_key(rsa.get(), r->nbits, r->primes, r->pub_exp, gcb.get());
    if (ret <= 0) return ret;
    if (ctx_is_pss(ctx)) {
        // The key's variant, so its encodings name RSASSA-PSS with its
        // restrictions (RFC 4055 section 3.1).
        RSA_clear_flags(rsa.get(), RSA_FLAG_TYPE_MASK);
        RSA_set_flags(rsa.get(), RSA_FLAG_TYPE_RSASSAPSS);
        // With none of the three settings given, the key gets no parameters and pkey_pss_init
        // later treats it as unrestricted. An automatic salt length is recorded as a minimum of 0.
        if (r->md || r->mgf1md || r->saltlen != RSA_PSS_SALTLEN_AUTO) {
            rsa->pss = vnr_rsa_pss_params_create(r->md, r->mgf1md,
                                                 r->saltlen == RSA_PSS_SALTLEN_AUTO ? 0 : r->saltlen);
            if (!rsa->pss) return 0;
        }
    }
    // The key object takes the RSA record over only on success, so the handle lets go afterwards.
    // Releasing it earlier would leak the record when the assignment fails.
    if (!EVP_PKEY_assign(pkey, ctx->pmeth->pkey_id, rsa.get())) return 0;
    rsa.release();
    return ret;
}

// Runs at the start of signing and verification and loads the key's restrictions into the context,
// after which the controls refuse to weaken them. A key without parameters leaves the context's
// settings as they are.
int pkey_pss_init(EVP_PKEY_CTX *ctx) {
    if (!ctx_is_pss(ctx)) return 0;
    rsa_pkey_ctx *r = rctx_of(ctx);
    RSA *rsa = ctx_rsa(ctx);
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!rsa->pss) return 1;
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    int min_saltlen = 0;
    if (!vnr_rsa_pss_get_param(rsa->pss, &md, &mgf1md, &min_saltlen)) return 0;
    const int mdsize = EVP_MD_get_size(md);
    if (mdsize <= 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_DIGEST_LENGTH, 0);
    int max_saltlen = RSA_size(rsa) - mdsize;
    // With a bit length of the form 8n + 1 the encoded message is one byte shorter than the
    // modulus: 2049 bits give RSA_size 257 but 256 bytes of message.
    if ((RSA_bits(rsa) & 0x7) == 1) max_saltlen--;
    if (min_saltlen > max_saltlen) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_SALT_LENGTH, 0);
    r->md = md;
    r->mgf1md = mgf1md;
    // Signing uses the key's minimum unless a control raises it. Setting min_saltlen is what makes
    // is_restricted true from here on.
    r->saltlen = min_saltlen;
    r->min_saltlen = min_saltlen;
    return 1;
}

// ---- the two method records -----------------------------------------------------------

constexpr EVP_PKEY_METHOD kRsaMethod = {
    .pkey_id = EVP_PKEY_RSA,
    .flags = EVP_PKEY_FLAG_AUTOARGLEN,
    .init = pkey_rsa_init,
    .copy = pkey_rsa_copy,
    .cleanup = pkey_rsa_cleanup,
    .paramgen_init = nullptr,
    .paramgen = nullptr,
    .keygen_init = nullptr,
    .keygen = pkey_rsa_keygen,
    .sign_init = nullptr,
    .sign = pkey_rsa_sign,
    .verify_init = nullptr,
    .verify = pkey_rsa_verify,
    .verify_recover_init = nullptr,
    .verify_recover = pkey_rsa_verifyrecover,
    .signctx_init = nullptr,
    .signctx = nullptr,
    .verifyctx_init = nullptr,
    .verifyctx = nullptr,
    .encrypt_init = nullptr,
    .encrypt = pkey_rsa_encrypt,
    .decrypt_init = nullptr,
    .decrypt = pkey_rsa_decrypt,
    .derive_init = nullptr,
    .derive = nullptr,
    .ctrl = pkey_rsa_ctrl,
    .ctrl_str = pkey_rsa_ctrl_str,
    .digestsign = nullptr,
    .digestverify = nullptr,
    .check = nullptr,
    .public_check = nullptr,
    .param_check = nullptr,
    .digest_custom = nullptr,
};

// RSA-PSS: the same functions, started from the key's restrictions, for
// signing and verification only.
constexpr EVP_PKEY_METHOD pss_method(EVP_PKEY_METHOD m) {
    // m is a copy, so the plain RSA record passed in stays unchanged. The null entries withdraw
    // recovery, encryption and decryption from RSA-PSS.
    m.pkey_id = EVP_PKEY_RSA_PSS;
    m.sign_init = pkey_pss_init;
    m.verify_init = pkey_pss_init;
    m.verify_recover = nullptr;
    m.encrypt = nullptr;
    m.decrypt = nullptr;
    return m;
}

// Built at compile time from kRsaMethod, so a handler changed there changes here too unless
// pss_method replaces it.
constexpr EVP_PKEY_METHOD kRsaPssMethod = pss_method(kRsaMethod);

}  // namespace

// Both functions return static constant records, which callers must not free.
const EVP_PKEY_METHOD *vnr_rsa_pkey_method(void) { return &kRsaMethod; }
const EVP_PKEY_METHOD *vnr_rsa_pss_pkey_method(void) { return &kRsaPssMethod; }

// True when the key is bound to an engine or uses a method table other than the default one. key
// must point to an RSA record and must not be null.
int vnr_rsa_is_foreign(const void *key) {
    const auto *rsa = static_cast<const RSA *>(key);
    return rsa->engine != nullptr || rsa->meth != RSA_PKCS1_default_method();
}

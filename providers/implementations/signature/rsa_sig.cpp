// RSA signatures of the default provider: the composable "RSA" algorithm
// (PKCS#1 v1.5, RFC 8017 8.2; EMSA-PSS, RFC 8017 9.1; ANSI X9.31; raw RSA
// on caller-formatted blocks), with the caller's digest, MGF1 digest and
// salt length; its message and digest modes; and the preset algorithms that
// fix PKCS#1 v1.5 and one digest (RSA-SHA2-256 and the others), which hash
// the message themselves after a message init and take the signature to
// check as the "signature" parameter.
//
// The context, the digest and message modes, the preset algorithms and the
// dispatch tables are the signatures' common ones (sig_digest_common.h);
// the padding is this family's trait: the paddings themselves are the RSA
// core's, and this file picks which one to run, with which digest and salt
// length, and keeps the call order: a one-shot call after an update, or an
// update or final after a final, is refused until the next init.

#include "sig_digest_common.h"

#include "dravik/crypto.h"
#include "dravik/rsa.h"
#include "dravik/rsa_padding.h"
#include "internal/der_writer.h"
#include "internal/rsa.h"
#include "internal/text_int.h"
#include "tables/signature.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace vnr_dsasig;

// rsa_generate_signature_aid takes no buffer size and hands this one to the DER writer, so
// whatever buffer a caller passes must be at least this long. rsa_get_params and
// rsa_preset_without_algid both use local arrays of this size.
constexpr size_t kRsaAlgIdSize = 128;  // built when asked, not kept
constexpr int kNidMdc2 = 95;
// Lies below any real salt length, so a test such as saltlen < min_saltlen cannot fire for a
// length of zero or more. The same value tells rsa_check_padding that no RSA-PSS restrictions are
// in force.
constexpr int kNoMinSaltlen = -1;

// What the padding keeps in the context.
struct rsa_pad {
    // While this is 0, rsa_setup_md makes the MGF1 digest follow the main digest. Once
    // rsa_setup_mgf1_md has set it to 1, later changes of the main digest leave MGF1 alone.
    unsigned int mgf1_md_set : 1;  // the MGF1 digest was chosen on its own
    // Zero means that no digest was chosen; fetch_checked hands out positive values only.
    int mdnid;
    int pad_mode;
    // A counted reference of its own, even when it is the same record as the main digest:
    // rsa_setup_md takes an extra reference for it and free_extra drops it.
    EVP_MD *mgf1_md;
    int mgf1_mdnid;
    char mgf1_mdname[kMdNameSize];
    // Either a byte count of zero or more, or one of the special values listed in kSaltNames.
    // Signing and verifying work on a local copy, so the setting survives the operation.
    int saltlen;
    // kNoMinSaltlen unless the key is an RSA-PSS key with restrictions. Any other value also locks
    // the digests, through rsa_check_padding.
    int min_saltlen;
    // Its length is not stored: wiping and freeing recompute it from ctx->key, so the buffer has
    // to go before the key is replaced.
    unsigned char *tbuf;  // RSA-size work buffer
};

using rsa_ctx = sig_ctx<RSA, rsa_pad>;

// A value that has a name in a text parameter.
struct Named {
    int value;
    const char *name;
};

// The name of value in table, or null; the value named name, or null.
template <size_t N>
const char *name_of(const Named (&table)[N], int value) {
    for (const Named &n : table)
        if (n.value == value) return n.name;
    return nullptr;
}
template <size_t N>
const Named *named(const Named (&table)[N], const char *name) {
    // The comparison is exact and case-sensitive: "pss" is found in kPadNames, "PSS" is not.
    for (const Named &n : table)
        if (std::strcmp(n.name, name) == 0) return &n;
    return nullptr;
}

// The padding-mode names, in the order of the parameter's name table.
constexpr Named kPadNames[] = {
    {RSA_PKCS1_PADDING, "pkcs1"},
    {RSA_NO_PADDING, "none"},
    {RSA_X931_PADDING, "x931"},
    {RSA_PKCS1_PSS_PADDING, "pss"},
};

// ---- the padding, its digests and its checks -------------------------------------

// The salt lengths that have a name in the "saltlen" text (RFC 8017 9.1:
// the digest's length, the largest, or found when verifying).
constexpr Named kSaltNames[] = {
    {RSA_PSS_SALTLEN_DIGEST, "digest"},
    {RSA_PSS_SALTLEN_MAX, "max"},
    {RSA_PSS_SALTLEN_AUTO, "auto"},
    {RSA_PSS_SALTLEN_AUTO_DIGEST_MAX, "auto-digestmax"},
};

bool is_pss_key(const RSA *rsa) { return RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK) == RSA_FLAG_TYPE_RSASSAPSS; }

// Recovery (VNR_KEY_OP_VERIFYRECOVER) does not count as verifying here. The answer decides whether
// a restricted key may use an automatically detected salt length.
bool is_verify_op(int op) { return op == VNR_KEY_OP_VERIFY || op == VNR_KEY_OP_VERIFYMSG; }

// Zero stands for "no digest", and rsa_sign_directly takes its undigested branch on it. A size
// that is not positive is folded into zero so that the cast to size_t cannot turn it into a huge
// length.
size_t md_size(const rsa_ctx *ctx) {
    if (!ctx->md) return 0;
    int s = EVP_MD_get_size(ctx->md);
    return s > 0 ? static_cast<size_t>(s) : 0;
}

// The RSA-size work buffer, allocated on first need.
bool setup_tbuf(rsa_ctx *ctx) {
    // An existing buffer is reused without a size check. That holds because on_key_change drops
    // the buffer whenever the key changes.
    if (ctx->x.tbuf) return true;
    ctx->x.tbuf = static_cast<unsigned char *>(VNR_alloc(RSA_size(ctx->key)));
    return ctx->x.tbuf != nullptr;
}

void clean_tbuf(rsa_ctx *ctx) {
    // Clears the contents but keeps the allocation for the next operation. Signing calls it once
    // the RSA step is done, so that the padded block does not stay in memory.
    if (ctx->x.tbuf) VELNOR_wipe(ctx->x.tbuf, RSA_size(ctx->key));
}

// Must run while ctx->key is still the key the buffer was sized for, since the length to wipe
// comes from it. The pointer is reset, so a second call does nothing and setup_tbuf can allocate
// again.
void free_tbuf(rsa_ctx *ctx) {
    if (ctx->x.tbuf) VNR_clear_free(ctx->x.tbuf, RSA_size(ctx->key));
    ctx->x.tbuf = nullptr;
}

// The largest PSS salt for the key and digest (RFC 8017 9.1.1 step 3: emLen
// >= hLen + sLen + 2, emLen one byte shorter when the modulus bit count is
// 1 modulo 8).
int pss_max_saltlen(const RSA *rsa, int mdsize, int extra) {
    // The caller passes in extra the fixed bytes to leave room for. With a 2048-bit key, a 32-byte
    // digest and extra 2 the result is 256 - 32 - 2 = 222. With 2049 bits the size is 257, giving
    // 223, and the bit count is 1 modulo 8, so one more byte goes and the result is again 222.
    int max = RSA_size(rsa) - mdsize - extra;
    if ((RSA_bits(rsa) & 0x7) == 1) max--;
    return max;
}

// Judges a digest against the padding mode already in the context, so the mode must be stored
// before this is called. A null name means that this digest is not being changed; mdnid belongs to
// whichever digest is being checked, the main one or MGF1's.
int rsa_check_padding(const rsa_ctx *ctx, const char *mdname, const char *mgf1_mdname, int mdnid) {
    switch (ctx->x.pad_mode) {
    case RSA_NO_PADDING:
        // Raw RSA works on blocks the caller has formatted, so any digest, newly named or already
        // set, contradicts the mode.
        if (mdname || mdnid != 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE, 0);
        break;
    case RSA_X931_PADDING:
        // X9.31 appends a one-byte hash identifier to the digest, so a digest without such an
        // identifier cannot be encoded.
        if (RSA_X931_hash_id(mdnid) == -1) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_X931_DIGEST, 0);
        break;
    case RSA_PKCS1_PSS_PADDING:
        // With a restricted key, naming a digest is accepted only if it is the one already set
        // from the key. Asking for SHA2-512 on a key restricted to SHA2-256 fails, while repeating
        // SHA2-256 passes.
        if (ctx->x.min_saltlen != kNoMinSaltlen) {
            if ((mdname && !EVP_MD_is_a(ctx->md, mdname)) ||
                (mgf1_mdname && !EVP_MD_is_a(ctx->x.mgf1_md, mgf1_mdname)))
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, 0);
        }
        break;
    default:
        break;
    }
    return 1;
}

// Fetches a digest and runs the checks both digests share; the record, or
// NULL with the error raised.
EVP_MD *fetch_checked(rsa_ctx *ctx, const char *mdname, const char *mdprops, int *nid_out) {
    // Without properties of its own the fetch uses the context's property query.
    if (!mdprops) mdprops = ctx->propq;
    EVP_MD *md = EVP_MD_fetch(ctx->libctx, mdname, mdprops);
    if (!md) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched", mdname);
        return nullptr;
    }
    // A digest that can be fetched may still have no identifier usable for RSA signatures; it is
    // refused here, so both callers can rely on a positive nid. On success the caller owns the
    // returned reference.
    int nid = vnr_digest_rsa_sign_get_md_nid(md);
    if (nid <= 0) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest=%s", mdname);
        EVP_MD_free(md);
        return nullptr;
    }
    *nid_out = nid;
    return md;
}

// Sets the main digest, and with it MGF1's unless that was chosen separately. All checks run on
// the fetched record before the context is touched, and each failure among them frees that record,
// so a refused digest leaves the former one in place.
int rsa_setup_md(rsa_ctx *ctx, const char *mdname, const char *mdprops) {
    if (!mdname) return 1;
    int nid = 0;
    EVP_MD *md = fetch_checked(ctx, mdname, mdprops, &nid);
    if (!md) return 0;
    if (EVP_MD_xof(md)) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
        EVP_MD_free(md);
        return 0;
    }
    if (!rsa_check_padding(ctx, mdname, nullptr, nid)) {
        EVP_MD_free(md);
        return 0;
    }
    // Tested before anything is stored, because the copies into the name buffers further down do
    // not check for truncation.
    if (std::strlen(mdname) >= kMdNameSize) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", mdname);
        EVP_MD_free(md);
        return 0;
    }
    // A preset or a running digest mode: the digest stays as it is.
    if (!ctx->flag_allow_md) return vnr_sig_keep_fixed_digest(md, mdname, ctx->mdname);
    // The context will hold the record twice, as main and as MGF1 digest, and each place is freed
    // on its own, so a second reference is taken before either field is assigned.
    if (!ctx->x.mgf1_md_set) {
        if (!EVP_MD_up_ref(md)) {
            EVP_MD_free(md);
            return 0;
        }
        EVP_MD_free(ctx->x.mgf1_md);
        ctx->x.mgf1_md = md;
        ctx->x.mgf1_mdnid = nid;
        VELNOR_copy_string(ctx->x.mgf1_mdname, mdname, sizeof ctx->x.mgf1_mdname);
    }
    // A running digest context belongs to the old digest and would no longer match the new one, so
    // it is dropped with it.
    EVP_MD_CTX_free(ctx->mdctx);
    ctx->mdctx = nullptr;
    EVP_MD_free(ctx->md);
    ctx->md = md;
    ctx->x.mdnid = nid;
    VELNOR_copy_string(ctx->mdname, mdname, sizeof ctx->mdname);
    return 1;
}

// Same order as rsa_setup_md: fetch, check, then replace. The digest is passed to
// rsa_check_padding as the MGF1 name, so that a restricted key compares it with its own MGF1
// digest and not with the main one.
int rsa_setup_mgf1_md(rsa_ctx *ctx, const char *mdname, const char *mdprops) {
    int nid = 0;
    EVP_MD *md = fetch_checked(ctx, mdname, mdprops, &nid);
    if (!md) return 0;
    if (!rsa_check_padding(ctx, nullptr, mdname, nid)) {
        EVP_MD_free(md);
        return 0;
    }
    // The copy returns the length of the whole source name, so a result of at least the buffer
    // size means the name was cut short.
    if (VELNOR_copy_string(ctx->x.mgf1_mdname, mdname, sizeof ctx->x.mgf1_mdname) >= sizeof ctx->x.mgf1_mdname) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", mdname);
        EVP_MD_free(md);
        return 0;
    }
    EVP_MD_free(ctx->x.mgf1_md);
    ctx->x.mgf1_md = md;
    ctx->x.mgf1_mdnid = nid;
    // From here on rsa_setup_md no longer overwrites the MGF1 digest.
    ctx->x.mgf1_md_set = 1;
    return 1;
}

// The salt length of an RSA-PSS key's restrictions must fit the key and
// digest; it becomes the least salt length the context accepts.
int rsa_check_parameters(rsa_ctx *ctx, int min_saltlen) {
    // Needs ctx->md to be set, so rsa_begin_op calls it after rsa_setup_md. Storing min_saltlen is
    // also what switches on the restricted-key checks in rsa_check_padding, rsa_set_params and the
    // signing code.
    if (ctx->x.pad_mode == RSA_PKCS1_PSS_PADDING) {
        int max = pss_max_saltlen(ctx->key, EVP_MD_get_size(ctx->md), 0);
        if (min_saltlen < 0 || min_saltlen > max) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, 0);
        ctx->x.min_saltlen = min_saltlen;
    }
    return 1;
}

// The operation's set-up from the key: the call order's flags, the padding
// its type gives, and an RSA-PSS key's restrictions (RFC 4055 3.1) as the
// digests and least salt length.
int rsa_begin_op(rsa_ctx *ctx, int operation) {
    int protect = 0;
    // The key type must allow the operation at all; this is asked before any field of the context
    // is changed.
    if (!vnr_rsa_key_op_get_protect(ctx->key, operation, &protect)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "operation: %d", operation);
        return 0;
    }
    ctx->operation = operation;
    ctx->flag_allow_update = 1;
    ctx->flag_allow_final = 1;
    ctx->flag_allow_oneshot = 1;
    // Both salt fields go back to their defaults at each init, so that a limit taken from an
    // earlier restricted key does not carry over to the next one. Clearing min_saltlen also lets
    // the digest set-up below replace digests that are already present.
    ctx->x.saltlen = RSA_PSS_SALTLEN_AUTO_DIGEST_MAX;
    ctx->x.min_saltlen = kNoMinSaltlen;

    switch (RSA_test_flags(ctx->key, RSA_FLAG_TYPE_MASK)) {
    case RSA_FLAG_TYPE_RSA:
        ctx->x.pad_mode = RSA_PKCS1_PADDING;
        break;
    case RSA_FLAG_TYPE_RSASSAPSS: {
        ctx->x.pad_mode = RSA_PKCS1_PSS_PADDING;
        const RSA_PSS_SETTINGS *pss = vnr_rsa_get0_pss_settings(ctx->key);
        // An RSA-PSS key without restrictions leaves the digests and salt length to the caller;
        // the mode alone is fixed.
        if (!vnr_rsa_pss_settings_is_unrestricted(pss)) {
            const char *mdname = vnr_rsa_oaeppss_nid2name(vnr_rsa_pss_settings_hashalg(pss));
            const char *mgf1name = vnr_rsa_oaeppss_nid2name(vnr_rsa_pss_settings_maskgenhashalg(pss));
            int min_saltlen = vnr_rsa_pss_settings_saltlen(pss);
            if (!mdname) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "PSS restrictions lack hash algorithm");
                return 0;
            }
            if (!mgf1name) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "PSS restrictions lack MGF1 hash algorithm");
                return 0;
            }
            if (std::strlen(mdname) >= kMdNameSize) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "hash algorithm name too long");
                return 0;
            }
            if (std::strlen(mgf1name) >= kMdNameSize) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "MGF1 hash algorithm name too long");
                return 0;
            }
            // The restriction's salt length serves both as the default to use and, through
            // rsa_check_parameters, as the lower bound for what the caller may set later.
            ctx->x.saltlen = min_saltlen;
            // MGF1 goes first so that its own-choice flag is up when the main digest is set and
            // the two may differ. The minimum comes last: were it stored earlier,
            // rsa_check_padding would compare the key's digests with whatever the context held
            // before.
            if (!rsa_setup_mgf1_md(ctx, mgf1name, ctx->propq) || !rsa_setup_md(ctx, mdname, ctx->propq) ||
                !rsa_check_parameters(ctx, min_saltlen))
                return 0;
        }
        break;
    }
    default:
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, 0);
    }
    return 1;
}

// ---- direct operations ----------------------------------------------------------------

int rsa_sign_directly(rsa_ctx *ctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                      const unsigned char *tbs, size_t tbslen) {
    // The length of any signature by this key is bounded by the modulus size, which therefore
    // answers the size query and is the least buffer accepted. A query with a null sig returns
    // before the input is looked at.
    const size_t rsasize = static_cast<size_t>(RSA_size(ctx->key));
    const size_t mdsize = md_size(ctx);
    if (!sig) {
        *siglen = rsasize;
        return 1;
    }
    if (sigsize < rsasize) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE, "is %zu, should be at least %zu", sigsize,
                       rsasize);
        return 0;
    }
    int ret = 0;
    if (mdsize != 0) {
        // With a digest set, tbs is the finished hash and not the message, so any other length is
        // refused: SHA2-256 takes exactly 32 bytes.
        if (tbslen != mdsize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, 0);
        unsigned int sltmp = 0;
        // MDC2 signatures wrap the digest in a bare OCTET STRING through a call of their own,
        // which exists for PKCS#1 v1.5 only.
        if (ctx->x.mdnid == kNidMdc2) {
            if (ctx->x.pad_mode != RSA_PKCS1_PADDING) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE, "only PKCS#1 padding supported with MDC2");
                return 0;
            }
            ret = RSA_sign_ASN1_OCTET_STRING(0, tbs, static_cast<unsigned int>(tbslen), sig, &sltmp, ctx->key);
            // The RSA_sign calls report success and put the length in sltmp, while
            // RSA_private_encrypt returns the length itself. Turning ret into the length here lets
            // all branches share the check and the assignment at the end.
            if (ret > 0) ret = static_cast<int>(sltmp);
        } else {
            switch (ctx->x.pad_mode) {
            case RSA_X931_PADDING:
                // One byte more than the digest is needed for the hash identifier. A 32-byte
                // digest makes an input of 33 bytes.
                if (rsasize < tbslen + 1) {
                    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL, "RSA key size = %d, expected minimum = %d",
                                   RSA_size(ctx->key), static_cast<int>(tbslen + 1));
                    return 0;
                }
                if (!setup_tbuf(ctx)) return 0;
                std::memcpy(ctx->x.tbuf, tbs, tbslen);
                // The identifier follows the digest directly; rsa_recover expects it as the last
                // recovered byte. rsa_check_padding has already refused digests without an
                // identifier, so the cast does not hide a -1.
                ctx->x.tbuf[tbslen] = static_cast<unsigned char>(RSA_X931_hash_id(ctx->x.mdnid));
                ret = RSA_private_encrypt(static_cast<int>(tbslen + 1), ctx->x.tbuf, sig, ctx->key, RSA_X931_PADDING);
                clean_tbuf(ctx);
                break;
            case RSA_PKCS1_PADDING:
                ret = RSA_sign(ctx->x.mdnid, tbs, static_cast<unsigned int>(tbslen), sig, &sltmp, ctx->key);
                if (ret > 0) ret = static_cast<int>(sltmp);
                break;
            case RSA_PKCS1_PSS_PADDING: {
                // Repeats the limits of rsa_set_params for the moment of use. With a minimum of 48
                // and the setting "digest", a 32-byte digest is refused; an explicit 32 is refused
                // by the second test. The other special values are not lengths and pass on to the
                // padding code.
                if (ctx->x.min_saltlen != kNoMinSaltlen) {
                    if (ctx->x.saltlen == RSA_PSS_SALTLEN_DIGEST && static_cast<int>(mdsize) < ctx->x.min_saltlen) {
                        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                       "minimum salt length set to %d, but the digest only gives %d",
                                       ctx->x.min_saltlen, static_cast<int>(mdsize));
                        return 0;
                    }
                    if (ctx->x.saltlen >= 0 && ctx->x.saltlen < ctx->x.min_saltlen) {
                        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                       "minimum salt length set to %d, but theactual salt length is only set to %d",
                                       ctx->x.min_saltlen, ctx->x.saltlen);
                        return 0;
                    }
                }
                if (!setup_tbuf(ctx)) return 0;
                // The padding function takes the salt length by pointer. Passing a copy keeps a
                // special value such as "max" in the context, so that the next signature resolves
                // it afresh.
                int saltlen = ctx->x.saltlen;
                if (!vnr_rsa_padding_add_PKCS1_PSS_mgf1(ctx->key, ctx->x.tbuf, tbs, ctx->md, ctx->x.mgf1_md, &saltlen)) {
                    clean_tbuf(ctx);
                    VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
                }
                // The PSS encoding already fills the whole modulus size, so the RSA step must add
                // no padding of its own.
                ret = RSA_private_encrypt(static_cast<int>(rsasize), ctx->x.tbuf, sig, ctx->key, RSA_NO_PADDING);
                clean_tbuf(ctx);
                break;
            }
            default:
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                               "Only X.931, PKCS#1 v1.5 or PSS padding allowed");
                return 0;
            }
        }
    } else {
        // Without a digest the caller's bytes go to RSA under the selected mode as they are. In
        // raw mode the RSA code expects them to be exactly as long as the modulus.
        ret = RSA_private_encrypt(static_cast<int>(tbslen), tbs, sig, ctx->key, ctx->x.pad_mode);
    }
    if (ret <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
    *siglen = static_cast<size_t>(ret);
    return 1;
}

// Recovery of the signed data.  Everything is opened into the work buffer
// first and copied out only when the caller's buffer holds it.
int rsa_recover(rsa_ctx *ctx, unsigned char *rout, size_t *routlen, size_t routsize,
                const unsigned char *sig, size_t siglen) {
    // The size query answers with the modulus size, an upper bound; the real length, often
    // shorter, is known only after the signature has been opened.
    if (!rout) {
        *routlen = static_cast<size_t>(RSA_size(ctx->key));
        return 1;
    }
    if (!setup_tbuf(ctx)) return 0;
    size_t outlen = 0;
    if (ctx->md) {
        switch (ctx->x.pad_mode) {
        case RSA_X931_PADDING: {
            int ret = RSA_public_decrypt(static_cast<int>(siglen), sig, ctx->x.tbuf, ctx->key, RSA_X931_PADDING);
            if (ret < 1) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            // The last recovered byte is the hash identifier. For SHA2-256 ret is 33, becomes 32,
            // tbuf[32] is compared with the identifier and bytes 0 to 31 are the digest. The check
            // for ret below 1 above keeps the index from going negative.
            --ret;
            if (ctx->x.tbuf[ret] != RSA_X931_hash_id(ctx->x.mdnid))
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ALGORITHM_MISMATCH, 0);
            if (static_cast<size_t>(ret) != md_size(ctx)) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, "Should be %d, but got %d",
                               static_cast<int>(md_size(ctx)), ret);
                return 0;
            }
            outlen = static_cast<size_t>(ret);
            break;
        }
        case RSA_PKCS1_PADDING:
            // With no expected digest to compare, the call hands back the digest found inside the
            // signature, after checking that it was made for the digest type in mdnid.
            if (vnr_rsa_verify(ctx->x.mdnid, nullptr, 0, ctx->x.tbuf, &outlen, sig, siglen, ctx->key) <= 0)
                VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            break;
        // PSS ends here too: its encoding holds a hash over the digest and salt, from which the
        // signed digest cannot be taken back.
        default:
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE, "Only X.931 or PKCS#1 v1.5 padding allowed");
            return 0;
        }
    } else {
        int ret = RSA_public_decrypt(static_cast<int>(siglen), sig, ctx->x.tbuf, ctx->key, ctx->x.pad_mode);
        // A result of zero is let through: it is a signature over empty data, and outlen becomes
        // 0.
        if (ret < 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
        outlen = static_cast<size_t>(ret);
    }
    // rsa_verify_directly passes the work buffer itself as rout. Nothing needs copying then, and
    // its routsize of 0 is not looked at.
    if (rout != ctx->x.tbuf) {
        if (routsize < outlen) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "buffer size is %d, should be %d",
                           static_cast<int>(routsize), static_cast<int>(outlen));
            return 0;
        }
        std::memcpy(rout, ctx->x.tbuf, outlen);
    }
    *routlen = outlen;
    return 1;
}

// PKCS#1 v1.5 with a digest and PSS get their verdict from the RSA library and return at once.
// X9.31 and the cases without a digest open the signature into the work buffer and fall through to
// the comparison at the end.
int rsa_verify_directly(rsa_ctx *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                        size_t tbslen) {
    if (!setup_tbuf(ctx)) return 0;
    size_t rslen = 0;
    if (ctx->md) {
        switch (ctx->x.pad_mode) {
        case RSA_PKCS1_PADDING:
            if (!RSA_verify(ctx->x.mdnid, tbs, static_cast<unsigned int>(tbslen), sig, static_cast<unsigned int>(siglen),
                            ctx->key))
                VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            return 1;
        case RSA_X931_PADDING:
            // Opens the signature in place: the buffer is source and destination, and the
            // identifier and digest length have been checked when rslen comes back.
            if (!rsa_recover(ctx, ctx->x.tbuf, &rslen, 0, sig, siglen)) return 0;
            break;
        case RSA_PKCS1_PSS_PADDING: {
            const size_t mdsize = md_size(ctx);
            // The PSS check below receives tbs without a length and takes it to be as long as the
            // digest, so a shorter input would be read past its end.
            if (tbslen != mdsize) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, "Should be %d, but got %d",
                               static_cast<int>(mdsize), static_cast<int>(tbslen));
                return 0;
            }
            // Undoes the RSA step alone and leaves the full encoded block in the work buffer,
            // mirroring how the PSS signature was made.
            int ret = RSA_public_decrypt(static_cast<int>(siglen), sig, ctx->x.tbuf, ctx->key, RSA_NO_PADDING);
            if (ret <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            // A copy again, because the check takes the salt length by pointer and the context's
            // setting should stay as the caller gave it.
            int saltlen = ctx->x.saltlen;
            ret = vnr_rsa_verify_PKCS1_PSS_mgf1(ctx->key, tbs, ctx->md, ctx->x.mgf1_md, ctx->x.tbuf, &saltlen);
            if (ret <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
            return 1;
        }
        default:
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                           "Only X.931, PKCS#1 v1.5 or PSS padding allowed");
            return 0;
        }
    } else {
        // Raw RSA opens to the modulus length: data of another length (none
        // at all included) is no input to compare, not a verdict.
        if (ctx->x.pad_mode == RSA_NO_PADDING && tbslen != static_cast<size_t>(RSA_size(ctx->key))) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH, "is %zu, should be %d", tbslen,
                           RSA_size(ctx->key));
            return 0;
        }
        int ret = RSA_public_decrypt(static_cast<int>(siglen), sig, ctx->x.tbuf, ctx->key, ctx->x.pad_mode);
        if (ret <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RSA_LIB, 0);
        rslen = static_cast<size_t>(ret);
    }
    // The lengths must agree before the bytes are compared, so a matching prefix is not enough. A
    // mismatch returns 0 without raising an error, unlike the failures above.
    return rslen == tbslen && (tbslen == 0 || std::memcmp(tbs, ctx->x.tbuf, rslen) == 0) ? 1 : 0;
}

// Replaces the signature verify-message checks.
int rsa_store_signature(rsa_ctx *ctx, const unsigned char *sig, size_t siglen) {
    // The copy is made before the old signature is freed, so a failed allocation leaves the stored
    // one intact. For an empty signature a null copy is no failure, and the context then holds a
    // null pointer with length 0.
    auto *copy = static_cast<unsigned char *>(CRYPTO_dup_bytes(sig, siglen, VNR_ERR_FILE, __LINE__));
    if (!copy && siglen != 0) return 0;
    VNR_free(ctx->sig);
    ctx->sig = copy;
    ctx->siglen = copy ? siglen : 0;
    return 1;
}

// ---- parameters -------------------------------------------------------------------------

// The salt length "algorithm-id" encodes for a special value.
int rsa_pss_compute_saltlen(const rsa_ctx *ctx) {
    // Turns the setting into the number an AlgorithmIdentifier must carry, or returns -1 with the
    // error raised. For a 2048-bit key and SHA2-256, "digest" gives 32, "max" and "auto" give 222,
    // and "auto-digestmax" gives the smaller of 222 and 32, so 32.
    int saltlen = ctx->x.saltlen;
    const int mdsize = ctx->md ? EVP_MD_get_size(ctx->md) : 0;
    if (saltlen == RSA_PSS_SALTLEN_DIGEST) {
        saltlen = mdsize;
        if (saltlen <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, -1);
    } else if (saltlen == RSA_PSS_SALTLEN_AUTO || saltlen == RSA_PSS_SALTLEN_MAX ||
               saltlen == RSA_PSS_SALTLEN_AUTO_DIGEST_MAX) {
        if (mdsize <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, -1);
        const int rsasize = RSA_size(ctx->key);
        // Makes sure the digest and the two fixed bytes fit, so that the subtraction below starts
        // from a sensible key size.
        if (rsasize < 3 || rsasize - 2 < mdsize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, -1);
        saltlen = pss_max_saltlen(ctx->key, mdsize, 2);
        // The digest size is a cap and not a target: with a 1024-bit key and a 64-byte digest the
        // room is 128 - 64 - 2 = 62, and 62 is kept.
        if (ctx->x.saltlen == RSA_PSS_SALTLEN_AUTO_DIGEST_MAX && mdsize < saltlen) saltlen = mdsize;
    }
    // Still reachable after the size check: when the digest and the two bytes fill the key size
    // exactly and the bit count is 1 modulo 8, the maximum comes out as -1.
    if (saltlen < 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, -1);
    if (saltlen < ctx->x.min_saltlen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL, "minimum salt length: %d, actual salt length: %d",
                       ctx->x.min_saltlen, saltlen);
        return -1;
    }
    return saltlen;
}

// Describes the signature the current settings would make. PKCS#1 v1.5 needs just the digest's
// identifier, while PSS also encodes the MGF1 digest and the resolved salt length and so needs a
// key. X9.31 and raw RSA have no identifier here and are refused.
int rsa_generate_signature_aid(rsa_ctx *ctx, unsigned char *buf, size_t *len) {
    switch (ctx->x.pad_mode) {
    case RSA_PKCS1_PADDING: {
        const int mdnid = ctx->x.mdnid;
        int r = vnr_der_algid_to_buf(buf, kRsaAlgIdSize, len,
                                     [mdnid](PACKET_WRITER *w) { return vnr_DER_w_sigalg_RSA(w, -1, mdnid); });
        if (r == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
        // The writer tells two failures apart: zero is an encoding error, a negative result means
        // that it knows no identifier for this digest. rsa_preset_without_algid relies on the same
        // distinction.
        if (r < 0) {
            VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "Algorithm ID generation - md NID: %d", mdnid);
            return 0;
        }
        return 1;
    }
    case RSA_PKCS1_PSS_PADDING: {
        if (!ctx->key) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
        const int saltlen = rsa_pss_compute_saltlen(ctx);
        if (saltlen < 0) return 0;
        RSA_PSS_SETTINGS pss;
        if (!vnr_rsa_pss_settings_set_defaults(&pss) || !vnr_rsa_pss_settings_set_hashalg(&pss, ctx->x.mdnid) ||
            !vnr_rsa_pss_settings_set_maskgenhashalg(&pss, ctx->x.mgf1_mdnid) ||
            !vnr_rsa_pss_settings_set_saltlen(&pss, saltlen))
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
        if (vnr_der_algid_to_buf(buf, kRsaAlgIdSize, len, [&pss](PACKET_WRITER *w) {
                return vnr_DER_w_keyalg_RSA_type(w, -1, RSA_FLAG_TYPE_RSASSAPSS, &pss);
            }) != 1)
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
        return 1;
    }
    default:
        VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "Algorithm ID generation - pad mode: %d", ctx->x.pad_mode);
        return 0;
    }
}

// The parameters, one table per list in the list's order.  The gettable
// ones: lists bit 1, with "algorithm-id"; bit 2, without it, for a preset
// algorithm whose digest has no PKCS#1 v1.5 identifier (SM3).  The settable
// ones: lists bit 1, while the digest may change; bit 2, while it is fixed
// (a digest-mode operation runs), without "digest" and "properties".
constexpr unsigned int kWithAlgId = 1;
constexpr unsigned int kWithoutAlgId = 2;
enum class get_rsa { algorithm_id, pad_mode, digest, mgf1_digest, saltlen };
// The bits shape the advertised lists alone. rsa_get_params picks from the whole table, so a
// request for "algorithm-id" that was not listed still reaches rsa_generate_signature_aid and is
// refused there.
constexpr vnr::param_desc<get_rsa> kGetRsa[] = {
    vnr::pd(get_rsa::algorithm_id, "algorithm-id", VNR_PARAM_OCTET_STRING, kWithAlgId),
    vnr::pd(get_rsa::pad_mode, "pad-mode", VNR_PARAM_UTF8_STRING, kWithAlgId | kWithoutAlgId),
    vnr::pd(get_rsa::digest, "digest", VNR_PARAM_UTF8_STRING, kWithAlgId | kWithoutAlgId),
    vnr::pd(get_rsa::mgf1_digest, "mgf1-digest", VNR_PARAM_UTF8_STRING, kWithAlgId | kWithoutAlgId),
    vnr::pd(get_rsa::saltlen, "saltlen", VNR_PARAM_UTF8_STRING, kWithAlgId | kWithoutAlgId),
};
static_assert(vnr::param_table_ok(kGetRsa));

constexpr unsigned int kMdFree = 1;
constexpr unsigned int kMdFixed = 2;
enum class set_rsa { digest, properties, pad_mode, mgf1_digest, mgf1_properties, saltlen };
// As with the gettable table, rsa_set_params picks from all entries, whatever the lock. A "digest"
// given while the digest is fixed is read and passed to rsa_setup_md, which compares it with the
// fixed one instead of installing it.
constexpr vnr::param_desc<set_rsa> kSetRsa[] = {
    vnr::pd(set_rsa::digest, "digest", VNR_PARAM_UTF8_STRING, kMdFree),
    vnr::pd(set_rsa::properties, "properties", VNR_PARAM_UTF8_STRING, kMdFree),
    vnr::pd(set_rsa::pad_mode, "pad-mode", VNR_PARAM_UTF8_STRING, kMdFree | kMdFixed),
    vnr::pd(set_rsa::mgf1_digest, "mgf1-digest", VNR_PARAM_UTF8_STRING, kMdFree | kMdFixed),
    vnr::pd(set_rsa::mgf1_properties, "mgf1-properties", VNR_PARAM_UTF8_STRING, kMdFree | kMdFixed),
    vnr::pd(set_rsa::saltlen, "saltlen", VNR_PARAM_UTF8_STRING, kMdFree | kMdFixed),
};
static_assert(vnr::param_table_ok(kSetRsa));

// A preset algorithm's, while it verifies a message.
enum class sigalg_rsa { signature };
constexpr vnr::param_desc<sigalg_rsa> kSigalgRsa[] = {
    vnr::pd(sigalg_rsa::signature, "signature", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kSigalgRsa));

constexpr auto kGettable = vnr::param_list<kGetRsa, kWithAlgId>();
constexpr auto kGettableWithoutAlgId = vnr::param_list<kGetRsa, kWithoutAlgId>();

// Whether a preset algorithm's PKCS#1 v1.5 signature has an identifier: the
// writer knows none for some digests (SM3), and "algorithm-id" is then not
// listed rather than listed and refused.
bool rsa_preset_without_algid(const rsa_ctx *ctx) {
    // The composable algorithm keeps "algorithm-id" in its list, since its digest and padding can
    // still change. A null context is also answered with the full list.
    if (!ctx || !ctx->flag_sigalg || ctx->x.pad_mode != RSA_PKCS1_PADDING) return false;
    unsigned char aid[kRsaAlgIdSize];
    size_t aid_len = 0;
    const int mdnid = ctx->x.mdnid;
    // A trial run into a local buffer whose contents are dropped. Only a negative result, the
    // unknown digest, counts; a zero is an encoding failure and says nothing about the digest.
    return vnr_der_algid_to_buf(aid, sizeof aid, &aid_len,
                                [mdnid](PACKET_WRITER *w) { return vnr_DER_w_sigalg_RSA(w, -1, mdnid); }) < 0;
}
constexpr auto kSettable = vnr::param_list<kSetRsa, kMdFree>();
constexpr auto kSettableLocked = vnr::param_list<kSetRsa, kMdFixed>();
constexpr auto kSigalgSettable = vnr::param_list<kSigalgRsa>();

int rsa_get_params(rsa_ctx *ctx, VNR_PARAM params[]) {
    const auto f = vnr::pick(params, kGetRsa);
    VNR_PARAM *p;
    // Built at the moment of asking, so it reflects the digest, padding and salt length set up to
    // now.
    if ((p = f[get_rsa::algorithm_id])) {
        unsigned char aid[kRsaAlgIdSize];
        size_t aid_len = 0;
        if (!rsa_generate_signature_aid(ctx, aid, &aid_len) || !VNR_PARAM_set_octet_string(p, aid, aid_len)) return 0;
    }
    if ((p = f[get_rsa::pad_mode])) {
        // The type of the caller's parameter decides the form of the answer: the number of the
        // mode, or its name from kPadNames.
        switch (p->data_type) {
        case VNR_PARAM_INTEGER:
            if (!VNR_PARAM_set_int(p, ctx->x.pad_mode)) return 0;
            break;
        case VNR_PARAM_UTF8_STRING: {
            const char *name = name_of(kPadNames, ctx->x.pad_mode);
            if (!name)
                VNR_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
            else if (!VNR_PARAM_set_utf8_string(p, name))
                return 0;
            break;
        }
        default:
            return 0;
        }
    }
    if ((p = f[get_rsa::digest]) && !VNR_PARAM_set_utf8_string(p, ctx->mdname)) return 0;
    if ((p = f[get_rsa::mgf1_digest]) && !VNR_PARAM_set_utf8_string(p, ctx->x.mgf1_mdname)) return 0;
    if ((p = f[get_rsa::saltlen])) {
        if (p->data_type == VNR_PARAM_INTEGER) {
            if (!VNR_PARAM_set_int(p, ctx->x.saltlen)) return 0;
        } else if (p->data_type == VNR_PARAM_UTF8_STRING) {
            // Room for the longest int, "-2147483648", which takes 11 characters and the NUL.
            char text[16];
            const char *value = name_of(kSaltNames, ctx->x.saltlen);
            // A salt length without a name is written in decimal, so 32 is reported as "32".
            // rsa_set_params accepts both forms, and the text can be fed back as it is.
            if (!value) {
                std::snprintf(text, sizeof text, "%d", ctx->x.saltlen);
                value = text;
            }
            if (!VNR_PARAM_set_utf8_string(p, value)) return 0;
        }
    }
    return 1;
}

// Why a padding cannot serve the operation on this key ("" for a mode that
// is none), or null: an RSA-PSS key signs with PSS alone (RFC 4055 3.1), OAEP
// is no signature padding, and PSS signs and verifies but recovers nothing.
const char *pad_mode_refusal(int mode, bool pss_key, int operation) {
    switch (mode) {
    case RSA_PKCS1_PADDING: return pss_key ? "PKCS#1 padding not allowed with RSA-PSS" : nullptr;
    case RSA_NO_PADDING: return pss_key ? "No padding not allowed with RSA-PSS" : nullptr;
    case RSA_X931_PADDING: return pss_key ? "X.931 padding not allowed with RSA-PSS" : nullptr;
    case RSA_PKCS1_OAEP_PADDING: return "OAEP padding not allowed for signing / verifying";
    // Signing and verifying pass in both their digest and whole-message forms; recovery is what
    // remains to be refused.
    case RSA_PKCS1_PSS_PADDING:
        return operation == VNR_KEY_OP_SIGN || operation == VNR_KEY_OP_VERIFY || operation == VNR_KEY_OP_SIGNMSG ||
                       operation == VNR_KEY_OP_VERIFYMSG
                   ? nullptr
                   : "PSS padding only allowed for sign and verify operations";
    default: return "";
    }
}

// Reads a text parameter into a buffer of size bytes (the text and its NUL).
int read_text(const VNR_PARAM *p, char *buf, size_t size) {
    // The getter takes a pointer to the destination pointer; aiming it at buf makes it fill the
    // caller's buffer, with size as the limit, and a text that does not fit is a failure.
    char *out = buf;
    return VNR_PARAM_get_utf8_string(p, &out, size);
}

// Works in three steps: read and check everything into locals, store the mode and salt length,
// then set up the digests. A parameter that is malformed or not allowed is thus refused before the
// context changes. Parameters are found by name, so their order in the array does not matter.
int rsa_set_params(rsa_ctx *ctx, const VNR_PARAM params[]) {
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kSetRsa);
    // The property strings are checked for their type even when no digest accompanies them, in
    // which case they are otherwise ignored.
    if (!vnr::text_or_absent(f[set_rsa::properties]) || !vnr::text_or_absent(f[set_rsa::mgf1_properties])) return 0;

    // Starting from the current settings means that a parameter left out keeps its value.
    int pad_mode = ctx->x.pad_mode;
    int saltlen = ctx->x.saltlen;
    char mdname[kMdNameSize] = "";
    char mdprops[kPropsSize] = "";
    char mgf1name[kMdNameSize] = "";
    char mgf1props[kPropsSize] = "";
    bool have_md = false, have_mdprops = false, have_mgf1 = false, have_mgf1props = false;
    const VNR_PARAM *p;

    if ((p = f[set_rsa::digest])) {
        if (!read_text(p, mdname, sizeof mdname)) return 0;
        have_md = true;
        // Properties count only together with a digest, since they steer its fetch and are not
        // stored.
        if ((p = f[set_rsa::properties])) {
            if (!read_text(p, mdprops, sizeof mdprops)) return 0;
            have_mdprops = true;
        }
    }

    if ((p = f[set_rsa::pad_mode])) {
        switch (p->data_type) {
        case VNR_PARAM_INTEGER:
            if (!VNR_PARAM_get_int(p, &pad_mode)) return 0;
            break;
        case VNR_PARAM_UTF8_STRING: {
            if (!p->data) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
            // A name outside the table is refused here: taken as "leave
            // the mode", a misspelt padding would sign with the old one.
            const char *name = static_cast<const char *>(p->data);
            const Named *found = named(kPadNames, name);
            if (!found) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, "unknown padding mode %s",
                               name);
                return 0;
            }
            pad_mode = found->value;
            break;
        }
        default:
            return 0;
        }
        // Runs for numbers and names alike, so an integer mode gets the same scrutiny as a name.
        // It is skipped when "pad-mode" is absent, the present mode having been accepted before.
        if (const char *why = pad_mode_refusal(pad_mode, is_pss_key(ctx->key), ctx->operation)) {
            if (*why)
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, "%s", why);
            else
                VNR_RAISE(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
            return 0;
        }
    }

    if ((p = f[set_rsa::saltlen])) {
        // Tests the local mode, so "pad-mode" set to "pss" and a salt length may come in one call.
        if (pad_mode != RSA_PKCS1_PSS_PADDING) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NOT_SUPPORTED,
                           "PSS saltlen can only be specified if PSS padding has been specified first");
            return 0;
        }
        switch (p->data_type) {
        case VNR_PARAM_INTEGER:
            if (!VNR_PARAM_get_int(p, &saltlen)) return 0;
            break;
        case VNR_PARAM_UTF8_STRING: {
            const char *text = static_cast<const char *>(p->data);
            if (!text) return 0;
            // Names are tried first, then the text must be a number as a whole: "digest" gives its
            // special value, "32" gives 32, and "32x" is refused.
            if (const Named *n = named(kSaltNames, text))
                saltlen = n->value;
            else if (!vnr::text_to_int_whole(text, INT_MIN, INT_MAX, &saltlen)) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, "salt length %s", text);
                return 0;
            }
            break;
        }
        default:
            return 0;
        }
        // RSA_PSS_SALTLEN_AUTO_DIGEST_MAX is the lowest value accepted; anything below it is
        // neither a length nor a named setting.
        if (saltlen < RSA_PSS_SALTLEN_AUTO_DIGEST_MAX) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, 0);
        // A restricted key must not be talked below its minimum. With a minimum of 32, an explicit
        // 20 is refused, and so is "digest" with a 20-byte digest.
        if (ctx->x.min_saltlen != kNoMinSaltlen) {
            // When verifying, the salt length can be found from the signature; when signing there
            // is nothing to detect, so a restricted key wants a definite choice.
            if ((saltlen == RSA_PSS_SALTLEN_AUTO_DIGEST_MAX || saltlen == RSA_PSS_SALTLEN_AUTO) &&
                !is_verify_op(ctx->operation)) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, "Cannot use autodetected salt length");
                return 0;
            }
            const int mdsize = ctx->md ? EVP_MD_get_size(ctx->md) : 0;
            if (saltlen == RSA_PSS_SALTLEN_DIGEST && mdsize < ctx->x.min_saltlen) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                               "Should be more than %d, but would be set to match digest size (%d)",
                               ctx->x.min_saltlen, mdsize);
                return 0;
            }
            if (saltlen >= 0 && saltlen < ctx->x.min_saltlen) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                               "Should be more than %d, but would be set to %d", ctx->x.min_saltlen, saltlen);
                return 0;
            }
        }
    }

    if ((p = f[set_rsa::mgf1_digest])) {
        if (!read_text(p, mgf1name, sizeof mgf1name)) return 0;
        have_mgf1 = true;
        if ((p = f[set_rsa::mgf1_properties])) {
            if (!read_text(p, mgf1props, sizeof mgf1props)) return 0;
            have_mgf1props = true;
        }
        // MGF1 is part of PSS alone. The local mode is tested, so a switch to PSS in the same call
        // is taken into account.
        if (pad_mode != RSA_PKCS1_PSS_PADDING) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MGF1_MD, 0);
    }

    // Stored before the digests are set up, because rsa_check_padding reads the mode from the
    // context and has to judge the digests against the new one.
    ctx->x.saltlen = saltlen;
    ctx->x.pad_mode = pad_mode;

    // RFC 8017 A.2.3: SHA-1 is the PSS default digest.
    if (!ctx->md && !have_md && pad_mode == RSA_PKCS1_PSS_PADDING) {
        // Treated as if the caller had named it, so it takes the same path and checks as any other
        // digest, and MGF1 follows it unless chosen separately.
        VELNOR_copy_string(mdname, "SHA1", sizeof mdname);
        have_md = true;
    }
    // Setting MGF1 first raises its own-choice flag, so the main digest set next does not replace
    // it.
    if (have_mgf1 && !rsa_setup_mgf1_md(ctx, mgf1name, have_mgf1props ? mgf1props : nullptr)) return 0;
    if (have_md) {
        if (!rsa_setup_md(ctx, mdname, have_mdprops ? mdprops : nullptr)) return 0;
    } else if (!rsa_check_padding(ctx, nullptr, nullptr, ctx->x.mdnid)) {
        return 0;
    }
    return 1;
}

int rsa_sigalg_set_params(rsa_ctx *ctx, const VNR_PARAM params[]) {
    // The signature to check has a meaning only while a message is being verified; in other
    // operations the parameter is passed over and the call succeeds.
    if (!params || ctx->operation != VNR_KEY_OP_VERIFYMSG) return 1;
    const VNR_PARAM *p = vnr::pick(params, kSigalgRsa)[sigalg_rsa::signature];
    if (!p) return 1;
    void *sig = nullptr;
    size_t siglen = 0;
    // Starting from a null pointer with no size limit, the getter allocates the copy, which the
    // context then owns. The old signature is freed only after the new one was read.
    if (!VNR_PARAM_get_octet_string(p, &sig, 0, &siglen)) return 0;
    VNR_free(ctx->sig);
    ctx->sig = static_cast<unsigned char *>(sig);
    ctx->siglen = siglen;
    return 1;
}

// ---- the traits ---------------------------------------------------------------------

struct rsa_traits : key_ops<RSA, RSA_up_ref, RSA_free, RSA_size> {
    using extra_type = rsa_pad;
    static constexpr bool kCallOrder = true;
    static constexpr bool kSigalgDigestParams = true;
    static constexpr const char *key_types[] = {"RSA", nullptr};

    // Gives a new context the same salt defaults that rsa_begin_op restores. A minimum left at
    // zero would look like a restricted key.
    static void init_ctx(rsa_ctx *ctx) {
        ctx->x.saltlen = RSA_PSS_SALTLEN_AUTO_DIGEST_MAX;
        ctx->x.min_saltlen = kNoMinSaltlen;
    }
    static void free_extra(rsa_ctx *ctx) {
        EVP_MD_free(ctx->x.mgf1_md);
        free_tbuf(ctx);
    }
    static bool dup_extra(rsa_ctx *dst, const rsa_ctx *src) {
        // Cleared first so that the copy does not share the source's buffer or an uncounted digest
        // reference; if the reference then fails, freeing the copy releases nothing that belongs
        // to the source. The copy allocates its own buffer on first need.
        dst->x.tbuf = nullptr;
        dst->x.mgf1_md = nullptr;
        if (!src->x.mgf1_md) return true;
        if (!EVP_MD_up_ref(src->x.mgf1_md)) return false;
        dst->x.mgf1_md = src->x.mgf1_md;
        return true;
    }
    // The work buffer is as long as the key it was made for.
    static void on_key_change(rsa_ctx *ctx) { free_tbuf(ctx); }
    static int begin_op(rsa_ctx *ctx, int operation) { return rsa_begin_op(ctx, operation); }
    // A preset algorithm fixes PKCS#1 v1.5, which an RSA-PSS key refuses.
    static int sigalg_check(rsa_ctx *ctx) {
        // rsa_begin_op has set the mode from the key type by now, so PSS here means an RSA-PSS
        // key.
        if (ctx->x.pad_mode == RSA_PKCS1_PSS_PADDING)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, 0);
        ctx->x.pad_mode = RSA_PKCS1_PADDING;
        return 1;
    }
    static int setup_md(rsa_ctx *ctx, const char *mdname, const char *mdprops) {
        return rsa_setup_md(ctx, mdname, mdprops);
    }
    static int sign_direct(rsa_ctx *ctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                           const unsigned char *tbs, size_t tbslen) {
        return rsa_sign_directly(ctx, sig, siglen, sigsize, tbs, tbslen);
    }
    static int verify_direct(rsa_ctx *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                             size_t tbslen) {
        return rsa_verify_directly(ctx, sig, siglen, tbs, tbslen);
    }
    static int store_signature(rsa_ctx *ctx, const unsigned char *sig, size_t siglen) {
        return rsa_store_signature(ctx, sig, siglen);
    }
    static int get_params(rsa_ctx *ctx, VNR_PARAM params[]) { return rsa_get_params(ctx, params); }
    static int set_params(rsa_ctx *ctx, const VNR_PARAM params[]) { return rsa_set_params(ctx, params); }
    static int sigalg_set_params(rsa_ctx *ctx, const VNR_PARAM params[]) { return rsa_sigalg_set_params(ctx, params); }
    static const VNR_PARAM *gettable(const rsa_ctx *ctx) {
        return rsa_preset_without_algid(ctx) ? kGettableWithoutAlgId.data() : kGettable.data();
    }
    static const VNR_PARAM *settable(bool locked) { return locked ? kSettableLocked.data() : kSettable.data(); }
    static const VNR_PARAM *sigalg_settable() { return kSigalgSettable.data(); }
};

using rsa = ops<rsa_traits>;

// The direct entry to rsa_recover, shared by the composable algorithm and the presets. The key is
// required before anything else because even the size query reads its modulus size.
int rsa_verify_recover(void *vctx, unsigned char *rout, size_t *routlen, size_t routsize, const unsigned char *sig,
                       size_t siglen) {
    rsa_ctx *ctx = rsa::as_ctx(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx || !ctx->key) return 0;
    return rsa_recover(ctx, rout, routlen, routsize, sig, siglen);
}

int rsa_verify_recover_init(void *vctx, void *vrsa, const VNR_PARAM params[]) {
    // Uses the common init with the recovery operation. Parameters given here go through
    // rsa_set_params with that operation, so asking for PSS is refused.
    return rsa::signverify_init(rsa::as_ctx(vctx), vrsa, rsa::set_ctx_params, params, VNR_KEY_OP_VERIFYRECOVER);
}

template <const char *Md>
constexpr auto rsa_sigalg_recover_init = rsa::sigalg_init<Md, VNR_KEY_OP_VERIFYRECOVER>;

// The names are arrays with static storage because they serve as template arguments, which a
// string literal cannot do.
constexpr char kRipemd160[] = "RIPEMD160";
constexpr char kSha512_224[] = "SHA2-512/224";
constexpr char kSha512_256[] = "SHA2-512/256";
constexpr char kSm3[] = "SM3";

}  // namespace

// The composable table gets two entries beyond the common ones, for recovering the signed data,
// which the RSA paddings other than PSS allow.
VNR_DSASIG_TABLE(vnr_rsa_signature_functions, rsa, VNR_FN(SIGNATURE_VERIFY_RECOVER_INIT, rsa_verify_recover_init),
                 VNR_FN(SIGNATURE_VERIFY_RECOVER, rsa_verify_recover));

// The table of a preset algorithm with the digest Md.
#define VNR_RSA_SIGALG(sym, Md)                                                                    \
    VNR_DSASIG_PRESET_TABLE(sym, rsa, Md, VNR_FN(SIGNATURE_VERIFY_RECOVER_INIT, rsa_sigalg_recover_init<Md>), \
                            VNR_FN(SIGNATURE_VERIFY_RECOVER, rsa_verify_recover))

VNR_RSA_SIGALG(vnr_rsa_ripemd160_signature_functions, kRipemd160);
VNR_RSA_SIGALG(vnr_rsa_sha1_signature_functions, kSha1);
VNR_RSA_SIGALG(vnr_rsa_sha224_signature_functions, kSha224);
VNR_RSA_SIGALG(vnr_rsa_sha256_signature_functions, kSha256);
VNR_RSA_SIGALG(vnr_rsa_sha384_signature_functions, kSha384);
VNR_RSA_SIGALG(vnr_rsa_sha512_signature_functions, kSha512);
VNR_RSA_SIGALG(vnr_rsa_sha512_224_signature_functions, kSha512_224);
VNR_RSA_SIGALG(vnr_rsa_sha512_256_signature_functions, kSha512_256);
VNR_RSA_SIGALG(vnr_rsa_sha3_224_signature_functions, kSha3_224);
VNR_RSA_SIGALG(vnr_rsa_sha3_256_signature_functions, kSha3_256);
VNR_RSA_SIGALG(vnr_rsa_sha3_384_signature_functions, kSha3_384);
VNR_RSA_SIGALG(vnr_rsa_sha3_512_signature_functions, kSha3_512);
// SM3 is the case for which rsa_preset_without_algid exists: its table is built like the others,
// but its contexts do not list "algorithm-id".
VNR_RSA_SIGALG(vnr_rsa_sm3_signature_functions, kSm3);

#undef VNR_RSA_SIGALG

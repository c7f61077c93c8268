// The key ASN.1 method of EC keys (id-ecPublicKey, id 408) and the SM2
// alias (id 1172): release and size queries, the SubjectPublicKeyInfo
// (RFC 5480: the curve in the algorithm identifier, the point as the
// ECPoint octets), public-point comparison, PKCS#8 (RFC 5915 inside RFC
// 5208: the curve in the algorithm identifier, never inside
// ECPrivateKey), the ECParameters and ECPrivateKey DER, parameter
// handling, checks, text printing of keys and curve parameters, and the
// bridge to provider key data (export to a key manager's import, import
// from typed parameters, duplication).
//
// Secrets: the private octets printed or exported are wiped when freed.

#include "ec_local.h"

#include <string.h>

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/asn1_string.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"

namespace {

// Fills one constant method table whose functions take the EC_KEY out of a key object and turn it
// into DER, text or typed parameters, and back. The DER decoders build a complete EC_KEY first and
// hand it over last through assign_or_free, so a failed parse never reaches the key object. Both
// the public and the PKCS#8 encoder get their curve parameter from eckey_param2type and release it
// with free_param until the output structure has accepted it. Key and parameter printing meets in
// do_EC_KEY_print, which ends with ECPKParameters_print for the curve. Results are mostly 1 or 0;
// the comparisons add -2 for "cannot compare" and the control function -2 for "unknown operation".
constexpr int kNidSha256 = 672, kNidSm3 = 1143;
// Also sizes the line buffer of ecpk_print_octets, which grows with it.
constexpr int kMaxIndent = 128;

// The pointer is borrowed and is null while the key object holds no record; ec_missing_parameters,
// ec_pkey_export_to and ec_pkey_copy test for that.
EC_KEY *ec_of(const EVP_PKEY *pk) { return static_cast<EC_KEY *>(pk->pkey); }

// Stores a record in the key object as an EC key; frees it on failure.
int assign_or_free(EVP_PKEY *pk, EC_KEY *ec) { return evp_pkey_assign_or_free(pk, EVP_PKEY_EC, ec, EC_KEY_free); }

void ec_pkey_free(EVP_PKEY *pk) { EC_KEY_free(ec_of(pk)); }
// The room a DER-encoded ECDSA signature can need, not the length of the key.
int ec_pkey_size(const EVP_PKEY *pk) { return ECDSA_size(ec_of(pk)); }
// Counts the bits of the group order, not of the field; the two can differ, as on a curve whose
// cofactor is above 1. The security estimate and the printed heading use the same measure.
int ec_pkey_bits(const EVP_PKEY *pk) { return EC_GROUP_order_bits(EC_KEY_get0_group(ec_of(pk))); }
size_t ec_pkey_dirty_cnt(const EVP_PKEY *pk) { return ec_of(pk)->dirty_cnt; }

// SP 800-57 Part 1, Table 2, by the order's bits.
int ec_pkey_security_bits(const EVP_PKEY *pk) {
    // The thresholds must be tested from the largest down, since the first match wins: an order of
    // 521 bits gives 256, one of 384 gives 192, and one of 255 misses the 256 step and gives 112.
    // Below 160 the estimate is half the order, so 112 bits give 56.
    const int bits = ec_pkey_bits(pk);
    if (bits >= 512) return 256;
    if (bits >= 384) return 192;
    if (bits >= 256) return 128;
    if (bits >= 224) return 112;
    if (bits >= 160) return 80;
    return bits / 2;
}

// The algorithm-identifier parameter of a key: the curve's OID for a named
// curve, else the explicit ECParameters (RFC 5480, 2.1.1).
int eckey_param2type(int *pptype, void **ppval, const EC_KEY *ec) {
    // On success the caller owns *ppval and must pass it on or release it with free_param; on
    // failure neither output has been written. A null key is reported in the same way as a key
    // without a curve.
    const EC_GROUP *group = ec ? EC_KEY_get0_group(ec) : nullptr;
    if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PARAMETERS, 0);
    const int nid = EC_GROUP_get_curve_name(group);
    // Both conditions are needed: a known curve whose named-curve flag is clear is still written
    // out in explicit form.
    if (EC_GROUP_get_asn1_flag(group) && nid) {
        ASN1_OBJECT *asn1obj = OBJ_nid2obj(nid);
        // A curve can have an id but no registered OID. Its object has an empty DER body and could
        // not identify the curve to a reader, so this is an error, not a fallback to the explicit
        // form.
        if (!asn1obj || OBJ_der_length(asn1obj) == 0) {
            ASN1_OBJECT_free(asn1obj);
            VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_OID, 0);
        }
        *ppval = asn1obj;
        *pptype = V_ASN1_OBJECT;
        return 1;
    }
    ASN1_STRING *pstr = ASN1_STRING_new();
    if (!pstr) return 0;
    unsigned char *der = nullptr;
    // With der null, the encoder allocates the buffer itself.
    const int len = i2d_ECParameters(ec, &der);
    if (len <= 0) {
        ASN1_STRING_free(pstr);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    }
    // The string takes over der, so from here on freeing pstr is enough.
    ASN1_STRING_adopt(pstr, der, len);
    *ppval = pstr;
    *pptype = V_ASN1_SEQUENCE;
    return 1;
}

// The type tag selects the matching destructor, so ptype and pval must come from the same
// eckey_param2type call. Any other tag frees nothing.
void free_param(int ptype, void *pval) {
    if (ptype == V_ASN1_SEQUENCE) ASN1_STRING_free(static_cast<ASN1_STRING *>(pval));
    else if (ptype == V_ASN1_OBJECT) ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(pval));
}

// ---- SubjectPublicKeyInfo -------------------------------------------------------------

// RFC 5480 section 2: id-ecPublicKey with the curve as its parameter (the
// same parameter as PKCS#8's) and the point in the key's conversion form
// as the bit string.
int eckey_pub_encode(X509_PUBKEY *pub, const EVP_PKEY *pk) {
    const EC_KEY *ec = ec_of(pk);
    int ptype = 0;
    void *pval = nullptr;
    if (!eckey_param2type(&ptype, &pval, ec)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    // The first call only measures and the second writes. A length of zero or less skips the
    // allocation and so shares the failure path below with a failed allocation.
    const int penclen = i2o_ECPublicKey(ec, nullptr);
    auto *penc = penclen > 0 ? static_cast<unsigned char *>(VNR_alloc(size_t(penclen))) : nullptr;
    // The encoder advances the pointer it is given, so it gets a copy and penc keeps the start of
    // the buffer.
    unsigned char *p = penc;
    if (!penc || i2o_ECPublicKey(ec, &p) != penclen) {
        free_param(ptype, pval);
        VNR_free(penc);
        return 0;
    }
    // After success pub owns both pval and penc; they are freed here only when the call fails.
    if (!X509_PUBKEY_set0_param(pub, OBJ_nid2obj(EVP_PKEY_EC), ptype, pval, penc, penclen)) {
        free_param(ptype, pval);
        VNR_free(penc);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_X509_LIB, 0);
    }
    return 1;
}

// The curve from the algorithm's parameter (a named curve or explicit
// ECParameters; absent or anything else is "decode error"), then the point
// on it.  The key object is left as it was on failure.
int eckey_pub_decode(EVP_PKEY *pk, const X509_PUBKEY *pub) {
    VNR_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    const unsigned char *p = nullptr;
    int pklen = 0;
    X509_ALGOR *palg = nullptr;
    // The octets and the algorithm are borrowed from pub and are not freed here.
    if (!X509_PUBKEY_get0_libctx(&libctx, &propq, pub) || !X509_PUBKEY_get0_param(nullptr, &p, &pklen, &palg, pub))
        return 0;
    // At this point the key has a curve but no point. The curve has to come first, because the
    // point octets can only be decoded against a group.
    vnr::handle<EC_KEY, EC_KEY_free> key(vnr_ec_key_param_from_x509_algor(palg, libctx, propq));
    if (!key) return 0;
    EC_KEY *k = key.get();
    // The decoder wants a pointer to a key pointer, so k aliases the key while the handle stays
    // its owner and frees it if decoding fails.
    if (!o2i_ECPublicKey(&k, &p, pklen)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_DECODE_ERROR, 0);
    // Ownership leaves the handle before the call; assign_or_free then frees the key itself on
    // failure, so it is released exactly once.
    return assign_or_free(pk, key.release());
}

int eckey_pub_cmp(const EVP_PKEY *a, const EVP_PKEY *b) {
    const EC_KEY *ka = ec_of(a), *kb = ec_of(b);
    // Only the group of b is used. Whether both keys are on the same curve is the question of
    // ec_cmp_parameters.
    const EC_GROUP *group = EC_KEY_get0_group(kb);
    const EC_POINT *pa = EC_KEY_get0_public_key(ka), *pb = EC_KEY_get0_public_key(kb);
    if (!group || !pa || !pb) return -2;
    // The result has to be turned round: EC_POINT_cmp gives 0 for equal and 1 for different, while
    // this slot gives 1 for equal and 0 for different. An error becomes -2, the same as a missing
    // group or point.
    const int r = EC_POINT_cmp(group, pa, pb, nullptr);
    if (r == 0) return 1;
    if (r == 1) return 0;
    return -2;
}

// ---- PKCS#8 and ECPrivateKey ----------------------------------------------------

int eckey_priv_decode_ex(EVP_PKEY *pk, const PKCS8_PRIV_KEY_INFO *p8, VNR_LIB_CTX *libctx, const char *propq) {
    EC_KEY *ec = vnr_ec_key_from_pkcs8(p8, libctx, propq);
    return ec ? assign_or_free(pk, ec) : 0;
}

int eckey_priv_encode(PKCS8_PRIV_KEY_INFO *p8, const EVP_PKEY *pk) {
    // A shallow copy carries the encoding flags of this encoding only, so
    // the caller's key keeps its own.
    EC_KEY eckey = *ec_of(pk);
    int ptype = 0;
    void *pval = nullptr;
    // The copy shares every pointer with the caller's key, so it must go out of scope without
    // EC_KEY_free, which would release the caller's curve and numbers.
    if (!eckey_param2type(&ptype, &pval, &eckey)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_DECODE_ERROR, 0);
    // The curve travels in the algorithm identifier (RFC 5915, section 3).
    eckey.enc_flag |= EC_PKEY_NO_PARAMETERS;
    unsigned char *ep = nullptr;
    const int eplen = i2d_ECPrivateKey(&eckey, &ep);
    if (eplen <= 0) {
        free_param(ptype, pval);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    }
    // On success p8 owns the parameter and the encoded key, so neither may be touched afterwards.
    if (!PKCS8_pkey_assign(p8, OBJ_nid2obj(EVP_PKEY_EC), 0, ptype, pval, ep, eplen)) {
        // The buffer holds the private scalar and is wiped before it is released.
        VNR_clear_free(ep, static_cast<size_t>(eplen));
        free_param(ptype, pval);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ASN1_LIB, 0);
    }
    return 1;
}

int old_ec_priv_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen) {
    // No existing key is passed in, so the curve has to be found inside the ECPrivateKey itself;
    // in PKCS#8 it comes from the algorithm identifier.
    EC_KEY *ec = d2i_ECPrivateKey(nullptr, pder, derlen);
    return ec ? assign_or_free(pk, ec) : 0;
}

// Encodes under the key's own enc_flag, so the curve is included unless that flag leaves it out;
// eckey_priv_encode forces it out, on a copy.
int old_ec_priv_encode(const EVP_PKEY *pk, unsigned char **pder) { return i2d_ECPrivateKey(ec_of(pk), pder); }

// ---- parameters ----------------------------------------------------------------------

int eckey_param_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen) {
    // The resulting record has a curve but neither a public nor a private key.
    EC_KEY *ec = d2i_ECParameters(nullptr, pder, derlen);
    return ec ? assign_or_free(pk, ec) : 0;
}

int eckey_param_encode(const EVP_PKEY *pk, unsigned char **pder) { return i2d_ECParameters(ec_of(pk), pder); }

int ec_missing_parameters(const EVP_PKEY *pk) {
    // A key object with no record at all counts as missing its parameters too. Note the sense: 1
    // means missing.
    const EC_KEY *ec = ec_of(pk);
    return !ec || !EC_KEY_get0_group(ec) ? 1 : 0;
}

int ec_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from) {
    // The curve is duplicated before the target is looked at, so a failed copy leaves the target
    // alone. The handle frees this duplicate on return, whether or not the target was updated.
    vnr::handle<EC_GROUP, EC_GROUP_free> group(EC_GROUP_dup(EC_KEY_get0_group(ec_of(from))));
    if (!group) return 0;
    EC_KEY *dst = evp_pkey_record_or_new(to, EVP_PKEY_EC, EC_KEY_new, EC_KEY_free);
    return dst && EC_KEY_set_group(dst, group.get()) ? 1 : 0;
}

int ec_cmp_parameters(const EVP_PKEY *a, const EVP_PKEY *b) {
    const EC_GROUP *ga = EC_KEY_get0_group(ec_of(a)), *gb = EC_KEY_get0_group(ec_of(b));
    if (!ga || !gb) return -2;
    // Only 0 from EC_GROUP_cmp means equal; every other result, an error included, is reported as
    // different. The value -2 is kept for a key without a curve.
    return EC_GROUP_cmp(ga, gb, nullptr) == 0 ? 1 : 0;
}

// ---- printing ------------------------------------------------------------------------

enum ec_print_kind { kPrivate = 0, kPublic = 1, kParameters = 2 };

int do_EC_KEY_print(BIO *bp, const EC_KEY *x, int off, ec_print_kind kind) {
    const EC_GROUP *group = x ? EC_KEY_get0_group(x) : nullptr;
    if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Indexed by ec_print_kind, so the order must follow the values of that enum.
    static constexpr const char *kHeading[] = {"Private-Key", "Public-Key", "ECDSA-Parameters"};
    unsigned char *pub = nullptr, *priv = nullptr;
    size_t publen = 0, privlen = 0;
    int ret = 0;
    // The single-pass loop gives every failure one way out, to the clean-up that frees both
    // buffers. The octets are produced before anything is printed, so a key that cannot be encoded
    // leaves no partial text.
    do {
        // A part the key lacks is skipped, not treated as an error: its buffer stays null and its
        // block is left out below.
        if (kind != kParameters && EC_KEY_get0_public_key(x)) {
            publen = EC_KEY_key2buf(x, static_cast<point_conversion_form_t>(EC_KEY_get_conv_form(x)), &pub, nullptr);
            if (publen == 0) break;
        }
        if (kind == kPrivate && EC_KEY_get0_private_key(x)) {
            privlen = EC_KEY_priv2buf(x, &priv);
            if (privlen == 0) break;
        }
        if (!BIO_write_indent(bp, off, kMaxIndent) ||
            BIO_printf(bp, "%s: (%d bit)\n", kHeading[kind], EC_GROUP_order_bits(group)) <= 0)
            break;
        // An empty string printed with width off yields the indentation of the label; the hex
        // lines go four columns deeper.
        if (priv && (BIO_printf(bp, "%*spriv:\n", off, "") <= 0 || !ASN1_print_hex_buffer(bp, priv, privlen, off + 4)))
            break;
        if (pub && (BIO_printf(bp, "%*spub:\n", off, "") <= 0 || !ASN1_print_hex_buffer(bp, pub, publen, off + 4)))
            break;
        // The curve follows for all three kinds; for kParameters it is the whole body after the
        // heading.
        if (!ECPKParameters_print(bp, group, off)) break;
        ret = 1;
    } while (false);
    if (!ret) VNR_RAISE(ERR_LIB_EC, ERR_R_EC_LIB);
    // The private octets are wiped as well as freed, on the failure path too; the public ones need
    // only freeing.
    if (priv) VNR_clear_free(priv, privlen);
    VNR_free(pub);
    return ret;
}

int eckey_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_EC_KEY_print(bp, ec_of(pk), indent, kPublic);
}
int eckey_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_EC_KEY_print(bp, ec_of(pk), indent, kPrivate);
}
int eckey_param_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_EC_KEY_print(bp, ec_of(pk), indent, kParameters);
}

// A labelled block of octets, 15 to a line, colon-separated, the lines
// after the label indented by four more (the generator and the seed).
int ecpk_print_octets(BIO *bp, const char *label, const unsigned char *buf, size_t len, int off) {
    // An absent buffer counts as printed, so the caller's chain of prints goes on.
    if (!buf) return 1;
    // The longest write from this array is ind + 4 octets, at most 132 of its 133.
    char spaces[kMaxIndent + 5];
    // Clamps the indentation to 0..kMaxIndent, which keeps the writes inside the array: -3 becomes
    // 0 and 200 becomes 128.
    const int ind = off > 0 ? (off > kMaxIndent ? kMaxIndent : off) : 0;
    memset(spaces, ' ', sizeof(spaces));
    if (ind > 0 && BIO_write(bp, spaces, ind) != ind) return 0;
    if (BIO_printf(bp, "%s", label) <= 0) return 0;
    for (size_t i = 0; i < len; i++) {
        // This also holds for i = 0, so the octets start on the line below the label. A 65-octet
        // generator takes four lines of 15 and one of 5.
        if (i % 15 == 0) {
            if (BIO_write(bp, "\n", 1) != 1 || BIO_write(bp, spaces, ind + 4) != ind + 4) return 0;
        }
        // Only the very last octet goes without a colon; a full line that is followed by another
        // ends in one.
        if (BIO_printf(bp, i + 1 == len ? "%02x" : "%02x:", buf[i]) <= 0) return 0;
    }
    return BIO_write(bp, "\n", 1) == 1;
}

// ---- controls and checks -------------------------------------------------------------

int ec_pkey_ctrl(EVP_PKEY *pk, int op, long arg1, void *arg2) {
    switch (op) {
    case ASN1_PKEY_CTRL_DEFAULT_MD_NID:
        // SM2 signatures are defined over SM3 only (GB/T 32918.2).
        if (EVP_PKEY_get_id(pk) == EVP_PKEY_SM2) {
            *static_cast<int *>(arg2) = kNidSm3;
            // By the convention of this control, 2 makes the digest mandatory, while the 1
            // returned below merely suggests a default.
            return 2;
        }
        *static_cast<int *>(arg2) = kNidSha256;
        return 1;
    case ASN1_PKEY_CTRL_SET1_TLS_ENCPT:
        // Only a key held in a legacy record can be changed here. The length must be checked
        // before the cast to size_t, which would turn -1 into a huge count.
        if (!evp_pkey_is_legacy(pk) || arg1 < 0) return 0;
        return EC_KEY_oct2key(ec_of(pk), static_cast<const unsigned char *>(arg2), static_cast<size_t>(arg1),
                              nullptr);
    case ASN1_PKEY_CTRL_GET1_TLS_ENCPT:
        // Always uncompressed, whatever form the key prefers. The buffer is allocated for the
        // caller, who gets its length as the result, or 0 on failure.
        return static_cast<int>(EC_KEY_key2buf(ec_of(pk), POINT_CONVERSION_UNCOMPRESSED,
                                               static_cast<unsigned char **>(arg2), nullptr));
    default:
        return -2;
    }
}

int ec_pkey_check(const EVP_PKEY *pk) {
    const EC_KEY *ec = ec_of(pk);
    // EC_KEY_check_key looks at the private part only if there is one, so without this test a
    // public-only key would pass as a valid private key.
    if (!EC_KEY_get0_private_key(ec)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY, 0);
    return EC_KEY_check_key(ec);
}

// A public-only key is accepted here; if a private part is present, it is checked along with the
// point.
int ec_pkey_public_check(const EVP_PKEY *pk) { return EC_KEY_check_key(ec_of(pk)); }

int ec_pkey_param_check(const EVP_PKEY *pk) {
    const EC_GROUP *group = EC_KEY_get0_group(ec_of(pk));
    if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PARAMETERS, 0);
    return EC_GROUP_check(group, nullptr);
}

// ---- provider key data -------------------------------------------------------------

int ec_pkey_export_to(const EVP_PKEY *from, void *to_keydata, void *importer, VNR_LIB_CTX *libctx,
                      const char *propq) {
    // Collects the key as typed parameters and passes them to the importer in one call. The
    // selection starts with the domain parameters and gains a bit only after the matching value
    // has been pushed, so it never promises a part that is not there.
    const EC_KEY *eckey = ec_of(from);
    const EC_GROUP *group = eckey ? EC_KEY_get0_group(eckey) : nullptr;
    if (!group) return 0;
    vnr::handle<VNR_PARAM_BLD, VNR_PARAM_BLD_destroy> bld(VNR_PARAM_BLD_create());
    vnr::handle<BN_CTX, BN_CTX_free> bnctx(BN_CTX_new_ex(libctx));
    if (!bld || !bnctx) return 0;
    // Both buffers are kept until the export has run, so that parameters referring to them stay
    // valid, and are then freed on every path.
    unsigned char *gen_buf = nullptr, *pub_buf = nullptr;
    int ret = 0;
    do {
        if (!vnr_ec_group_todata(group, bld.get(), nullptr, libctx, propq, bnctx.get(), &gen_buf)) break;
        int selection = VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
        const EC_POINT *pub = EC_KEY_get0_public_key(eckey);
        if (pub) {
            const size_t len = EC_POINT_point2buf(
                group, pub, static_cast<point_conversion_form_t>(EC_KEY_get_conv_form(eckey)), &pub_buf, bnctx.get());
            if (len == 0 || !VNR_PARAM_BLD_push_octet_string(bld.get(), "pub", pub_buf, len)) break;
            selection |= VNR_KEYMGMT_SELECT_PUBLIC_KEY;
        }
        const BIGNUM *priv = EC_KEY_get0_private_key(eckey);
        if (priv) {
            // Padded to the order's length, so the exported length says
            // nothing of the scalar (SEC 1, 2.3.7).
            const int bits = EC_GROUP_order_bits(group);
            // The padded length is computed from bits, so an order without a usable size stops the
            // export.
            if (bits <= 0) break;
            const int cofactor = (EC_KEY_get_flags(eckey) & EC_KEY_FLAG_COFACTOR_ECDH) ? 1 : 0;
            // The length is rounded up to whole octets: an order of 521 bits gives (521 + 7) / 8 =
            // 66, however small the scalar is.
            if (!VNR_PARAM_BLD_push_BN_padded(bld.get(), "priv", priv, static_cast<size_t>(bits + 7) / 8) ||
                !VNR_PARAM_BLD_push_int(bld.get(), "use-cofactor-flag", cofactor))
                break;
            // The cofactor flag travels only with a private key, hence the second bit set here.
            selection |= VNR_KEYMGMT_SELECT_PRIVATE_KEY | VNR_KEYMGMT_SELECT_OTHER_PARAMETERS;
        }
        ret = evp_pkey_export_built(bld.get(), to_keydata, importer, selection);
    } while (false);
    VNR_free(gen_buf);
    VNR_free(pub_buf);
    return ret;
}

int ec_pkey_import_from(const VNR_PARAM params[], void *vpctx) {
    auto *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    vnr::handle<EC_KEY, EC_KEY_free> ec(EC_KEY_new_ex(pctx->libctx, pctx->propquery));
    if (!ec) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    // The group must be loaded first, since the options and the key values are applied to a key
    // that already has its curve. The assignment comes last, so incomplete data never reaches the
    // key object.
    if (!vnr_ec_group_fromdata(ec.get(), params) || !vnr_ec_key_options_fromdata(ec.get(), params) ||
        !vnr_ec_key_fromdata(ec.get(), params, 1) || !EVP_PKEY_assign(pctx->pkey, EVP_PKEY_EC, ec.get()))
        return 0;
    // The handle gives the key up only after the assignment has succeeded; before that it still
    // frees the key on every failure.
    ec.release();
    return 1;
}

// An empty source keeps its type in the copy, so that an SM2 key object
// stays one.
int ec_pkey_copy(EVP_PKEY *to, EVP_PKEY *from) {
    if (!ec_of(from)) return EVP_PKEY_set_type(to, EVP_PKEY_get_id(from));
    EC_KEY *dup = EC_KEY_dup(ec_of(from));
    return dup ? assign_or_free(to, dup) : 0;
}

// An EC key on the SM2 curve is assigned as an SM2 key, and an SM2 key on
// another curve as an EC key.
int ec_assign_type(int type, int base, const void *key) {
    const int curve = vnr_ec_key_curve_nid(key);
    // Without a recognised curve there is nothing to decide on, and the requested type stands.
    if (curve == 0) return type;
    // EVP_PKEY_SM2 serves both as the key type and as the curve's id, which is why curve can be
    // compared with it. Thus type EC on the SM2 curve becomes SM2, and SM2 on P-256 becomes EC.
    if (curve == EVP_PKEY_SM2 && base == EVP_PKEY_EC) return EVP_PKEY_SM2;
    if (curve != EVP_PKEY_SM2 && base == EVP_PKEY_SM2) return EVP_PKEY_EC;
    return type;
}

int ec_legacy_query(const void *key, int what) {
    const auto *ec = static_cast<const EC_KEY *>(key);
    // A null key, an unknown question and a key without a curve asked for its field type all
    // answer 0, so 0 cannot be told apart from "no".
    if (!ec) return 0;
    switch (what) {
    case VNR_PKEY_QUERY_CAN_SIGN: return EC_KEY_can_sign(ec);
    case VNR_PKEY_QUERY_POINT_CONV_FORM: return EC_KEY_get_conv_form(ec);
    case VNR_PKEY_QUERY_FIELD_TYPE: {
        const EC_GROUP *group = EC_KEY_get0_group(ec);
        return group ? EC_GROUP_get_field_type(group) : 0;
    }
    default: return 0;
    }
}

constexpr EVP_PKEY_ASN1_METHOD ec_method() {
    // Value-initialisation leaves each slot not set below null or zero.
    EVP_PKEY_ASN1_METHOD m{};
    m.pkey_id = EVP_PKEY_EC;
    m.pkey_base_id = EVP_PKEY_EC;
    // The field is not const, but it points at a string literal, which must never be written
    // through.
    m.pem_str = const_cast<char *>("EC");
    m.info = const_cast<char *>("Velnor EC algorithm");
    m.pub_decode = eckey_pub_decode;
    m.pub_encode = eckey_pub_encode;
    m.pub_cmp = eckey_pub_cmp;
    m.pub_print = eckey_pub_print;
    m.priv_encode = eckey_priv_encode;
    m.priv_print = eckey_priv_print;
    m.pkey_size = ec_pkey_size;
    m.pkey_bits = ec_pkey_bits;
    m.pkey_security_bits = ec_pkey_security_bits;
    m.param_decode = eckey_param_decode;
    m.param_encode = eckey_param_encode;
    m.param_missing = ec_missing_parameters;
    m.param_copy = ec_copy_parameters;
    m.param_cmp = ec_cmp_parameters;
    m.param_print = eckey_param_print;
    m.pkey_free = ec_pkey_free;
    m.pkey_ctrl = ec_pkey_ctrl;
    m.old_priv_decode = old_ec_priv_decode;
    m.old_priv_encode = old_ec_priv_encode;
    m.pkey_check = ec_pkey_check;
    m.pkey_public_check = ec_pkey_public_check;
    m.pkey_param_check = ec_pkey_param_check;
    m.dirty_cnt = ec_pkey_dirty_cnt;
    m.export_to = ec_pkey_export_to;
    m.import_from = ec_pkey_import_from;
    m.copy = ec_pkey_copy;
    m.priv_decode_ex = eckey_priv_decode_ex;
    m.is_foreign = vnr_ec_key_is_foreign;
    m.assign_type = ec_assign_type;
    m.legacy_query = ec_legacy_query;
    m.saves_parameters = true;
    return m;
}

}  // namespace

// constinit makes the compiler reject a table that would need code at start-up, so it is complete
// before any static constructor runs.
constinit const EVP_PKEY_ASN1_METHOD vnr_ec_asn1_meth = ec_method();

extern "C" int ECPKParameters_print(BIO *bp, const EC_GROUP *x, int off) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr_ec::scratch ctx(nullptr, nullptr);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    // Only the flag decides on the named form. A flagged group without a curve id is an error
    // below, whereas eckey_param2type would encode it explicitly.
    if (EC_GROUP_get_asn1_flag(x)) {
        // The named form (RFC 5480, 2.1.1.1).
        const int nid = EC_GROUP_get_curve_name(x);
        if (!BIO_write_indent(bp, off, kMaxIndent)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BIO_LIB, 0);
        if (nid == 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
        if (BIO_printf(bp, "ASN1 OID: %s", OBJ_nid2shortname(nid)) <= 0 || BIO_printf(bp, "\n") <= 0)
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BIO_LIB, 0);
        const char *nist = EC_curve_nid2nist(nid);
        // Curves without a NIST name, such as secp256k1, simply omit this line.
        if (nist && (!BIO_write_indent(bp, off, kMaxIndent) || BIO_printf(bp, "NIST CURVE: %s\n", nist) <= 0))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BIO_LIB, 0);
        return 1;
    }
    // The explicit form (X9.62 ECParameters).
    const int tmp_nid = EC_GROUP_get_field_type(x);
    vnr::handle<BIGNUM, BN_free> p(BN_new()), a(BN_new()), b(BN_new());
    if (!p || !a || !b) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    if (!EC_GROUP_get_curve(x, p.get(), a.get(), b.get(), ctx.get())) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    const EC_POINT *point = EC_GROUP_get0_generator(x);
    const BIGNUM *order = EC_GROUP_get0_order(x);
    if (!point || !order) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    // May be null when the cofactor is not known; the line is then left out instead of printing a
    // zero.
    const BIGNUM *cofactor = vnr_ec::known_cofactor(x);
    const point_conversion_form_t form = EC_GROUP_get_point_conversion_form(x);
    unsigned char *gen_buf = nullptr;
    // The generator is encoded in the group's own form, which also selects the label. From here
    // gen_buf must be freed, so the prints below collect their outcome in ok instead of returning
    // early.
    const size_t gen_len = EC_POINT_point2buf(x, point, form, &gen_buf, ctx.get());
    if (gen_len == 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    const unsigned char *seed = EC_GROUP_get0_seed(x);
    const size_t seed_len = seed ? EC_GROUP_get_seed_len(x) : 0;
    const char *gen_label = form == POINT_CONVERSION_COMPRESSED     ? "Generator (compressed):"
                            : form == POINT_CONVERSION_UNCOMPRESSED ? "Generator (uncompressed):"
                                                                    : "Generator (hybrid):";
    bool ok = BIO_write_indent(bp, off, kMaxIndent) && BIO_printf(bp, "Field Type: %s\n", OBJ_nid2shortname(tmp_nid)) > 0;
    // For a binary field p is the bit pattern of the reduction polynomial, not a prime, and is
    // labelled so. A group that reports no basis type fails here.
    if (ok && tmp_nid == vnr_ec::kCharacteristicTwoField) {
        const int basis = EC_GROUP_get_basis_type(x);
        ok = basis != 0 && BIO_write_indent(bp, off, kMaxIndent) && BIO_printf(bp, "Basis Type: %s\n", OBJ_nid2shortname(basis)) > 0 &&
             ASN1_print_bignum(bp, "Polynomial:", p.get(), nullptr, off);
    } else if (ok) {
        ok = ASN1_print_bignum(bp, "Prime:", p.get(), nullptr, off);
    }
    // The chain fixes the order of the lines and stops at the first failed write.
    ok = ok && ASN1_print_bignum(bp, "A:   ", a.get(), nullptr, off) &&
         ASN1_print_bignum(bp, "B:   ", b.get(), nullptr, off) &&
         ecpk_print_octets(bp, gen_label, gen_buf, gen_len, off) &&
         ASN1_print_bignum(bp, "Order: ", order, nullptr, off) &&
         (!cofactor || ASN1_print_bignum(bp, "Cofactor: ", cofactor, nullptr, off)) &&
         (!seed || ecpk_print_octets(bp, "Seed:", seed, seed_len, off));
    VNR_free(gen_buf);
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BIO_LIB, 0);
    return 1;
}

extern "C" int EC_KEY_print(BIO *bp, const EC_KEY *x, int off) {
    // A null key selects kPublic here and is then rejected by do_EC_KEY_print, which raises the
    // error.
    return do_EC_KEY_print(bp, x, off, x && EC_KEY_get0_private_key(x) ? kPrivate : kPublic);
}

extern "C" int ECParameters_print(BIO *bp, const EC_KEY *x) { return do_EC_KEY_print(bp, x, 4, kParameters); }

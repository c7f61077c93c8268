// Key identifiers (RFC 5280 4.2.1.1, 4.2.1.2): the authority key identifier
// record, the text forms of both identifiers and their derivation from the
// certificates of the extension-building context.

#include "dravik/x509v3_types.h"

#include "dravik/crypto_str.h"
#include "dravik/err.h"

#include "dravik/x509.h"
#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

#include <cstring>

namespace {

constexpr int32_t kNidSubjectKeyIdentifier = 82;

}  // namespace

extern "C" {

VNR_ASN1_SEQUENCE(AUTHORITY_KEYID) = {
    VNR_ASN1_IMP_OPT(AUTHORITY_KEYID, keyid, ASN1_OCTET_STRING, 0),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 1,
                      AUTHORITY_KEYID, issuer, GENERAL_NAME),
    VNR_ASN1_IMP_OPT(AUTHORITY_KEYID, serial, ASN1_INTEGER, 2),
};
VNR_ASN1_SEQUENCE_END(AUTHORITY_KEYID)

VNR_ASN1_ITEM_FUNCS(AUTHORITY_KEYID, AUTHORITY_KEYID)

VELNOR_SK *vnr_i2v_AUTHORITY_KEYID(const X509V3_EXT_METHOD *method, const AUTHORITY_KEYID *akeyid, VELNOR_SK *ret) {
    VELNOR_SK *const given = ret;
    // A list made here goes on any failure.
    auto fail = [&]() -> VELNOR_SK * {
        if (given == nullptr) X509V3_conf_list_free(ret);
        return nullptr;
    };
    if (akeyid->keyid != nullptr) {
        vnr::handle<char, vnr_v3_free_text> tmp(i2s_ASN1_OCTET_STRING(method, akeyid->keyid));
        if (!tmp) {
            VNR_RAISE(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            return fail();
        }
        // A lone key identifier is shown bare.
        const char *name = akeyid->issuer != nullptr || akeyid->serial != nullptr ? "keyid" : nullptr;
        if (!X509V3_add_value(name, tmp.get(), &ret)) {
            VNR_RAISE(ERR_LIB_X509V3, ERR_R_X509_LIB);
            return fail();
        }
    }
    if (akeyid->issuer != nullptr) {
        VELNOR_SK *next = i2v_GENERAL_NAMES(method, akeyid->issuer, ret);
        if (next == nullptr) {
            VNR_RAISE(ERR_LIB_X509V3, ERR_R_X509_LIB);
            return fail();
        }
        ret = next;
    }
    if (akeyid->serial != nullptr) {
        vnr::handle<char, vnr_v3_free_text> tmp(
            VELNOR_buffer_to_hex(ASN1_STRING_get_data(akeyid->serial), ASN1_STRING_get_length(akeyid->serial)));
        if (!tmp) {
            VNR_RAISE(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            return fail();
        }
        if (!X509V3_add_value("serial", tmp.get(), &ret)) {
            VNR_RAISE(ERR_LIB_X509V3, ERR_R_X509_LIB);
            return fail();
        }
    }
    return ret;
}

}  // extern "C"

namespace {

// The requests of the configuration: 0 none, 1 asked, 2 "always".
struct AkidRequest {
    int keyid = 0;
    int issuer = 0;
    bool none = false;
};

// Reads the entries into req; 0 with the reason raised by the caller
// (kind 1 unknown option, 2 bad value, 3 unknown value; name and option
// point at the offending entry's texts).
int read_akid_request(VELNOR_SK *values, AkidRequest *req, int *kind, const CONF_VALUE **bad) {
    const int n = VELNOR_sk_count(values);
    if (n == 1) {
        const auto *only = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, 0));
        if (std::strcmp(only->name, "none") == 0) {
            req->none = true;
            return 1;
        }
    }
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        *bad = cnf;
        if (cnf->value != nullptr && std::strcmp(cnf->value, "always") != 0) {
            *kind = 1;
            return 0;
        }
        const int level = cnf->value != nullptr ? 2 : 1;
        int *slot = nullptr;
        if (std::strcmp(cnf->name, "keyid") == 0) {
            slot = &req->keyid;
        } else if (std::strcmp(cnf->name, "issuer") == 0) {
            slot = &req->issuer;
        } else if (std::strcmp(cnf->name, "none") == 0) {
            *kind = 2;
            return 0;
        } else {
            *kind = 3;
            return 0;
        }
        if (*slot != 0) {
            *kind = 2;
            return 0;
        }
        *slot = level;
    }
    return 1;
}

// Whether the issuer key of the context belongs to the subject
// certificate; any error the test raises is taken off the queue.
bool key_matches(X509 *cert, EVP_PKEY *pkey) {
    ERR_place_mark();
    const bool res = X509_check_private_key(cert, pkey) != 0;
    ERR_unwind_to_mark();
    return res;
}

}  // namespace

extern "C" {

AUTHORITY_KEYID *vnr_v2i_AUTHORITY_KEYID(const X509V3_EXT_METHOD *, X509V3_CTX *ctx, VELNOR_SK *values) {
    vnr::handle<AUTHORITY_KEYID, AUTHORITY_KEYID_free> akeyid(AUTHORITY_KEYID_new());
    if (!akeyid) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    AkidRequest req;
    int kind = 0;
    const CONF_VALUE *bad = nullptr;
    if (!read_akid_request(values, &req, &kind, &bad)) {
        if (kind == 1)
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_UNKNOWN_OPTION, "name=%s option=%s", bad->name, bad->value);
        else
            VNR_RAISE_DATA(ERR_LIB_X509V3, kind == 2 ? X509V3_R_BAD_VALUE : X509V3_R_UNKNOWN_VALUE, "name=%s",
                           bad->name);
        return nullptr;
    }
    if (req.none) return akeyid.release();
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST) != 0) return akeyid.release();
    if (ctx == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (ctx->issuer_cert == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NO_ISSUER_CERTIFICATE, nullptr);

    X509 *issuer = static_cast<X509 *>(ctx->issuer_cert);
    X509 *subject = static_cast<X509 *>(ctx->subject_cert);
    EVP_PKEY *issuer_pkey = static_cast<EVP_PKEY *>(ctx->issuer_pkey);
    const bool same_issuer = subject == issuer;
    // Self-signed: the issuer key belongs to the subject's public key; with
    // no issuer key, the subject being its own issuer.
    const bool ss = issuer_pkey != nullptr ? subject != nullptr && key_matches(subject, issuer_pkey) : same_issuer;

    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> ikeyid;
    if (req.keyid == 2 || (req.keyid == 1 && !ss)) {
        // The issuer's own subject key identifier, unless the issuer is the
        // subject and not self-signed (its identifier is being replaced).
        const int i = X509_get_ext_by_NID(issuer, kNidSubjectKeyIdentifier, -1);
        X509_EXTENSION *ext = i >= 0 ? X509_get_ext(issuer, i) : nullptr;
        if (ext != nullptr && !(same_issuer && !ss)) {
            ikeyid.reset(static_cast<ASN1_OCTET_STRING *>(X509V3_EXT_d2i(ext)));
            if (ikeyid && ASN1_STRING_get_length(ikeyid.get()) == 0) ikeyid.reset();
        }
        if (!ikeyid && same_issuer && issuer_pkey != nullptr) {
            // Computed from the key that is to sign the certificate.
            X509_PUBKEY *pubkey = nullptr;
            if (X509_PUBKEY_set(&pubkey, issuer_pkey)) ikeyid.reset(vnr_x509_pubkey_hash(pubkey));
            X509_PUBKEY_free(pubkey);
        }
        if (req.keyid == 2 && !ikeyid) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_KEYID, nullptr);
    }

    vnr::handle<GENERAL_NAMES, GENERAL_NAMES_free> gens;
    vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> serial;
    if (req.issuer == 2 || (req.issuer == 1 && !ss && !ikeyid)) {
        vnr::handle<X509_NAME, X509_NAME_free> isname(X509_NAME_dup(X509_get_issuer_name(issuer)));
        serial.reset(ASN1_INTEGER_dup(X509_get0_serialNumber(issuer)));
        if (!isname || !serial) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_DETAILS, nullptr);
        gens.reset(GENERAL_NAMES_new());
        vnr::handle<GENERAL_NAME, GENERAL_NAME_free> gen(GENERAL_NAME_new());
        if (!gens || !gen) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
        if (!VELNOR_sk_append(gens.get(), gen.get())) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        GENERAL_NAME_set0_value(gen.release(), GEN_DIRNAME, isname.release());
    }
    akeyid->keyid = ikeyid.release();
    akeyid->issuer = gens.release();
    akeyid->serial = serial.release();
    return akeyid.release();
}

}  // extern "C"

// authorityKeyIdentifier (RFC 5280 4.2.1.1), one entry per line.
const X509V3_EXT_METHOD vnr_v3_akey_id =
    vnr::v3_row(90, X509V3_EXT_MULTILINE, AUTHORITY_KEYID_item,
                {.i2v = vnr::v3_i2v<vnr_i2v_AUTHORITY_KEYID>, .v2i = vnr::v3_v2i<vnr_v2i_AUTHORITY_KEYID>});

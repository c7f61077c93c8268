// The extensions whose value is a list of general names (RFC 5280 4.2.1.6
// subject alternative name, 4.2.1.7 issuer alternative name, 5.3.3
// certificate issuer): their readers, with the copying of the subject's
// e-mail addresses and of the issuer's alternative names, and their rows.

#include "dravik/x509v3_types.h"

#include "dravik/x509.h"
#include "dravik/x509v3.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

#include <cstring>

namespace {

constexpr int32_t kNidEmailAddress = 48;
constexpr int32_t kNidSubjectAltName = 85;

X509 *ctx_cert(void *p) { return static_cast<X509 *>(p); }

// The subject's emailAddress entries appended as e-mail names, moved out
// of the subject when asked; 1, 0 with the reason raised by the caller
// (kind: 1 no subject, 2 ASN1, 3 CRYPTO).
int copy_email_into(X509V3_CTX *ctx, GENERAL_NAMES *gens, bool move, int *kind) {
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST) != 0) return 1;
    if (ctx == nullptr || ctx->subject_cert == nullptr) {
        // Requests have no record yet: only a certificate can give the
        // subject here.
        *kind = 1;
        return 0;
    }
    X509_NAME *nm = X509_get_subject_name(ctx_cert(ctx->subject_cert));
    int i = -1;
    while ((i = X509_NAME_get_index_by_NID(nm, kNidEmailAddress, i)) >= 0) {
        X509_NAME_ENTRY *ne = X509_NAME_get_entry(nm, i);
        vnr::handle<ASN1_STRING, ASN1_STRING_free> email(ASN1_STRING_dup(X509_NAME_ENTRY_get_data(ne)));
        if (move) {
            X509_NAME_delete_entry(nm, i);
            X509_NAME_ENTRY_free(ne);
            i--;
        }
        vnr::handle<GENERAL_NAME, GENERAL_NAME_free> gen(GENERAL_NAME_new());
        if (!email || !gen) {
            *kind = 2;
            return 0;
        }
        gen->d.rfc822Name = email.release();
        gen->type = GEN_EMAIL;
        if (!VELNOR_sk_append(gens, gen.get())) {
            *kind = 3;
            return 0;
        }
        gen.release();
    }
    return 1;
}

// The issuer certificate's subject alternative names moved into gens;
// 1, or 0 (kind: 1 no issuer, 2 undecodable, 3 CRYPTO).
int copy_issuer_into(X509V3_CTX *ctx, GENERAL_NAMES *gens, int *kind) {
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST) != 0) return 1;
    if (ctx == nullptr || ctx->issuer_cert == nullptr) {
        *kind = 1;
        return 0;
    }
    X509 *issuer = ctx_cert(ctx->issuer_cert);
    const int i = X509_get_ext_by_NID(issuer, kNidSubjectAltName, -1);
    if (i < 0) return 1;
    X509_EXTENSION *ext = X509_get_ext(issuer, i);
    vnr::handle<GENERAL_NAMES, GENERAL_NAMES_free> ialt(
        ext != nullptr ? static_cast<GENERAL_NAMES *>(X509V3_EXT_d2i(ext)) : nullptr);
    if (!ialt) {
        *kind = 2;
        return 0;
    }
    const int n = VELNOR_sk_count(ialt.get());
    if (!VELNOR_sk_reserve(gens, n)) {
        *kind = 3;
        return 0;
    }
    // The names change owner one by one; the emptied list goes.
    while (VELNOR_sk_count(ialt.get()) > 0) VELNOR_sk_append(gens, VELNOR_sk_take_first(ialt.get()));
    return 1;
}

}  // namespace

extern "C" {

int vnr_v3_copy_email(X509V3_CTX *ctx, GENERAL_NAMES *gens, int move) {
    int kind = 0;
    if (copy_email_into(ctx, gens, move != 0, &kind)) return 1;
    if (kind == 1) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS, 0);
    if (kind == 2) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, 0);
    VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
}

int vnr_v3_copy_issuer(X509V3_CTX *ctx, GENERAL_NAMES *gens) {
    int kind = 0;
    if (copy_issuer_into(ctx, gens, &kind)) return 1;
    if (kind == 1) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NO_ISSUER_DETAILS, 0);
    if (kind == 2) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_ISSUER_DECODE_ERROR, 0);
    VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
}

}  // extern "C"

namespace {

// email:copy and email:move take the subject's addresses.
int email_hook(X509V3_CTX *ctx, const CONF_VALUE *cnf, GENERAL_NAMES *gens) {
    if (vnr_v3_name_cmp(cnf->name, "email") != 0 || cnf->value == nullptr) return -1;
    const bool move = std::strcmp(cnf->value, "move") == 0;
    if (!move && std::strcmp(cnf->value, "copy") != 0) return -1;
    return vnr_v3_copy_email(ctx, gens, move);
}

// issuer:copy takes the issuer's alternative names.
int issuer_hook(X509V3_CTX *ctx, const CONF_VALUE *cnf, GENERAL_NAMES *gens) {
    if (vnr_v3_name_cmp(cnf->name, "issuer") != 0 || cnf->value == nullptr || std::strcmp(cnf->value, "copy") != 0)
        return -1;
    return vnr_v3_copy_issuer(ctx, gens);
}

}  // namespace

extern "C" {

GENERAL_NAMES *vnr_v2i_subject_alt(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval) {
    return vnr_v2i_general_names_with(method, ctx, nval, email_hook);
}

GENERAL_NAMES *vnr_v2i_issuer_alt(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *nval) {
    return vnr_v2i_general_names_with(method, ctx, nval, issuer_hook);
}

}  // extern "C"

// subjectAltName, issuerAltName (RFC 5280 4.2.1.6, 4.2.1.7) and the
// certificate issuer of revoked entries (5.3.3), which has no reader.
const X509V3_EXT_METHOD vnr_v3_alt[] = {
    vnr::v3_row(85, 0, GENERAL_NAMES_item,
                {.i2v = vnr::v3_i2v<i2v_GENERAL_NAMES>, .v2i = vnr::v3_v2i<vnr_v2i_subject_alt>}),
    vnr::v3_row(86, 0, GENERAL_NAMES_item,
                {.i2v = vnr::v3_i2v<i2v_GENERAL_NAMES>, .v2i = vnr::v3_v2i<vnr_v2i_issuer_alt>}),
    vnr::v3_row(771, 0, GENERAL_NAMES_item, {.i2v = vnr::v3_i2v<i2v_GENERAL_NAMES>}),
};

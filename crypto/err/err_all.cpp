// Loading every library's reason texts in order, and the public loaders of
// each library.  The libraries' tables and loaders are generated from
// crypto/err/reasons/ into err_reasons.cpp.

#include "internal/errtext.h"

namespace {

using loader_fn = int (*)(void);

// The order in which the initialisation loads the libraries' texts.
constexpr loader_fn kLoaders[] = {
    vnr_err_load_ERR_strings,    vnr_err_load_BN_strings,     vnr_err_load_RSA_strings,
    vnr_err_load_DH_strings,     vnr_err_load_EVP_strings,    vnr_err_load_BUF_strings,
    vnr_err_load_OBJ_strings,    vnr_err_load_PEM_strings,    vnr_err_load_DSA_strings,
    vnr_err_load_X509_strings,   vnr_err_load_ASN1_strings,   vnr_err_load_CONF_strings,
    vnr_err_load_CRYPTO_strings, vnr_err_load_COMP_strings,   vnr_err_load_EC_strings,
    bio_load_reason_texts,       vnr_err_load_PKCS7_strings,  vnr_err_load_X509V3_strings,
    vnr_err_load_PKCS12_strings, vnr_err_load_RAND_strings,   vnr_err_load_DSO_strings,
    vnr_err_load_TS_strings,     vnr_err_load_ENGINE_strings, vnr_err_load_HTTP_strings,
    vnr_err_load_OCSP_strings,   vnr_err_load_UI_strings,     vnr_err_load_CMS_strings,
    vnr_err_load_CRMF_strings,   vnr_err_load_CMP_strings,    vnr_err_load_CT_strings,
    vnr_err_load_ESS_strings,    vnr_err_load_ASYNC_strings,  vnr_err_load_STORE_strings,
    vnr_err_load_PROP_strings,   vnr_err_load_PROV_strings,
};
// Ties the table to its expected length: a loader added or removed without changing this number
// stops the build.
static_assert(sizeof kLoaders / sizeof kLoaders[0] == 35);

}  // namespace

// Runs the loaders in table order and returns 0 at the first one that fails; texts loaded before
// that point are not taken back. The components' texts are reached only when all 35 loaders
// succeeded, and their result becomes the result of the whole call.
int vnr_err_load_all_strings(void) {
    for (loader_fn f : kLoaders)
        if (!f()) return 0;
    // Then the components' own (their reasons.txt).
    return vnr_err_load_component_strings();
}

extern "C" {

// Each public loader forwards to a single entry of the table above and returns its result
// unchanged. It loads that one library's texts without running the loaders listed before it.
int ERR_load_ERR_texts(void) { return vnr_err_load_ERR_strings(); }
int ERR_load_ASN1_texts(void) { return vnr_err_load_ASN1_strings(); }
int ERR_load_ASYNC_texts(void) { return vnr_err_load_ASYNC_strings(); }
// The same function that the table uses for this library; its name does not follow the pattern of
// the others.
int ERR_load_BIO_texts(void) { return bio_load_reason_texts(); }
int ERR_load_BN_texts(void) { return vnr_err_load_BN_strings(); }
int ERR_load_BUF_texts(void) { return vnr_err_load_BUF_strings(); }
int ERR_load_CMS_texts(void) { return vnr_err_load_CMS_strings(); }
int ERR_load_COMP_texts(void) { return vnr_err_load_COMP_strings(); }
int ERR_load_CONF_texts(void) { return vnr_err_load_CONF_strings(); }
int ERR_load_CRYPTO_texts(void) { return vnr_err_load_CRYPTO_strings(); }
int ERR_load_CT_texts(void) { return vnr_err_load_CT_strings(); }
int ERR_load_DH_texts(void) { return vnr_err_load_DH_strings(); }
int ERR_load_DSA_texts(void) { return vnr_err_load_DSA_strings(); }
int ERR_load_EC_texts(void) { return vnr_err_load_EC_strings(); }
int ERR_load_ENGINE_texts(void) { return vnr_err_load_ENGINE_strings(); }
int ERR_load_EVP_texts(void) { return vnr_err_load_EVP_strings(); }
int ERR_load_OBJ_texts(void) { return vnr_err_load_OBJ_strings(); }
int ERR_load_OCSP_texts(void) { return vnr_err_load_OCSP_strings(); }
int ERR_load_PEM_texts(void) { return vnr_err_load_PEM_strings(); }
int ERR_load_PKCS12_texts(void) { return vnr_err_load_PKCS12_strings(); }
int ERR_load_PKCS7_texts(void) { return vnr_err_load_PKCS7_strings(); }
int ERR_load_RAND_texts(void) { return vnr_err_load_RAND_strings(); }
int ERR_load_RSA_texts(void) { return vnr_err_load_RSA_strings(); }
int ERR_load_STORE_texts(void) { return vnr_err_load_STORE_strings(); }
int ERR_load_TS_texts(void) { return vnr_err_load_TS_strings(); }
int ERR_load_UI_texts(void) { return vnr_err_load_UI_strings(); }
int ERR_load_X509_texts(void) { return vnr_err_load_X509_strings(); }
// The table is longer than this list: DSO, HTTP, CRMF, CMP, ESS, PROP and PROV have no public
// loader here, so within these functions their texts are loaded only through
// vnr_err_load_all_strings.
int ERR_load_X509V3_texts(void) { return vnr_err_load_X509V3_strings(); }

}  // extern "C"

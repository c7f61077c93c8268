// Loading every library's reason texts, the reason table of the common
// library (15), the empty one of the buffer library (7) and the public
// loaders of each library.

#include "internal/errtext.h"

namespace {

constexpr uint32_t C(uint32_t reason) { return (15u << 23) | reason; }

const ERR_TEXT_ITEM kCryptoReasons[] = {
    {C(102), "illegal hex digit"},
    {C(103), "odd number of digits"},
    {C(104), "provider already exists"},
    {C(105), "provider section error"},
    {C(106), "insufficient data space"},
    {C(107), "insufficient param size"},
    {C(108), "insufficient secure data space"},
    {C(109), "invalid null argument"},
    {C(110), "invalid vnr param type"},
    {C(111), "secure malloc failure"},
    {C(112), "string too long"},
    {C(113), "too many bytes"},
    {C(114), "too many records"},
    {C(115), "zero length number"},
    {C(116), "too small buffer"},
    {C(117), "bad algorithm name"},
    {C(118), "conflicting names"},
    {C(119), "random section error"},
    {C(120), "unknown name in random section"},
    {C(121), "hex string too short"},
    {C(122), "invalid negative value"},
    {C(123), "param cannot be represented exactly"},
    {C(124), "param not integer type"},
    {C(125), "param unsigned integer negative value unsupported"},
    {C(126), "param value too large for destination"},
    {C(127), "integer overflow"},
    {C(128), "no space for terminating null"},
    {C(129), "param of incompatible type"},
    {C(130), "param unsupported floating point format"},
    {C(131), "no params to merge"},
    {C(132), "too many names"},
    {0, nullptr},
};

const ERR_TEXT_ITEM kBufferReasons[] = {
    {0, nullptr},
};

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
static_assert(sizeof kLoaders / sizeof kLoaders[0] == 35);

}  // namespace

int vnr_err_load_CRYPTO_strings(void) { return vnr_err_load_table(kCryptoReasons); }
int vnr_err_load_BUF_strings(void) { return vnr_err_load_table(kBufferReasons); }

int vnr_err_load_all_strings(void) {
    for (loader_fn f : kLoaders)
        if (!f()) return 0;
    return 1;
}

extern "C" {

int ERR_load_ERR_texts(void) { return vnr_err_load_ERR_strings(); }
int ERR_load_ASN1_texts(void) { return vnr_err_load_ASN1_strings(); }
int ERR_load_ASYNC_texts(void) { return vnr_err_load_ASYNC_strings(); }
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
int ERR_load_X509V3_texts(void) { return vnr_err_load_X509V3_strings(); }

}  // extern "C"

// The PEM-to-DER decoder: the first link of a decoding chain that reads
// PEM text (RFC 7468).  It reads one block, decrypts a body under the
// traditional "Proc-Type:"/"DEK-Info:" headers (RFC 1421 section 4.6)
// through the chain's pass-phrase callback, and passes the DER body on
// with what its label says: the object type, the key type when the label
// names one, and the structure.  PKCS#8 and SubjectPublicKeyInfo bodies may
// instead go straight to the EncryptedPrivateKeyInfo or SubjectPublicKeyInfo
// routine, by the selection and the wanted structure.

#include "epki2pki.h"
#include "spki2typespki.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto_str.h"
#include "dravik/params.h"
#include "dravik/pem.h"
#include "internal/dispatch.h"
#include "internal/mem.h"
#include "internal/passphrase.h"
#include "internal/param_desc.h"
#include "prov/bio.h"
#include "prov/provider_ctx.h"
#include "tables/decoders.h"

#include <cstring>

namespace {

struct pem2der_ctx {
    PROV_CTX *provctx;
    char data_structure[32];
    char propq[256];
};

// What a label tells about its body.
struct pem_label {
    const char *label;
    int object_type;
    const char *data_type;  // null: the label names no key type
    const char *data_structure;
};

// Searched in this order; labels compare exactly.  "SM2 PRIVATE KEY" is the
// label the key encoders write for an SM2 key's type-specific form (an
// ECPrivateKey, RFC 5915), so the library reads its own SM2 key files.
constexpr pem_label kLabels[] = {
    {"ENCRYPTED PRIVATE KEY", VNR_OBJECT_PKEY, nullptr, "EncryptedPrivateKeyInfo"},
    {"PRIVATE KEY", VNR_OBJECT_PKEY, nullptr, "PrivateKeyInfo"},
    {"PUBLIC KEY", VNR_OBJECT_PKEY, nullptr, "SubjectPublicKeyInfo"},
    {"DH PARAMETERS", VNR_OBJECT_PKEY, "DH", "type-specific"},
    {"X9.42 DH PARAMETERS", VNR_OBJECT_PKEY, "X9.42 DH", "type-specific"},
    {"DSA PRIVATE KEY", VNR_OBJECT_PKEY, "DSA", "type-specific"},
    {"DSA PUBLIC KEY", VNR_OBJECT_PKEY, "DSA", "type-specific"},
    {"DSA PARAMETERS", VNR_OBJECT_PKEY, "DSA", "type-specific"},
    {"EC PRIVATE KEY", VNR_OBJECT_PKEY, "EC", "type-specific"},
    {"EC PARAMETERS", VNR_OBJECT_PKEY, "EC", "type-specific"},
    {"SM2 PRIVATE KEY", VNR_OBJECT_PKEY, "SM2", "type-specific"},
    {"SM2 PARAMETERS", VNR_OBJECT_PKEY, "SM2", "type-specific"},
    {"RSA PRIVATE KEY", VNR_OBJECT_PKEY, "RSA", "type-specific"},
    {"RSA PUBLIC KEY", VNR_OBJECT_PKEY, "RSA", "type-specific"},
    {"CERTIFICATE", VNR_OBJECT_CERT, nullptr, "Certificate"},
    {"TRUSTED CERTIFICATE", VNR_OBJECT_CERT, nullptr, "Certificate"},
    {"X509 CERTIFICATE", VNR_OBJECT_CERT, nullptr, "Certificate"},
    {"X509 CRL", VNR_OBJECT_CRL, nullptr, "CertificateList"},
};
constexpr size_t kPkcs8Entries = 2;      // the first two: PKCS#8
constexpr size_t kPublicKeyEntry = 2;    // "PUBLIC KEY"
constexpr int kSelectPrivate = 0x01;
constexpr int kSelectPublic = 0x02;
// A header shorter than "Proc-Type:" cannot be an encryption header.
constexpr size_t kMinEncHeader = 10;

enum class p2d_p { properties, data_structure };
constexpr vnr::param_desc<p2d_p> kSettable[] = {
    vnr::pd(p2d_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(p2d_p::data_structure, "data-structure", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kSettable));
constexpr auto kSettableList = vnr::param_list<kSettable>();

void *pem2der_newctx(void *provctx) {
    auto *ctx = static_cast<pem2der_ctx *>(VNR_zalloc(sizeof(pem2der_ctx)));
    if (ctx != nullptr) ctx->provctx = static_cast<PROV_CTX *>(provctx);
    return ctx;
}

void pem2der_freectx(void *vctx) { VNR_free(vctx); }

const VNR_PARAM *pem2der_settable_ctx_params(void *) { return kSettableList.data(); }

int pem2der_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<pem2der_ctx *>(vctx);
    const auto f = vnr::pick(params, kSettable);
    if (const VNR_PARAM *p = f[p2d_p::properties]) {
        char *str = ctx->propq;
        if (!VNR_PARAM_get_utf8_string(p, &str, sizeof ctx->propq)) return 0;
    }
    if (const VNR_PARAM *p = f[p2d_p::data_structure]) {
        char *str = ctx->data_structure;
        if (!VNR_PARAM_get_utf8_string(p, &str, sizeof ctx->data_structure)) return 0;
    }
    return 1;
}

// The body, the label and the header of one block, freed (the body wiped:
// it may be a private key) on every path.
struct pem_block {
    char *label = nullptr;
    char *header = nullptr;
    unsigned char *der = nullptr;
    long len = 0;
    long cap = 0;  // the body's length as read, before decryption
    pem_block() = default;
    pem_block(const pem_block &) = delete;
    pem_block &operator=(const pem_block &) = delete;
    ~pem_block() {
        VNR_free(label);
        VNR_free(header);
        VNR_clear_free(der, static_cast<size_t>(cap));
    }
};

int pem2der_decode(void *vctx, VNR_CORE_BIO *cin, int selection, vnr::func::decoder_data_cb data_cb,
                   void *data_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg) {
    auto *ctx = static_cast<pem2der_ctx *>(vctx);
    pem_block blk;
    {
        BIO *in = vnr_bio_new_from_core_bio(ctx->provctx, cin);
        if (in == nullptr) return 1;
        const int ok = PEM_read_bio(in, &blk.label, &blk.header, &blk.der, &blk.len);
        BIO_free(in);
        if (ok <= 0) return 1;
        blk.cap = blk.len;
    }

    if (std::strlen(blk.header) > kMinEncHeader) {
        // The chain's pass-phrase callback serves the PEM-style prompt that
        // PEM_do_header asks, with "PEM" as the prompt's info.
        EVP_CIPHER_INFO cipher;
        // Without a callback the prompt finds no source and fails: nothing
        // is asked of anyone.
        VNR_PASSPHRASE_DATA pwdata{};
        if (pw_cb != nullptr && !vnr_pw_set_vnr_passphrase_cb(&pwdata, pw_cb, pw_cbarg)) return 0;
        const int ok = PEM_get_EVP_CIPHER_INFO(blk.header, &cipher) &&
                       PEM_do_header(&cipher, blk.der, &blk.len, vnr_pw_pem_prompt_callback, &pwdata);
        vnr_pw_clear(&pwdata);
        if (!ok) return 0;
    }

    size_t i = 0;
    while (i < sizeof kLabels / sizeof kLabels[0] && std::strcmp(blk.label, kLabels[i].label) != 0) ++i;
    if (i == sizeof kLabels / sizeof kLabels[0]) return 1;
    const pem_label &e = kLabels[i];

    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(ctx->provctx);
    if (i < kPkcs8Entries &&
        ((selection & kSelectPrivate) != 0 || VELNOR_compare_nocase(ctx->data_structure, "EncryptedPrivateKeyInfo") == 0 ||
         VELNOR_compare_nocase(ctx->data_structure, "PrivateKeyInfo") == 0))
        return vnr_epki2pki_der_decode(blk.der, blk.len, selection, data_cb, data_cbarg, pw_cb, pw_cbarg, libctx,
                                       ctx->propq);
    if (i <= kPublicKeyEntry &&
        ((selection & kSelectPublic) != 0 || VELNOR_compare_nocase(ctx->data_structure, "SubjectPublicKeyInfo") == 0))
        return vnr_spki2typespki_der_decode(blk.der, blk.len, selection, data_cb, data_cbarg, pw_cb, pw_cbarg,
                                            libctx, ctx->propq);

    int object_type = e.object_type;
    VNR_PARAM params[5];
    VNR_PARAM *p = params;
    if (e.data_type != nullptr) *p++ = VNR_PARAM_make_utf8_string("data-type", const_cast<char *>(e.data_type), 0);
    *p++ = VNR_PARAM_make_utf8_string("data-structure", const_cast<char *>(e.data_structure), 0);
    *p++ = VNR_PARAM_make_octet_string("data", blk.der, static_cast<size_t>(blk.len));
    *p++ = VNR_PARAM_make_int("type", &object_type);
    *p = VNR_PARAM_make_end();
    return data_cb(params, data_cbarg);
}

}  // namespace

const VNR_DISPATCH vnr_pem_to_der_decoder_functions[] = {
    VNR_FN(DECODER_NEWCTX, pem2der_newctx),
    VNR_FN(DECODER_FREECTX, pem2der_freectx),
    VNR_FN(DECODER_DECODE, pem2der_decode),
    VNR_FN(DECODER_SETTABLE_CTX_PARAMS, pem2der_settable_ctx_params),
    VNR_FN(DECODER_SET_CTX_PARAMS, pem2der_set_ctx_params),
    {0, nullptr},
};

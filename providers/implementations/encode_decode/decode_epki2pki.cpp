// The EncryptedPrivateKeyInfo decoder (RFC 5958 section 3): an encrypted
// PKCS#8 key, decrypted with the pass phrase the decoding chain's callback
// gives, or a plain PrivateKeyInfo, handed on as a PrivateKeyInfo whose
// data type is its algorithm, for the DER-to-key decoders to read.
//
// The pass phrase lives in a stack buffer and the decrypted key in a heap
// buffer: both are wiped on every path out, a refused or wrong pass phrase
// and a decryption whose padding or contents fail included.

#include "epki2pki.h"

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/pkcs12.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/scope_exit.h"
#include "prov/bio.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "tables/decoders.h"

#include <cstring>

namespace {

// The pass phrase buffer, and the room for the algorithm's name.
constexpr size_t kPassSize = 1024;
constexpr int kKeyTypeSize = 50;
constexpr size_t kPropqSize = 256;

struct epki2pki_ctx {
    PROV_CTX *provctx;
    char propq[kPropqSize];
};

enum class epki_p { properties };
constexpr vnr::param_desc<epki_p> kEpkiParams[] = {
    vnr::pd(epki_p::properties, "properties", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kEpkiParams));
constexpr auto kEpkiSettable = vnr::param_list<kEpkiParams>();

void *epki2pki_newctx(void *provctx) {
    auto *ctx = static_cast<epki2pki_ctx *>(VNR_zalloc(sizeof(epki2pki_ctx)));
    if (ctx == nullptr) return nullptr;
    ctx->provctx = static_cast<PROV_CTX *>(provctx);
    return ctx;
}

void epki2pki_freectx(void *ctx) { VNR_free(ctx); }

const VNR_PARAM *epki2pki_settable_ctx_params(void *) { return kEpkiSettable.data(); }

// The property query is taken whole or not at all (at most 255 bytes).
int epki2pki_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<epki2pki_ctx *>(vctx);
    const auto f = vnr::pick(params, kEpkiParams);
    if (const VNR_PARAM *p = f[epki_p::properties]) {
        char buf[kPropqSize];
        char *s = buf;
        if (!VNR_PARAM_get_utf8_string(p, &s, sizeof buf)) return 0;
        std::memcpy(ctx->propq, buf, sizeof buf);
    }
    return 1;
}

// The bytes read from the transport, wiped (a plain PrivateKeyInfo is a
// secret) before they are freed.
void buf_mem_wipe_destroy(BUF_MEM *b) {
    if (b == nullptr) return;
    if (b->data != nullptr) VELNOR_wipe(b->data, b->capacity);
    BUF_MEM_destroy(b);
}

int epki2pki_decode(void *vctx, VNR_CORE_BIO *cin, int selection, vnr::func::decoder_data_cb data_cb,
                    void *data_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg) {
    auto *ctx = static_cast<epki2pki_ctx *>(vctx);
    BIO *in = vnr_bio_new_from_core_bio(ctx->provctx, cin);
    if (in == nullptr) return 0;
    // Input that is not one DER object is nothing this decoder reads.
    BUF_MEM *raw = nullptr;
    ERR_place_mark();
    const int len = asn1_d2i_read_bio(in, &raw);
    BIO_free(in);
    vnr::handle<BUF_MEM, buf_mem_wipe_destroy> mem(raw);
    if (len < 0) {
        ERR_unwind_to_mark();
        return 1;
    }
    ERR_drop_mark();
    return vnr_epki2pki_der_decode(reinterpret_cast<const unsigned char *>(mem->data), len, selection, data_cb,
                                   data_cbarg, pw_cb, pw_cbarg, vnr_prov_ctx_get0_libctx(ctx->provctx), ctx->propq);
}

}  // namespace

int vnr_epki2pki_der_decode(const unsigned char *der, long der_len, int, vnr::func::decoder_data_cb data_cb,
                            void *data_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg, VNR_LIB_CTX *libctx,
                            const char *propq) {
    const unsigned char *p = der;
    long len = der_len;
    unsigned char *plain = nullptr;  // the decrypted PrivateKeyInfo
    int plainlen = 0;
    vnr::scope_exit wipe_plain([&] {
        if (plain) VNR_clear_free(plain, static_cast<size_t>(plainlen));
    });
    bool decrypted = false;

    ERR_place_mark();
    vnr::handle<X509_SIG, X509_SIG_free> p8(d2i_X509_SIG(nullptr, &p, len));
    if (!p8) {
        ERR_unwind_to_mark();
        p = der;
    } else {
        ERR_drop_mark();
        char pass[kPassSize];
        vnr_wipe_guard pass_wipe(pass, sizeof pass);
        size_t passlen = 0;
        if (pw_cb == nullptr || !pw_cb(pass, sizeof pass, &passlen, nullptr, pw_cbarg) || passlen > sizeof pass)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PASSPHRASE, 0);
        const X509_ALGOR *alg = nullptr;
        const ASN1_OCTET_STRING *oct = nullptr;
        X509_SIG_get_fields(p8.get(), &alg, &oct);
        if (!PKCS12_pbe_crypt_ex(alg, pass, static_cast<int>(passlen), ASN1_STRING_get_data(oct),
                                 ASN1_STRING_get_length(oct), &plain, &plainlen, 0, libctx, propq))
            return 0;
        p8.reset();
        p = plain;
        len = plainlen;
        decrypted = true;
    }

    const unsigned char *start = p;
    ERR_place_mark();
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8inf(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len));
    ERR_unwind_to_mark();
    const ASN1_OBJECT *algoid = nullptr;
    if (!p8inf || !PKCS8_pkey_get_fields(&algoid, nullptr, nullptr, nullptr, p8inf.get())) {
        // Decrypted bytes that are no PrivateKeyInfo come from a wrong pass
        // phrase whose padding happened to check (or a cipher without
        // padding): a failure, not input of another kind.
        if (decrypted) VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR, 0);
        return 1;
    }
    char keytype[kKeyTypeSize];
    if (OBJ_obj2text(keytype, sizeof keytype, algoid, 0) <= 0) keytype[0] = '\0';
    int object_type = VNR_OBJECT_PKEY;
    const VNR_PARAM params[] = {
        VNR_PARAM_make_utf8_string("data-type", keytype, std::strlen(keytype)),
        VNR_PARAM_make_utf8_string("input-type", const_cast<char *>("DER"), 3),
        VNR_PARAM_make_utf8_string("data-structure", const_cast<char *>("PrivateKeyInfo"), 14),
        VNR_PARAM_make_octet_string("data", const_cast<unsigned char *>(start), static_cast<size_t>(p - start)),
        VNR_PARAM_make_int("type", &object_type),
        VNR_PARAM_make_end(),
    };
    return data_cb(params, data_cbarg);
}

const VNR_DISPATCH vnr_epki_der_to_pki_decoder_functions[] = {
    VNR_FN(DECODER_NEWCTX, epki2pki_newctx),
    VNR_FN(DECODER_FREECTX, epki2pki_freectx),
    VNR_FN(DECODER_DECODE, epki2pki_decode),
    VNR_FN(DECODER_SETTABLE_CTX_PARAMS, epki2pki_settable_ctx_params),
    VNR_FN(DECODER_SET_CTX_PARAMS, epki2pki_set_ctx_params),
    {0, nullptr},
};

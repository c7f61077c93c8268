// Fuzzes the cipher parameters read from ASN.1 values (an AlgorithmIdentifier's
// parameter in CMS, PKCS#7 or PKCS#12).  The first byte picks a context, the
// rest is decoded as an ANY value and handed to EVP_CIPHER_asn1_to_param:
//   0: a CBC record on the legacy path (the generic IV reader and writer);
//   1: a key-wrap record (the parameter is accepted as it is);
//   2: a GCM record through the AEAD nonce reader;
//   3: a provider cipher whose parameter goes to the provider as DER.
// For the IV reader an accepted parameter must come back unchanged from
// EVP_CIPHER_param_to_asn1.

#include "fuzz_support.h"

#include "evp_test_provider.h"

#include "dravik/asn1t.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "internal/evp.h"
#include "internal/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int toy_init(EVP_CIPHER_CTX *, const unsigned char *, const unsigned char *, int) { return 1; }
int toy_cipher(EVP_CIPHER_CTX *, unsigned char *out, const unsigned char *in, size_t n) {
    if (n) std::memmove(out, in, n);
    return 1;
}

EVP_CIPHER *legacy(int block, int iv, unsigned long flags) {
    EVP_CIPHER *c = EVP_CIPHER_meth_new(0, block, 16);
    if (!c) std::abort();
    EVP_CIPHER_meth_set_iv_length(c, iv);
    EVP_CIPHER_meth_set_flags(c, flags);
    EVP_CIPHER_meth_set_init(c, toy_init);
    EVP_CIPHER_meth_set_do_cipher(c, toy_cipher);
    EVP_CIPHER_meth_set_impl_ctx_size(c, 16);
    return c;
}

struct Contexts {
    VNR_PROVIDER *prov = nullptr;
    EVP_CIPHER *records[4] = {};
    EVP_CIPHER_CTX *ctx[4] = {};
};

Contexts *g_contexts = nullptr;

void release() {
    for (int i = 0; i < 4; i++) {
        EVP_CIPHER_CTX_free(g_contexts->ctx[i]);
        if (i < 3) EVP_CIPHER_meth_free(g_contexts->records[i]);
        else EVP_CIPHER_free(g_contexts->records[i]);
    }
    VNR_PROVIDER_unload(g_contexts->prov);
    delete g_contexts;
    g_contexts = nullptr;
}

Contexts &contexts() {
    if (g_contexts) return *g_contexts;
    vnrfuzz::opener();
    g_contexts = new Contexts();
    Contexts &c = *g_contexts;
    c.prov = evptest::load(nullptr, evptest::kName, evptest::provider_init);
    c.records[0] = legacy(16, 16, EVP_CIPH_CBC_MODE);
    c.records[1] = legacy(8, 8, EVP_CIPH_WRAP_MODE | EVP_CIPH_CUSTOM_IV);
    c.records[2] = legacy(1, 12, EVP_CIPH_GCM_MODE | EVP_CIPH_CUSTOM_IV);
    c.records[3] = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr);
    const unsigned char key[16] = {0}, iv[16] = {0};
    for (int i = 0; i < 4; i++) {
        c.ctx[i] = EVP_CIPHER_CTX_new();
        if (!c.records[i] || !c.ctx[i]) std::abort();
        EVP_CIPHER_CTX_set_flags(c.ctx[i], EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
        if (EVP_EncryptInit_ex(c.ctx[i], c.records[i], nullptr, key, iv) != 1) {
            std::fprintf(stderr, "init %d: %08x\n", i, static_cast<unsigned>(ERR_peek_oldest_code()));
            std::abort();
        }
    }
    ERR_clear_queue();
    // Released before the opener closes (registered after it).
    std::atexit(release);
    return c;
}

// The DER of a value; empty on failure.
int der_of(const ASN1_TYPE *t, unsigned char **out) {
    *out = nullptr;
    return i2d_ASN1_TYPE(t, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Contexts &c = contexts();
    if (size < 1) return 0;
    const int which = data[0] % 4;
    const unsigned char *p = data + 1;
    ASN1_TYPE *t = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(size - 1));
    if (!t) {
        ERR_clear_queue();
        return 0;
    }
    EVP_CIPHER_CTX *ctx = c.ctx[which];
    // The test provider notes every parameter it is given: start afresh.
    evptest::observed() = evptest::Observed();
    int r;
    if (which == 2) {
        evp_cipher_aead_asn1_params aead{};
        r = evp_cipher_asn1_to_param_ex(ctx, t, &aead);
        if (r > 0 && (aead.iv_len <= 0 || aead.iv_len > static_cast<int>(sizeof aead.iv))) std::abort();
    } else {
        r = EVP_CIPHER_asn1_to_param(ctx, t);
    }
    if (r < -1 || (r > 1 && which != 2)) std::abort();
    if (which == 0 && r == 1) {
        // The IV was taken: writing the parameter gives the same value back.
        ASN1_TYPE *back = ASN1_TYPE_new();
        if (!back || EVP_CIPHER_param_to_asn1(ctx, back) != 1) std::abort();
        unsigned char *a = nullptr, *b = nullptr;
        int al = der_of(t, &a), bl = der_of(back, &b);
        if (al <= 0 || al != bl || std::memcmp(a, b, static_cast<size_t>(al)) != 0) std::abort();
        VNR_free(a);
        VNR_free(b);
        ASN1_TYPE_free(back);
    }
    ASN1_TYPE_free(t);
    ERR_clear_queue();
    return 0;
}

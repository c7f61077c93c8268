// Fuzzes the password-based-encryption parameters (PKCS#8, PKCS#12 and CMS
// carry them in algorithm identifiers).  The first byte picks what the rest
// is:
//   0-4: the DER of PBEPARAM, PBE2PARAM, PBKDF2PARAM, PBMAC1PARAM or
//        SCRYPT_PARAMS: a decoded value must encode to DER that decodes and
//        encodes to the same bytes;
//   5:   an ANY value taken as PBES2 parameters and set up on a cipher
//        context with a password (the PBKDF2 or scrypt generator, the
//        encryption scheme's cipher and IV);
//   6:   an ANY value taken as PBES1 parameters of a row over AES-128-CBC
//        with SHA-256.
// Work factors are bounded before the set-up (an iteration count above 64,
// scrypt above N = 1024 or r x p above 16 is skipped): they are the
// caller's to bound, and a slow input is no finding.

#include "fuzz_support.h"
#include "pbe_cost.h"

#include "dravik/asn1t.h"
#include "dravik/err.h"
#include "dravik/pbe.h"
#include "dravik/provider.h"
#include "internal/mem.h"
#include "internal/x509_algor.h"

#include <cstdlib>
#include <cstring>

namespace {

struct State {
    VNR_PROVIDER *deflt = nullptr;
    EVP_CIPHER_CTX *ctx = nullptr;
};

State *g_state = nullptr;

void release() {
    EVP_CIPHER_CTX_free(g_state->ctx);
    EVP_PBE_release_added();
    VNR_PROVIDER_unload(g_state->deflt);
    delete g_state;
    g_state = nullptr;
}

State &state() {
    if (g_state) return *g_state;
    vnrfuzz::opener();
    g_state = new State();
    g_state->deflt = VNR_PROVIDER_load(nullptr, "default");
    g_state->ctx = EVP_CIPHER_CTX_new();
    // A PBES1 row over a cipher the default provider offers (id 170 is a
    // built-in PBES1 row whose DES cipher lives elsewhere).
    if (!g_state->deflt || !g_state->ctx ||
        !EVP_PBE_alg_add_type(EVP_PBE_TYPE_OUTER, 170, 419, 672, PKCS5_PBE_keyivgen_default))
        std::abort();
    std::atexit(release);
    return *g_state;
}

template <typename T>
void round_trip(const unsigned char *p, size_t n, T *(*d2i)(T **, const unsigned char **, long),
                int (*i2d)(const T *, unsigned char **), void (*free_fn)(T *)) {
    T *v = d2i(nullptr, &p, static_cast<long>(n));
    if (!v) return;
    unsigned char *a = nullptr, *b = nullptr;
    const int al = i2d(v, &a);
    free_fn(v);
    if (al <= 0) return;  // a value the encoder refuses (e.g. a bad ANY)
    // An ANY value the decoder takes may re-encode to bytes it refuses (a
    // constructed universal tag 0 comes back as an end-of-contents mark),
    // as with the generic codec's own target; a re-encoding that decodes
    // must encode to itself.
    const unsigned char *q = a;
    T *w = d2i(nullptr, &q, al);
    if (!w) {
        VNR_free(a);
        return;
    }
    const int bl = i2d(w, &b);
    if (bl != al || std::memcmp(a, b, static_cast<size_t>(al)) != 0) std::abort();
    free_fn(w);
    VNR_free(a);
    VNR_free(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    State &st = state();
    if (size < 1) return 0;
    const unsigned char *p = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 7) {
    case 0: round_trip<PBEPARAM>(p, n, d2i_PBEPARAM, i2d_PBEPARAM, PBEPARAM_free); break;
    case 1: round_trip<PBE2PARAM>(p, n, d2i_PBE2PARAM, i2d_PBE2PARAM, PBE2PARAM_free); break;
    case 2: round_trip<PBKDF2PARAM>(p, n, d2i_PBKDF2PARAM, i2d_PBKDF2PARAM, PBKDF2PARAM_free); break;
    case 3: round_trip<PBMAC1PARAM>(p, n, d2i_PBMAC1PARAM, i2d_PBMAC1PARAM, PBMAC1PARAM_free); break;
    case 4: round_trip<SCRYPT_PARAMS>(p, n, d2i_SCRYPT_PARAMS, i2d_SCRYPT_PARAMS, SCRYPT_PARAMS_free); break;
    default: {
        ASN1_TYPE *t = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(n));
        if (!t) break;
        const bool pbes2 = data[0] % 7 == 5;
        if (pbes2 ? vnrfuzz::cheap_pbes2(t, 64) : vnrfuzz::cheap_pbes1(t, 64)) {
            const int r = EVP_PBE_CipherInit_ex(OBJ_nid2obj(pbes2 ? 161 : 170), "fuzz", 4, t, st.ctx, data[0] & 1,
                                                nullptr, nullptr);
            if (r != 0 && r != 1) std::abort();
            if (r == 1) {
                unsigned char out[64];
                int outl = 0;
                static const unsigned char in[32] = {0};
                (void)EVP_CipherUpdate(st.ctx, out, &outl, in, sizeof in);
            }
        }
        ASN1_TYPE_free(t);
        break;
    }
    }
    ERR_clear_queue();
    return 0;
}

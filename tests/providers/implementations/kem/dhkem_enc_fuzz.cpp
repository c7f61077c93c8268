// Fuzzes DHKEM decapsulation of encapsulated keys from outside: the first
// byte chooses the KEM (P-256, P-384, P-521, X25519, X448) and the mode
// (base, or authenticated by a fixed sender key), the rest is the
// encapsulated key.  Decapsulation must refuse what is no public key of
// the curve (or a small-order one), never crash or read out of bounds, and
// a secret it gives is Nsecret bytes long.

#include "fuzz_support.h"

#include <cstring>
#include <string>

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

namespace {

struct Kem {
    const char *type, *group;
    size_t Nsecret;
};
constexpr Kem kKems[] = {
    {"EC", "P-256", 32}, {"EC", "P-384", 48}, {"EC", "P-521", 64}, {"X25519", nullptr, 32}, {"X448", nullptr, 64},
};
constexpr size_t kKemCount = sizeof kKems / sizeof kKems[0];

EVP_PKEY *from_ikm(const Kem &k, unsigned char fill) {
    unsigned char ikm[66];
    std::memset(ikm, fill, sizeof ikm);
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, k.type, nullptr);
    EVP_PKEY *key = nullptr;
    std::string g = k.group ? k.group : "";
    VNR_PARAM params[3];
    size_t n = 0;
    if (k.group) params[n++] = VNR_PARAM_make_utf8_string("group", g.data(), 0);
    params[n++] = VNR_PARAM_make_octet_string("dhkem-ikm", ikm, sizeof ikm);
    params[n] = VNR_PARAM_make_end();
    if (c && EVP_PKEY_keygen_init(c) == 1 && EVP_PKEY_CTX_set_params(c, params) == 1) EVP_PKEY_generate(c, &key);
    EVP_PKEY_CTX_free(c);
    return key;
}

// The recipient and sender keys of each KEM, made once for the process.
struct Keys {
    EVP_PKEY *recipient[kKemCount], *sender[kKemCount];
    Keys() {
        for (size_t i = 0; i < kKemCount; ++i) {
            recipient[i] = from_ikm(kKems[i], 0x11);
            sender[i] = from_ikm(kKems[i], 0x22);
        }
    }
    ~Keys() {
        for (size_t i = 0; i < kKemCount; ++i) {
            EVP_PKEY_free(recipient[i]);
            EVP_PKEY_free(sender[i]);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    static Keys keys;
    if (size < 2) return 0;
    const size_t which = (data[0] & 0x7F) % kKemCount;
    const bool auth = data[0] & 0x80;
    EVP_PKEY *r = keys.recipient[which], *s = keys.sender[which];
    vnrfuzz::check(r && s, "the fixed keys exist");
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, r, nullptr);
    char op[] = "DHKEM";
    const VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("operation", op, 0), VNR_PARAM_make_end()};
    const int init = auth ? EVP_PKEY_auth_decapsulate_init(ctx, s, params) : EVP_PKEY_decapsulate_init(ctx, params);
    vnrfuzz::check(init == 1, "decapsulation starts");
    unsigned char secret[64];
    size_t secretlen = sizeof secret;
    if (EVP_PKEY_decapsulate(ctx, secret, &secretlen, data + 1, size - 1) == 1)
        vnrfuzz::check(secretlen == kKems[which].Nsecret, "a secret of Nsecret bytes");
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_queue();
    return 0;
}

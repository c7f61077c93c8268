// Fuzzes the exchanges' intake of a peer's key from outside: the first
// byte chooses the key type (and, in its top bit, whether set peer
// validates the key), the rest is the peer's public key given through
// "encoded-pub-key" to a key holding only the domain.  A key that is taken
// is set as the peer of a fixed own key and derived with: a size query,
// the full secret and, for ECDH, a truncated one.  The exchange must
// refuse what it cannot use, never crash or read out of bounds; a secret
// is never longer than the size query said, an X25519 or X448 secret
// never all zero, and a truncated ECDH secret is the full one's prefix.

#include "fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

namespace {

struct Type {
    const char *name, *group;  // group null: a Montgomery curve
};
constexpr Type kTypes[] = {
    {"EC", "P-256"},     {"EC", "P-384"},     {"EC", "P-521"},     {"EC", "secp256k1"},
    {"EC", "sect283k1"}, {"X25519", nullptr}, {"X448", nullptr},  {"DH", "ffdhe2048"},
};

// A fixed own private key: bytes 1, 2, 3, ... (a scalar below every
// group's order and a valid DH exponent).
EVP_PKEY *own_key(const Type &t) {
    unsigned char priv[56];
    for (size_t i = 0; i < sizeof priv; ++i) priv[i] = static_cast<unsigned char>(i + 1);
    std::vector<VNR_PARAM> p;
    unsigned char native[33];
    if (t.group) {
        p.push_back(VNR_PARAM_make_utf8_string("group", const_cast<char *>(t.group), 0));
        BIGNUM *b = BN_bin2bn(priv, 28, nullptr);
        BN_bn2nativepad(b, native, sizeof native);
        BN_free(b);
        p.push_back(VNR_PARAM_make_BN("priv", native, sizeof native));
    } else {
        p.push_back(VNR_PARAM_make_octet_string("priv", priv, std::strcmp(t.name, "X25519") == 0 ? 32 : 56));
    }
    p.push_back(VNR_PARAM_make_end());
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, t.name, nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR, p.data());
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

// A key with the domain only, for "encoded-pub-key" to complete; an
// X25519 or X448 key has no domain to hold, so it starts as the base
// point's public key (u = 9 or 5), which the encoded key replaces.
EVP_PKEY *domain_key(const Type &t) {
    unsigned char base[56] = {};
    VNR_PARAM p[2] = {VNR_PARAM_make_end(), VNR_PARAM_make_end()};
    int selection = EVP_PKEY_KEY_PARAMETERS;
    if (t.group) {
        p[0] = VNR_PARAM_make_utf8_string("group", const_cast<char *>(t.group), 0);
    } else {
        const bool x25519 = std::strcmp(t.name, "X25519") == 0;
        base[0] = x25519 ? 9 : 5;
        p[0] = VNR_PARAM_make_octet_string("pub", base, x25519 ? 32 : 56);
        selection = EVP_PKEY_PUBLIC_KEY;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, t.name, nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &pk, selection, p);
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

void exchange(const Type &t, EVP_PKEY *own, EVP_PKEY *peer, int validate) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    if (!ctx || EVP_PKEY_derive_init(ctx) != 1 || EVP_PKEY_derive_set_peer_ex(ctx, peer, validate) != 1) {
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    size_t size = 0;
    if (EVP_PKEY_derive(ctx, nullptr, &size) == 1) {
        vnrfuzz::check(size > 0 && size <= 256, "the size query answers a secret's size");
        std::vector<unsigned char> full(size);
        size_t len = size;
        if (EVP_PKEY_derive(ctx, full.data(), &len) == 1) {
            vnrfuzz::check(len <= size, "the secret fits the size query's answer");
            if (!t.group)
                vnrfuzz::check(std::any_of(full.begin(), full.begin() + static_cast<long>(len),
                                           [](unsigned char c) { return c != 0; }),
                               "an X25519 or X448 secret is never all zero");
            if (std::strcmp(t.name, "EC") == 0 && len > 1) {
                std::vector<unsigned char> half(len / 2);
                size_t hlen = half.size();
                vnrfuzz::check(EVP_PKEY_derive(ctx, half.data(), &hlen) == 1 && hlen == half.size() &&
                                   std::equal(half.begin(), half.end(), full.begin()),
                               "a truncated ECDH secret is the full one's prefix");
            }
        }
    }
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const Type &t = kTypes[(data[0] & 0x7f) % (sizeof kTypes / sizeof kTypes[0])];
    const int validate = data[0] >> 7;
    EVP_PKEY *own = own_key(t), *peer = domain_key(t);
    vnrfuzz::check(own != nullptr, "the fixed own key imports");
    if (peer && EVP_PKEY_set1_encoded_public_key(peer, data + 1, size - 1) == 1) exchange(t, own, peer, validate);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
    ERR_clear_queue();
    return 0;
}

// Fuzzes the hybrid ML-KEM groups with outside bytes: the first byte
// chooses the group (low bits) and the kind (top bit); the rest is
//   - a ciphertext (a peer's key share), decapsulated under a fixed key of
//     the group: a wrong length is refused; the right length gives the
//     group's secret size, the same secret twice, or, where the classical
//     half is refused (a point off the curve, a small-order X25519/X448
//     share), a failure that leaves the caller's secret buffer zero;
//   - a public key (a peer's encapsulation key), imported and, when
//     accepted, encapsulated to: the ciphertext and the secret have the
//     group's sizes.  The import accepts exactly the group's length.

#include "fuzz_support.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/err.h"

#include <cstring>

namespace {

struct Group {
    const char *name;
    size_t pub, ct, ss;
};
constexpr Group kGroups[] = {
    {"X25519MLKEM768", 1216, 1120, 64},
    {"X448MLKEM1024", 1624, 1624, 88},
    {"SecP256r1MLKEM768", 1249, 1153, 64},
    {"SecP384r1MLKEM1024", 1665, 1665, 80},
};
constexpr size_t kGroupCount = sizeof kGroups / sizeof kGroups[0];

// One recipient key of each group, made once for the process (the oracles
// hold for any key).
struct Keys {
    EVP_PKEY *key[kGroupCount] = {};
    Keys() {
        for (size_t i = 0; i < kGroupCount; ++i) {
            EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, kGroups[i].name, nullptr);
            if (c && EVP_PKEY_keygen_init(c) == 1) EVP_PKEY_generate(c, &key[i]);
            EVP_PKEY_CTX_free(c);
        }
    }
    ~Keys() {
        for (EVP_PKEY *k : key) EVP_PKEY_free(k);
    }
};

bool all_zero(const unsigned char *p, size_t n) {
    unsigned char acc = 0;
    for (size_t i = 0; i < n; ++i) acc |= p[i];
    return acc == 0;
}

void decapsulate(const Group &g, EVP_PKEY *key, const uint8_t *ct, size_t ctlen) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    vnrfuzz::check(ctx && EVP_PKEY_decapsulate_init(ctx, nullptr) == 1, "decapsulation starts");
    unsigned char secret[2][128];
    std::memset(secret, 0xA5, sizeof secret);
    size_t len[2] = {sizeof secret[0], sizeof secret[1]};
    const int r0 = EVP_PKEY_decapsulate(ctx, secret[0], &len[0], ct, ctlen);
    if (ctlen != g.ct) vnrfuzz::check(r0 != 1, "a ciphertext of the wrong length is refused");
    if (r0 == 1) {
        vnrfuzz::check(len[0] == g.ss, "a secret of the group's size");
        const int r1 = EVP_PKEY_decapsulate(ctx, secret[1], &len[1], ct, ctlen);
        vnrfuzz::check(r1 == 1 && len[1] == g.ss && std::memcmp(secret[0], secret[1], g.ss) == 0,
                       "the same ciphertext gives the same secret");
    } else if (ctlen == g.ct) {
        vnrfuzz::check(all_zero(secret[0], g.ss), "a refused ciphertext leaves the secret buffer zero");
        vnrfuzz::check(ERR_peek_oldest_code() != 0, "a refusal leaves its reason");
    }
    EVP_PKEY_CTX_free(ctx);
}

void encapsulate_to(const Group &g, const uint8_t *pub, size_t publen) {
    EVP_PKEY_CTX *ictx = EVP_PKEY_CTX_new_from_name(nullptr, g.name, nullptr);
    vnrfuzz::check(ictx && EVP_PKEY_fromdata_init(ictx) == 1, "the import starts");
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("pub", const_cast<uint8_t *>(pub), publen),
                          VNR_PARAM_make_end()};
    EVP_PKEY *peer = nullptr;
    const int ok = EVP_PKEY_fromdata(ictx, &peer, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ictx);
    if (publen != g.pub) vnrfuzz::check(ok != 1, "a public key of the wrong length is refused");
    if (ok != 1) return;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, peer, nullptr);
    vnrfuzz::check(ctx && EVP_PKEY_encapsulate_init(ctx, nullptr) == 1, "encapsulation starts");
    unsigned char ct[1700], secret[128];
    size_t ctlen = sizeof ct, sslen = sizeof secret;
    if (EVP_PKEY_encapsulate(ctx, ct, &ctlen, secret, &sslen) == 1)
        vnrfuzz::check(ctlen == g.ct && sslen == g.ss, "a ciphertext and a secret of the group's sizes");
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    static Keys keys;
    if (size < 1) return 0;
    const size_t which = (data[0] & 0x7F) % kGroupCount;
    const Group &g = kGroups[which];
    vnrfuzz::check(keys.key[which] != nullptr, "the fixed keys exist");
    if (data[0] & 0x80)
        encapsulate_to(g, data + 1, size - 1);
    else
        decapsulate(g, keys.key[which], data + 1, size - 1);
    ERR_clear_queue();
    return 0;
}

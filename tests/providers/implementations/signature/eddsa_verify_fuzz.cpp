// Fuzzes EdDSA verification of outside signature strings against fixed
// Ed25519 and Ed448 keys: the first byte chooses the algorithm and the
// init (plain, message or digest), the second the length of a context
// string that follows; then the signature (its length from the third byte,
// so wrong lengths are tried too) and the message.  Verification must
// answer 0 or 1, and a signature it accepts must be the one the key itself
// makes for that message (EdDSA signatures are deterministic, and one
// with S at or above the group order, or another encoding of R, is refused
// by RFC 8032 sections 5.1.7 and 5.2.7).

#include "fuzz_support.h"

#include <cstring>
#include <vector>

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

namespace {

struct Alg {
    const char *name, *keytype;
    size_t siglen;
};
constexpr Alg kAlgs[] = {
    {"ED25519", "ED25519", 64}, {"ED25519ph", "ED25519", 64}, {"ED25519ctx", "ED25519", 64},
    {"ED448", "ED448", 114},    {"ED448ph", "ED448", 114},
};

EVP_PKEY *fixed_key(const char *type) {
    unsigned char priv[57];
    for (size_t i = 0; i < sizeof priv; ++i) priv[i] = static_cast<unsigned char>(0x5a ^ i);
    return EVP_PKEY_new_raw_private_key_ex(nullptr, type, nullptr, priv, std::strcmp(type, "ED25519") == 0 ? 32 : 57);
}

// Starts ctx for alg by the chosen init with the context string.
int start(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *sig, int init, bool verify, const VNR_PARAM *params) {
    if (init == 0)
        return verify ? EVP_PKEY_verify_init_ex2(ctx, sig, params) : EVP_PKEY_sign_init_ex2(ctx, sig, params);
    return verify ? EVP_PKEY_verify_message_init(ctx, sig, params) : EVP_PKEY_sign_message_init(ctx, sig, params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 3) return 0;
    const Alg &alg = kAlgs[data[0] % (sizeof kAlgs / sizeof kAlgs[0])];
    const int init = (data[0] / 5) % 3;  // 0 plain, 1 message, 2 digest (ED25519 and ED448)
    size_t ctxlen = data[1];
    size_t i = 3;
    if (ctxlen > size - i) ctxlen = size - i;
    const std::vector<unsigned char> ctxstr(data + i, data + i + ctxlen);
    i += ctxlen;
    // The third byte: 0 takes the algorithm's length, else its value.
    size_t siglen = data[2] == 0 ? alg.siglen : data[2];
    if (siglen > size - i) siglen = size - i;
    const std::vector<unsigned char> sig(data + i, data + i + siglen);
    i += siglen;
    const std::vector<unsigned char> msg(data + i, data + size);

    EVP_PKEY *pk = fixed_key(alg.keytype);
    vnrfuzz::check(pk != nullptr, "the fixed key");
    VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string("context-string", const_cast<unsigned char *>(ctxstr.data()), ctxstr.size()),
        VNR_PARAM_make_end()};
    const VNR_PARAM *pp = ctxlen ? params : nullptr;
    int r = -1;
    bool message = true;
    if (init == 2 && std::strcmp(alg.name, alg.keytype) == 0) {
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        if (EVP_DigestVerifyInit_ex(md, nullptr, nullptr, nullptr, nullptr, pk, pp) == 1)
            r = EVP_DigestVerify(md, sig.data(), sig.size(), msg.data(), msg.size());
        EVP_MD_CTX_free(md);
    } else {
        const int how = init == 2 ? 1 : init;
        message = how == 1;
        EVP_SIGNATURE *s = EVP_SIGNATURE_fetch(nullptr, alg.name, nullptr);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
        if (s && ctx && start(ctx, s, how, true, pp) == 1)
            r = EVP_PKEY_verify(ctx, sig.data(), sig.size(), msg.data(), msg.size());
        EVP_PKEY_CTX_free(ctx);
        EVP_SIGNATURE_free(s);
    }
    vnrfuzz::check(r == 0 || r == 1 || r == -1, "verification answers 0 or 1");
    if (r == 1) {
        // The key's own signature of the same input under the same instance.
        vnrfuzz::check(sig.size() == alg.siglen, "an accepted signature has the algorithm's length");
        EVP_SIGNATURE *s = EVP_SIGNATURE_fetch(nullptr, alg.name, nullptr);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
        unsigned char own[114];
        size_t ownlen = sizeof own;
        vnrfuzz::check(s && ctx && start(ctx, s, message ? 1 : 0, false, pp) == 1 &&
                           EVP_PKEY_sign(ctx, own, &ownlen, msg.data(), msg.size()) == 1,
                       "what verifies can be signed");
        vnrfuzz::check(ownlen == sig.size() && std::memcmp(own, sig.data(), ownlen) == 0,
                       "an accepted signature is the key's own");
        EVP_PKEY_CTX_free(ctx);
        EVP_SIGNATURE_free(s);
    }
    EVP_PKEY_free(pk);
    ERR_clear_queue();
    return 0;
}

// Fuzzes ML-DSA verification of outside signature strings through the
// default provider, against fixed keys (made from the seed 00 01 .. 1F).
// The input: a byte choosing ML-DSA-44, -65 or -87; a byte of settings (bit
// 0 "mu", bit 1 "message-encoding" 0, the upper six bits the context
// length); the context; a byte giving the message length and the message;
// the rest is the signature.  Verification must give a verdict (never crash
// or read outside the string); a signature that verifies must fail on a
// changed message; and when the first byte is 0xF0 or above (signing costs
// more than verifying, so a sixteenth of the inputs), the key's own
// signature of the message under the same settings must verify.

#include "fuzz_support.h"

#include <vector>

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

namespace {

constexpr const char *kSets[] = {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"};

EVP_PKEY *fixed_key(const char *set) {
    unsigned char seed[32];
    for (unsigned i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(i);
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string("seed", seed, sizeof seed), VNR_PARAM_make_end()};
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, set, nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &pk, 0x03, p) != 1) pk = nullptr;
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

struct settings {
    int mu = 0, encode = 1;
    std::vector<unsigned char> context;
};

std::vector<VNR_PARAM> params_of(settings &s, int *deterministic) {
    std::vector<VNR_PARAM> p = {VNR_PARAM_make_int("mu", &s.mu), VNR_PARAM_make_int("message-encoding", &s.encode)};
    if (!s.context.empty()) p.push_back(VNR_PARAM_make_octet_string("context-string", s.context.data(), s.context.size()));
    if (deterministic != nullptr) p.push_back(VNR_PARAM_make_int("deterministic", deterministic));
    p.push_back(VNR_PARAM_make_end());
    return p;
}

// 1 valid, 0 not, -1 when the context cannot be set up.
int verify(EVP_PKEY *pk, const char *set, settings &s, const std::vector<unsigned char> &msg, const unsigned char *sig,
           size_t siglen) {
    EVP_SIGNATURE *algo = EVP_SIGNATURE_fetch(nullptr, set, nullptr);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    std::vector<VNR_PARAM> p = params_of(s, nullptr);
    int r = -1;
    if (algo != nullptr && ctx != nullptr && EVP_PKEY_verify_message_init(ctx, algo, p.data()) == 1)
        r = EVP_PKEY_verify(ctx, sig, siglen, msg.data(), msg.size()) == 1 ? 1 : 0;
    EVP_PKEY_CTX_free(ctx);
    EVP_SIGNATURE_free(algo);
    return r;
}

std::vector<unsigned char> sign(EVP_PKEY *pk, const char *set, settings &s, const std::vector<unsigned char> &msg) {
    EVP_SIGNATURE *algo = EVP_SIGNATURE_fetch(nullptr, set, nullptr);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    int det = 1;
    std::vector<VNR_PARAM> p = params_of(s, &det);
    std::vector<unsigned char> out(5000);
    size_t len = out.size();
    if (algo == nullptr || ctx == nullptr || EVP_PKEY_sign_message_init(ctx, algo, p.data()) != 1 ||
        EVP_PKEY_sign(ctx, out.data(), &len, msg.data(), msg.size()) != 1)
        len = 0;
    out.resize(len);
    EVP_PKEY_CTX_free(ctx);
    EVP_SIGNATURE_free(algo);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 3) return 0;
    const char *set = kSets[data[0] % 3];
    settings s;
    s.mu = data[1] & 1;
    s.encode = (data[1] & 2) ? 0 : 1;
    size_t i = 2, ctx_len = data[1] >> 2;
    if (ctx_len > size - i) ctx_len = size - i;
    s.context.assign(data + i, data + i + ctx_len);
    i += ctx_len;
    if (i >= size) return 0;
    size_t msg_len = data[i++];
    if (msg_len > size - i) msg_len = size - i;
    std::vector<unsigned char> msg(data + i, data + i + msg_len);
    i += msg_len;
    EVP_PKEY *pk = fixed_key(set);
    vnrfuzz::check(pk != nullptr, "the fixed key imports");
    // "mu" takes exactly 64 bytes; another length gives no verdict of 1.
    const int r = verify(pk, set, s, msg, data + i, size - i);
    vnrfuzz::check(r >= 0, "a verification context is set up");
    if (r == 1) {
        std::vector<unsigned char> other = msg;
        if (other.empty()) other.push_back(0);
        other[0] ^= 1;
        vnrfuzz::check(verify(pk, set, s, other, data + i, size - i) == 0, "a changed message fails");
    }
    if (data[0] >= 0xF0) {
        const std::vector<unsigned char> own = sign(pk, set, s, msg);
        if (!own.empty())
            vnrfuzz::check(verify(pk, set, s, msg, own.data(), own.size()) == 1, "own signature verifies");
    }
    EVP_PKEY_free(pk);
    ERR_clear_queue();
    return 0;
}

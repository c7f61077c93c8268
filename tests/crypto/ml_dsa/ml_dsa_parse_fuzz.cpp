// Fuzzes the ML-DSA parsers of outside input: the first byte picks the
// parameter set and the parser (public key, private key, signature), the
// rest is the encoding.  A public key that decodes encodes to the same
// bytes; a private key that decodes passes the pairwise check and keeps its
// bytes; a signature that decodes is canonical (encodes to the same bytes)
// and is verified against a fixed key without fault.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "internal/ml_dsa.h"

#include <cstring>
#include <vector>

namespace {

void parse_public(int type, const uint8_t *data, size_t size) {
    ML_DSA_KEY *key = vnr_ml_dsa_key_new(nullptr, nullptr, type);
    vnrfuzz::check(key != nullptr, "a key is made");
    if (vnr_ml_dsa_pk_decode(key, data, size)) {
        vnrfuzz::check(vnr_ml_dsa_pk_encode(key) && memcmp(vnr_ml_dsa_key_get_pub(key), data, size) == 0,
                       "a decoded public key encodes to its bytes");
    }
    vnr_ml_dsa_key_free(key);
}

void parse_private(int type, const uint8_t *data, size_t size) {
    ML_DSA_KEY *key = vnr_ml_dsa_key_new(nullptr, nullptr, type);
    vnrfuzz::check(key != nullptr, "a key is made");
    if (vnr_ml_dsa_sk_decode(key, data, size)) {
        vnrfuzz::check(vnr_ml_dsa_key_pairwise_check(key) == 1, "an accepted private key is consistent");
        vnrfuzz::check(memcmp(vnr_ml_dsa_key_get_priv(key), data, size) == 0, "the key keeps its encoding");
    }
    vnr_ml_dsa_key_free(key);
}

// One generated key per set for the whole run (key generation would
// dominate the time of an input), made after the opener and so freed
// before it closes.
struct fixed_keys {
    ML_DSA_KEY *keys[3] = {};
    ~fixed_keys() {
        for (ML_DSA_KEY *k : keys) vnr_ml_dsa_key_free(k);
    }
};

const ML_DSA_KEY *fixed_key(int set) {
    static fixed_keys held;
    ML_DSA_KEY **keys = held.keys;
    static const int types[] = {kMlDsa44Type, kMlDsa65Type, kMlDsa87Type};
    if (keys[set] == nullptr) {
        ML_DSA_KEY *key = vnr_ml_dsa_key_new(nullptr, nullptr, types[set]);
        uint8_t seed[32] = {1};
        vnrfuzz::check(key && vnr_ml_dsa_set_prekey(key, 0, 0, seed, 32, nullptr, 0) && vnr_ml_dsa_generate_key(key),
                       "a key is generated");
        keys[set] = key;
    }
    return keys[set];
}

void parse_signature(int set, const uint8_t *data, size_t size) {
    const ML_DSA_KEY *key = fixed_key(set);
    const ML_DSA_PARAMS *p = vnr_ml_dsa_key_params(key);
    const uint32_t k = static_cast<uint32_t>(p->k), l = static_cast<uint32_t>(p->l);
    std::vector<ML_DSA_POLY> z(l), h(k);
    uint8_t c_tilde[64];
    ML_DSA_SIG sig{{z.data(), l}, {h.data(), k}, c_tilde, static_cast<size_t>(p->bit_strength / 4)};
    if (vnr_ml_dsa_sig_decode(&sig, data, size, p)) {
        std::vector<uint8_t> again(static_cast<size_t>(p->sig_len));
        vnrfuzz::check(size == again.size() && vnr_ml_dsa_sig_encode(&sig, p, again.data()) &&
                           memcmp(again.data(), data, size) == 0,
                       "an accepted signature is canonical");
    }
    const uint8_t msg[3] = {'m', 's', 'g'};
    (void)vnr_ml_dsa_verify(key, 0, msg, sizeof(msg), nullptr, 0, 1, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const int types[] = {kMlDsa44Type, kMlDsa65Type, kMlDsa87Type};
    const int set = (data[0] & 0x0f) % 3;
    switch ((data[0] >> 4) % 3) {
        case 0: parse_public(types[set], data + 1, size - 1); break;
        case 1: parse_private(types[set], data + 1, size - 1); break;
        default: parse_signature(set, data + 1, size - 1); break;
    }
    ERR_clear_queue();
    return 0;
}

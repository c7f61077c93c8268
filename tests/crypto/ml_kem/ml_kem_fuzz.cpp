// Fuzzes the ML-KEM parsers of outside input: public keys (a peer's
// encapsulation key), private keys (a decoded file) and ciphertexts (a
// peer's key share).  The first byte chooses the parameter set (mod 3) and
// the kind (/ 3, mod 3); the rest is the encoding.  Oracles:
//   - a key parses exactly when its length is right, every 12-bit value is
//     below q and (private keys) the stored H(ek) is SHA3-256 of the embedded
//     public key, computed here independently; a refused key is left empty;
//     a parsed key writes back the input bytes and encapsulates; a parsed
//     private key decapsulates its own ciphertext to the secret or, when its
//     s-hat and t-hat do not belong together, to J(z || c);
//   - a ciphertext of the right length decapsulates (result 1) under a fixed
//     key to the same secret as under its duplicate; any other length
//     gives 0.

#include "fuzz_support.h"

#include "dravik/evp.h"
#include "internal/ml_kem.h"

#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
constexpr int kNids[3] = {ML_KEM_NID_512, ML_KEM_NID_768, ML_KEM_NID_1024};

bytes digest(const char *name, const uint8_t *a, size_t alen, const uint8_t *b, size_t blen, size_t outlen) {
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    bytes out(outlen);
    unsigned int n = 0;
    vnrfuzz::check(md && c && EVP_DigestInit_ex(c, md, nullptr) == 1 && EVP_DigestUpdate(c, a, alen) == 1 &&
                       EVP_DigestUpdate(c, b, blen) == 1,
                   "digest set-up");
    const int ok = EVP_MD_xof(md) ? EVP_DigestFinalXOF(c, out.data(), outlen) : EVP_DigestFinal_ex(c, out.data(), &n);
    vnrfuzz::check(ok == 1, "digest");
    EVP_MD_CTX_free(c);
    EVP_MD_free(md);
    return out;
}

bool reduced(const uint8_t *p, size_t n) {
    for (size_t i = 0; i + 3 <= n; i += 3) {
        if ((p[i] | ((p[i + 1] & 15) << 8)) >= 3329) return false;
        if (((p[i + 1] >> 4) | (p[i + 2] << 4)) >= 3329) return false;
    }
    return true;
}

bool empty(const ML_KEM_KEY *k) { return !vnr_ml_kem_have_pubkey(k) && !vnr_ml_kem_have_seed(k); }

void round_trip(ML_KEM_KEY *k) {
    const ML_KEM_VINFO &v = *k->vinfo;
    static const uint8_t m[32] = {9, 8, 7};
    bytes c(v.ctext_bytes), s(32), s2(32);
    vnrfuzz::check(vnr_ml_kem_encapsulate_with_entropy(c.data(), c.size(), s.data(), 32, m, 32, k) == 1,
                   "encapsulation to a parsed key");
    if (vnr_ml_kem_have_prvkey(k)) {
        vnrfuzz::check(vnr_ml_kem_decapsulate(s2.data(), 32, c.data(), c.size(), k) == 1, "decapsulation");
        // A well-formed key whose ŝ and t̂ do not belong together rejects
        // its own ciphertext; one that does gives the secret back.  Either
        // way the result is one of the two.
        const bytes j = digest("SHAKE256", k->z, 32, c.data(), c.size(), 32);
        vnrfuzz::check(s2 == s || s2 == j, "decapsulation of its own ciphertext");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const int nid = kNids[data[0] % 3];
    const int kind = (data[0] / 3) % 3;
    const uint8_t *in = data + 1;
    const size_t n = size - 1;
    ML_KEM_KEY *k = vnr_ml_kem_key_new(nullptr, nullptr, nid);
    vnrfuzz::check(k != nullptr, "key_new");
    const ML_KEM_VINFO &v = *k->vinfo;
    if (kind == 0 || kind == 1) {
        const bool priv = kind == 1;
        bool want = n == (priv ? v.prvkey_bytes : v.pubkey_bytes) && reduced(in, v.vector_bytes);
        if (want && priv) {
            const uint8_t *ek = in + v.vector_bytes;
            const bytes h = digest("SHA3-256", ek, v.pubkey_bytes, nullptr, 0, 32);
            want = reduced(ek, v.vector_bytes) && std::memcmp(h.data(), ek + v.pubkey_bytes, 32) == 0;
        }
        const int r = priv ? vnr_ml_kem_parse_private_key(in, n, k) : vnr_ml_kem_parse_public_key(in, n, k);
        vnrfuzz::check(r == (want ? 1 : 0), "key: accepted exactly when well-formed");
        if (r == 1) {
            bytes out(n);
            const int w = priv ? vnr_ml_kem_encode_private_key(out.data(), n, k)
                               : vnr_ml_kem_encode_public_key(out.data(), n, k);
            vnrfuzz::check(w == 1 && std::memcmp(out.data(), in, n) == 0, "key: writes back another encoding");
            round_trip(k);
        } else {
            vnrfuzz::check(empty(k), "key: a refused key is not empty");
        }
    } else {
        static const uint8_t seed[64] = {1, 2, 3, 4, 5, 6, 7, 8};
        vnrfuzz::check(vnr_ml_kem_set_seed(seed, 64, k) == k && vnr_ml_kem_generate_key(nullptr, 0, k) == 1,
                       "fixed key");
        ML_KEM_KEY *dup = vnr_ml_kem_key_duplicate(k, 3);
        vnrfuzz::check(dup != nullptr, "duplicate");
        bytes s(32, 0), s2(32, 0);
        const int r = vnr_ml_kem_decapsulate(s.data(), 32, in, n, k);
        const int r2 = vnr_ml_kem_decapsulate(s2.data(), 32, in, n, dup);
        if (n != v.ctext_bytes) {
            vnrfuzz::check(r == 0 && r2 == 0, "ciphertext: a wrong length is accepted");
        } else {
            vnrfuzz::check(r == 1 && r2 == 1 && s == s2, "ciphertext: the duplicate decapsulates otherwise");
        }
        vnr_ml_kem_key_free(dup);
    }
    vnr_ml_kem_key_free(k);
    return 0;
}

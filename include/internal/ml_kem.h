// ML-KEM (FIPS 203): the parameter sets, the key record and the key,
// encoding, encapsulation and decapsulation operations that the provider
// key manager, the provider KEM and the key codecs call.  None of these
// records anything on the error queue: a failure is the return value alone
// (0 or a null pointer), and the callers raise.
#pragma once

#include "dravik/evp.h"

#include <cstddef>
#include <cstdint>

// FIPS 203 constants.
constexpr uint32_t ML_KEM_Q = 3329;
constexpr uint32_t ML_KEM_N = 256;
constexpr size_t ML_KEM_POLY_BYTES = ML_KEM_N * sizeof(uint16_t);  // one polynomial in memory
constexpr size_t ML_KEM_SHARED_SECRET_BYTES = 32;
constexpr size_t ML_KEM_SEED_BYTES = 64;       // d, then z
constexpr size_t ML_KEM_RANDOM_BYTES = 32;     // d, z, m, rho, sigma, H(ek)

constexpr int ML_KEM_NID_512 = 1454;
constexpr int ML_KEM_NID_768 = 1455;
constexpr int ML_KEM_NID_1024 = 1456;

// Provider flags of a key (13 at creation: 1, 4 and 8).
constexpr uint32_t ML_KEM_KEY_PAIRWISE_TEST = 1;
constexpr uint32_t ML_KEM_KEY_RANDOM_PCT = 2;
constexpr uint32_t ML_KEM_KEY_PREFER_SEED = 4;
constexpr uint32_t ML_KEM_KEY_RETAIN_SEED = 8;
constexpr uint32_t ML_KEM_KEY_DEFAULT_FLAGS = 13;

// Duplication selection bits (the key manager's).
constexpr int ML_KEM_SELECT_PRIVATE = 1;
constexpr int ML_KEM_SELECT_PUBLIC = 2;

// One parameter set (a row of the read-only table).
struct ML_KEM_VINFO {
    const char *name;
    uint32_t prvkey_bytes;   // private-key encoding, 768k + 96
    uint32_t prvalloc;       // private key storage, (2k + k^2)*512 + 64
    uint32_t pubkey_bytes;   // public-key encoding, 384k + 32
    uint32_t puballoc;       // public key storage, (k + k^2)*512
    uint32_t ctext_bytes;    // 32 (du k + dv)
    uint32_t vector_bytes;   // 384k: one 12-bit encoded vector
    uint32_t u_vector_bytes; // 32 du k: the first ciphertext part
    int32_t nid;
    int32_t bits;
    int32_t k;
    int32_t du;
    int32_t dv;
    int32_t secbits;
};

// The key record.  t is also the start of the key's single allocation; the
// matrix is stored as the transpose of FIPS 203's A-hat (entry i*k + j is
// sampled from rho || i || j).
struct vnr_ml_kem_fns;  // crypto/ml_kem/ml_kem_rows.h

struct ML_KEM_KEY {
    const ML_KEM_VINFO *vinfo;
    VNR_LIB_CTX *libctx;
    EVP_MD *shake128_md;  // XOF: matrix sampling
    EVP_MD *shake256_md;  // PRF and J
    EVP_MD *sha3_256_md;  // H
    EVP_MD *sha3_512_md;  // G
    uint8_t *rho;         // inside seedbuf
    uint8_t *pkhash;      // H(ek), inside seedbuf
    uint16_t *t;          // t-hat (NTT domain); null: no key material
    uint16_t *m;          // the k^2 matrix polynomials, behind t
    uint16_t *s;          // s-hat (NTT domain); null for a public key
    uint8_t *z;           // implicit-rejection secret
    uint8_t *d;           // key-generation seed, null unless retained
    uint32_t prov_flags;
    uint8_t seedbuf[64];  // pending z || d, then rho || H(ek)
    uint8_t *encoded_dk;  // a decoder's unchecked private-key encoding
    const vnr_ml_kem_fns *fns;  // the arithmetic row, chosen when the key is made
    int shake_x4;               // matrix and noise through four-way SHAKE (a row that wants it, built-in SHAKE)
};

inline bool vnr_ml_kem_have_pubkey(const ML_KEM_KEY *key) { return key->t != nullptr; }
inline bool vnr_ml_kem_have_prvkey(const ML_KEM_KEY *key) { return key->s != nullptr; }
inline bool vnr_ml_kem_have_seed(const ML_KEM_KEY *key) { return key->d != nullptr; }

extern "C" {

// Parameter sets and keys.
const ML_KEM_VINFO *vnr_ml_kem_get_vinfo(int nid);
ML_KEM_KEY *vnr_ml_kem_key_new(VNR_LIB_CTX *libctx, const char *properties, int nid);
void vnr_ml_kem_key_free(ML_KEM_KEY *key);
void vnr_ml_kem_key_clear(ML_KEM_KEY *key);
ML_KEM_KEY *vnr_ml_kem_key_duplicate(const ML_KEM_KEY *key, int selection);
int vnr_ml_kem_public_equal(const ML_KEM_KEY *key1, const ML_KEM_KEY *key2);
ML_KEM_KEY *vnr_ml_kem_set_seed(const uint8_t *seed, size_t seedlen, ML_KEM_KEY *key);
int vnr_ml_kem_encode_seed(uint8_t *out, size_t len, const ML_KEM_KEY *key);

// Encodings.
int vnr_ml_kem_encode_public_key(uint8_t *out, size_t len, const ML_KEM_KEY *key);
int vnr_ml_kem_encode_private_key(uint8_t *out, size_t len, const ML_KEM_KEY *key);
int vnr_ml_kem_parse_public_key(const uint8_t *in, size_t len, ML_KEM_KEY *key);
int vnr_ml_kem_parse_private_key(const uint8_t *in, size_t len, ML_KEM_KEY *key);

// Key generation, encapsulation and decapsulation.
int vnr_ml_kem_generate_key(uint8_t *pubenc, size_t publen, ML_KEM_KEY *key);
int vnr_ml_kem_encapsulate(uint8_t *ctext, size_t clen, uint8_t *shared_secret, size_t slen,
                           const ML_KEM_KEY *key);
int vnr_ml_kem_encapsulate_with_entropy(uint8_t *ctext, size_t clen, uint8_t *shared_secret, size_t slen,
                                        const uint8_t *entropy, size_t elen, const ML_KEM_KEY *key);
int vnr_ml_kem_decapsulate(uint8_t *shared_secret, size_t slen, const uint8_t *ctext, size_t clen,
                           const ML_KEM_KEY *key);

// Internal steps shared by the files of crypto/ml_kem.
int vnr_ml_kem_hash_once(uint8_t *out, size_t outlen, const uint8_t *in, size_t inlen, EVP_MD_CTX *mdctx);
int vnr_ml_kem_sample_matrix(EVP_MD_CTX *mdctx, const ML_KEM_KEY *key);
int vnr_ml_kem_sample_cbd_eta2(uint16_t *poly, uint8_t input[33], EVP_MD_CTX *mdctx, const ML_KEM_KEY *key);
int vnr_ml_kem_sample_cbd_eta3(uint16_t *poly, uint8_t input[33], EVP_MD_CTX *mdctx, const ML_KEM_KEY *key);
typedef int (*vnr_ml_kem_cbd_fn)(uint16_t *poly, uint8_t input[33], EVP_MD_CTX *mdctx, const ML_KEM_KEY *key);
int vnr_ml_kem_sample_noise_ntt(uint16_t *vec, vnr_ml_kem_cbd_fn sampler, uint8_t *counter, const uint8_t seed[32],
                                int count, EVP_MD_CTX *mdctx, const ML_KEM_KEY *key);
int vnr_ml_kem_load_public(const uint8_t *in, EVP_MD_CTX *mdctx, ML_KEM_KEY *key);
int vnr_ml_kem_pke_encrypt(uint8_t *ctext, const uint8_t message[32], const uint8_t coins[32], uint16_t *scratch,
                           EVP_MD_CTX *mdctx, const ML_KEM_KEY *key);
int vnr_ml_kem_encap_internal(uint8_t *ctext, uint8_t *secret, const uint8_t entropy[32], uint16_t *scratch,
                              EVP_MD_CTX *mdctx, const ML_KEM_KEY *key);
int vnr_ml_kem_decap_internal(uint8_t *secret, const uint8_t *ctext, uint8_t *reenc, uint16_t *scratch,
                              EVP_MD_CTX *mdctx, const ML_KEM_KEY *key);

}  // extern "C"

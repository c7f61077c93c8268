// SLH-DSA (FIPS 205): the twelve parameter sets, the key record, the
// per-operation hashing state with the SHAKE and SHA-2 hash function sets,
// the full (32-byte) and compressed (22-byte) hash addresses, WOTS+, XMSS,
// the hypertree, FORS, and signing and verification.  Internal: the
// provider signature, key-management and codec layers reach these.
#ifndef DRAVIK_INTERNAL_SLH_DSA_H
#define DRAVIK_INTERNAL_SLH_DSA_H

#include <cstddef>
#include <cstdint>

#include "dravik/bio_transport.h"
#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/params.h"
#include "internal/cpu_caps.h"
#include "internal/packet.h"

// FIPS 205 Table 2, one row per parameter set.
struct SLH_DSA_PARAMS {
    const char *alg;
    uint32_t nid;
    uint32_t is_shake;
    uint32_t n;
    uint32_t h;
    uint32_t d;
    uint32_t hm;  // h' = h / d, the height of one XMSS tree
    uint32_t a;
    uint32_t k;
    uint32_t m;
    uint32_t security_category;
    uint32_t pk_len;
    uint32_t sig_len;
    uint32_t sha2_h_and_t_bound;  // block to which PK.seed is padded for H and T (SHA-2 sets)
};

#define SLH_DSA_MAX_N 32
#define SLH_DSA_MAX_M 49
#define SLH_ADRS_SIZE 32
#define SLH_ADRSC_SIZE 22
#define SLH_WOTS_LEN(n) (2 * (n) + 3)

// Address types (FIPS 205 section 4.2).
enum {
    SLH_ADRS_TYPE_WOTS_HASH = 0,
    SLH_ADRS_TYPE_WOTS_PK = 1,
    SLH_ADRS_TYPE_TREE = 2,
    SLH_ADRS_TYPE_FORS_TREE = 3,
    SLH_ADRS_TYPE_FORS_ROOTS = 4,
    SLH_ADRS_TYPE_WOTS_PRF = 5,
    SLH_ADRS_TYPE_FORS_PRF = 6
};

struct SLH_DSA_KEY;
struct SLH_DSA_HASH_CTX;

// Address setters: every address lives in a 32-byte buffer; the SHA-2 sets
// use its first 22 bytes in the compressed layout.
struct SLH_ADRS_FUNC {
    void (*set_layer_address)(uint8_t *adrs, uint32_t layer);
    void (*set_tree_address)(uint8_t *adrs, uint64_t tree);
    void (*set_type_and_clear)(uint8_t *adrs, uint32_t type);
    void (*set_keypair_address)(uint8_t *adrs, uint32_t in);
    void (*copy_keypair_address)(uint8_t *dst, const uint8_t *src);
    void (*set_chain_address)(uint8_t *adrs, uint32_t in);
    void (*set_tree_height)(uint8_t *adrs, uint32_t in);
    void (*set_hash_address)(uint8_t *adrs, uint32_t in);
    void (*set_tree_index)(uint8_t *adrs, uint32_t in);
    void (*zero)(uint8_t *adrs);
    void (*copy)(uint8_t *dst, const uint8_t *src);
};

// The six hash functions of FIPS 205 section 11; each returns 1 or 0.
struct SLH_HASH_FUNC {
    int (*H_MSG)(SLH_DSA_HASH_CTX *ctx, const uint8_t *r, const uint8_t *pk_seed, const uint8_t *pk_root,
                 const uint8_t *msg, size_t msg_len, uint8_t *out, size_t out_len);
    int (*PRF)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed, const uint8_t *adrs,
               uint8_t *out, size_t out_len);
    int (*PRF_MSG)(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_prf, const uint8_t *opt_rand, const uint8_t *msg,
                   size_t msg_len, PACKET_WRITER *pkt);
    int (*F)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *m1, size_t m1_len,
             uint8_t *out, size_t out_len);
    int (*H)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *m1,
             const uint8_t *m2, uint8_t *out, size_t out_len);
    int (*T)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *ml, size_t ml_len,
             uint8_t *out, size_t out_len);
};

struct SLH_DSA_KEY {
    uint8_t priv[4 * SLH_DSA_MAX_N];  // SK.seed | SK.prf | PK.seed | PK.root
    uint8_t *pub;                     // &priv[2n] when the key has a public part
    VNR_LIB_CTX *libctx;              // borrowed
    char *propq;
    int has_priv;
    const SLH_DSA_PARAMS *params;
    const SLH_ADRS_FUNC *adrs_func;
    const SLH_HASH_FUNC *hash_func;
    EVP_MD *md;      // SHAKE-256 or SHA2-256
    EVP_MD *md_big;  // SHA2-512 for categories 3 and 5, md for category 1, null for SHAKE
    EVP_MAC *hmac;   // SHA-2 sets only
};

// Multi-buffer rows: PRF and F of up to `lanes` independent inputs in one
// call, for the WOTS+ chains and the FORS leaves.  Lane i < count hashes
// adrs[i] (and in[i] for F, n bytes) into out[i]; an input may be its own
// lane's output.  The last row of each table has no functions: the trees
// then make one call of the hash set at a time.
struct SLH_MULTI_FUNC {
    uint32_t lanes;  // 0 for the one-at-a-time row
    void (*prf)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed, const uint8_t *const adrs[],
                uint8_t *const out[], size_t count);
    void (*f)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *const adrs[], const uint8_t *const in[],
              uint8_t *const out[], size_t count);
    // H of m1[i] | m2[i] (n bytes each); used where H is the row's hash
    // (the SHAKE sets, and the SHA-2 sets of category 1, whose H is
    // SHA-256 with one block after PK.seed's).
    void (*h)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *const adrs[], const uint8_t *const m1[],
              const uint8_t *const m2[], uint8_t *const out[], size_t count);
};
#define SLH_MULTI_MAX_LANES 8

#if defined(__x86_64__)
constexpr size_t kSlhSha2Rows = 3;
constexpr size_t kSlhShakeRows = 2;
#else
constexpr size_t kSlhSha2Rows = 1;
constexpr size_t kSlhShakeRows = 1;
#endif
// SHA-2 sets: SHA-256 from the chaining words after PK.seed's block, one
// SHA-extension compression a lane or eight lanes in one AVX2
// compression; SHAKE sets: four Keccak permutations at once (AVX2).
extern const vnr::impl<SLH_MULTI_FUNC> kSlhSha2MultiRows[kSlhSha2Rows];
extern const vnr::impl<SLH_MULTI_FUNC> kSlhShakeMultiRows[kSlhShakeRows];

struct SLH_DSA_HASH_CTX {
    const SLH_DSA_KEY *key;
    EVP_MD_CTX *md_ctx;
    EVP_MD_CTX *md_big_ctx;  // md_ctx itself for category 1
    EVP_MAC_CTX *hmac_ctx;
    int hmac_digest_used;
    const SLH_MULTI_FUNC *multi;  // picked when the context is made
    int h_fits_multi;             // 1 when the set's H has the shape of the rows' h
    // SHA-2 multi-buffer rows: the SHA-256 chaining words after the block
    // PK.seed | zeros that begins every F and PRF input, and the PK.seed
    // they were made from (public).
    uint32_t seeded[8];
    uint8_t seeded_for[SLH_DSA_MAX_N];
    int seeded_ok;
    // The one-state SHA-256 block function of this processor (picked with
    // the chaining words), for calls of fewer lanes than a vector row
    // gains on.
    void (*sha256_block)(uint32_t *h, const unsigned char *p, size_t blocks);
};

extern "C" {

// Parameter sets and keys.
const SLH_DSA_PARAMS *vnr_slh_dsa_params_get(const char *alg);
SLH_DSA_KEY *vnr_slh_dsa_key_new(VNR_LIB_CTX *libctx, const char *propq, const char *alg);
void vnr_slh_dsa_key_free(SLH_DSA_KEY *key);
SLH_DSA_KEY *vnr_slh_dsa_key_dup(const SLH_DSA_KEY *src, int selection);
int vnr_slh_dsa_key_equal(const SLH_DSA_KEY *key1, const SLH_DSA_KEY *key2, int selection);
int vnr_slh_dsa_key_has(const SLH_DSA_KEY *key, int selection);
int vnr_slh_dsa_key_pairwise_check(const SLH_DSA_KEY *key);
int vnr_slh_dsa_generate_key(SLH_DSA_HASH_CTX *ctx, SLH_DSA_KEY *out, VNR_LIB_CTX *libctx, const uint8_t *entropy,
                             size_t entropy_len);
int vnr_slh_dsa_compute_pk_root(SLH_DSA_HASH_CTX *ctx, SLH_DSA_KEY *key, int validate);
int vnr_slh_dsa_key_fromdata(SLH_DSA_KEY *key, const VNR_PARAM params[], int include_private);
int vnr_slh_dsa_set_priv(SLH_DSA_KEY *key, const uint8_t *priv, size_t priv_len);
int vnr_slh_dsa_set_pub(SLH_DSA_KEY *key, const uint8_t *pub, size_t pub_len);
int vnr_slh_dsa_key_type_matches(const SLH_DSA_KEY *key, const char *alg);
const uint8_t *vnr_slh_dsa_key_get_pub(const SLH_DSA_KEY *key);
size_t vnr_slh_dsa_key_get_pub_len(const SLH_DSA_KEY *key);
const uint8_t *vnr_slh_dsa_key_get_priv(const SLH_DSA_KEY *key);
size_t vnr_slh_dsa_key_get_priv_len(const SLH_DSA_KEY *key);
size_t vnr_slh_dsa_key_get_n(const SLH_DSA_KEY *key);
size_t vnr_slh_dsa_key_get_sig_len(const SLH_DSA_KEY *key);
const char *vnr_slh_dsa_key_get_name(const SLH_DSA_KEY *key);
int vnr_slh_dsa_key_get_type(const SLH_DSA_KEY *key);
int vnr_slh_dsa_key_to_text(BIO *out, const SLH_DSA_KEY *key, int selection);

// Label on its own line, then the bytes as lower-case hex pairs joined by
// ':', 15 to a line indented by four spaces.
int vnr_print_labeled_hex(BIO *out, const char *label, const uint8_t *data, size_t datalen);

// Hash and address function sets and the hashing state.
const SLH_HASH_FUNC *vnr_slh_get_hash_fn(int is_shake);
const SLH_ADRS_FUNC *vnr_slh_get_adrs_fn(int is_sha2);
SLH_DSA_HASH_CTX *vnr_slh_dsa_hash_ctx_new(const SLH_DSA_KEY *key);
SLH_DSA_HASH_CTX *vnr_slh_dsa_hash_ctx_dup(const SLH_DSA_HASH_CTX *src);
void vnr_slh_dsa_hash_ctx_free(SLH_DSA_HASH_CTX *ctx);

// WOTS+, XMSS and the hypertree (FIPS 205 Algorithms 5 to 13).
int vnr_slh_wots_chain(SLH_DSA_HASH_CTX *ctx, const uint8_t *in, uint32_t start, uint32_t steps,
                       const uint8_t *pk_seed, uint8_t *adrs, PACKET_WRITER *wpkt);
int vnr_slh_wots_pk_gen(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed, uint8_t *adrs,
                        uint8_t *pk_out, size_t pk_out_len);
int vnr_slh_wots_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed, const uint8_t *pk_seed,
                      uint8_t *adrs, PACKET_WRITER *sig_wpkt);
int vnr_slh_wots_pk_from_sig(SLH_DSA_HASH_CTX *ctx, PACKET_READER *sig_rpkt, const uint8_t *msg,
                             const uint8_t *pk_seed, uint8_t *adrs, uint8_t *pk_out, size_t pk_out_len);
int vnr_slh_xmss_node(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, uint32_t node_id, uint32_t height,
                      const uint8_t *pk_seed, uint8_t *adrs, uint8_t *pk_out, size_t pk_out_len);
int vnr_slh_xmss_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed, uint32_t node_id,
                      const uint8_t *pk_seed, uint8_t *adrs, PACKET_WRITER *sig_wpkt);
int vnr_slh_xmss_pk_from_sig(SLH_DSA_HASH_CTX *ctx, uint32_t node_id, PACKET_READER *sig_rpkt, const uint8_t *msg,
                             const uint8_t *pk_seed, uint8_t *adrs, uint8_t *pk_out, size_t pk_out_len);
int vnr_slh_ht_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed, const uint8_t *pk_seed,
                    uint64_t tree_id, uint32_t leaf_id, PACKET_WRITER *sig_wpkt);
int vnr_slh_ht_verify(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, PACKET_READER *sig_rpkt, const uint8_t *pk_seed,
                      uint64_t tree_id, uint32_t leaf_id, const uint8_t *pk_root);

// FORS (FIPS 205 Algorithms 14 to 17).
int vnr_slh_fors_sk_gen(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed, uint8_t *adrs,
                        uint32_t id, uint8_t *sk_out, size_t sk_out_len);
int vnr_slh_fors_node(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed, uint8_t *adrs,
                      uint32_t node_id, uint32_t height, uint8_t *node, size_t node_len);
int vnr_slh_fors_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *md, const uint8_t *sk_seed, const uint8_t *pk_seed,
                      uint8_t *adrs, PACKET_WRITER *sig_wpkt);
int vnr_slh_fors_pk_from_sig(SLH_DSA_HASH_CTX *ctx, PACKET_READER *fors_sig_rpkt, const uint8_t *md,
                             const uint8_t *pk_seed, uint8_t *adrs, uint8_t *pk_out, size_t pk_out_len);

// Signing and verification (FIPS 205 Algorithms 19, 20, 22 and 23).
int vnr_slh_dsa_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, size_t msg_len, const uint8_t *ctx_str,
                     size_t ctx_str_len, const uint8_t *add_rand, int encode, uint8_t *sig, size_t *siglen,
                     size_t sigsize);
int vnr_slh_dsa_verify(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, size_t msg_len, const uint8_t *ctx_str,
                       size_t ctx_str_len, int encode, const uint8_t *sig, size_t sig_len);
int vnr_slh_dsa_get_tree_ids(PACKET_READER *rpkt, const SLH_DSA_PARAMS *params, uint64_t *tree_id,
                             uint32_t *leaf_id);
}

#endif

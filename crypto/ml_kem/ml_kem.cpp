// ML-KEM (FIPS 203): the three parameter sets, the key record and its life
// cycle, the sampling of the matrix and the noise, the raw key encodings
// with the modulus and H(ek) checks (section 7.2 and 7.3), key generation
// (ML-KEM.KeyGen_internal), encapsulation (ML-KEM.Encaps_internal) and
// decapsulation with implicit rejection (ML-KEM.Decaps_internal).  Keys hold
// t-hat, s-hat and the matrix in the NTT domain and H(ek) computed once, so
// the operations neither decode the key nor sample or hash it again.
// The arithmetic runs on the key's row (ml_kem_rows.h, picked when the key
// is made); a row that asks for it, with the built-in SHAKE128 and SHAKE256
// fetched, samples the matrix and the noise four seeds at a time
// (internal/sha3_x4.h), in the same order and with the same bytes.
// Nothing here records an error: every failure is the return value, and
// the callers (key manager, KEM provider, key codecs) raise.
// Decapsulation returns 1 with the rejection secret J(z || c) also when G
// or the re-encryption fails, as implicit rejection asks.
// Constant time in the private key, the seed, the entropy and the decrypted
// message (the re-encryption check and the choice of the secret are masked);
// variable time in the public matrix seed (rejection sampling) and in the
// public or still unchecked key encodings (the modulus check).

#include "internal/ml_kem.h"

#include "ml_kem_poly.h"
#include "ml_kem_rows.h"
#include "dravik/crypto.h"
#include "dravik/evp.h"
#include "dravik/rand.h"
#include "internal/ct.h"
#include "internal/handle.h"
#include "internal/mem.h"
#if defined(__x86_64__)
#include "internal/sha3_x4.h"
#include "internal/shake_md.h"
#endif

#include <cstring>

namespace {

using namespace vnr::mlkem;
using md_ctx = vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free>;

constexpr ML_KEM_VINFO kVinfo[3] = {
    {"ML-KEM-512", 1632, 4160, 800, 3072, 768, 768, 640, ML_KEM_NID_512, 512, 2, 10, 4, 128},
    {"ML-KEM-768", 2400, 7744, 1184, 6144, 1088, 1152, 960, ML_KEM_NID_768, 768, 3, 10, 4, 192},
    {"ML-KEM-1024", 3168, 12352, 1568, 10240, 1568, 1536, 1408, ML_KEM_NID_1024, 1024, 4, 11, 5, 256},
};

constexpr bool rows_consistent() {
    for (const ML_KEM_VINFO &v : kVinfo) {
        const uint32_t k = static_cast<uint32_t>(v.k);
        if (v.prvkey_bytes != 768 * k + 96 || v.pubkey_bytes != 384 * k + 32 || v.vector_bytes != 384 * k ||
            v.prvalloc != (2 * k + k * k) * ML_KEM_POLY_BYTES + 64 || v.puballoc != (k + k * k) * ML_KEM_POLY_BYTES ||
            v.u_vector_bytes != 32 * static_cast<uint32_t>(v.du) * k ||
            v.ctext_bytes != v.u_vector_bytes + 32 * static_cast<uint32_t>(v.dv))
            return false;
    }
    return true;
}
static_assert(rows_consistent(), "parameter-set rows follow from k, du and dv");

constexpr int kMaxK = 4;
constexpr size_t kMaxCtext = 1568;
constexpr size_t kScratchPolys = 2 * kMaxK;

size_t poly_count(const ML_KEM_KEY *key) { return static_cast<size_t>(key->vinfo->k) * ML_KEM_N; }

// Points t, the matrix and (for a private key) s and z into the
// allocation, by the storage layout; d stays as the caller sets it.
void lay_out(ML_KEM_KEY *key, uint16_t *base, bool with_private) {
    const size_t vec = poly_count(key);
    const size_t k = static_cast<size_t>(key->vinfo->k);
    key->t = base;
    key->m = base + vec;
    key->s = with_private ? key->m + k * vec : nullptr;
    key->z = with_private ? reinterpret_cast<uint8_t *>(key->s + vec) : nullptr;
    key->rho = key->seedbuf;
    key->pkhash = key->seedbuf + 32;
}

bool start(EVP_MD_CTX *mdctx, const EVP_MD *md) { return EVP_DigestInit_ex(mdctx, md, nullptr) == 1; }

vnr_ml_kem_cbd_fn eta1_sampler(const ML_KEM_KEY *key) {
    return key->vinfo->nid == ML_KEM_NID_512 ? vnr_ml_kem_sample_cbd_eta3 : vnr_ml_kem_sample_cbd_eta2;
}

// Writes ByteEncode_12 of each polynomial of a vector.
void encode_vector(uint8_t *out, const uint16_t *vec, int k) {
    for (int i = 0; i < k; ++i) byte_encode(out + 384 * i, vec + i * ML_KEM_N, 12);
}

int sample_cbd(uint16_t *poly, uint8_t input[33], EVP_MD_CTX *mdctx, const ML_KEM_KEY *key, int eta) {
    uint8_t buf[64 * 3];
    vnr_wipe_guard wipe(buf, sizeof buf);
    const size_t len = 64 * static_cast<size_t>(eta);
    if (!start(mdctx, key->shake256_md) || !vnr_ml_kem_hash_once(buf, len, input, 33, mdctx)) return 0;
    if (eta == 2)
        key->fns->cbd2(poly, buf);
    else
        key->fns->cbd3(poly, buf);
    return 1;
}

#if defined(__x86_64__)
int eta1_of(const ML_KEM_KEY *key) { return key->vinfo->nid == ML_KEM_NID_512 ? 3 : 2; }

// SampleNTT for four matrix entries at a time through the four-way
// SHAKE128: three blocks of each, then one more of all four while an entry
// is short.  A last group of fewer than four repeats its last seed in the
// spare lanes and drops their output.  Variable time: the matrix is public.
void sample_matrix_x4(const ML_KEM_KEY *key) {
    const int k = key->vinfo->k, n = k * k;
    uint8_t seeds[4][34];
    uint8_t blocks[4][3 * 168];
    const unsigned char *in[4];
    unsigned char *out[4];
    for (int e0 = 0; e0 < n; e0 += 4) {
        uint16_t *f[4];
        unsigned count[4] = {};
        for (int l = 0; l < 4; ++l) {
            const int e = e0 + l < n ? e0 + l : n - 1;  // entry i k + j, from rho || i || j
            std::memcpy(seeds[l], key->rho, 32);
            seeds[l][32] = static_cast<uint8_t>(e / k);
            seeds[l][33] = static_cast<uint8_t>(e % k);
            f[l] = key->m + static_cast<size_t>(e) * ML_KEM_N;
            in[l] = seeds[l];
            out[l] = blocks[l];
        }
        VNR_SHAKE_X4 x;
        vnr_shake_x4_init(&x, 128);
        vnr_shake_x4_absorb(&x, in, sizeof seeds[0]);
        vnr_shake_x4_squeezeblocks(&x, out, 3);
        for (size_t len = sizeof blocks[0];; len = 168) {
            bool short_one = false;
            for (int l = 0; l < 4 && e0 + l < n; ++l) {
                if (count[l] < ML_KEM_N) count[l] = key->fns->sample_ntt_block(f[l], count[l], blocks[l], len);
                short_one = short_one || count[l] < ML_KEM_N;
            }
            if (!short_one) break;
            vnr_shake_x4_squeezeblocks(&x, out, 1);
        }
    }
}

// The CBD samples of n polynomials, polys[i] from PRF_eta[i](seed,
// counter0 + i), four PRF calls at a time through the four-way SHAKE256;
// spare lanes as above.  The PRF inputs, outputs and states are wiped.
void sample_noise_x4(uint16_t *const polys[], const int etas[], int n, const uint8_t seed[32], uint8_t counter0,
                     const ML_KEM_KEY *key) {
    uint8_t seeds[4][33];
    uint8_t bytes[4][2 * 136];  // 192 bytes for eta 3, 128 for eta 2
    vnr_wipe_guard wipe_seeds(seeds, sizeof seeds), wipe_bytes(bytes, sizeof bytes);
    const unsigned char *in[4];
    unsigned char *out[4];
    VNR_SHAKE_X4 x;
    for (int g = 0; g < n; g += 4) {
        size_t blocks = 1;
        for (int l = 0; l < 4; ++l) {
            const int i = g + l < n ? g + l : n - 1;
            std::memcpy(seeds[l], seed, 32);
            seeds[l][32] = static_cast<uint8_t>(counter0 + i);
            in[l] = seeds[l];
            out[l] = bytes[l];
            if (etas[i] == 3) blocks = 2;
        }
        vnr_shake_x4_init(&x, 256);
        vnr_shake_x4_absorb(&x, in, sizeof seeds[0]);
        vnr_shake_x4_squeezeblocks(&x, out, blocks);
        for (int l = 0; l < 4 && g + l < n; ++l) {
            if (etas[g + l] == 2)
                key->fns->cbd2(polys[g + l], bytes[l]);
            else
                key->fns->cbd3(polys[g + l], bytes[l]);
        }
    }
    vnr_shake_x4_cleanse(&x);
}
#endif

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Parameter sets and keys
// ---------------------------------------------------------------------------

const ML_KEM_VINFO *vnr_ml_kem_get_vinfo(int nid) {
    for (const ML_KEM_VINFO &v : kVinfo)
        if (v.nid == nid) return &v;
    return nullptr;
}

ML_KEM_KEY *vnr_ml_kem_key_new(VNR_LIB_CTX *libctx, const char *properties, int nid) {
    const ML_KEM_VINFO *vinfo = vnr_ml_kem_get_vinfo(nid);
    if (vinfo == nullptr) return nullptr;
    auto *key = static_cast<ML_KEM_KEY *>(VNR_zalloc(sizeof(ML_KEM_KEY)));
    if (key == nullptr) return nullptr;
    key->vinfo = vinfo;
    key->prov_flags = ML_KEM_KEY_DEFAULT_FLAGS;
    key->libctx = libctx;
    key->shake128_md = EVP_MD_fetch(libctx, "SHAKE128", properties);
    key->shake256_md = EVP_MD_fetch(libctx, "SHAKE256", properties);
    key->sha3_256_md = EVP_MD_fetch(libctx, "SHA3-256", properties);
    key->sha3_512_md = EVP_MD_fetch(libctx, "SHA3-512", properties);
    if (key->shake128_md == nullptr || key->shake256_md == nullptr || key->sha3_256_md == nullptr ||
        key->sha3_512_md == nullptr) {
        vnr_ml_kem_key_free(key);
        return nullptr;
    }
    // After the fetches: they have run the base step that reads the
    // capability words.
    key->fns = &vnr::impl_select(kMlKemPaths)->fns;
#if defined(__x86_64__)
    key->shake_x4 = key->fns->shake_x4 && vnr_md_builtin_shake(key->shake128_md) == 128 &&
                    vnr_md_builtin_shake(key->shake256_md) == 256;
#endif
    return key;
}

void vnr_ml_kem_key_clear(ML_KEM_KEY *key) {
    if (key == nullptr || key->t == nullptr) return;
    if (key->s != nullptr) VELNOR_wipe(key->s, poly_count(key) * sizeof(uint16_t) + 64);
    VNR_free(key->t);
    key->t = key->m = key->s = nullptr;
    key->z = key->d = nullptr;
}

void vnr_ml_kem_key_free(ML_KEM_KEY *key) {
    if (key == nullptr) return;
    EVP_MD_free(key->shake128_md);
    EVP_MD_free(key->shake256_md);
    EVP_MD_free(key->sha3_256_md);
    EVP_MD_free(key->sha3_512_md);
    if (key->encoded_dk != nullptr || (vnr_ml_kem_have_seed(key) && !vnr_ml_kem_have_prvkey(key)))
        VELNOR_wipe(key->seedbuf, sizeof key->seedbuf);
    if (key->encoded_dk != nullptr) VNR_clear_free(key->encoded_dk, key->vinfo->prvkey_bytes);
    vnr_ml_kem_key_clear(key);
    VNR_free(key);
}

ML_KEM_KEY *vnr_ml_kem_key_duplicate(const ML_KEM_KEY *key, int selection) {
    if (key == nullptr || key->encoded_dk != nullptr || (vnr_ml_kem_have_seed(key) && !vnr_ml_kem_have_prvkey(key)))
        return nullptr;
    auto *copy = static_cast<ML_KEM_KEY *>(CRYPTO_dup_bytes(key, sizeof *key, VNR_ERR_FILE, __LINE__));
    if (copy == nullptr) return nullptr;
    copy->rho = copy->pkhash = nullptr;
    copy->t = copy->m = copy->s = nullptr;
    copy->z = copy->d = nullptr;
    int parts = 0;
    if (vnr_ml_kem_have_pubkey(key)) {
        parts = selection & (ML_KEM_SELECT_PRIVATE | ML_KEM_SELECT_PUBLIC);
        if (!vnr_ml_kem_have_prvkey(key)) parts &= ~ML_KEM_SELECT_PRIVATE;
    }
    if (parts != 0) {
        const bool priv = (parts & ML_KEM_SELECT_PRIVATE) != 0;
        const size_t size = priv ? key->vinfo->prvalloc : key->vinfo->puballoc;
        auto *base = static_cast<uint16_t *>(CRYPTO_dup_bytes(key->t, size, VNR_ERR_FILE, __LINE__));
        if (base == nullptr) {
            VNR_free(copy);
            return nullptr;
        }
        lay_out(copy, base, priv);
        if (priv && vnr_ml_kem_have_seed(key)) copy->d = copy->z + 32;
    }
    EVP_MD_up_ref(copy->shake128_md);
    EVP_MD_up_ref(copy->shake256_md);
    EVP_MD_up_ref(copy->sha3_256_md);
    EVP_MD_up_ref(copy->sha3_512_md);
    return copy;
}

// Open item resolved: a key without a public key matches nothing.
int vnr_ml_kem_public_equal(const ML_KEM_KEY *key1, const ML_KEM_KEY *key2) {
    if (key1 == nullptr || key2 == nullptr || !vnr_ml_kem_have_pubkey(key1) || !vnr_ml_kem_have_pubkey(key2))
        return 0;
    return std::memcmp(key1->pkhash, key2->pkhash, 32) == 0;
}

ML_KEM_KEY *vnr_ml_kem_set_seed(const uint8_t *seed, size_t seedlen, ML_KEM_KEY *key) {
    if (key == nullptr || seed == nullptr || vnr_ml_kem_have_pubkey(key) || vnr_ml_kem_have_seed(key) ||
        seedlen != ML_KEM_SEED_BYTES)
        return nullptr;
    key->d = key->seedbuf + 32;
    key->z = key->seedbuf;
    std::memcpy(key->d, seed, 32);
    std::memcpy(key->z, seed + 32, 32);
    return key;
}

int vnr_ml_kem_encode_seed(uint8_t *out, size_t len, const ML_KEM_KEY *key) {
    if (key == nullptr || out == nullptr || !vnr_ml_kem_have_seed(key) || len != ML_KEM_SEED_BYTES) return 0;
    std::memcpy(out, key->d, 32);
    std::memcpy(out + 32, key->z, 32);
    return 1;
}

// ---------------------------------------------------------------------------
// Hashing and sampling
// ---------------------------------------------------------------------------

int vnr_ml_kem_hash_once(uint8_t *out, size_t outlen, const uint8_t *in, size_t inlen, EVP_MD_CTX *mdctx) {
    if (EVP_DigestUpdate(mdctx, in, inlen) != 1) return 0;
    if (EVP_MD_xof(EVP_MD_CTX_get0_md(mdctx))) return EVP_DigestFinalXOF(mdctx, out, outlen) == 1;
    unsigned int got = 0;
    return EVP_DigestFinal_ex(mdctx, out, &got) == 1 && got == outlen;
}

// SampleNTT (FIPS 203 Algorithm 7) for every matrix entry: three 168-byte
// SHAKE-128 blocks first (enough for 256 values but rarely), then one at a
// time.  Variable time: the matrix is public.
int vnr_ml_kem_sample_matrix(EVP_MD_CTX *mdctx, const ML_KEM_KEY *key) {
#if defined(__x86_64__)
    if (key->shake_x4) {
        sample_matrix_x4(key);
        return 1;
    }
#endif
    const int k = key->vinfo->k;
    uint8_t input[34];
    uint8_t block[3 * 168];
    std::memcpy(input, key->rho, 32);
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            uint16_t *f = key->m + (static_cast<size_t>(i) * k + j) * ML_KEM_N;
            input[32] = static_cast<uint8_t>(i);
            input[33] = static_cast<uint8_t>(j);
            if (!start(mdctx, key->shake128_md) || EVP_DigestUpdate(mdctx, input, sizeof input) != 1) return 0;
            unsigned count = 0;
            for (size_t len = sizeof block; count < ML_KEM_N; len = 168) {
                if (EVP_DigestSqueeze(mdctx, block, len) != 1) return 0;
                count = key->fns->sample_ntt_block(f, count, block, len);
            }
        }
    }
    return 1;
}

int vnr_ml_kem_sample_cbd_eta2(uint16_t *poly, uint8_t input[33], EVP_MD_CTX *mdctx, const ML_KEM_KEY *key) {
    return sample_cbd(poly, input, mdctx, key, 2);
}

int vnr_ml_kem_sample_cbd_eta3(uint16_t *poly, uint8_t input[33], EVP_MD_CTX *mdctx, const ML_KEM_KEY *key) {
    return sample_cbd(poly, input, mdctx, key, 3);
}

int vnr_ml_kem_sample_noise_ntt(uint16_t *vec, vnr_ml_kem_cbd_fn sampler, uint8_t *counter, const uint8_t seed[32],
                                int count, EVP_MD_CTX *mdctx, const ML_KEM_KEY *key) {
    uint8_t input[33];
    vnr_wipe_guard wipe(input, sizeof input);
    std::memcpy(input, seed, 32);
    for (int i = 0; i < count; ++i) {
        uint16_t *f = vec + static_cast<size_t>(i) * ML_KEM_N;
        input[32] = (*counter)++;
        if (!sampler(f, input, mdctx, key)) return 0;
        key->fns->ntt(f);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Encodings
// ---------------------------------------------------------------------------

int vnr_ml_kem_encode_public_key(uint8_t *out, size_t len, const ML_KEM_KEY *key) {
    if (key == nullptr || out == nullptr || !vnr_ml_kem_have_pubkey(key) || len != key->vinfo->pubkey_bytes)
        return 0;
    encode_vector(out, key->t, key->vinfo->k);
    std::memcpy(out + key->vinfo->vector_bytes, key->rho, 32);
    return 1;
}

int vnr_ml_kem_encode_private_key(uint8_t *out, size_t len, const ML_KEM_KEY *key) {
    if (key == nullptr || out == nullptr || !vnr_ml_kem_have_prvkey(key) || len != key->vinfo->prvkey_bytes)
        return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    encode_vector(out, key->s, v->k);
    uint8_t *p = out + v->vector_bytes;
    encode_vector(p, key->t, v->k);
    p += v->vector_bytes;
    std::memcpy(p, key->rho, 32);
    std::memcpy(p + 32, key->pkhash, 32);
    std::memcpy(p + 64, key->z, 32);
    return 1;
}

int vnr_ml_kem_load_public(const uint8_t *in, EVP_MD_CTX *mdctx, ML_KEM_KEY *key) {
    const ML_KEM_VINFO *v = key->vinfo;
    for (int i = 0; i < v->k; ++i)
        if (!decode_12_checked(key->t + static_cast<size_t>(i) * ML_KEM_N, in + 384 * i)) return 0;
    std::memcpy(key->rho, in + v->vector_bytes, 32);
    if (!start(mdctx, key->sha3_256_md) || !vnr_ml_kem_hash_once(key->pkhash, 32, in, v->pubkey_bytes, mdctx))
        return 0;
    return vnr_ml_kem_sample_matrix(mdctx, key);
}

int vnr_ml_kem_parse_public_key(const uint8_t *in, size_t len, ML_KEM_KEY *key) {
    if (key == nullptr || in == nullptr || vnr_ml_kem_have_pubkey(key) || key->encoded_dk != nullptr ||
        len != key->vinfo->pubkey_bytes)
        return 0;
    md_ctx mdctx(EVP_MD_CTX_new());
    if (!mdctx) return 0;
    auto *base = static_cast<uint16_t *>(VNR_alloc(key->vinfo->puballoc));
    if (base == nullptr) return 0;
    VELNOR_wipe(key->seedbuf, sizeof key->seedbuf);
    key->d = key->z = nullptr;
    lay_out(key, base, false);
    if (!vnr_ml_kem_load_public(in, mdctx.get(), key)) {
        vnr_ml_kem_key_clear(key);
        return 0;
    }
    return 1;
}

int vnr_ml_kem_parse_private_key(const uint8_t *in, size_t len, ML_KEM_KEY *key) {
    if (key == nullptr || in == nullptr || vnr_ml_kem_have_pubkey(key) || key->encoded_dk != nullptr ||
        len != key->vinfo->prvkey_bytes)
        return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    md_ctx mdctx(EVP_MD_CTX_new());
    if (!mdctx) return 0;
    auto *base = static_cast<uint16_t *>(VNR_alloc(v->prvalloc));
    if (base == nullptr) return 0;
    VELNOR_wipe(key->seedbuf, sizeof key->seedbuf);
    key->d = nullptr;
    lay_out(key, base, true);
    // s-hat is secret: every coefficient is decoded and range-checked, and
    // only the verdict is public.
    uint32_t in_range = ~0u;
    for (int i = 0; i < v->k; ++i)
        in_range &= decode_12_secret(key->s + static_cast<size_t>(i) * ML_KEM_N, in + 384 * i);
    bool ok = vnr::ct::declassify(in_range) != 0;
    ok = ok && vnr_ml_kem_load_public(in + v->vector_bytes, mdctx.get(), key) &&
         std::memcmp(key->pkhash, in + 2 * v->vector_bytes + 32, 32) == 0;
    if (!ok) {
        vnr_ml_kem_key_clear(key);
        return 0;
    }
    std::memcpy(key->z, in + v->prvkey_bytes - 32, 32);
    return 1;
}

// ---------------------------------------------------------------------------
// Key generation (FIPS 203 Algorithms 16 and 13)
// ---------------------------------------------------------------------------

int vnr_ml_kem_generate_key(uint8_t *pubenc, size_t publen, ML_KEM_KEY *key) {
    if (key == nullptr || vnr_ml_kem_have_pubkey(key) || key->encoded_dk != nullptr ||
        (pubenc != nullptr && publen != key->vinfo->pubkey_bytes))
        return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    const int k = v->k;
    uint8_t seed[ML_KEM_SEED_BYTES];  // d, then z
    uint8_t g_in[33];                 // d || k
    uint8_t g_out[64];                // rho, then sigma
    vnr_wipe_guard wipe_seed(seed, sizeof seed), wipe_in(g_in, sizeof g_in), wipe_out(g_out, sizeof g_out);
    if (vnr_ml_kem_have_seed(key)) {
        std::memcpy(seed, key->d, 32);
        std::memcpy(seed + 32, key->z, 32);
        key->d = key->z = nullptr;
        // The seed now lives only in the local copy.
        VELNOR_wipe(key->seedbuf, sizeof key->seedbuf);
    } else if (RAND_priv_bytes_ex(key->libctx, seed, sizeof seed, static_cast<unsigned>(v->secbits)) <= 0) {
        return 0;
    }
    md_ctx mdctx(EVP_MD_CTX_new());
    if (!mdctx) return 0;
    auto *base = static_cast<uint16_t *>(VNR_alloc(v->prvalloc));
    if (base == nullptr) return 0;
    VELNOR_wipe(key->seedbuf, sizeof key->seedbuf);
    lay_out(key, base, true);
    key->d = nullptr;

    auto generate = [&]() -> bool {
        std::memcpy(g_in, seed, 32);
        g_in[32] = static_cast<uint8_t>(k);
        if (!start(mdctx.get(), key->sha3_512_md) || !vnr_ml_kem_hash_once(g_out, 64, g_in, 33, mdctx.get()))
            return false;
        std::memcpy(key->rho, g_out, 32);
        // rho is public (it is part of ek); sigma stays secret.
        vnr::ct::declassify(key->rho, 32);
        const uint8_t *sigma = g_out + 32;
        if (!vnr_ml_kem_sample_matrix(mdctx.get(), key)) return false;
        uint8_t counter = 0;
        const vnr_ml_kem_cbd_fn eta1 = eta1_sampler(key);
#if defined(__x86_64__)
        if (key->shake_x4) {
            // s-hat, then e-hat into t: PRF counters 0 ... 2k - 1.
            uint16_t *polys[2 * kMaxK] = {};
            int etas[2 * kMaxK] = {};
            for (int i = 0; i < 2 * k; ++i) {
                polys[i] = (i < k ? key->s : key->t) + static_cast<size_t>(i % k) * ML_KEM_N;
                etas[i] = eta1_of(key);
            }
            sample_noise_x4(polys, etas, 2 * k, sigma, 0, key);
            for (int i = 0; i < 2 * k; ++i) key->fns->ntt(polys[i]);
        } else
#endif
            if (!vnr_ml_kem_sample_noise_ntt(key->s, eta1, &counter, sigma, k, mdctx.get(), key) ||
                !vnr_ml_kem_sample_noise_ntt(key->t, eta1, &counter, sigma, k, mdctx.get(), key))
            return false;
        // t-hat[i] = e-hat[i] + sum_j A-hat[i][j] s-hat[j]; A-hat[i][j] is stored at j k + i.
        uint16_t acc[ML_KEM_N];
        for (int i = 0; i < k; ++i) {
            key->fns->inner_product(acc, key->m + static_cast<size_t>(i) * ML_KEM_N,
                                    static_cast<size_t>(k) * ML_KEM_N, key->s, k);
            poly_add(key->t + static_cast<size_t>(i) * ML_KEM_N, acc);
        }
        VELNOR_wipe(acc, sizeof acc);
        if (pubenc != nullptr) {
            encode_vector(pubenc, key->t, k);
            std::memcpy(pubenc + v->vector_bytes, key->rho, 32);
            return start(mdctx.get(), key->sha3_256_md) &&
                   vnr_ml_kem_hash_once(key->pkhash, 32, pubenc, v->pubkey_bytes, mdctx.get());
        }
        uint8_t enc[384];
        if (!start(mdctx.get(), key->sha3_256_md)) return false;
        for (int i = 0; i < k; ++i) {
            byte_encode(enc, key->t + static_cast<size_t>(i) * ML_KEM_N, 12);
            if (EVP_DigestUpdate(mdctx.get(), enc, sizeof enc) != 1) return false;
        }
        unsigned int got = 0;
        return EVP_DigestUpdate(mdctx.get(), key->rho, 32) == 1 &&
               EVP_DigestFinal_ex(mdctx.get(), key->pkhash, &got) == 1 && got == 32;
    };
    if (!generate()) {
        vnr_ml_kem_key_clear(key);
        return 0;
    }
    std::memcpy(key->z, seed + 32, 32);
    uint8_t *d = key->z + 32;
    if ((key->prov_flags & ML_KEM_KEY_RETAIN_SEED) != 0) {
        std::memcpy(d, seed, 32);
        key->d = d;
    } else {
        VELNOR_wipe(d, 32);
        key->d = nullptr;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Encryption, encapsulation, decapsulation (FIPS 203 Algorithms 14, 17, 18)
// ---------------------------------------------------------------------------

int vnr_ml_kem_pke_encrypt(uint8_t *ctext, const uint8_t message[32], const uint8_t coins[32], uint16_t *scratch,
                           EVP_MD_CTX *mdctx, const ML_KEM_KEY *key) {
    const ML_KEM_VINFO *v = key->vinfo;
    const int k = v->k;
    const size_t vec = poly_count(key);
    uint16_t *r = scratch, *u = scratch + vec;
    uint16_t vpoly[ML_KEM_N];
    vnr_wipe_guard wipe_v(vpoly, sizeof vpoly);
    uint8_t counter = 0;
    const vnr_ml_kem_fns *fns = key->fns;
    // With the four-way SHAKE every noise polynomial is sampled first: r
    // (counters 0 ... k - 1), e1 (k ... 2k - 1) and e2 (2k) into e.
    uint16_t *e = nullptr;
#if defined(__x86_64__)
    uint16_t e_store[(kMaxK + 1) * ML_KEM_N];
    vnr_wipe_guard wipe_e(e_store, key->shake_x4 ? (static_cast<size_t>(k) + 1) * ML_KEM_N * sizeof(uint16_t) : 0);
    if (key->shake_x4) {
        e = e_store;
        uint16_t *polys[2 * kMaxK + 1] = {};
        int etas[2 * kMaxK + 1] = {};
        for (int i = 0; i < 2 * k + 1; ++i) {
            polys[i] = i < k ? r + static_cast<size_t>(i) * ML_KEM_N : e + static_cast<size_t>(i - k) * ML_KEM_N;
            etas[i] = i < k ? eta1_of(key) : 2;
        }
        sample_noise_x4(polys, etas, 2 * k + 1, coins, 0, key);
        for (int i = 0; i < k; ++i) fns->ntt(polys[i]);
    }
#endif
    if (e == nullptr && !vnr_ml_kem_sample_noise_ntt(r, eta1_sampler(key), &counter, coins, k, mdctx, key)) return 0;
    fns->inner_product(vpoly, key->t, ML_KEM_N, r, k);
    fns->inverse_ntt(vpoly);
    // u = A-hat^T r-hat: row i of the stored matrix is column i of A-hat.
    for (int i = 0; i < k; ++i) {
        uint16_t *ui = u + static_cast<size_t>(i) * ML_KEM_N;
        fns->inner_product(ui, key->m + static_cast<size_t>(i) * k * ML_KEM_N, ML_KEM_N, r, k);
        fns->inverse_ntt(ui);
    }
    uint8_t input[33];
    vnr_wipe_guard wipe_in(input, sizeof input);
    std::memcpy(input, coins, 32);
    for (int i = 0; i < k; ++i) {
        input[32] = counter++;
        const uint16_t *e1 = e != nullptr ? e + static_cast<size_t>(i) * ML_KEM_N : r;
        if (e == nullptr && !vnr_ml_kem_sample_cbd_eta2(r, input, mdctx, key)) return 0;
        uint16_t *ui = u + static_cast<size_t>(i) * ML_KEM_N;
        poly_add(ui, e1);
        fns->compress(ui, v->du);
        byte_encode(ctext + 32 * v->du * i, ui, v->du);
    }
    input[32] = counter;
    const uint16_t *e2 = e != nullptr ? e + static_cast<size_t>(k) * ML_KEM_N : r;
    if (e == nullptr && !vnr_ml_kem_sample_cbd_eta2(r, input, mdctx, key)) return 0;
    poly_add(vpoly, e2);
    add_message(vpoly, message);
    fns->compress(vpoly, v->dv);
    byte_encode(ctext + v->u_vector_bytes, vpoly, v->dv);
    return 1;
}

int vnr_ml_kem_encap_internal(uint8_t *ctext, uint8_t *secret, const uint8_t entropy[32], uint16_t *scratch,
                              EVP_MD_CTX *mdctx, const ML_KEM_KEY *key) {
    uint8_t g_in[64];   // m || H(ek)
    uint8_t g_out[64];  // K, then r
    vnr_wipe_guard wipe_in(g_in, sizeof g_in), wipe_out(g_out, sizeof g_out);
    std::memcpy(g_in, entropy, 32);
    std::memcpy(g_in + 32, key->pkhash, 32);
    if (!start(mdctx, key->sha3_512_md) || !vnr_ml_kem_hash_once(g_out, 64, g_in, 64, mdctx) ||
        !vnr_ml_kem_pke_encrypt(ctext, g_in, g_out + 32, scratch, mdctx, key))
        return 0;
    std::memcpy(secret, g_out, 32);
    return 1;
}

int vnr_ml_kem_encapsulate_with_entropy(uint8_t *ctext, size_t clen, uint8_t *shared_secret, size_t slen,
                                        const uint8_t *entropy, size_t elen, const ML_KEM_KEY *key) {
    if (key == nullptr || !vnr_ml_kem_have_pubkey(key) || ctext == nullptr || clen != key->vinfo->ctext_bytes ||
        shared_secret == nullptr || slen != ML_KEM_SHARED_SECRET_BYTES || entropy == nullptr ||
        elen != ML_KEM_RANDOM_BYTES)
        return 0;
    md_ctx mdctx(EVP_MD_CTX_new());
    if (!mdctx) return 0;
    uint16_t scratch[kScratchPolys * ML_KEM_N];
    vnr_wipe_guard wipe(scratch, 2 * poly_count(key) * sizeof(uint16_t));
    return vnr_ml_kem_encap_internal(ctext, shared_secret, entropy, scratch, mdctx.get(), key);
}

int vnr_ml_kem_encapsulate(uint8_t *ctext, size_t clen, uint8_t *shared_secret, size_t slen, const ML_KEM_KEY *key) {
    if (key == nullptr) return 0;
    uint8_t m[32];
    vnr_wipe_guard wipe(m, sizeof m);
    if (RAND_bytes_ex(key->libctx, m, sizeof m, static_cast<unsigned>(key->vinfo->secbits)) <= 0) return 0;
    return vnr_ml_kem_encapsulate_with_entropy(ctext, clen, shared_secret, slen, m, sizeof m, key);
}

int vnr_ml_kem_decap_internal(uint8_t *secret, const uint8_t *ctext, uint8_t *reenc, uint16_t *scratch,
                              EVP_MD_CTX *mdctx, const ML_KEM_KEY *key) {
    const ML_KEM_VINFO *v = key->vinfo;
    const int k = v->k;
    uint8_t kbar[32];
    uint8_t g_in[64];   // m' || H(ek)
    uint8_t g_out[64];  // K', then r'
    vnr_wipe_guard wipe_kbar(kbar, sizeof kbar), wipe_in(g_in, sizeof g_in), wipe_out(g_out, sizeof g_out);
    // K-bar = J(z || c).
    if (!start(mdctx, key->shake256_md) || EVP_DigestUpdate(mdctx, key->z, 32) != 1 ||
        !vnr_ml_kem_hash_once(kbar, 32, ctext, v->ctext_bytes, mdctx))
        return 0;
    // K-PKE.Decrypt: w = v - NTT^-1(s-hat . NTT(u)).
    uint16_t *u = scratch;
    for (int i = 0; i < k; ++i) {
        uint16_t *ui = u + static_cast<size_t>(i) * ML_KEM_N;
        byte_decode(ui, ctext + 32 * v->du * i, v->du);
        key->fns->decompress(ui, v->du);
        key->fns->ntt(ui);
    }
    uint16_t w[ML_KEM_N], vpoly[ML_KEM_N];
    vnr_wipe_guard wipe_w(w, sizeof w), wipe_vp(vpoly, sizeof vpoly);
    byte_decode(vpoly, ctext + v->u_vector_bytes, v->dv);
    key->fns->decompress(vpoly, v->dv);
    key->fns->inner_product(w, key->s, ML_KEM_N, u, k);
    key->fns->inverse_ntt(w);
    poly_sub(w, vpoly, w);
    to_message(g_in, w);
    std::memcpy(g_in + 32, key->pkhash, 32);
    if (!start(mdctx, key->sha3_512_md) || !vnr_ml_kem_hash_once(g_out, 64, g_in, 64, mdctx) ||
        !vnr_ml_kem_pke_encrypt(reenc, g_in, g_out + 32, scratch, mdctx, key)) {
        std::memcpy(secret, kbar, 32);
        return 1;
    }
    // Implicit rejection: K' when c re-encrypts to itself, else K-bar,
    // chosen under a mask over the whole ciphertext.
    const unsigned mask = vnr::ct::mask_equal_bytes(ctext, reenc, v->ctext_bytes);
    for (size_t i = 0; i < 32; ++i)
        secret[i] = static_cast<uint8_t>(vnr::ct::select<unsigned>(mask, g_out[i], kbar[i]));
    return 1;
}

int vnr_ml_kem_decapsulate(uint8_t *shared_secret, size_t slen, const uint8_t *ctext, size_t clen,
                           const ML_KEM_KEY *key) {
    if (key == nullptr || !vnr_ml_kem_have_prvkey(key)) return 0;
    md_ctx mdctx;
    if (shared_secret == nullptr || slen != ML_KEM_SHARED_SECRET_BYTES || ctext == nullptr ||
        clen != key->vinfo->ctext_bytes || !(mdctx = md_ctx(EVP_MD_CTX_new()))) {
        // A caller that ignores the result finds unrelated random bytes, never
        // a predictable secret; no more than the buffer's stated length.
        if (shared_secret != nullptr) {
            const size_t n = slen < ML_KEM_SHARED_SECRET_BYTES ? slen : ML_KEM_SHARED_SECRET_BYTES;
            if (n > 0) RAND_bytes_ex(key->libctx, shared_secret, n, static_cast<unsigned>(key->vinfo->secbits));
        }
        return 0;
    }
    uint8_t reenc[kMaxCtext];
    uint16_t scratch[kScratchPolys * ML_KEM_N];
    vnr_wipe_guard wipe(scratch, 2 * poly_count(key) * sizeof(uint16_t)), wipe_re(reenc, key->vinfo->ctext_bytes);
    const int ok = vnr_ml_kem_decap_internal(shared_secret, ctext, reenc, scratch, mdctx.get(), key);
    // The digests' permutation leaves its last state, G's output (K', r')
    // among it, in spill slots of frames below this one: wiped once per
    // decapsulation (below the frame of the decryption and its hashes).
    vnr_burn_stack(4 * kVnrBurnDefault);
    return ok;
}

}  // extern "C"

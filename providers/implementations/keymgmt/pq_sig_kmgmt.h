// What the ML-DSA and SLH-DSA key managers share: has, match and validate
// over the key record's own checks, the take-over of a load reference, the
// generation context's seed and property query (set, wiped and freed the
// same way), and the size parameters both answer from their sets.
#pragma once

#include "dravik/params.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "kmgmt_common.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vnr_pqsig {

using vnr_kmgmt::kKeyPair;

// The seed buffer of a generation context (0 length = no seed) and its
// owned property query.
template <size_t N>
struct gen_seed {
    uint8_t seed[N];
    size_t seed_len;
    char *propq;
};

// "seed" is copied with its length (a longer value fails and leaves no
// seed); "properties" replaces the stored query and must be a UTF-8 string.
// has: 0 for NULL key data; nothing of the key pair selected gives 1.
template <class Key, int (*Has)(const Key *, int)>
int has(const void *keydata, int selection) {
    const auto *key = static_cast<const Key *>(keydata);
    if (key == nullptr) return 0;
    if ((selection & kKeyPair) == 0) return 1;
    return Has(key, selection);
}

// match: 0 for a NULL key; the sets must agree, then the selected parts.
template <class Key, int (*Equal)(const Key *, const Key *, int)>
int match(const void *keydata1, const void *keydata2, int selection) {
    if (keydata1 == nullptr || keydata2 == nullptr) return 0;
    return Equal(static_cast<const Key *>(keydata1), static_cast<const Key *>(keydata2), selection);
}

// validate: the selected parts must be there; the whole key pair selected
// runs the pairwise check (the public part recomputed from the private).
template <class Key, int (*Has)(const Key *, int), int (*Pairwise)(const Key *)>
int validate(const void *keydata, int selection, int) {
    if (!has<Key, Has>(keydata, selection)) return 0;
    if ((selection & kKeyPair) == kKeyPair) return Pairwise(static_cast<const Key *>(keydata));
    return 1;
}

template <class Key, void (*Free)(Key *)>
void free_key(void *keydata) {
    Free(static_cast<Key *>(keydata));
}

template <class Key, Key *(*Dup)(const Key *, int)>
void *dup(const void *keydata, int selection) {
    return Dup(static_cast<const Key *>(keydata), selection);
}

// The record a reference points to, taken over (the reference cleared);
// false, leaving the reference alone, when its size is not a pointer's.
template <class Key>
bool take_reference(const void *reference, size_t reference_sz, Key **out) {
    *out = nullptr;
    if (reference == nullptr || reference_sz != sizeof(Key *)) return false;
    auto **ref = static_cast<Key **>(const_cast<void *>(reference));
    *out = *ref;
    *ref = nullptr;
    return true;
}

// The generation settings: the property query and the seed.
enum class gen_p { properties, seed, n_ };
inline constexpr vnr::param_desc<gen_p> kGenParams[] = {
    vnr::pd(gen_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(gen_p::seed, "seed", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kGenParams));

template <size_t N>
int gen_seed_set_params(gen_seed<N> &g, const VNR_PARAM params[]) {
    if (params == nullptr) return 1;
    const auto f = vnr::pick(params, kGenParams);
    if (const VNR_PARAM *p = f[gen_p::seed]) {
        void *buf = g.seed;
        VELNOR_wipe(g.seed, sizeof(g.seed));
        if (!VNR_PARAM_get_octet_string(p, &buf, sizeof(g.seed), &g.seed_len)) {
            VELNOR_wipe(g.seed, sizeof(g.seed));
            g.seed_len = 0;
            return 0;
        }
    }
    if (const VNR_PARAM *p = f[gen_p::properties]) {
        VNR_free(g.propq);
        g.propq = nullptr;
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        const char *s = nullptr;
        if (!VNR_PARAM_get_utf8_string_ptr(p, &s) || (g.propq = VNR_strdup(s)) == nullptr) return 0;
    }
    return 1;
}

template <size_t N>
void gen_seed_cleanup(gen_seed<N> &g) {
    VELNOR_wipe(g.seed, g.seed_len < N ? g.seed_len : N);
    g.seed_len = 0;
    VNR_free(g.propq);
    g.propq = nullptr;
}

// A generation context: the seed and property query in s, and what bind
// keeps of the provider context.
template <class Ctx>
int gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *gctx = static_cast<Ctx *>(genctx);
    if (gctx == nullptr) return 0;
    return gen_seed_set_params(gctx->s, params);
}

template <class Ctx>
void gen_cleanup(void *genctx) {
    auto *gctx = static_cast<Ctx *>(genctx);
    if (gctx == nullptr) return;
    gen_seed_cleanup(gctx->s);
    VNR_free(gctx);
}

// The selection is not examined: both key managers generate key pairs only.
template <class Ctx, void (*Bind)(Ctx &, PROV_CTX *)>
void *gen_init(void *provctx, int, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *gctx = static_cast<Ctx *>(VNR_zalloc(sizeof(Ctx)));
    if (gctx == nullptr) return nullptr;
    Bind(*gctx, static_cast<PROV_CTX *>(provctx));
    if (!gen_set_params<Ctx>(gctx, params)) {
        gen_cleanup<Ctx>(gctx);
        return nullptr;
    }
    return gctx;
}

inline constexpr auto kGenSettable = vnr::param_list<kGenParams>();

inline const VNR_PARAM *gen_settable_params(void *, void *) { return kGenSettable.data(); }

// The keys' parameters: the gettable lists of ML-DSA (kMlDsaGet) and of
// SLH-DSA (kSlhDsaGet), which has no seed, and their import and export
// lists (kMlDsaIo, kSlhDsaIo).
inline constexpr unsigned int kMlDsaGet = 1;
inline constexpr unsigned int kSlhDsaGet = 2;
inline constexpr unsigned int kMlDsaIo = 4;
inline constexpr unsigned int kSlhDsaIo = 8;
enum class key_p { bits, security_bits, max_size, mandatory_digest, seed, pub, priv, n_ };
inline constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::bits, "bits", VNR_PARAM_INTEGER, kMlDsaGet | kSlhDsaGet),
    vnr::pd(key_p::security_bits, "security-bits", VNR_PARAM_INTEGER, kMlDsaGet | kSlhDsaGet),
    vnr::pd(key_p::max_size, "max-size", VNR_PARAM_INTEGER, kMlDsaGet | kSlhDsaGet),
    vnr::pd(key_p::mandatory_digest, "mandatory-digest", VNR_PARAM_UTF8_STRING, kMlDsaGet | kSlhDsaGet),
    vnr::pd(key_p::seed, "seed", VNR_PARAM_OCTET_STRING, kMlDsaGet | kMlDsaIo),
    vnr::pd(key_p::pub, "pub", VNR_PARAM_OCTET_STRING, kMlDsaGet | kSlhDsaGet | kMlDsaIo | kSlhDsaIo),
    vnr::pd(key_p::priv, "priv", VNR_PARAM_OCTET_STRING, kMlDsaGet | kSlhDsaGet | kMlDsaIo | kSlhDsaIo),
};
static_assert(vnr::param_table_ok(kKeyParams));
using key_picked = decltype(vnr::pick(static_cast<VNR_PARAM *>(nullptr), kKeyParams));

// "bits", "security-bits" and "max-size".
inline int get_size_params(const key_picked &f, int bits, int security_bits, int max_size) {
    VNR_PARAM *p;
    if ((p = f[key_p::bits]) != nullptr && !VNR_PARAM_set_int(p, bits)) return 0;
    if ((p = f[key_p::security_bits]) != nullptr && !VNR_PARAM_set_int(p, security_bits)) return 0;
    if ((p = f[key_p::max_size]) != nullptr && !VNR_PARAM_set_int(p, max_size)) return 0;
    return 1;
}

inline int get_octets(const key_picked &f, key_p tag, const uint8_t *data, size_t len) {
    VNR_PARAM *p = f[tag];
    return p == nullptr || data == nullptr || VNR_PARAM_set_octet_string(p, data, len);
}

// "mandatory-digest": always the empty text (both schemes hash the message
// themselves).
inline int get_mandatory_digest(const key_picked &f) {
    VNR_PARAM *p = f[key_p::mandatory_digest];
    return p == nullptr || VNR_PARAM_set_utf8_string(p, "");
}

}  // namespace vnr_pqsig

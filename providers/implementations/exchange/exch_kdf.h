// What the DH and ECDH exchanges share: the optional key derivation applied
// to the shared value (X9.42 for DH, X9.63 for ECDH), its parameters
// "kdf-type", "kdf-digest" with "kdf-digest-props", "kdf-outlen" and
// "kdf-ukm", and the derivation into the caller's buffer through a wiped
// scratch copy of the shared value.
#pragma once

#include "dravik/crypto.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"

#include <cstddef>
#include <cstring>

namespace vnr_exch {

// Texts of the string parameters are read into buffers of this size.
constexpr size_t kNameBuf = 80;

struct kdf_state {
    int type;  // 0 none, 1 the exchange's KDF
    EVP_MD *md;
    unsigned char *ukm;
    size_t ukmlen;
    size_t outlen;
};

inline void clear_ukm(kdf_state &k) {
    if (k.ukm) VNR_clear_free(k.ukm, k.ukmlen);
    k.ukm = nullptr;
    k.ukmlen = 0;
}

inline void release(kdf_state &k) {
    EVP_MD_free(k.md);
    k.md = nullptr;
    clear_ukm(k);
}

// A copy holding its own digest reference and UKM; 0 leaves dst holding
// what was copied so far (its release frees it).
inline int copy(kdf_state &dst, const kdf_state &src) {
    dst = src;
    dst.md = nullptr;
    dst.ukm = nullptr;
    dst.ukmlen = 0;
    if (src.md) {
        if (!EVP_MD_up_ref(src.md)) return 0;
        dst.md = src.md;
    }
    if (src.ukm && src.ukmlen > 0) {
        dst.ukm = static_cast<unsigned char *>(VNR_alloc(src.ukmlen));
        if (!dst.ukm) return 0;
        std::memcpy(dst.ukm, src.ukm, src.ukmlen);
        dst.ukmlen = src.ukmlen;
    }
    return 1;
}

// The KDF's rows of an exchange's settable and gettable tables, in their
// order, with the tags of the exchange's own enums (which name them
// kdf_type, kdf_digest, kdf_digest_props, kdf_outlen and kdf_ukm): the
// UKM is set as an octet string and answered as a pointer to it, and the
// digest's property query is only set.
#define VNR_EXCH_KDF_SETTABLE(T)                                                                     \
    vnr::pd(T::kdf_type, "kdf-type", VNR_PARAM_UTF8_STRING),                                         \
        vnr::pd(T::kdf_digest, "kdf-digest", VNR_PARAM_UTF8_STRING),                                 \
        vnr::pd(T::kdf_digest_props, "kdf-digest-props", VNR_PARAM_UTF8_STRING),                     \
        vnr::sized(vnr::pd(T::kdf_outlen, "kdf-outlen", VNR_PARAM_UNSIGNED_INTEGER), sizeof(size_t)), \
        vnr::pd(T::kdf_ukm, "kdf-ukm", VNR_PARAM_OCTET_STRING)
#define VNR_EXCH_KDF_GETTABLE(T)                                                                     \
    vnr::pd(T::kdf_type, "kdf-type", VNR_PARAM_UTF8_STRING),                                         \
        vnr::pd(T::kdf_digest, "kdf-digest", VNR_PARAM_UTF8_STRING),                                 \
        vnr::sized(vnr::pd(T::kdf_outlen, "kdf-outlen", VNR_PARAM_UNSIGNED_INTEGER), sizeof(size_t)), \
        vnr::pd(T::kdf_ukm, "kdf-ukm", VNR_PARAM_OCTET_PTR)

// A key slot of a context: the key held with a reference of its own
// (Up takes it), the one before dropped (Free).  0 leaves the slot as it
// was.
template <class K, int (*Up)(K *), void (*Free)(K *)>
int hold(K *&slot, K *key) {
    if (!Up(key)) return 0;
    Free(slot);
    slot = key;
    return 1;
}

// A duplicate's slot: the source's key with a reference of its own; 1 for
// an empty source slot.
template <class K, int (*Up)(K *)>
bool share(K *&slot, K *src) {
    if (!src) return true;
    if (!Up(src)) return false;
    slot = src;
    return true;
}

// A UTF-8 parameter read into buf (kNameBuf bytes).
inline int read_name(const VNR_PARAM *p, char *buf) {
    char *b = buf;
    return VNR_PARAM_get_utf8_string(p, &b, kNameBuf);
}

// "kdf-type" (the empty string or kdf_name, compared exactly), "kdf-digest"
// with "kdf-digest-props", "kdf-outlen" and "kdf-ukm", in that order, from
// the records picked by the exchange's settable table; the first failure
// returns 0, what came before staying applied.  A KDF type outside the two
// names fails with "invalid kdf".
template <typename T, size_t N>
int set_kdf_params(kdf_state &k, const vnr::picked<const VNR_PARAM, T, N> &f, const char *kdf_name,
                   VNR_LIB_CTX *libctx) {
    char name[kNameBuf];
    if (!vnr::text_or_absent(f[T::kdf_digest_props])) return 0;
    const VNR_PARAM *p = f[T::kdf_type];
    if (p) {
        if (!read_name(p, name)) return 0;
        if (name[0] == '\0')
            k.type = 0;
        else if (std::strcmp(name, kdf_name) == 0)
            k.type = 1;
        else
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KDF, 0);
    }
    if ((p = f[T::kdf_digest])) {
        char props[kNameBuf] = "";
        if (!read_name(p, name)) return 0;
        const VNR_PARAM *pp = f[T::kdf_digest_props];
        if (pp && !read_name(pp, props)) return 0;
        // A name that fetches no digest, or an extendable-output one,
        // leaves the digest held as it was.
        EVP_MD *md = EVP_MD_fetch(libctx, name, props);
        if (!md) return 0;
        if (EVP_MD_xof(md)) {
            EVP_MD_free(md);
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED, 0);
        }
        EVP_MD_free(k.md);
        k.md = md;
    }
    if ((p = f[T::kdf_outlen]) && !VNR_PARAM_get_size_t(p, &k.outlen)) return 0;
    if ((p = f[T::kdf_ukm])) {
        clear_ukm(k);
        if (p->data && p->data_size != 0) {
            void *v = nullptr;
            size_t len = 0;
            if (!VNR_PARAM_get_octet_string(p, &v, 0, &len)) return 0;
            k.ukm = static_cast<unsigned char *>(v);
            k.ukmlen = len;
        }
    }
    return 1;
}

// The four gettable KDF parameters among the records picked by the
// exchange's gettable table.
template <typename T, size_t N>
int get_kdf_params(const kdf_state &k, const vnr::picked<VNR_PARAM, T, N> &f, const char *kdf_name) {
    VNR_PARAM *p = f[T::kdf_type];
    if (p && !VNR_PARAM_set_utf8_string(p, k.type ? kdf_name : "")) return 0;
    if ((p = f[T::kdf_digest]) && !VNR_PARAM_set_utf8_string(p, k.md ? EVP_MD_get0_name(k.md) : "")) return 0;
    if ((p = f[T::kdf_outlen]) && !VNR_PARAM_set_size_t(p, k.outlen)) return 0;
    if ((p = f[T::kdf_ukm]) && !VNR_PARAM_set_octet_ptr(p, k.ukm, k.ukmlen)) return 0;
    return 1;
}

// The derived form of an exchange's secret: the plain derivation
// (plain(secret, secretlen, outsize), a size query for a null secret)
// gives the shared value Z into a scratch buffer wiped on every path, and
// kdf(out, outlen, Z, Zlen) derives the KDF output length into secret.
template <class Plain, class Kdf>
int kdf_derive(const kdf_state &k, unsigned char *secret, size_t *secretlen, size_t outlen, Plain &&plain,
               Kdf &&kdf) {
    if (!secret) {
        *secretlen = k.outlen;
        return 1;
    }
    if (outlen < k.outlen) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    size_t zlen = 0;
    if (!plain(nullptr, &zlen, 0)) return 0;
    const size_t zcap = zlen;
    auto *z = static_cast<unsigned char *>(CRYPTO_secheap_alloc(zcap, VNR_ERR_FILE, __LINE__));
    if (!z) return 0;
    int ret = 0;
    if (plain(z, &zlen, zcap) && kdf(secret, k.outlen, z, zlen)) {
        *secretlen = k.outlen;
        ret = 1;
    }
    CRYPTO_secheap_dealloc_wiped(z, zcap, VNR_ERR_FILE, __LINE__);
    return ret;
}

}  // namespace vnr_exch

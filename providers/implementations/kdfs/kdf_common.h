// What the key-derivation implementations share: the octet-string rule of
// their secret inputs, the release of owned buffers and the "size" query.
#pragma once

#include "dravik/err.h"
#include "dravik/evp.h"
#include "internal/ct.h"
#include "internal/ctype.h"
#include "internal/mem.h"
#include "internal/params.h"
#include "prov/params_table.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vnr_kdf {

// An owned input: bytes and their length.  An input set to the empty
// string is a one-byte buffer of length 0, so it differs from one never set.
struct bytes {
    unsigned char *p;
    size_t len;
};

inline void clear(bytes &b) {
    if (b.p) VNR_clear_free(b.p, b.len > 0 ? b.len : 1);
    b.p = nullptr;
    b.len = 0;
}

// The octet-string rule: the old value wiped and freed; size 0 gives the
// empty-but-set value; a NULL data pointer with a size leaves it unset.
inline int set_octets(bytes &b, const VNR_PARAM *p) {
    clear(b);
    if (p->data_size == 0) {
        b.p = static_cast<unsigned char *>(VNR_zalloc(1));
        return b.p != nullptr;
    }
    if (!p->data) return 1;
    void *v = nullptr;
    size_t used = 0;
    if (!VNR_PARAM_get_octet_string(p, &v, 0, &used)) return 0;
    b.p = static_cast<unsigned char *>(v);
    b.len = used;
    return 1;
}

// Replaces the value by a copy of the record; an empty record gives an
// empty value that is set (a one-byte buffer of length 0).
inline int take_octets(bytes &b, const VNR_PARAM *p) {
    clear(b);
    void *v = nullptr;
    if (!VNR_PARAM_get_octet_string(p, &v, 0, &b.len)) return 0;
    if (!v && !(v = VNR_zalloc(1))) return 0;
    b.p = static_cast<unsigned char *>(v);
    return 1;
}

// An owned input replaced in place on every set: the buffer (buf, cap
// bytes) is kept across values and grows only for a longer one, so a
// context that is handed inputs of the same sizes on every derive
// allocates nothing.  p is buf while a value is set (an empty one too),
// null while none is; the bytes past a shorter value are wiped.
struct held_bytes {
    unsigned char *p;
    size_t len;
    unsigned char *buf;
    size_t cap;
};

inline void unset(held_bytes &b) {
    if (b.buf) VELNOR_wipe(b.buf, b.len);
    b.p = nullptr;
    b.len = 0;
}

inline void release(held_bytes &b) {
    if (b.buf) VNR_clear_free(b.buf, b.cap);
    b = {};
}

// Room for n bytes (at least one), the old value wiped.
inline bool hold_room(held_bytes &b, size_t n) {
    const size_t want = n > 0 ? n : 1;
    if (b.buf && b.cap >= want) {
        unset(b);
        return true;
    }
    release(b);
    if (!(b.buf = static_cast<unsigned char *>(VNR_alloc(want)))) return false;
    b.cap = want;
    return true;
}

// The value of the octet-string record p (its type and data checked as
// VNR_PARAM_get_octet_string checks them); an empty record gives an empty
// value that is set.
inline int take_octets(held_bytes &b, const VNR_PARAM *p) {
    size_t n = 0;
    if (!VNR_PARAM_get_octet_string(p, nullptr, 0, &n) || !hold_room(b, n)) return 0;
    if (n > 0) std::memcpy(b.buf, p->data, n);
    b.p = b.buf;
    b.len = n;
    return 1;
}

// The bytes of every record named key from p on, joined, of at most cap
// bytes; the records' types are checked before anything changes.
inline int join_octets(held_bytes &b, const VNR_PARAM *p, const char *key, size_t cap) {
    size_t total = 0;
    for (const VNR_PARAM *q = p; q; q = VNR_PARAM_find_const(q + 1, key)) {
        if (q->data_type != VNR_PARAM_OCTET_STRING)
            VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE, 0);
        if (!q->data) continue;
        if (q->data_size > cap - total) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
        total += q->data_size;
    }
    if (!hold_room(b, total)) return 0;
    size_t at = 0;
    for (const VNR_PARAM *q = p; q; q = VNR_PARAM_find_const(q + 1, key)) {
        if (q->data && q->data_size) std::memcpy(b.buf + at, q->data, q->data_size);
        if (q->data) at += q->data_size;
    }
    b.p = b.buf;
    b.len = total;
    return 1;
}

// Sets b to the record p's value unless it holds that value already;
// changed says which.  The bytes are compared in constant time (a key is
// among them); their lengths are not secret, and neither is the verdict:
// whether a caller hands a context the value it holds again is the
// caller's pattern of calls, which the keyed state kept for it follows.
inline int take_octets_if_new(held_bytes &b, const VNR_PARAM *p, bool *changed) {
    size_t n = 0;
    if (!VNR_PARAM_get_octet_string(p, nullptr, 0, &n)) return 0;
    *changed = !(b.p && b.len == n && (n == 0 || vnr::ct::declassify(vnr::ct::mask_equal_bytes(b.p, p->data, n)) != 0));
    return !*changed || take_octets(b, p);
}

inline bool copy(held_bytes &dst, const held_bytes &src) {
    dst = {};
    if (!src.p) return true;
    if (!hold_room(dst, src.len)) return false;
    if (src.len) std::memcpy(dst.buf, src.p, src.len);
    dst.p = dst.buf;
    dst.len = src.len;
    return true;
}

// VNR_PARAM_get1_octet_string of the name of tag in table t: an empty
// record leaves the value unset.
template <typename Tag, size_t N>
int get1_octets(bytes &b, const VNR_PARAM params[], const vnr::param_desc<Tag> (&t)[N], Tag tag) {
    return vnr_param_copy_octets(params, t[static_cast<size_t>(tag)].name, &b.p, &b.len) != 0;
}

// VNR_PARAM_get1_concat_octet_string over every record of that name.
template <typename Tag, size_t N>
int concat_octets(bytes &b, const VNR_PARAM params[], const vnr::param_desc<Tag> (&t)[N], Tag tag, size_t cap = 0) {
    return vnr_param_join_octets(params, t[static_cast<size_t>(tag)].name, &b.p, &b.len, cap) != 0;
}

inline int dup(bytes &dst, const bytes &src) {
    if (!src.p) {
        dst.p = nullptr;
        dst.len = 0;
        return 1;
    }
    return vnr_prov_memdup(src.p, src.len, &dst.p, &dst.len);
}

// Text equality ignoring ASCII case, over at most n bytes of a (the rest
// of b must be empty for a match).
inline bool equal_nocase_n(const char *a, size_t n, const char *b) {
    size_t i = 0;
    for (; i < n && a[i] && b[i]; ++i)
        if (a[i] != b[i] && vnr_char_to_lower(static_cast<unsigned char>(a[i])) !=
                                vnr_char_to_lower(static_cast<unsigned char>(b[i])))
            return false;
    return (i == n || !a[i]) && !b[i];
}
inline bool equal_nocase(const char *a, const char *b) { return equal_nocase_n(a, ~size_t{0}, b); }

inline bool empty_params(const VNR_PARAM params[]) { return !params || !params->key; }

// The one readable parameter of most derivations, the output size.
enum class size_p { size };
inline constexpr vnr::param_desc<size_p> kSizeDesc[] = {
    vnr::sized(vnr::pd(size_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER), sizeof(size_t)),
};
static_assert(vnr::param_table_ok(kSizeDesc));
inline constexpr auto kSizeGettable = vnr::param_list<kSizeDesc>();

// Writes "size" when asked: 1 when absent (or the given default), else the
// setter's result.
inline int get_size(VNR_PARAM params[], size_t value, int absent = 1) {
    VNR_PARAM *p = vnr::pick(params, kSizeDesc)[size_p::size];
    return p ? VNR_PARAM_set_size_t(p, value) : absent;
}

inline bool xof_refused(const PROV_DIGEST &d) {
    if (EVP_MD_xof(vnr_prov_digest_md(&d))) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED, true);
    }
    return false;
}

template <class F>
struct derive_of;
template <class C>
struct derive_of<int (*)(C *, unsigned char *, size_t)> {
    using ctx = C;
};

// The derive of a dispatch table: the provider running and the call's
// parameters set by Set, then Derive(ctx, key, keylen).  A context without
// a provider context asks about the running state of none.
template <int (*Set)(void *, const VNR_PARAM[]), auto Derive>
int derive_with(void *vctx, unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    using C = typename derive_of<decltype(Derive)>::ctx;
    auto *ctx = static_cast<C *>(vctx);
    void *provctx = nullptr;
    if constexpr (requires { ctx->provctx; }) provctx = ctx->provctx;
    if (!vnr_prov_is_running(provctx) || !Set(ctx, params)) return 0;
    return Derive(ctx, key, keylen);
}

inline VNR_LIB_CTX *libctx_of(void *provctx) { return vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)); }


constexpr size_t kMaxSize = ~size_t{0};

// A context allocated zeroed; its free wipes it over its size.
template <typename C>
C *new_ctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<C *>(VNR_zalloc(sizeof(C)));
    if (ctx) ctx->provctx = provctx;
    return ctx;
}

template <typename C>
void free_ctx(C *ctx) {
    VNR_clear_free(ctx, sizeof(C));
}

// The free of a context whose owned inputs cleanup releases.
template <typename C, void (*Cleanup)(C *)>
void free_with(void *vctx) {
    auto *ctx = static_cast<C *>(vctx);
    if (!ctx) return;
    Cleanup(ctx);
    free_ctx(ctx);
}

// A reset: the inputs released, the record wiped back to its provider
// context, and init (when given) setting the defaults again.
template <typename C, void (*Cleanup)(C *), void (*Init)(C *) = nullptr>
void reset_with(void *vctx) {
    auto *ctx = static_cast<C *>(vctx);
    void *provctx = ctx->provctx;
    Cleanup(ctx);
    VELNOR_wipe(ctx, sizeof *ctx);
    ctx->provctx = provctx;
    if constexpr (Init != nullptr) Init(ctx);
}

// ---- a context's members, named once ----------------------------------------
// A context lists its members after provctx as fields<&C::a, &C::b, ...>:
// owned inputs (bytes, a held digest or cipher) are released by reset and
// free and copied by dup; plain values are copied by dup.

inline void release(bytes &b) { clear(b); }
inline void release(PROV_DIGEST &d) { vnr_prov_digest_reset(&d); }
inline void release(PROV_CIPHER &c) { vnr_prov_cipher_reset(&c); }
template <typename T>
void release(T &) {}

inline bool copy(bytes &dst, const bytes &src) { return dup(dst, src); }
inline bool copy(PROV_DIGEST &dst, const PROV_DIGEST &src) { return vnr_prov_digest_copy(&dst, &src); }
inline bool copy(PROV_CIPHER &dst, const PROV_CIPHER &src) { return vnr_prov_cipher_copy(&dst, &src); }
template <typename T>
bool copy(T &dst, const T &src) {
    dst = src;
    return true;
}

template <auto... Members>
struct fields {};

// new, free, reset and dup of a context C with the members F; Init (when
// given) sets the defaults of a new or reset context.
template <typename C, typename F, void (*Init)(C *) = nullptr>
struct kdf_ctx;

template <typename C, auto... M, void (*Init)(C *)>
struct kdf_ctx<C, fields<M...>, Init> {
    static void cleanup(C *ctx) { (release(ctx->*M), ...); }

    static void *new_(void *provctx) {
        C *ctx = new_ctx<C>(provctx);
        if constexpr (Init != nullptr)
            if (ctx) Init(ctx);
        return ctx;
    }

    static constexpr auto free_ = free_with<C, cleanup>;
    static constexpr auto reset = reset_with<C, cleanup, Init>;

    static void *dup_(void *vsrc) {
        auto *src = static_cast<C *>(vsrc);
        C *dst = new_ctx<C>(src->provctx);
        if (!dst) return nullptr;
        if (!(copy(dst->*M, src->*M) && ...)) {
            free_(dst);
            return nullptr;
        }
        return dst;
    }
};

// ---- password-based derivations -------------------------------------------
// Their contexts hold a password "pass", a salt "salt" and a digest "digest".

// Their settable parameters, spliced before each derivation's own.

// The derivation needs a password and a salt, either of which may be empty.
inline bool have_pass_and_salt(const bytes &pass, const bytes &salt) {
    if (!pass.p || !salt.p) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, !pass.p ? PROV_R_MISSING_PASS : PROV_R_MISSING_SALT, false);
    }
    return true;
}

// The default digest is a convenience: when it cannot be loaded the context
// starts without one, and the failed fetch leaves no error.
inline void load_default_digest(PROV_DIGEST *digest, void *provctx, const char *name) {
    const VNR_PARAM params[] = {{"digest", VNR_PARAM_UTF8_STRING, const_cast<char *>(name), std::strlen(name), 0},
                                {nullptr, 0, nullptr, 0, 0}};
    ERR_place_mark();
    if (!vnr_prov_digest_load_from_params(digest, params, libctx_of(provctx))) vnr_prov_digest_reset(digest);
    ERR_unwind_to_mark();
}

// The "pass" and "salt" records (either may be null) by the octet-string
// rule.
template <typename C>
bool set_pass_and_salt(C *ctx, const VNR_PARAM *pass, const VNR_PARAM *salt) {
    if (pass && !set_octets(ctx->pass, pass)) return false;
    if (salt && !set_octets(ctx->salt, salt)) return false;
    return true;
}

}  // namespace vnr_kdf

// The counter-mode digest loop of the single-step derivations: block i is
// a copy of a digest started with md, fed by feed(ctx, i), finished into
// the output (the last, partial block through a wiped local buffer).
template <typename Feed>
int digest_blocks(const EVP_MD *md, unsigned char *out, size_t len, Feed feed) {
    int hlen = EVP_MD_get_size(md);
    if (hlen <= 0) return 0;
    const size_t h = static_cast<size_t>(hlen);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new(), *ctx_init = EVP_MD_CTX_new();
    unsigned char last[EVP_MAX_MD_SIZE];
    int ret = ctx && ctx_init && EVP_DigestInit(ctx_init, md);
    for (uint32_t counter = 1; ret && len > 0; ++counter) {
        if (!EVP_MD_CTX_copy_ex(ctx, ctx_init) || !feed(ctx, counter)) {
            ret = 0;
        } else if (len >= h) {
            ret = EVP_DigestFinal_ex(ctx, out, nullptr);
            out += h;
            len -= h;
        } else {
            ret = EVP_DigestFinal_ex(ctx, last, nullptr);
            if (ret) std::memcpy(out, last, len);
            len = 0;
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_CTX_free(ctx_init);
    VELNOR_wipe(last, sizeof last);
    return ret;
}

// The dispatch table of a key derivation whose functions and parameter
// tables (prefix_settable, prefix_gettable) share a prefix; prefix_derive
// takes the context once its parameters are set.
#define VNR_KDF_TABLE(prefix)                                                                      \
    {                                                                                              \
        VNR_FN(KDF_NEWCTX, prefix##_new),                                                          \
            VNR_FN(KDF_DUPCTX, prefix##_dup),                                                      \
            VNR_FN(KDF_FREECTX, prefix##_free),                                                    \
            VNR_FN(KDF_RESET, prefix##_reset),                                                     \
            VNR_FN(KDF_DERIVE, vnr_kdf::derive_with<prefix##_set_ctx_params, prefix##_derive>),    \
            VNR_FN(KDF_SETTABLE_CTX_PARAMS, vnr_prov::params_list<prefix##_settable>),             \
            VNR_FN(KDF_SET_CTX_PARAMS, prefix##_set_ctx_params),                                   \
            VNR_FN(KDF_GETTABLE_CTX_PARAMS, vnr_prov::params_list<prefix##_gettable>),             \
            VNR_FN(KDF_GET_CTX_PARAMS, prefix##_get_ctx_params), {0, nullptr},                     \
    }

// What the ML-DSA (FIPS 204) and SLH-DSA (FIPS 205) signatures share: the
// whole-message settings of a context (the context string, the test
// entropy, deterministic signing, the message encoding and, for ML-DSA,
// external mu), their parameter reader in its fixed order, the
// "algorithm-id" answer built at init, the refusal of an explicit digest,
// and the choice of the signing randomness.  The key is borrowed: the
// caller's key object outlives the operation, so no reference is taken.
#pragma once

#include "dravik/params.h"
#include "dravik/rand.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/der_algid.h"
#include "prov/params_table.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "prov/proverr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vnr_pqsig_sig {

constexpr size_t kMaxContextString = 255;  // FIPS 204 5.2, FIPS 205 10.2
constexpr size_t kMaxEntropy = 32;         // the ML-DSA rnd; SLH-DSA n is 16, 24 or 32
constexpr size_t kAlgIdSize = 256;

struct settings {
    VNR_LIB_CTX *libctx;
    uint8_t context_string[kMaxContextString];
    size_t context_string_len;
    uint8_t test_entropy[kMaxEntropy];
    size_t test_entropy_len;
    int msg_encode;     // 1: 0x00, length, context, message (FIPS 204 5.2, 205 10.2); 0: as given
    int deterministic;
    int mu;             // ML-DSA only: the input is the 64-byte mu
    uint8_t aid[kAlgIdSize];
    size_t aid_len;
};

// How the test entropy is checked: ML-DSA wants 32 bytes and names a wrong
// length; SLH-DSA wants n of the key (0 when the context has none) and
// fails quietly.
struct entropy_rule {
    size_t want;
    bool report;
};

inline void settings_init(settings &s, PROV_CTX *provctx) {
    s.libctx = vnr_prov_ctx_get0_libctx(provctx);
    s.msg_encode = 1;
}

// The parameters of both families: the gettable list (1), ML-DSA's
// settable list (2) and SLH-DSA's, which has no "mu" (4).
constexpr unsigned int kGet = 1, kMlDsaSet = 2, kSlhDsaSet = 4;
enum class pq_p { algorithm_id, context_string, test_entropy, deterministic, mu, message_encoding, n_ };
constexpr vnr::param_desc<pq_p> kParams[] = {
    vnr::pd(pq_p::algorithm_id, "algorithm-id", VNR_PARAM_OCTET_STRING, kGet),
    vnr::pd(pq_p::context_string, "context-string", VNR_PARAM_OCTET_STRING, kMlDsaSet | kSlhDsaSet),
    vnr::pd(pq_p::test_entropy, "test-entropy", VNR_PARAM_OCTET_STRING, kMlDsaSet | kSlhDsaSet),
    vnr::sized(vnr::pd(pq_p::deterministic, "deterministic", VNR_PARAM_INTEGER, kMlDsaSet | kSlhDsaSet), sizeof(int)),
    vnr::sized(vnr::pd(pq_p::mu, "mu", VNR_PARAM_INTEGER, kMlDsaSet), sizeof(int)),
    vnr::sized(vnr::pd(pq_p::message_encoding, "message-encoding", VNR_PARAM_INTEGER, kMlDsaSet | kSlhDsaSet),
               sizeof(int)),
};
static_assert(vnr::param_table_ok(kParams));
constexpr auto kGettable = vnr::param_list<kParams, kGet>();

// "context-string", "test-entropy", "deterministic", "message-encoding"
// and, when with_mu, "mu", read in that order.
inline int set_settings(settings &s, const VNR_PARAM params[], entropy_rule entropy, bool with_mu) {
    if (params == nullptr || params->key == nullptr) return 1;
    const auto f = vnr::pick(params, kParams);
    const VNR_PARAM *p;
    if ((p = f[pq_p::context_string]) != nullptr) {
        const void *v = nullptr;
        size_t len = 0;
        if (!VNR_PARAM_get_octet_string_ptr(p, &v, &len) || len > kMaxContextString) {
            s.context_string_len = 0;
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DATA, "context string of %zu bytes (at most 255)", len);
            return 0;
        }
        if (len != 0) std::memcpy(s.context_string, v, len);
        s.context_string_len = len;
    }
    if ((p = f[pq_p::test_entropy]) != nullptr) {
        s.test_entropy_len = 0;
        const void *v = nullptr;
        size_t len = 0;
        if (!VNR_PARAM_get_octet_string_ptr(p, &v, &len)) return 0;
        if (entropy.want == 0 || len != entropy.want) {
            if (entropy.report) VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
            return 0;
        }
        std::memcpy(s.test_entropy, v, len);
        s.test_entropy_len = len;
    }
    if ((p = f[pq_p::deterministic]) != nullptr && !VNR_PARAM_get_int(p, &s.deterministic)) return 0;
    if ((p = f[pq_p::message_encoding]) != nullptr && !VNR_PARAM_get_int(p, &s.msg_encode)) return 0;
    if (with_mu && (p = f[pq_p::mu]) != nullptr && !VNR_PARAM_get_int(p, &s.mu)) return 0;
    return 1;
}

inline int get_settings(const settings &s, VNR_PARAM params[]) {
    if (VNR_PARAM *p = vnr::pick(params, kParams)[pq_p::algorithm_id])
        return VNR_PARAM_set_octet_string(p, s.aid, s.aid_len);
    return 1;
}

// The key's AlgorithmIdentifier into the context; a failed write leaves
// none and is no error.
template <class Key, int (*Write)(PACKET_WRITER *, int, Key *)>
void build_algid(settings &s, Key *key) {
    (void)vnr_der_algid_to_buf(s.aid, sizeof s.aid, &s.aid_len, [key](PACKET_WRITER *w) { return Write(w, -1, key); });
}

// These signatures hash the message themselves.
inline int refuse_digest(const char *mdname, const char *family) {
    if (mdname == nullptr || mdname[0] == '\0') return 1;
    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "Explicit digest not supported for %s operations", family);
    return 0;
}

// The signing randomness of n bytes: the test entropy when it has that
// length, none (*out NULL) when deterministic, else fresh bytes in buf
// (which the caller wipes).
inline int choose_randomness(const settings &s, size_t n, bool deterministic, uint8_t *buf, const uint8_t **out) {
    *out = nullptr;
    if (s.test_entropy_len == n) {
        *out = s.test_entropy;
        return 1;
    }
    if (deterministic) return 1;
    if (RAND_priv_bytes_ex(s.libctx, buf, n, 0) <= 0) return 0;
    *out = buf;
    return 1;
}

inline int check_sig_buffer(const uint8_t *sig, size_t sigsize, size_t need) {
    if (sig == nullptr || sigsize >= need) return 1;
    VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "signature needs %zu bytes, buffer has %zu", need,
                   sigsize);
    return 0;
}

// The context, null-checked, for the get and set functions.
template <class Ctx>
int get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<Ctx *>(vctx);
    return ctx != nullptr && get_settings(ctx->s, params);
}

// The digest inits: an explicit digest is refused; with no new key and a
// key in the context only the parameters apply, else the message init.
template <class Ctx, const char *Family, int (*MsgInit)(void *, void *, const VNR_PARAM[]),
          int (*SetParams)(void *, const VNR_PARAM[])>
int digest_signverify_init(void *vctx, const char *mdname, void *vkey, const VNR_PARAM params[]) {
    auto *ctx = static_cast<Ctx *>(vctx);
    if (!refuse_digest(mdname, Family)) return 0;
    if (ctx == nullptr) return 0;
    ctx->s.mu = 0;
    if (vkey == nullptr && ctx->key != nullptr) return SetParams(ctx, params);
    return MsgInit(ctx, vkey, params);
}

// The whole record wiped (its test entropy among it) and freed.
template <class Ctx>
void clear_free(Ctx *ctx) {
    VNR_clear_free(ctx, sizeof *ctx);
}

}  // namespace vnr_pqsig_sig

// The fifteen entries of a table: one newctx of the set, the shared
// message/digest inits, and the <prefix>_ functions of the family (sign and
// verify also serve the digest forms); kSettable is the family's list.
#define VNR_PQSIG_DISPATCH(symbol, newctx, prefix, Ctx)                                                 \
    const VNR_DISPATCH symbol[] = {                                                                     \
        VNR_FN(SIGNATURE_NEWCTX, newctx),                                                               \
        VNR_FN(SIGNATURE_SIGN_MESSAGE_INIT, prefix##_signverify_msg_init),                              \
        VNR_FN(SIGNATURE_SIGN, prefix##_sign),                                                          \
        VNR_FN(SIGNATURE_VERIFY_MESSAGE_INIT, prefix##_signverify_msg_init),                            \
        VNR_FN(SIGNATURE_VERIFY, prefix##_verify),                                                      \
        VNR_FN(SIGNATURE_DIGEST_SIGN_INIT, prefix##_digest_signverify_init),                            \
        VNR_FN(SIGNATURE_DIGEST_SIGN, prefix##_sign),                                                   \
        VNR_FN(SIGNATURE_DIGEST_VERIFY_INIT, prefix##_digest_signverify_init),                          \
        VNR_FN(SIGNATURE_DIGEST_VERIFY, prefix##_verify),                                               \
        VNR_FN(SIGNATURE_FREECTX, prefix##_freectx),                                                    \
        VNR_FN(SIGNATURE_DUPCTX, prefix##_dupctx),                                                      \
        VNR_FN(SIGNATURE_GET_CTX_PARAMS, vnr_pqsig_sig::get_ctx_params<Ctx>),                           \
        VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, vnr_prov::params_list<vnr_pqsig_sig::kGettable>), \
        VNR_FN(SIGNATURE_SET_CTX_PARAMS, prefix##_set_ctx_params),                                      \
        VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, vnr_prov::params_list<kSettable>),                \
        {0, nullptr},                                                                                   \
    }

// The provider MAC SIPHASH: SipHash with a 16-byte key, an 8- or 16-byte
// output ("size") and configurable compression and finalisation rounds
// ("c-rounds", "d-rounds"; 2 and 4 by default).  Init without a key starts
// over from the state saved right after keying.

#include "dravik/core.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/siphash.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

#include <cstring>

namespace {

// Computes a SipHash tag with a choice of output size and round counts. Setting a key runs
// SipHash_Init and stores a second copy of the fresh state in keyed; update and final work on
// state alone. Init without a key copies keyed back, which starts a new message without needing
// the key bytes again. Parameters can be set by themselves or through init, and round counts take
// effect when a key is next set.
struct PROV_SIPHASH_CTX {
    void *provctx;
    SIPHASH_CTX state;
    SIPHASH_CTX keyed;   // the state right after keying
    unsigned int crounds;  // 0: 2
    unsigned int drounds;  // 0: 4
};

PROV_SIPHASH_CTX *self(void *c) { return static_cast<PROV_SIPHASH_CTX *>(c); }

// The stored 0 stands for the default, so a zeroed record needs no set-up and a caller can return
// to the default by setting 0.
unsigned int c_rounds(const PROV_SIPHASH_CTX *c) { return c->crounds ? c->crounds : VNR_SIPHASH_C_ROUNDS; }
unsigned int d_rounds(const PROV_SIPHASH_CTX *c) { return c->drounds ? c->drounds : VNR_SIPHASH_D_ROUNDS; }

void *siphash_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *c = static_cast<PROV_SIPHASH_CTX *>(VNR_zalloc(sizeof(PROV_SIPHASH_CTX)));
    if (c != nullptr) c->provctx = provctx;
    return c;
}

void *siphash_dup(void *src) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    void *c = VNR_alloc(sizeof(PROV_SIPHASH_CTX));
    // Both the running state and the saved one are copied, so the duplicate can finish the current
    // message and also start over.
    if (c != nullptr) std::memcpy(c, src, sizeof(PROV_SIPHASH_CTX));
    return c;
}

// Both states derive from the key, so the whole record is wiped as it is freed.
void siphash_free(void *c) { VNR_clear_free(c, sizeof(PROV_SIPHASH_CTX)); }

int siphash_setkey(PROV_SIPHASH_CTX *c, const unsigned char *key, size_t len) {
    // The round counts are handed over at this point, which is why a count changed later has no
    // effect on a state that is already keyed.
    if (len != VNR_SIPHASH_KEY_SIZE ||
        !SipHash_Init(&c->state, key, static_cast<int>(c_rounds(c)), static_cast<int>(d_rounds(c))))
        return 0;
    // Saved before any data is fed; init without a key depends on this copy being free of message
    // input.
    c->keyed = c->state;
    return 1;
}

// The readable parameters (list 1) and the settable ones (list 2).
constexpr unsigned int kGet = 1, kSet = 2;
enum class sip_p { size, key, c_rounds, d_rounds };
// One table serves both directions: the flags put size and the round counts in both lists, and the
// key in the settable list alone, so it cannot be read back.
constexpr vnr::param_desc<sip_p> kSipDesc[] = {
    vnr::pd(sip_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
    vnr::pd(sip_p::key, "key", VNR_PARAM_OCTET_STRING, kSet),
    vnr::pd(sip_p::c_rounds, "c-rounds", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
    vnr::pd(sip_p::d_rounds, "d-rounds", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
};
static_assert(vnr::param_table_ok(kSipDesc));
constexpr auto kGettableCtx = vnr::param_list<kSipDesc, kGet>();
constexpr auto kSettableCtx = vnr::param_list<kSipDesc, kSet>();

int siphash_set_ctx_params(void *vc, const VNR_PARAM params[]) {
    if (params == nullptr || params->key == nullptr) return 1;
    PROV_SIPHASH_CTX *c = self(vc);
    const auto f = vnr::pick(params, kSipDesc);
    const VNR_PARAM *p;
    if ((p = f[sip_p::size]) != nullptr) {
        size_t size = 0;
        // The size is applied to the running and the saved state alike. Were keyed left out, the
        // next init without a key would bring back the old size.
        if (!VNR_PARAM_get_size_t(p, &size) || !SipHash_set_hash_size(&c->state, size) ||
            !SipHash_set_hash_size(&c->keyed, size))
            return 0;
    }
    // The rounds are read before the key below, so one list holding "c-rounds", "d-rounds" and
    // "key" keys the state with the new counts, whatever the order of its entries.
    if ((p = f[sip_p::c_rounds]) != nullptr && !VNR_PARAM_get_uint(p, &c->crounds)) return 0;
    if ((p = f[sip_p::d_rounds]) != nullptr && !VNR_PARAM_get_uint(p, &c->drounds)) return 0;
    if ((p = f[sip_p::key]) != nullptr &&
        (p->data_type != VNR_PARAM_OCTET_STRING ||
         !siphash_setkey(c, static_cast<const unsigned char *>(p->data), p->data_size)))
        return 0;
    return 1;
}

int siphash_init(void *vc, const unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    // Parameters go first so that round counts passed here are used by the keying that follows. A
    // key argument overrides a "key" parameter.
    if (!vnr_prov_is_running(nullptr) || !siphash_set_ctx_params(vc, params)) return 0;
    PROV_SIPHASH_CTX *c = self(vc);
    if (key == nullptr) {
        // If the parameters have just set a key, state and keyed are equal already and the copy
        // changes nothing.
        c->state = c->keyed;
        return 1;
    }
    return siphash_setkey(c, key, keylen);
}

int siphash_update(void *vc, const unsigned char *data, size_t len) {
    if (len != 0) SipHash_Update(&self(vc)->state, data, len);
    return 1;
}

int siphash_final(void *vc, unsigned char *out, size_t *outl, size_t outsize) {
    PROV_SIPHASH_CTX *c = self(vc);
    const size_t h = SipHash_hash_size(&c->state);
    // A buffer shorter than the tag is refused before the state is finalised, so the call can be
    // repeated with more room.
    if (!vnr_prov_is_running(nullptr) || outsize < h) return 0;
    *outl = h;
    return SipHash_Final(&c->state, out, h);
}

int siphash_get_ctx_params(void *vc, VNR_PARAM params[]) {
    PROV_SIPHASH_CTX *c = self(vc);
    const auto f = vnr::pick(params, kSipDesc);
    VNR_PARAM *p;
    if ((p = f[sip_p::size]) != nullptr && !VNR_PARAM_set_size_t(p, SipHash_hash_size(&c->state))) return 0;
    // Reports the effective count, so a stored 0 reads as the default. After a change without a
    // new key, this is the count for the next keying, not that of the current state.
    if ((p = f[sip_p::c_rounds]) != nullptr && !VNR_PARAM_set_uint(p, c_rounds(c))) return 0;
    if ((p = f[sip_p::d_rounds]) != nullptr && !VNR_PARAM_set_uint(p, d_rounds(c))) return 0;
    return 1;
}

const VNR_PARAM *siphash_gettable_ctx_params(void *, void *) { return kGettableCtx.data(); }
const VNR_PARAM *siphash_settable_ctx_params(void *, void *) { return kSettableCtx.data(); }

}  // namespace

const VNR_DISPATCH vnr_siphash_functions[] = {
    VNR_FN(MAC_NEWCTX, siphash_new),
    VNR_FN(MAC_DUPCTX, siphash_dup),
    VNR_FN(MAC_FREECTX, siphash_free),
    VNR_FN(MAC_INIT, siphash_init),
    VNR_FN(MAC_UPDATE, siphash_update),
    VNR_FN(MAC_FINAL, siphash_final),
    VNR_FN(MAC_GETTABLE_CTX_PARAMS, siphash_gettable_ctx_params),
    VNR_FN(MAC_GET_CTX_PARAMS, siphash_get_ctx_params),
    VNR_FN(MAC_SETTABLE_CTX_PARAMS, siphash_settable_ctx_params),
    VNR_FN(MAC_SET_CTX_PARAMS, siphash_set_ctx_params),
    {0, nullptr},
};

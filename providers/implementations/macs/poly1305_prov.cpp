// The provider MAC POLY1305 (RFC 8439 section 2.5): a 32-byte one-time key,
// a 16-byte tag.  A key is never used for a second message: init without a
// key succeeds only while nothing has been fed under the current key.

#include "dravik/core.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/poly1305.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

#include <cstring>

namespace {

// Computes a one-time authenticator over a message that arrives in pieces. A key enters through
// init or through the "key" parameter, and both ways end in poly1305_setkey, which initialises the
// state and clears updated. Update and final set that flag and refuse to run without a key, and
// init without a key consults it to decide whether the current key is still fresh.
struct PROV_POLY1305_CTX {
    void *provctx;
    int updated;  // data fed or a tag produced since the last key
    POLY1305_CTX state;
};

PROV_POLY1305_CTX *self(void *c) { return static_cast<PROV_POLY1305_CTX *>(c); }

// A state holds a key from Poly1305_Init until Poly1305_Final wipes it.
bool keyed(const PROV_POLY1305_CTX *c) { return c->state.func.blocks != nullptr; }

// Returns true when the caller must stop, with the error already raised; the callers then return
// 0.
bool refuse_unkeyed(const PROV_POLY1305_CTX *c) {
    if (keyed(c)) return false;
    VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, true);
}

void *poly1305_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    // The zeroed record has a null func.blocks, which keyed reads as having no key.
    auto *c = static_cast<PROV_POLY1305_CTX *>(VNR_zalloc(sizeof(PROV_POLY1305_CTX)));
    if (c != nullptr) c->provctx = provctx;
    return c;
}

void *poly1305_dup(void *src) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    void *c = VNR_alloc(sizeof(PROV_POLY1305_CTX));
    // The copy takes over the key, the partial message state and the updated flag, so it continues
    // exactly where the source stands.
    if (c != nullptr) std::memcpy(c, src, sizeof(PROV_POLY1305_CTX));
    return c;
}

// The record contains key material, so it is wiped as it is freed.
void poly1305_free(void *c) { VNR_clear_free(c, sizeof(PROV_POLY1305_CTX)); }

int poly1305_setkey(PROV_POLY1305_CTX *c, const unsigned char *key, size_t len) {
    // The length is checked before the state is touched, so a wrong length leaves the previous key
    // and its progress in place.
    if (len != VNR_POLY1305_KEY_SIZE) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    Poly1305_Init(&c->state, key);
    c->updated = 0;
    return 1;
}

// The tag size, an algorithm parameter; the key, the one settable.
enum class poly_get_p { size };
constexpr vnr::param_desc<poly_get_p> kPolyGetDesc[] = {
    vnr::pd(poly_get_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kPolyGetDesc));
constexpr auto kGettable = vnr::param_list<kPolyGetDesc>();
enum class poly_set_p { key };
constexpr vnr::param_desc<poly_set_p> kPolySetDesc[] = {
    vnr::pd(poly_set_p::key, "key", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kPolySetDesc));
constexpr auto kSettableCtx = vnr::param_list<kPolySetDesc>();

int poly1305_set_ctx_params(void *vc, const VNR_PARAM params[]) {
    const VNR_PARAM *p = vnr::pick(params, kPolySetDesc)[poly_set_p::key];
    // A missing key is no error, because init comes through here whether or not a key was passed
    // as a parameter.
    if (p == nullptr) return 1;
    if (p->data_type != VNR_PARAM_OCTET_STRING) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
    }
    return poly1305_setkey(self(vc), static_cast<const unsigned char *>(p->data), p->data_size);
}

int poly1305_init(void *vc, const unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    // A key in the parameters is set first. With a null key argument that key is fresh and init
    // succeeds; with a key argument it is replaced.
    if (!vnr_prov_is_running(nullptr) || !poly1305_set_ctx_params(vc, params)) return 0;
    PROV_POLY1305_CTX *c = self(vc);
    if (key != nullptr) return poly1305_setkey(c, key, keylen);
    // A context that never had a key has nothing to start over with.
    if (refuse_unkeyed(c)) return 0;
    // Once the key has been used this returns 0 without raising an error, unlike the case of no
    // key above.
    return c->updated == 0;
}

int poly1305_update(void *vc, const unsigned char *data, size_t len) {
    PROV_POLY1305_CTX *c = self(vc);
    if (refuse_unkeyed(c)) return 0;
    // Set before the length test, so even an empty update counts as use of the key.
    c->updated = 1;
    if (len != 0) Poly1305_Update(&c->state, data, len);
    return 1;
}

int poly1305_final(void *vc, unsigned char *out, size_t *outl, size_t outsize) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    PROV_POLY1305_CTX *c = self(vc);
    if (refuse_unkeyed(c)) return 0;
    // Checked before anything changes, so after this failure the caller can try again with a
    // larger buffer and still get the tag.
    if (outsize < VNR_POLY1305_DIGEST_SIZE) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    c->updated = 1;
    // This wipes the key, so a further update, final or init without a key is stopped by
    // refuse_unkeyed until a new key is set.
    Poly1305_Final(&c->state, out);
    *outl = VNR_POLY1305_DIGEST_SIZE;
    return 1;
}

// The tag size is the same for every context, so it is answered without one.
int poly1305_get_params(VNR_PARAM params[]) {
    VNR_PARAM *p = vnr::pick(params, kPolyGetDesc)[poly_get_p::size];
    return p == nullptr || VNR_PARAM_set_size_t(p, VNR_POLY1305_DIGEST_SIZE);
}

const VNR_PARAM *poly1305_gettable_params(void *) { return kGettable.data(); }
const VNR_PARAM *poly1305_settable_ctx_params(void *, void *) { return kSettableCtx.data(); }

}  // namespace

const VNR_DISPATCH vnr_poly1305_functions[] = {
    VNR_FN(MAC_NEWCTX, poly1305_new),
    VNR_FN(MAC_DUPCTX, poly1305_dup),
    VNR_FN(MAC_FREECTX, poly1305_free),
    VNR_FN(MAC_INIT, poly1305_init),
    VNR_FN(MAC_UPDATE, poly1305_update),
    VNR_FN(MAC_FINAL, poly1305_final),
    VNR_FN(MAC_GETTABLE_PARAMS, poly1305_gettable_params),
    VNR_FN(MAC_GET_PARAMS, poly1305_get_params),
    VNR_FN(MAC_SETTABLE_CTX_PARAMS, poly1305_settable_ctx_params),
    VNR_FN(MAC_SET_CTX_PARAMS, poly1305_set_ctx_params),
    {0, nullptr},
};

// Seed material and nonces from the core's entropy and nonce functions.
// Each operation prefers the slot that uses the library context's
// configured seed source, and falls back to the plain one, slot by slot.

#include "prov/seeding.h"

#include "internal/area.h"
#include "internal/dispatch.h"
#include "internal/provider.h"
#include "prov/provider_ctx.h"

namespace {

// Keeps the core's seeding functions in slots of the global area and forwards seed and nonce
// requests to them. The slots are not part of a provider context, so every context uses the same
// functions. vnr_prov_seeding_from_dispatch has to fill them first; the other functions only read
// them and add the core handle taken from the given context.
vnr_prov_seeding_slots &slots() { return vnr_g().prov.seeding; }

// Stores fn in an empty slot; refuses a slot that holds another function.
template <typename F>
bool take(vnr::callback<F> &slot, std::type_identity_t<F> fn) {
    // The first function stored stays. A later start that brings the same function passes, so a
    // provider can start again with the same core.
    if (!slot) {
        vnr::adopt(slot, fn);
        return true;
    }
    return slot.get() == fn;
}

}  // namespace

// A null or empty table succeeds and changes nothing. When an entry is refused, the entries stored
// before it stay in their slots.
int vnr_prov_seeding_from_dispatch(const VNR_DISPATCH *in) {
    vnr_prov_seeding_slots &s = slots();
    for (; in && in->function_id != 0; ++in) {
        bool ok = true;
        switch (in->function_id) {
        case VNR_FUNC_GET_ENTROPY: ok = take(s.get_entropy, vnr::dispatch_fn<vnr::func::GET_ENTROPY>(in)); break;
        case VNR_FUNC_GET_USER_ENTROPY:
            ok = take(s.get_user_entropy, vnr::dispatch_fn<vnr::func::GET_USER_ENTROPY>(in));
            break;
        case VNR_FUNC_CLEANUP_ENTROPY:
            ok = take(s.cleanup_entropy, vnr::dispatch_fn<vnr::func::CLEANUP_ENTROPY>(in));
            break;
        case VNR_FUNC_CLEANUP_USER_ENTROPY:
            ok = take(s.cleanup_user_entropy, vnr::dispatch_fn<vnr::func::CLEANUP_USER_ENTROPY>(in));
            break;
        case VNR_FUNC_GET_NONCE: ok = take(s.get_nonce, vnr::dispatch_fn<vnr::func::GET_NONCE>(in)); break;
        case VNR_FUNC_GET_USER_NONCE:
            ok = take(s.get_user_nonce, vnr::dispatch_fn<vnr::func::GET_USER_NONCE>(in));
            break;
        case VNR_FUNC_CLEANUP_NONCE: ok = take(s.cleanup_nonce, vnr::dispatch_fn<vnr::func::CLEANUP_NONCE>(in)); break;
        case VNR_FUNC_CLEANUP_USER_NONCE:
            ok = take(s.cleanup_user_nonce, vnr::dispatch_fn<vnr::func::CLEANUP_USER_NONCE>(in));
            break;
        // The same table also carries functions for the BIO transport and the provider start, so
        // unknown identifiers are passed over.
        default: break;
        }
        if (!ok) return 0;
    }
    return 1;
}

size_t vnr_prov_get_entropy(PROV_CTX *prov_ctx, unsigned char **pout, int entropy, size_t min_len, size_t max_len) {
    const vnr_prov_seeding_slots &s = slots();
    // The getter and its cleanup choose their slots independently. A core that brings the user
    // getter therefore has to bring the user cleanup as well, or the buffer goes back through the
    // plain one.
    const auto &fn = s.get_user_entropy ? s.get_user_entropy : s.get_entropy;
    // Without a getter the result is 0 bytes and *pout is left as it was.
    if (!fn) return 0;
    return fn(vnr_prov_ctx_get0_handle(prov_ctx), pout, entropy, min_len, max_len);
}

void vnr_prov_cleanup_entropy(PROV_CTX *prov_ctx, unsigned char *buf, size_t len) {
    const vnr_prov_seeding_slots &s = slots();
    const auto &fn = s.cleanup_user_entropy ? s.cleanup_user_entropy : s.cleanup_entropy;
    // Without a cleanup function nothing happens to the buffer: it is neither wiped nor freed
    // here.
    if (fn) fn(vnr_prov_ctx_get0_handle(prov_ctx), buf, len);
}

size_t vnr_prov_get_nonce(PROV_CTX *prov_ctx, unsigned char **pout, size_t min_len, size_t max_len, const void *salt,
                          size_t salt_len) {
    const vnr_prov_seeding_slots &s = slots();
    const auto &fn = s.get_user_nonce ? s.get_user_nonce : s.get_nonce;
    if (!fn) return 0;
    return fn(vnr_prov_ctx_get0_handle(prov_ctx), pout, min_len, max_len, salt, salt_len);
}

void vnr_prov_cleanup_nonce(PROV_CTX *prov_ctx, unsigned char *buf, size_t len) {
    const vnr_prov_seeding_slots &s = slots();
    const auto &fn = s.cleanup_user_nonce ? s.cleanup_user_nonce : s.cleanup_nonce;
    if (fn) fn(vnr_prov_ctx_get0_handle(prov_ctx), buf, len);
}

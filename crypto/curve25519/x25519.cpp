// X25519 (RFC 7748): the Montgomery ladder over the u-coordinate for a
// shared secret (on the first ladder row of kC25519Ladders the calling
// opener's capabilities reach, chosen at each call), and the public
// key through the constant-time fixed-base multiplication on the
// birationally equivalent Edwards curve, u = (1 + y) / (1 - y) (on the
// group row kEd25519Groups gives).
//
// Constant time: in the private key and the peer value.
#include "internal/curve25519.h"

#include "dravik/crypto.h"
#include "internal/area.h"
#include "internal/mem.h"

#include "field_generic.h"

#include <cstring>

namespace {

// RFC 7748 decodeScalar25519.
inline void clamp(uint8_t e[32], const uint8_t k[32]) {
    std::memcpy(e, k, 32);
    e[0] &= 248;
    e[31] &= 127;
    e[31] |= 64;
}

}  // namespace

namespace {

// The ten-limb field's operations for the generic ladder.
struct ops25 {
    using F = c25519_field;
    static void from_bytes(F *h, const uint8_t s[32]) { c25519_field_from_bytes(h, s); }
    static void to_bytes(uint8_t s[32], const F *h) { c25519_field_to_bytes(s, h); }
    static void one(F *h) { c25519_field_one(h); }
    static void zero(F *h) { c25519_field_zero(h); }
    static void add(F *h, const F *f, const F *g) { c25519_field_add(h, f, g); }
    static void sub(F *h, const F *f, const F *g) { c25519_field_sub(h, f, g); }
    static void mul(F *h, const F *f, const F *g) { c25519_field_mul(h, f, g); }
    static void square(F *h, const F *f) { c25519_field_square(h, f); }
    static void mul_121666(F *h, const F *f) { c25519_field_mul_121666(h, f); }
    static void cswap(F *f, F *g, unsigned bit) { c25519_field_cswap(f, g, bit); }
};

// The group row is chosen when the library is compiled: no row needs a
// capability bit.
constexpr const ed25519_group_fns *kGroup = &vnr::impl_select(kEd25519Groups, 0)->fns;

// The ladder row: the first the opener's capabilities reach, read at each
// call; a caller outside every opener's area (a raw call from a program
// that entered none) has no capability word, and gets the first row that
// needs none.
const vnr::impl<c25519_ladder_fns> *ladder_row() {
    if (vnr_current_area == nullptr) return vnr::impl_select(kC25519Ladders, 0);
    return vnr::impl_select(kC25519Ladders);
}

}  // namespace

void c25519_ladder_25_5(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]) {
    c25519::ladder<ops25>(out, e, u);
}

int vnr_x25519(uint8_t out[32], const uint8_t private_key[32], const uint8_t peer_public_value[32]) {
    static constexpr uint8_t kZero[32] = {};
    uint8_t e[32];
    vnr_wipe_guard wipe_e(e, sizeof e);
    clamp(e, private_key);
    ladder_row()->fns.ladder(out, e, peer_public_value);
    // The field rows' products and carries stay in the frames of the
    // functions the ladder called (spilled, out of reach of its own wipe).
    vnr_burn_stack();
    return CRYPTO_compare_const_time(out, kZero, 32) != 0;
}

void vnr_x25519_public_from_private_on(const ed25519_group_fns *group, uint8_t out[32], const uint8_t private_key[32]) {
    uint8_t e[32];
    vnr_wipe_guard wipe_e(e, sizeof e);
    clamp(e, private_key);
    group->x25519_base(out, e);
}

void vnr_x25519_public_from_private(uint8_t out[32], const uint8_t private_key[32]) {
    vnr_x25519_public_from_private_on(kGroup, out, private_key);
}

// Fuzzes the Curve25519 operations on outside input: a public key, a
// signature and a message for Ed25519 verification (and the public-key
// check), and a peer value for X25519.  The first byte picks the Ed25519
// variant (its low bits: domain flag, prehash flag, context flag) and the
// context length; then come the 32-byte public key, the 64-byte signature
// and the rest as message (the context is its first bytes).  Oracles: the
// verifier accepts only under a key the key check accepts; a key that
// decodes encodes to its y modulo p (the decoder takes y of p or more and
// x = 0 with the sign bit) and that encoding decodes again; X25519 of any
// peer value reports 0 exactly for the all-zero secret.

#include "fuzz_support.h"
#include "internal/curve25519.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    using vnrfuzz::check;
    if (size < 1 + 32 + 64) return 0;
    const uint8_t mode = data[0];
    const uint8_t *pub = data + 1, *sig = data + 33, *msg = data + 97;
    const size_t msg_len = size - 97;
    const size_t ctx_len = (mode >> 3) <= msg_len ? (mode >> 3) : msg_len;

    const int key_ok = vnr_ed25519_public_key_check(pub, 32);
    const int ok = vnr_ed25519_verify(msg, msg_len, sig, pub, mode & 1, mode & 2, mode & 4, msg, ctx_len, nullptr,
                                      nullptr);
    check(ok == 0 || ok == 1, "verify: not a verdict");
    check(!ok || key_ok, "verify: accepted under a key that does not decode");
    if (key_ok) {
        ed25519_point_ext p;
        check(ed25519_point_decode_vartime(&p, pub) == 0, "decode: disagrees with the key check");
        ed25519_point_proj q;
        ed25519_point_ext_to_proj(&q, &p);
        uint8_t again[32];
        ed25519_point_encode(again, &q);
        ed25519_point_ext p2;
        check(ed25519_point_decode_vartime(&p2, again) == 0, "decode: its own encoding does not decode");
        uint8_t y[32];
        c25519_field_to_bytes(y, &p.Y);
        again[31] &= 0x7f;
        check(std::memcmp(y, again, 32) == 0, "encode: not the y decoded");
    }

    // X25519 of the key bytes as a peer value, with the signature's first
    // half as the private key.
    uint8_t out[32];
    const int r = vnr_x25519(out, sig, pub);
    static const uint8_t kZero[32] = {};
    check(r == (std::memcmp(out, kZero, 32) != 0 ? 1 : 0), "x25519: result disagrees with the secret");
    return 0;
}

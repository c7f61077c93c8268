// Poly1305's routine set in 64-bit limbs for x86-64 (the arithmetic is in
// poly1305_64.h, the runs of whole blocks in poly1305_mulx.h; built with
// BMI2 for the MULX products).
//
// Constant time: in the key and data.

#include "poly1305_mulx.h"

int poly1305_init_64(vnr_poly1305_opaque *opaque, const unsigned char key[32]) {
    auto &st = opaque->w;
    st.h[0] = st.h[1] = st.h[2] = 0;
    vnr::poly1305::clamp64(st.r, key);
    return 0;
}

void poly1305_blocks_64(void *opaque, const unsigned char *in, size_t len, unsigned int padbit) {
    auto &st = static_cast<vnr_poly1305_opaque *>(opaque)->w;
    vnr::poly1305::blocks_mulx(st.h, st.r, in, len, padbit);
}

void poly1305_emit_64(void *opaque, unsigned char mac[16], const uint32_t nonce[4]) {
    vnr::poly1305::emit64(static_cast<vnr_poly1305_opaque *>(opaque)->w.h, mac, nonce);
}

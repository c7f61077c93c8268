// Seed material and nonces for the generators without a parent, from the
// core's entropy and nonce functions.
#pragma once

#include "dravik/core.h"

#include <cstddef>

struct PROV_CTX;

// Takes the core's entropy and nonce functions from its dispatch table into
// the opener's slots; 0 when the table brings a function other than the one
// a slot holds already.
int vnr_prov_seeding_from_dispatch(const VNR_DISPATCH *in);

size_t vnr_prov_get_entropy(PROV_CTX *prov_ctx, unsigned char **pout, int entropy, size_t min_len, size_t max_len);
void vnr_prov_cleanup_entropy(PROV_CTX *prov_ctx, unsigned char *buf, size_t len);
size_t vnr_prov_get_nonce(PROV_CTX *prov_ctx, unsigned char **pout, size_t min_len, size_t max_len, const void *salt,
                          size_t salt_len);
void vnr_prov_cleanup_nonce(PROV_CTX *prov_ctx, unsigned char *buf, size_t len);

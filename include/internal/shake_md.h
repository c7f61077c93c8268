// Whether a fetched digest is the library's own SHAKE or SHA2-256: a caller
// with a faster path for the built-in digest (four SHAKE instances at once,
// sha3_x4.h; SHA-256 from precomputed chaining words or eight lanes at once,
// sha256_x8.h) takes it only then, and keeps the digest front end for one
// that another provider supplies.
#pragma once

#include "dravik/evp.h"

// 128 or 256 when md is the built-in providers' SHAKE128 or SHAKE256, 0 for
// any other digest (another provider's, a legacy method record, null).
int vnr_md_builtin_shake(const EVP_MD *md);
// 1 when md is the built-in providers' SHA2-256, 0 for any other digest.
int vnr_md_builtin_sha256(const EVP_MD *md);
// The one-shot of the built-in providers' SHA-1 and SHA-2 digests on a state
// on the stack (EVP_Digest's, which would otherwise allocate a provider
// context for one message): 1 or 0 as the provider's final, with *outl the
// digest length on success; -1, touching nothing, for any other digest.
int vnr_md_builtin_digest(const EVP_MD *md, const void *in, size_t len, unsigned char *out, size_t *outl);
// Keeps that one-shot for EVP_Digest, which runs it when it is handed over
// (the digests' provider does so in the base step of the start-up) and
// takes the provider path otherwise.
void evp_digest_offer_builtin_oneshot(int (*oneshot)(const EVP_MD *md, const void *in, size_t len, unsigned char *out,
                                                     size_t *outl));

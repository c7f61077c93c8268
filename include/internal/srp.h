// The internal SRP operations: the padded hash of two numbers, the SRP
// Base64 text form of numbers (the alphabet "0-9A-Za-z./", no padding), the
// verifier base's number cache and group look-up, and the loading of a
// verifier base from a transport.
#pragma once

#include "dravik/bio_transport.h"
#include "dravik/srp.h"

#include <cstddef>

// SHA1(PAD(x) | PAD(y)), each padded to the byte length of N; x and y must
// be below N unless they are N itself.  NULL on failure.
BIGNUM *srp_Calc_xy(const BIGNUM *x, const BIGNUM *y, const BIGNUM *N, VNR_LIB_CTX *libctx, const char *propq);

// Decodes the SRP Base64 text src into a (alen bytes at most); the number
// of bytes, or -1.
int t_fromb64(unsigned char *a, size_t alen, const char *src);
// Writes the SRP Base64 text of the size bytes at src into dst, which holds
// at least t_b64_size(size) characters; 1, or 0 on failure.
int t_tob64(char *dst, const unsigned char *src, int size);
// The room t_tob64 needs for size bytes, the terminating NUL included.
constexpr size_t t_b64_size(size_t size) { return 4 * ((size + 2) / 3) + 1; }

// The number of an SRP Base64 text through a base's cache (VELNOR_SK of
// SRP_gN_cache): decoded once, kept by the cache.  NULL on failure.
BIGNUM *SRP_gN_place_bn(VELNOR_SK *gN_cache, char *bn_b64);
// The group of an id: the records of gN_tab (VELNOR_SK of SRP_gN, or NULL)
// front to back, then the known groups.
SRP_gN *SRP_get_gN_by_id(const char *id, VELNOR_SK *gN_tab);

// SRP_VBASE_init over an open transport (the verifier file's text).
int vnr_srp_vbase_init_bio(SRP_VBASE *vb, BIO *in);

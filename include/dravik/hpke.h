/* Hybrid Public Key Encryption (RFC 9180): a suite names its key
 * encapsulation, key derivation and AEAD by their identifiers. */
#ifndef DRAVIK_HPKE_H
#define DRAVIK_HPKE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A suite, passed and returned by value. */
typedef struct {
    uint16_t kem_id;
    uint16_t kdf_id;
    uint16_t aead_id;
} VNR_HPKE_SUITE;

/* Parses "kem,kdf,aead" (names or numbers, any letter case, at most 37
 * characters) into *suite: 1, or 0. */
int VNR_HPKE_str2suite(const char *str, VNR_HPKE_SUITE *suite);

#ifdef __cplusplus
}
#endif

#endif

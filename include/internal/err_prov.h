// The reasons of the provider library (library 57, ERR_LIB_PROV) that the
// key cores below the providers raise on their behalf: ECX key exchange
// (crypto/ec), ML-DSA key checks (crypto/ml_dsa), the HPKE tables and
// DHKEM steps (crypto/hpke) and the EC DeriveKeyPair.  A caller sees them
// as the providers' reasons, which is where the operations report them;
// the numbers are the provider table's (crypto/err/reasons/PROV.txt), and
// prov/proverr.h takes them from here.
#pragma once

#include "dravik/err.h"

#define PROV_R_INVALID_KEY_LENGTH 105
#define PROV_R_OUTPUT_BUFFER_TOO_SMALL 106
#define PROV_R_FAILED_TO_GENERATE_KEY 121
#define PROV_R_MISSING_KEY 128
#define PROV_R_INVALID_KEY 158
#define PROV_R_FAILED_DURING_DERIVATION 164
#define PROV_R_INVALID_CURVE 176
#define PROV_R_INVALID_INPUT_LENGTH 230
#define PROV_R_INVALID_AEAD 231
#define PROV_R_INVALID_KDF 232

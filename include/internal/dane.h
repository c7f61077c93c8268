// The DANE state of a TLS connection (RFC 6698, RFC 7671) as certificate
// validation reads it.  The TLS layer owns and fills the record: its digest
// table, its TLSA records in the order it keeps them and the certificates
// of full DANE-TA records; validation writes only the match fields (mtlsa,
// mcert, mdpth, pdpth).
#pragma once

#include "dravik/stack.h"

#include <stddef.h>
#include <stdint.h>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_st EVP_MD;

// TLSA certificate usages (RFC 6698 section 2.1.1, RFC 7218 names).
#define DANETLS_USAGE_PKIX_TA 0
#define DANETLS_USAGE_PKIX_EE 1
#define DANETLS_USAGE_DANE_TA 2
#define DANETLS_USAGE_DANE_EE 3
#define DANETLS_USAGE_LAST DANETLS_USAGE_DANE_EE

// Selectors (section 2.1.2) and matching types (section 2.1.3).
#define DANETLS_SELECTOR_CERT 0
#define DANETLS_SELECTOR_SPKI 1
#define DANETLS_MATCHING_FULL 0
#define DANETLS_MATCHING_2256 1
#define DANETLS_MATCHING_2512 2
#define DANETLS_MATCHING_LAST DANETLS_MATCHING_2512

// Usage bits: 1 shifted left by the usage.
#define DANETLS_PKIX_TA_MASK (1u << DANETLS_USAGE_PKIX_TA)
#define DANETLS_PKIX_EE_MASK (1u << DANETLS_USAGE_PKIX_EE)
#define DANETLS_DANE_TA_MASK (1u << DANETLS_USAGE_DANE_TA)
#define DANETLS_DANE_EE_MASK (1u << DANETLS_USAGE_DANE_EE)
#define DANETLS_PKIX_MASK (DANETLS_PKIX_TA_MASK | DANETLS_PKIX_EE_MASK)
#define DANETLS_DANE_MASK (DANETLS_DANE_TA_MASK | DANETLS_DANE_EE_MASK)
#define DANETLS_TA_MASK (DANETLS_PKIX_TA_MASK | DANETLS_DANE_TA_MASK)
#define DANETLS_EE_MASK (DANETLS_PKIX_EE_MASK | DANETLS_DANE_EE_MASK)

// State flags: no name checks after a DANE-EE match.
#define DANE_FLAG_NO_DANE_EE_NAMECHECKS 0x1u

// For every matching type a digest (null for Full and unknown types) and
// an ordinal: among records of one usage and selector only the highest
// ordinal is used.
typedef struct dane_digest_table_st {
    const EVP_MD **mdevp;  // indexed by matching type, mdmax + 1 entries
    uint8_t *mdord;        // likewise
    uint8_t mdmax;         // highest matching type
} DANE_DIGEST_TABLE;

typedef struct danetls_record_st {
    uint8_t usage;
    uint8_t selector;
    uint8_t mtype;
    unsigned char *data;
    size_t dlen;
    EVP_PKEY *spki;  // key of a DANE-TA(1) Full(0) record
} DANE_TLSA_RECORD;

typedef struct ssl_dane_st {
    DANE_DIGEST_TABLE *dctx;
    VELNOR_SK *trecs;        // of DANE_TLSA_RECORD
    VELNOR_SK *certs;        // of X509: DANE-TA(0) Full(0) certificates
    DANE_TLSA_RECORD *mtlsa; // the matched record
    X509 *mcert;             // the matched certificate, with a reference
    uint32_t umask;          // OR of the usage bits of all records
    int mdpth;               // match depth, -1 none
    int pdpth;               // depth where PKIX trust was reached, -1 none
    unsigned long flags;
} SSL_DANE;

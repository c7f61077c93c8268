// Stand-in header: crypto/standin/v3_addr.cpp, crypto/standin/v3_asid.cpp
/* The RFC 3779 resource checks of a validated chain: IP address blocks
 * (section 2) and autonomous-system identifiers (section 3) of each
 * certificate must lie within its issuer's. */
#ifndef DRAVIK_X509V3_ADDR_H
#define DRAVIK_X509V3_ADDR_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_store_ctx_st X509_STORE_CTX;

/* 1 when the chain's resources nest, else 0 (each violation reported as
 * X509_V_ERR_UNNESTED_RESOURCE through the verification callback). */
int X509v3_addr_validate_path(X509_STORE_CTX *ctx);
int X509v3_asid_validate_path(X509_STORE_CTX *ctx);

#ifdef __cplusplus
}
#endif

#endif

// Inside the library: the pieces of the Microsoft key-blob and PVK readers
// that the provider's MSBLOB and PVK decoders and the file store use on
// their own buffers (crypto/pem/pvkfmt.cpp).
//
// Every integer of both formats is little-endian and read byte by byte, so
// a file reads the same on either byte order.
//
// Expectation arguments (is-DSA, is-public) are in/out: -1 accepts either
// kind and is replaced by what was found, 0 or 1 demand that kind.
#pragma once

#include "dravik/pem.h"

#include <stddef.h>
#include <stdint.h>

typedef struct rsa_st RSA;
typedef struct dsa_st DSA;

// The 16-byte key-blob header and the 24-byte PVK header.
inline constexpr size_t VNR_BLOB_HEADER_LEN = 16;
inline constexpr size_t VNR_PVK_HEADER_LEN = 24;
// The largest key-blob body and PVK key a reader accepts, and the largest
// PVK salt.
inline constexpr uint32_t VNR_BLOB_MAX_LENGTH = 102400;
inline constexpr uint32_t VNR_PVK_MAX_KEYLEN = 102400;
inline constexpr uint32_t VNR_PVK_MAX_SALTLEN = 10240;

// Reads n bytes, going on after a short read until the transport has no
// more: the number read (n unless the transport ended or failed).
size_t vnr_blob_read_full(BIO *in, unsigned char *buf, size_t n);

// Parses the key-blob header at *in (length bytes available): 1, with the
// cursor advanced past the header and the magic, bit length and both
// expectations filled in; 0 for a header that does not fit the
// expectations (with a PEM reason, or none for a short header or a blob
// type other than 6 or 7); -1 for an unknown magic ("bad magic number").
int vnr_do_blob_header(const unsigned char **in, size_t length, uint32_t *pmagic, uint32_t *pbitlen,
                       int *pisdss, int *pispub);

// The length of the body that follows a header of this bit length and kind
// (RSA public 4 + nbyte, RSA private 4 + 2 nbyte + 5 hnbyte, DSA public 44
// + 3 nbyte, DSA private 64 + 2 nbyte, nbyte the bit length in bytes rounded
// up, hnbyte half of it rounded up). Computed without overflow for every
// 32-bit bit length: the largest result, 2^31 + 2^30 + 2^28 + 4, fits.
uint32_t vnr_blob_length(uint32_t bitlen, int isdss, int ispub);

// Read a body the caller has checked to hold vnr_blob_length bytes: the
// record, with the cursor advanced past the fields read (not past the DSA
// seed structure), or NULL with a reason.
RSA *vnr_b2i_RSA_after_header(const unsigned char **in, uint32_t bitlen, int ispub);
DSA *vnr_b2i_DSA_after_header(const unsigned char **in, uint32_t bitlen, int ispub);

// Parses the PVK header at *in: 1 with the cursor advanced past it (24
// bytes, or 20 when the caller has consumed the magic) and the kind, salt
// length and key length filled in; 0 otherwise (salt or key length above
// its limit: no reason).
int vnr_do_PVK_header(const unsigned char **in, size_t length, int skip_magic, int *pisdss, uint32_t *psaltlen,
                      uint32_t *pkeylen);

// A key blob in memory with the caller's public expectation (the cursor is
// not advanced), and one read from a transport.
EVP_PKEY *vnr_b2i(const unsigned char **in, size_t length, int *ispub);
EVP_PKEY *vnr_b2i_bio(BIO *in, int *ispub);

// A PVK file holding an RSA (DSA) private key, decrypted with the pass
// phrase the callback gives (PEM_def_callback when it is NULL) and the RC4
// and PVKKDF implementations fetched from the library context with the
// query.
RSA *vnr_b2i_RSA_PVK_bio_ex(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq);
DSA *vnr_b2i_DSA_PVK_bio_ex(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq);
RSA *b2i_RSA_PVK_bio(BIO *in, pem_password_cb cb, void *u);
DSA *b2i_DSA_PVK_bio(BIO *in, pem_password_cb cb, void *u);

// A key object over an RSA (type 6) or DSA (116) record, taking over the
// caller's reference; NULL for a NULL record or on failure (the record's
// reference dropped).
EVP_PKEY *evp_pkey_new0_key(void *key, int evp_type);

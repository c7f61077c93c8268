// The HPKE tables of RFC 9180 (KEMs, KDFs and AEADs with their sizes),
// lookups in them, the suite-string parser, and the labelled HKDF steps
// LabeledExtract and LabeledExpand (RFC 9180 section 4) over a fetched
// HKDF, which the HPKE context and the providers' DHKEMs share, and the
// DHKEM steps that the KEMs and the keys' DeriveKeyPair share (RFC 9180
// sections 4.1 and 7.1.3) (crypto/hpke/hpke_util.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dravik/hpke.h"

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct evp_kdf_ctx_st EVP_KDF_CTX;

// One KEM: its identifier, key type, group (null for the curves that are
// key types of their own), the digest of its own HKDF, the shared-secret,
// encapsulated-key, public-key and private-key lengths, and the mask of
// the first byte of a DeriveKeyPair candidate (RFC 9180 section 7.1.3).
struct VNR_HPKE_KEM_INFO {
    uint16_t kem_id;
    const char *keytype;
    const char *groupname;
    const char *mdname;
    size_t Nsecret;
    size_t Nenc;
    size_t Npk;
    size_t Nsk;
    uint8_t bitmask;
};

struct VNR_HPKE_KDF_INFO {
    uint16_t kdf_id;
    const char *mdname;
    size_t Nh;
};

// The export-only AEAD (0xFFFF) has no cipher and zero lengths.
struct VNR_HPKE_AEAD_INFO {
    uint16_t aead_id;
    const char *name;
    size_t taglen;
    size_t Nk;
    size_t Nn;
};

constexpr uint16_t VNR_HPKE_KEM_ID_RESERVED = 0x0000;
constexpr uint16_t VNR_HPKE_AEAD_ID_EXPORTONLY = 0xFFFF;
// The largest suite text, in characters.
constexpr size_t VNR_HPKE_MAX_SUITESTR = 38;

// Lookups into the constant tables (never copies); null with an error
// when nothing matches.
const VNR_HPKE_KEM_INFO *vnr_HPKE_KEM_INFO_find_id(uint16_t kemid);
const VNR_HPKE_KEM_INFO *vnr_HPKE_KEM_INFO_find_curve(const char *curve);
const VNR_HPKE_KDF_INFO *vnr_HPKE_KDF_INFO_find_id(uint16_t kdfid);
const VNR_HPKE_AEAD_INFO *vnr_HPKE_AEAD_INFO_find_id(uint16_t aeadid);
// An entry chosen uniformly with the context's generator (never the
// export-only AEAD); null, without an error, when the generator fails.
const VNR_HPKE_KEM_INFO *vnr_HPKE_KEM_INFO_find_random(VNR_LIB_CTX *libctx);
const VNR_HPKE_KDF_INFO *vnr_HPKE_KDF_INFO_find_random(VNR_LIB_CTX *libctx);
const VNR_HPKE_AEAD_INFO *vnr_HPKE_AEAD_INFO_find_random(VNR_LIB_CTX *libctx);

// A context of the KDF kdfname (with "digest" and "properties" set when
// mdname is given), owned by the caller; null on failure.
EVP_KDF_CTX *vnr_kdf_ctx_create(const char *kdfname, const char *mdname, VNR_LIB_CTX *libctx, const char *propq);

// HKDF-Extract and HKDF-Expand without labels: 1, or 0.
int vnr_hpke_kdf_extract(EVP_KDF_CTX *kctx, unsigned char *prk, size_t prklen, const unsigned char *salt,
                         size_t saltlen, const unsigned char *ikm, size_t ikmlen);
int vnr_hpke_kdf_expand(EVP_KDF_CTX *kctx, unsigned char *okm, size_t okmlen, const unsigned char *prk,
                        size_t prklen, const unsigned char *info, size_t infolen);

// LabeledExtract(salt, label, ikm) = Extract(salt, "HPKE-v1" || protocol
// label || suite id || label || ikm), and LabeledExpand(prk, label, info,
// L) = Expand(prk, I2OSP(L, 2) || "HPKE-v1" || protocol label || suite id
// || label || info, L) (RFC 9180 section 4): 1, or 0.
int vnr_hpke_labeled_extract(EVP_KDF_CTX *kctx, unsigned char *prk, size_t prklen, const unsigned char *salt,
                             size_t saltlen, const char *protocol_label, const unsigned char *suiteid,
                             size_t suiteidlen, const char *label, const unsigned char *ikm, size_t ikmlen);
int vnr_hpke_labeled_expand(EVP_KDF_CTX *kctx, unsigned char *okm, size_t okmlen, const unsigned char *prk,
                            size_t prklen, const char *protocol_label, const unsigned char *suiteid,
                            size_t suiteidlen, const char *label, const unsigned char *info, size_t infolen);

// The suite of a text "kem,kdf,aead": 1 and *suite filled, or 0.
int vnr_hpke_str2suite(const char *suitestr, VNR_HPKE_SUITE *suite);

// The largest Nsecret, Nsk and Npk of the KEM table (P-521).
constexpr size_t kDhkemMaxNsecret = 64;
constexpr size_t kDhkemMaxNsk = 66;
constexpr size_t kDhkemMaxNpk = 133;

// dkp_prk = LabeledExtract("", "dkp_prk", ikm) of Nsecret bytes into
// dkp_prk (64 bytes), and the KDF context that made it (the caller frees
// it): null on failure, with dkp_prk wiped.
EVP_KDF_CTX *vnr_dhkem_dkp_prk(const VNR_HPKE_KEM_INFO *info, VNR_LIB_CTX *libctx, const char *propq,
                               const unsigned char *ikm, size_t ikmlen, unsigned char dkp_prk[64]);
// The labels of a DHKEM: suite_id = "KEM" || I2OSP(kem_id, 2) (RFC 9180
// section 4.1), passed as the protocol label "KEM" and the two-byte id.
constexpr char kDhkemLabel[] = "KEM";
void vnr_dhkem_suiteid(const VNR_HPKE_KEM_INFO *info, unsigned char suiteid[2]);

// What the DHKEMs of RFC 9180 over EC (ec_kem.cpp) and over X25519 and
// X448 (ecx_kem.cpp) share: the mode names, the state both contexts carry
// besides their keys, the context parameters, and the shared-secret
// derivation ExtractAndExpand (RFC 9180 section 4.1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dravik/params.h"
#include "internal/hpke_util.h"

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

constexpr unsigned int KEM_MODE_UNDEFINED = 0;
constexpr unsigned int KEM_MODE_DHKEM = 1;
constexpr unsigned int KEM_OP_ENCAPSULATE = 0x1000;
constexpr unsigned int KEM_OP_DECAPSULATE = 0x2000;
// The largest Nsecret and Nsk of the KEM table (P-521).
constexpr size_t kDhkemMaxNsecret = 64;
constexpr size_t kDhkemMaxNsk = 66;

// The mode number of a name ("DHKEM", any ASCII case), 0 for none.
int vnr_kem_modename2id(const char *name);

// The state of a DHKEM context besides its keys.
struct vnr_dhkem_state {
    VNR_LIB_CTX *libctx;  // borrowed
    char *propq;          // always null
    unsigned int mode;
    unsigned int op;
    unsigned char *ikm;  // "ikme", owned and wiped, or null
    size_t ikmlen;
    const char *kdfname;
    const VNR_HPKE_KEM_INFO *info;
};

// Wipes and frees the input keying material.
void vnr_dhkem_state_clear(vnr_dhkem_state *st);
// Applies "ikme" and "operation": 1, or 0.
int vnr_dhkem_set_ctx_params(vnr_dhkem_state *st, const VNR_PARAM params[]);
const VNR_PARAM *vnr_dhkem_settable_ctx_params(void *ctx, void *provctx);

// Size query and length checks of encapsulation: -2 for a mode other
// than DHKEM, 0 on failure, 1 when the call is done (a size query), 2
// when the buffers are large enough to go on.
int vnr_dhkem_encapsulate_check(const vnr_dhkem_state *st, unsigned char *out, size_t *outlen, size_t *secretlen);
// The same for decapsulation, with the encapsulated key's length checked
// against Nenc.
int vnr_dhkem_decapsulate_check(const vnr_dhkem_state *st, unsigned char *out, size_t *outlen, size_t enclen);

// The seed of an ephemeral key: the input keying material when there is
// one, else Nsk random bytes into buf (of bufsize bytes, the caller wipes
// it); null on failure.
const unsigned char *vnr_dhkem_seed(const vnr_dhkem_state *st, unsigned char *buf, size_t bufsize, size_t *seedlen);

// shared_secret = ExtractAndExpand(dh, kem_context) into secret (Nsecret bytes): 1, or 0.  eae_prk is wiped.
int vnr_dhkem_extract_and_expand(const vnr_dhkem_state *st, const unsigned char *dh, size_t dhlen,
                                 const unsigned char *kemctx, size_t kemctxlen, unsigned char *secret);

// dkp_prk = LabeledExtract("", "dkp_prk", ikm) of Nsecret bytes into
// dkp_prk (64 bytes), and the KDF context that made it (the caller frees
// it): null on failure, with dkp_prk wiped.
EVP_KDF_CTX *vnr_dhkem_dkp_prk(const VNR_HPKE_KEM_INFO *info, VNR_LIB_CTX *libctx, const char *propq,
                               const unsigned char *ikm, size_t ikmlen, unsigned char dkp_prk[64]);
// The labels of a DHKEM: suite_id = "KEM" || I2OSP(kem_id, 2) (RFC 9180
// section 4.1), passed as the protocol label "KEM" and the two-byte id.
constexpr char kDhkemLabel[] = "KEM";
void vnr_dhkem_suiteid(const VNR_HPKE_KEM_INFO *info, unsigned char suiteid[2]);

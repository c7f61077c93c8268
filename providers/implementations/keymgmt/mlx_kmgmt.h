// The hybrid ML-KEM key record of the TLS hybrid groups (X25519MLKEM768,
// X448MLKEM1024, SecP256r1MLKEM768, SecP384r1MLKEM1024): an ML-KEM key and
// an ECDH key, each an ordinary key object of the library context, and the
// constant row that says how their encodings are laid side by side.  The
// hybrid key manager owns it; the hybrid encapsulation reads it.
#pragma once

#include "dravik/evp_pkey.h"
#include "internal/ml_kem.h"

#include <cstddef>

struct vnr_mlx_hybrid_info {
    const char *algorithm_name;  // the ECDH component's key type: "EC", "X25519", "X448"
    const char *group_name;      // EC curve name; null for X25519 and X448
    size_t pubkey_bytes;         // ECDH public key (raw key or uncompressed point)
    size_t prvkey_bytes;         // ECDH private key (raw key or big-endian scalar)
    size_t shsec_bytes;          // ECDH shared secret
    int ml_kem_slot;             // 0: the ML-KEM part comes first; 1: the ECDH part does
    int ml_kem_nid;              // the ML-KEM component's parameter set
};

// Key-material states of a hybrid key.
constexpr unsigned kMlxNoKeys = 0;
constexpr unsigned kMlxHavePubkey = 1;
constexpr unsigned kMlxHavePrvkey = 2;

struct MLX_KEM_KEY {
    VNR_LIB_CTX *libctx;
    char *propq;  // for the component key objects; owned, or null
    const ML_KEM_VINFO *minfo;
    const vnr_mlx_hybrid_info *xinfo;
    EVP_PKEY *mkey;  // the ML-KEM component; owned, or null
    EVP_PKEY *xkey;  // the ECDH component; owned, or null
    unsigned state;
};

// Offsets of the two parts in an encoding whose ML-KEM part is mlen bytes
// and whose ECDH part is xlen bytes: the part in slot 0 starts at 0, the
// part in slot 1 right after it.
inline size_t vnr_mlx_ml_kem_offset(const MLX_KEM_KEY *key, size_t xlen) {
    return key->xinfo->ml_kem_slot == 0 ? 0 : xlen;
}
inline size_t vnr_mlx_ecdh_offset(const MLX_KEM_KEY *key, size_t mlen) {
    return key->xinfo->ml_kem_slot == 0 ? mlen : 0;
}

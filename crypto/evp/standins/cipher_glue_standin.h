// The stand-in form of a legacy cipher glue function: it refuses, so a
// record whose glue is not built yet fails cleanly on the legacy path.
#pragma once

#include "../cipher_glue.h"
#include "internal/err.h"

#define VNR_GLUE_UNNAMED_INIT(name) int name(EVP_CIPHER_CTX *, const unsigned char *, const unsigned char *, int)
#define VNR_GLUE_UNNAMED_CIPHER(name) int name(EVP_CIPHER_CTX *, unsigned char *, const unsigned char *, size_t)
#define VNR_GLUE_UNNAMED_CUSTOM_CIPHER(name) VNR_GLUE_UNNAMED_CIPHER(name)
#define VNR_GLUE_UNNAMED_CLEANUP(name) int name(EVP_CIPHER_CTX *)
#define VNR_GLUE_UNNAMED_CTRL(name) int name(EVP_CIPHER_CTX *, int, int, void *)
#define VNR_GLUE_UNNAMED_ASN1(name) int name(EVP_CIPHER_CTX *, ASN1_TYPE *)

inline int vnr_glue_refuse_INIT() {
    VNR_RAISE(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
    return 0;
}
inline int vnr_glue_refuse_CIPHER() { return 0; }
inline int vnr_glue_refuse_CUSTOM_CIPHER() { return -1; }
inline int vnr_glue_refuse_CLEANUP() { return 1; }
inline int vnr_glue_refuse_CTRL() { return -1; }
inline int vnr_glue_refuse_ASN1() { return -1; }

#define VNR_GLUE_STANDIN(kind, name) \
    VNR_GLUE_UNNAMED_##kind(name) { return vnr_glue_refuse_##kind(); }

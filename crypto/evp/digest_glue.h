// The functions of the static digest records, which drive the digest cores
// directly over the state in the context's md_data (defined in
// legacy_digest_glue.cpp; MDC2's with the MDC-2 core).
#pragma once

#include "internal/evp.h"

// X(kind, name), kind one of INIT, UPDATE, FINAL, CTRL.
#define VNR_DIGEST_GLUE(X)                                                                          \
    X(INIT, vnr_md_blake2b512_init) X(UPDATE, vnr_md_blake2b_update) X(FINAL, vnr_md_blake2b_final) \
    X(INIT, vnr_md_blake2s256_init) X(UPDATE, vnr_md_blake2s_update) X(FINAL, vnr_md_blake2s_final) \
    X(INIT, vnr_md_md2_init) X(UPDATE, vnr_md_md2_update) X(FINAL, vnr_md_md2_final)                \
    X(INIT, vnr_md_md4_init) X(UPDATE, vnr_md_md4_update) X(FINAL, vnr_md_md4_final)                \
    X(INIT, vnr_md_md5_init) X(UPDATE, vnr_md_md5_update) X(FINAL, vnr_md_md5_final)                \
    X(INIT, vnr_md_md5_sha1_init) X(UPDATE, vnr_md_md5_sha1_update) X(FINAL, vnr_md_md5_sha1_final) \
    X(CTRL, vnr_md_md5_sha1_ctrl)                                                                   \
    X(INIT, vnr_md_mdc2_init) X(UPDATE, vnr_md_mdc2_update) X(FINAL, vnr_md_mdc2_final)             \
    X(INIT, vnr_md_ripemd160_init) X(UPDATE, vnr_md_ripemd160_update) X(FINAL, vnr_md_ripemd160_final) \
    X(INIT, vnr_md_sha1_init) X(UPDATE, vnr_md_sha1_update) X(FINAL, vnr_md_sha1_final)             \
    X(CTRL, vnr_md_sha1_ctrl)                                                                       \
    X(INIT, vnr_md_sha224_init) X(UPDATE, vnr_md_sha224_update) X(FINAL, vnr_md_sha224_final)       \
    X(INIT, vnr_md_sha256_init) X(UPDATE, vnr_md_sha256_update) X(FINAL, vnr_md_sha256_final)       \
    X(INIT, vnr_md_sha384_init) X(UPDATE, vnr_md_sha384_update) X(FINAL, vnr_md_sha384_final)       \
    X(INIT, vnr_md_sha512_init) X(UPDATE, vnr_md_sha512_update) X(FINAL, vnr_md_sha512_final)       \
    X(INIT, vnr_md_sha512_224_init) X(INIT, vnr_md_sha512_256_init)                                 \
    X(INIT, vnr_md_sha3_init) X(UPDATE, vnr_md_sha3_update) X(FINAL, vnr_md_sha3_final)             \
    X(INIT, vnr_md_shake_init) X(CTRL, vnr_md_shake_ctrl)                                           \
    X(INIT, vnr_md_whirlpool_init) X(UPDATE, vnr_md_whirlpool_update) X(FINAL, vnr_md_whirlpool_final) \
    X(INIT, vnr_md_sm3_init) X(UPDATE, vnr_md_sm3_update) X(FINAL, vnr_md_sm3_final)

// The signature macros end without a semicolon, so one spelling can head a prototype or a
// definition. Their suffixes must match the kind words of the list letter for letter, because the
// kind is pasted onto the macro name.
#define VNR_DIGEST_GLUE_SIGNATURE_INIT(name) int name(EVP_MD_CTX *ctx)
#define VNR_DIGEST_GLUE_SIGNATURE_UPDATE(name) int name(EVP_MD_CTX *ctx, const void *data, size_t count)
// No buffer size is passed, so the caller must provide room at md for the whole digest.
#define VNR_DIGEST_GLUE_SIGNATURE_FINAL(name) int name(EVP_MD_CTX *ctx, unsigned char *md)
// Three entries of the list are of this kind: md5_sha1, sha1 and shake. What p1 and p2 mean
// depends on cmd.
#define VNR_DIGEST_GLUE_SIGNATURE_CTRL(name) int name(EVP_MD_CTX *ctx, int cmd, int p1, void *p2)

// Pasting picks the signature: X(INIT, vnr_md_md2_init) becomes int vnr_md_md2_init(EVP_MD_CTX
// *ctx); with the semicolon added here. A kind without a signature macro of its own fails to
// compile.
#define VNR_DIGEST_GLUE_DECLARE(kind, name) VNR_DIGEST_GLUE_SIGNATURE_##kind(name);
// One expansion declares the whole list, so a new function needs just its list entry here. The
// sha512_224 and sha512_256 entries have an init alone, and shake an init and a ctrl. The helper
// is undefined afterwards, while the list and the signatures stay available to includers.
VNR_DIGEST_GLUE(VNR_DIGEST_GLUE_DECLARE)
#undef VNR_DIGEST_GLUE_DECLARE

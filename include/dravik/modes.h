/* Generic modes of operation for ciphers with a 16-byte block.
 *
 * A mode never knows the cipher: it is handed a block function (or a
 * function that processes a whole run of blocks) and an opaque pointer to the
 * cipher's key record, which it passes through unchanged.  All state that
 * survives a call (IV or counter block, kept keystream, byte position) lives
 * in the caller's buffers. */
#ifndef DRAVIK_MODES_H
#define DRAVIK_MODES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One 16-byte block under the key record; input and output may coincide. */
typedef void (*block128_f)(const unsigned char in[16], unsigned char out[16], const void *key);

/* CBC over whole blocks; leaves the chaining value (the last ciphertext
 * block) in ivec in both directions.  enc non-zero encrypts. */
typedef void (*cbc128_f)(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                         unsigned char ivec[16], int enc);

/* XORs blocks of input with the encryptions of successive counter blocks,
 * counting in the last four bytes (big-endian, modulo 2^32, no carry into
 * the first twelve).  The caller advances its counter block itself. */
typedef void (*ctr128_f)(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                         const unsigned char ivec[16]);

/* CCM's counter encryption of whole blocks together with the CBC-MAC
 * update over the plaintext blocks. */
typedef void (*ccm128_f)(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                         const unsigned char ivec[16], unsigned char cmac[16]);

/* CBC, CFB (128-, 8- and 1-bit segments), OFB and CTR. */
void CRYPTO_cbc128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], block128_f block);
void CRYPTO_cbc128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], block128_f block);
void CRYPTO_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int *num, int enc, block128_f block);
void CRYPTO_cfb128_8_encrypt(const unsigned char *in, unsigned char *out, size_t length, const void *key,
                             unsigned char ivec[16], int *num, int enc, block128_f block);
void CRYPTO_cfb128_1_encrypt(const unsigned char *in, unsigned char *out, size_t bits, const void *key,
                             unsigned char ivec[16], int *num, int enc, block128_f block);
void CRYPTO_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int *num, block128_f block);
void CRYPTO_ctr128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], unsigned char ecount_buf[16], unsigned int *num,
                           block128_f block);
void CRYPTO_ctr128_encrypt_ctr32(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], unsigned char ecount_buf[16], unsigned int *num,
                                 ctr128_f ctr);

/* CBC with ciphertext stealing: the swapping layout (CBC-CS3) and the NIST
 * layout (CBC-CS1).  Each returns the length processed, 0 when the input is
 * too short. */
size_t CRYPTO_cts128_encrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                   const void *key, unsigned char ivec[16], block128_f block);
size_t CRYPTO_cts128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                             unsigned char ivec[16], cbc128_f cbc);
size_t CRYPTO_cts128_decrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                   const void *key, unsigned char ivec[16], block128_f block);
size_t CRYPTO_cts128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                             unsigned char ivec[16], cbc128_f cbc);
size_t CRYPTO_nistcts128_encrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                       const void *key, unsigned char ivec[16], block128_f block);
size_t CRYPTO_nistcts128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], cbc128_f cbc);
size_t CRYPTO_nistcts128_decrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                       const void *key, unsigned char ivec[16], block128_f block);
size_t CRYPTO_nistcts128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], cbc128_f cbc);

/* Key wrap (RFC 3394) and key wrap with padding (RFC 5649).  A null iv
 * selects the standard's default.  Each returns the number of bytes written,
 * 0 on refusal or a failed integrity check (after which the output holds
 * only zeros). */
size_t CRYPTO_128_wrap_key(const void *key, const unsigned char *iv, unsigned char *out,
                           const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_128_unwrap_key(const void *key, const unsigned char *iv, unsigned char *out,
                             const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_128_wrap_key_pad(const void *key, const unsigned char *icv, unsigned char *out,
                               const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_128_unwrap_key_pad(const void *key, const unsigned char *icv, unsigned char *out,
                                 const unsigned char *in, size_t inlen, block128_f block);

/* ---- GCM (NIST SP 800-38D) --------------------------------------------
 *
 * The whole state of one key's GCM lives in a GCM128_CONTEXT that the
 * caller owns (or obtains from CRYPTO_gcm128_new).  For each message: set
 * the IV, give any number of pieces of additional data, then any number of
 * pieces of message, then finish against an expected tag or read the tag.
 * GHASH is computed by constant-time integer multiplication, or with
 * carry-less multiplication where the processor has it. */

/* A 128-bit value of the GHASH table as two halves, high half first. */
typedef struct {
    uint64_t hi, lo;
} GCM128_U128;

typedef struct gcm128_context GCM128_CONTEXT;
struct gcm128_context {
    unsigned char Yi[16];  /* counter block; last four bytes count, big-endian */
    unsigned char EK0[16]; /* keystream of the initial counter: masks the tag */
    unsigned char EKi[16]; /* keystream block of the latest counter (right after EK0) */
    uint64_t len[2];       /* bytes of additional data, bytes of message */
    unsigned char Xi[16];  /* GHASH accumulator; the tag after finishing */
    uint64_t H[2];         /* hash key, high half first */
    GCM128_U128 Htable[16];
    void (*ginit)(GCM128_U128 Htable[16], const uint64_t H[2]);
    void (*ghash)(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);
    void (*gmult)(unsigned char Xi[16], const GCM128_U128 Htable[16]);
    unsigned int mres;     /* message bytes waiting in Xn (0 to 47) */
    unsigned int ares;     /* bytes of a partial block of additional data */
    unsigned int ek_ready; /* EKi already holds the keystream of Yi (made with EK0) */
    block128_f block;
    const void *key;
    unsigned char Xn[48];  /* bytes waiting to be folded into GHASH */
};

void CRYPTO_gcm128_init(GCM128_CONTEXT *ctx, const void *key, block128_f block);
/* A new initialised context from the allocator, NULL when none is left. */
GCM128_CONTEXT *CRYPTO_gcm128_new(const void *key, block128_f block);
/* Wipes and frees a context from CRYPTO_gcm128_new; NULL is allowed. */
void CRYPTO_gcm128_release(GCM128_CONTEXT *ctx);
void CRYPTO_gcm128_setiv(GCM128_CONTEXT *ctx, const unsigned char *iv, size_t len);
/* 0; -1 beyond 2^61 bytes of additional data; -2 once message data went
 * through. */
int CRYPTO_gcm128_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, size_t len);
/* 0, or -1 beyond 2^36 - 32 bytes of message.  In and out may coincide. */
int CRYPTO_gcm128_encrypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
int CRYPTO_gcm128_decrypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
/* The same with whole runs of blocks through a 32-bit counter function. */
int CRYPTO_gcm128_encrypt_ctr32(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                                size_t len, ctr128_f stream);
int CRYPTO_gcm128_decrypt_ctr32(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                                size_t len, ctr128_f stream);
/* Computes the tag and compares its first len bytes with tag in constant
 * time: 0 when equal, non-zero otherwise, -1 without a tag or with len
 * above 16. */
int CRYPTO_gcm128_finish(GCM128_CONTEXT *ctx, const unsigned char *tag, size_t len);
/* Computes the tag and writes min(len, 16) bytes of it. */
void CRYPTO_gcm128_tag(GCM128_CONTEXT *ctx, unsigned char *tag, size_t len);

/* ---- CCM (NIST SP 800-38C, RFC 3610) -----------------------------------
 *
 * Not a streaming mode: after the nonce (with the message length) comes at
 * most one piece of additional data and then the whole message in one
 * call.  Decryption does not check the tag: read it with CRYPTO_ccm128_tag
 * and compare it in constant time. */

typedef struct ccm128_context CCM128_CONTEXT;
struct ccm128_context {
    unsigned char nonce[16]; /* flags, nonce, message length; the counter block */
    unsigned char cmac[16];  /* CBC-MAC state; the tag after a message */
    uint64_t blocks;         /* block-cipher calls under this record */
    block128_f block;
    const void *key;
};

/* M the tag length (4, 6, ..., 16), L the size of the length field (2 to
 * 8); neither is checked here. */
void CRYPTO_ccm128_init(CCM128_CONTEXT *ctx, unsigned int M, unsigned int L, const void *key,
                        block128_f block);
/* 0, or -1 when the nonce is shorter than 15 - L bytes. */
int CRYPTO_ccm128_setiv(CCM128_CONTEXT *ctx, const unsigned char *nonce, size_t nlen, size_t mlen);
void CRYPTO_ccm128_aad(CCM128_CONTEXT *ctx, const unsigned char *aad, size_t alen);
/* 0; -1 when len differs from the length given with the nonce; -2 (encrypt
 * only) after 2^61 block-cipher calls under the record. */
int CRYPTO_ccm128_encrypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
int CRYPTO_ccm128_decrypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
int CRYPTO_ccm128_encrypt_ccm64(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                                size_t len, ccm128_f stream);
int CRYPTO_ccm128_decrypt_ccm64(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                                size_t len, ccm128_f stream);
/* M when len equals M (the tag is copied out), otherwise 0. */
size_t CRYPTO_ccm128_tag(CCM128_CONTEXT *ctx, unsigned char *tag, size_t len);


/* ---- OCB (RFC 7253) ----------------------------------------------------
 *
 * Per message: set the IV, give additional data in pieces whose lengths
 * are multiples of 16 except possibly the last, the message likewise, then
 * finish against an expected tag or read the tag.  The L values of the key
 * survive set IV; the table of them grows as long messages need it. */

/* Does for a run of whole blocks what the per-block steps do: blocks from
 * index start_block_num (counting from 1 in the message), offset and
 * checksum read and written; L holds L[0] .. L[floor(log2(last index))]. */
typedef void (*ocb128_f)(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                         size_t start_block_num, unsigned char offset_i[16], const unsigned char L_[][16],
                         unsigned char checksum[16]);

typedef union {
    uint64_t a[2];
    unsigned char c[16];
} OCB_BLOCK;

typedef struct ocb128_context OCB128_CONTEXT;
struct ocb128_context {
    block128_f encrypt;
    block128_f decrypt;
    void *keyenc;
    void *keydec;
    ocb128_f stream; /* called with keyenc when encrypting, keydec when decrypting */
    size_t l_index;  /* index of the last L value computed */
    size_t max_l_index; /* entries allocated for l */
    OCB_BLOCK l_star;
    OCB_BLOCK l_dollar;
    OCB_BLOCK *l; /* L[0] = double(L_$), L[i] = double(L[i-1]); owned */
    /* The message under way: zeroed by set IV. */
    struct {
        uint64_t blocks_hashed;
        uint64_t blocks_processed;
        OCB_BLOCK offset_aad;
        OCB_BLOCK sum;
        OCB_BLOCK offset;
        OCB_BLOCK checksum;
    } sess;
};

/* 1, or 0 when the table cannot be allocated. */
int CRYPTO_ocb128_init(OCB128_CONTEXT *ctx, void *keyenc, void *keydec, block128_f encrypt, block128_f decrypt,
                       ocb128_f stream);
/* A new initialised record from the allocator, NULL on failure; release
 * with CRYPTO_ocb128_cleanup and then the allocator's free. */
OCB128_CONTEXT *CRYPTO_ocb128_new(void *keyenc, void *keydec, block128_f encrypt, block128_f decrypt,
                                  ocb128_f stream);
/* Copies src into dest with its own table; non-null keys replace the
 * copied key records.  1, or 0 when the table cannot be copied. */
int CRYPTO_ocb128_copy_context(OCB128_CONTEXT *dest, OCB128_CONTEXT *src, void *keyenc, void *keydec);
/* 1, or -1 for a nonce length outside 1 to 15 or a tag length outside 1 to
 * 16. */
int CRYPTO_ocb128_setiv(OCB128_CONTEXT *ctx, const unsigned char *iv, size_t len, size_t taglen);
/* 1, or 0 when the table cannot grow. */
int CRYPTO_ocb128_aad(OCB128_CONTEXT *ctx, const unsigned char *aad, size_t len);
int CRYPTO_ocb128_encrypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
int CRYPTO_ocb128_decrypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
/* Compares the first len bytes of the tag with tag in constant time: 0
 * when equal, non-zero otherwise, -1 for len outside 1 to 16. */
int CRYPTO_ocb128_finish(OCB128_CONTEXT *ctx, const unsigned char *tag, size_t len);
/* Writes len bytes of the tag: 1, or -1 for len outside 1 to 16. */
int CRYPTO_ocb128_tag(OCB128_CONTEXT *ctx, unsigned char *tag, size_t len);
/* Wipes and frees the table and wipes the record (not freed); NULL is
 * allowed. */
void CRYPTO_ocb128_cleanup(OCB128_CONTEXT *ctx);

/* ---- XTS (IEEE Std 1619) ----------------------------------------------
 *
 * One data unit per call, the tweak (such as a sector number) as the IV; a
 * partial last block is handled by ciphertext stealing.  block1 is the data
 * cipher in the direction of the call, block2 the tweak cipher (always
 * encrypting). */
typedef struct xts128_context XTS128_CONTEXT;
struct xts128_context {
    void *key1, *key2;
    block128_f block1, block2;
};

/* 0, or -1 when len is below 16 (nothing written).  In and out may
 * coincide. */
int CRYPTO_xts128_encrypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16], const unsigned char *inp,
                          unsigned char *out, size_t len, int enc);

#ifdef __cplusplus
}
#endif

#endif

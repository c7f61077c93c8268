// What the RSA files share among themselves: the scratch frame of one
// operation, the wiped block buffer, constant-time aliases of the secret
// components, and the default method's private transform and blinding.
#pragma once

#include "internal/bn.h"
#include "internal/mem.h"
#include "internal/rsa.h"
#include "internal/secret_buffer.h"

namespace vnr {

// A scratch context bound to a library context, with one frame open for the
// life of the object.
class rsa_scratch {
public:
    explicit rsa_scratch(VNR_LIB_CTX *libctx) : ctx_(BN_CTX_new_ex(libctx)) {
        if (ctx_) BN_CTX_start(ctx_);
    }
    ~rsa_scratch() {
        if (!ctx_) return;
        BN_CTX_end(ctx_);
        BN_CTX_free(ctx_);
    }
    rsa_scratch(const rsa_scratch &) = delete;
    rsa_scratch &operator=(const rsa_scratch &) = delete;

    BN_CTX *ctx() const { return ctx_; }
    // A temporary; after one null every later call is null too.
    BIGNUM *get() { return ctx_ ? BN_CTX_get(ctx_) : nullptr; }

private:
    BN_CTX *ctx_;
};

// The k-byte block of one operation (an encoded message or a result that may
// be plaintext), wiped when freed; a k of 0 or below gives one byte.
class rsa_block : public secret_buffer {
public:
    explicit rsa_block(int k) : secret_buffer(k > 0 ? size_t(k) : 1) {}
};

// A constant-time view of a value (it shares the words: nothing is copied
// and nothing needs freeing).
class ct_alias {
public:
    explicit ct_alias(const BIGNUM *v) {
        bn_init(&b_);
        BN_with_flags(&b_, v, BN_FLG_CONSTTIME);
    }
    ct_alias(const ct_alias &) = delete;
    ct_alias &operator=(const ct_alias &) = delete;
    const BIGNUM *get() const { return &b_; }

private:
    BIGNUM b_;
};

}  // namespace vnr

// The RSA record as rsa_new_intern allocates it: the record, then the
// number records of the eight components of a two-prime key imported whole
// (n, e, d, p, q, dmp1, dmq1, iqmp in that order), which saves one
// allocation for each, and the one block that holds their words.  The
// numbers lack BN_FLG_MALLOCED and carry BN_FLG_BLOCK_DATA: BN_free and
// BN_clear_free leave the records and the block to the RSA record (the
// latter wiping a secret's words in place), and a number that must grow
// takes words of its own and is then as any other, so that they grow,
// swap and are replaced as any number.  RSA_free wipes and frees the block
// after the numbers.  The records serve one import only (parts_used), so
// that a number taken out of the key by whoever replaced it is never
// filled again under them.
struct vnr_rsa_record {
    RSA rsa;
    BIGNUM parts[8];
    BN_ULONG *parts_words;  // the block of their words, or null
    size_t parts_nwords;
    int parts_used;
};

// The record's lock, made by its first user (null, with the reason
// raised, when it cannot be made: a guard on it then fails).
VNR_LOCK *vnr_rsa_lock(RSA *r);

inline vnr_rsa_record *vnr_rsa_record_of(RSA *r) { return reinterpret_cast<vnr_rsa_record *>(r); }

// The eight components of a two-prime key into the number records of a
// record that has none of them yet (vnr_rsa_record): src[i] is the
// native-order unsigned magnitude of len[i] bytes of the i-th component,
// in the order of the parts.  1 when read, 0 when memory ran out (reason
// raised; the record as it was), -1 when the record is not empty, its
// number records served already or a value is too long for a number
// (nothing done: the caller reads the values the ordinary way).  The
// record's version and change count are the caller's.
int vnr_rsa_set0_parts_from_native(RSA *r, const unsigned char *const src[8], const size_t len[8]);

// The message as the whole block (RFC 8017 without padding): flen must be k.
// 1, or 0 with reason 110 or 122 raised under func.
int vnr_rsa_block_none(unsigned char *to, int k, const unsigned char *from, int flen, const char *func);

// ret = f^d mod n for the default method's private operations: blinded
// unless the key says otherwise, through the method's mod_exp slot with a
// private key in CRT form, with d otherwise.  Errors are raised under func.
int vnr_rsa_private_transform(RSA *rsa, BIGNUM *f, BIGNUM *ret, BN_CTX *ctx, const char *func);

// The blinding record for the calling task: the one it owns (*local = 1) or
// the shared one (*local = 0), each made on first need under the key's lock.
BN_BLINDING *vnr_rsa_get_blinding(RSA *rsa, int *local, BN_CTX *ctx);

// The 32-byte implicit-rejection key of a PKCS#1 v1.5 decryption of the
// flen-byte ciphertext from; buf is k bytes of scratch that the caller wipes.
int vnr_rsa_derive_kdk(int flen, const unsigned char *from, RSA *rsa, unsigned char *buf, int k,
                       unsigned char out[32]);

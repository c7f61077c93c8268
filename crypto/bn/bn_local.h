// What the big-number modules share among themselves: word masks without
// branches, the error raising of library 3, the scratch context's record and
// the small-prime table.
//
// Constant time: the word masks are branch-free.
#pragma once

#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <cstring>

#define BN_RAISE(reason) VNR_RAISE(ERR_LIB_BN, (reason))

// ---- masks without branches --------------------------------------------------
//
// All ones or all zeros, computed from the operands' bits alone (the
// toolkit's constant-time helpers, internal/ct.h).

namespace vnr_bn {

namespace ct = vnr::ct;

constexpr BN_ULONG kOne = 1;

// Words of a double word.
inline BN_ULONG lw(BN_ULLONG t) { return static_cast<BN_ULONG>(t); }
inline BN_ULONG hw(BN_ULLONG t) { return static_cast<BN_ULONG>(t >> BN_BITS2); }

// r += m AND mask over n words; returns the carry.
inline BN_ULONG add_masked(BN_ULONG *rp, const BN_ULONG *mp, int n, BN_ULONG mask) {
    BN_ULONG carry = 0;
    for (int i = 0; i < n; i++) {
        BN_ULLONG t = static_cast<BN_ULLONG>(rp[i]) + (mp[i] & mask) + carry;
        rp[i] = lw(t);
        carry = hw(t);
    }
    return carry;
}

// Scratch frame of a BN_CTX: BN_CTX_start on construction, BN_CTX_end on
// destruction.
class Frame {
public:
    explicit Frame(BN_CTX *ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
    ~Frame() { BN_CTX_end(ctx_); }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    BIGNUM *get() { return BN_CTX_get(ctx_); }

private:
    BN_CTX *ctx_;
};

// A scratch context of the call's own when the caller gave none.
class OwnCtx {
public:
    explicit OwnCtx(BN_CTX *given) : ctx_(given) {
        if (!ctx_) ctx_ = made_ = BN_CTX_new();
    }
    ~OwnCtx() { BN_CTX_free(made_); }
    OwnCtx(const OwnCtx &) = delete;
    OwnCtx &operator=(const OwnCtx &) = delete;
    BN_CTX *get() const { return ctx_; }

private:
    BN_CTX *ctx_;
    BN_CTX *made_ = nullptr;
};

// A number freed at the end of scope unless released.
class Owned {
public:
    explicit Owned(BIGNUM *bn = nullptr, bool clear = false) : bn_(bn), clear_(clear) {}
    ~Owned() {
        if (clear_)
            BN_clear_free(bn_);
        else
            BN_free(bn_);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    BIGNUM *get() const { return bn_; }
    BIGNUM *release() {
        BIGNUM *b = bn_;
        bn_ = nullptr;
        return b;
    }

private:
    BIGNUM *bn_;
    bool clear_;
};

}  // namespace vnr_bn

// ---- the scratch context -----------------------------------------------------

#define BN_CTX_POOL_SIZE 16

struct bn_pool_item_st {
    BIGNUM vals[BN_CTX_POOL_SIZE];
    bn_pool_item_st *prev;
    bn_pool_item_st *next;
};

struct bn_ctx_st {
    bn_pool_item_st *pool_head;
    bn_pool_item_st *pool_current;
    bn_pool_item_st *pool_tail;
    unsigned int pool_used;
    unsigned int pool_size;
    unsigned int *frames;
    unsigned int frame_depth;
    unsigned int frame_capacity;
    unsigned int in_use;
    int error_depth;
    int too_many;
    int flags;
    VNR_LIB_CTX *libctx;
    const bn_word_fns *words;  // the word routines, picked when the context is made
};

namespace vnr_bn {
// The word routines of the operations run with a scratch context.
inline const bn_word_fns &ctx_words(const BN_CTX *ctx) { return *ctx->words; }
}  // namespace vnr_bn

// ---- the small primes ----------------------------------------------------------

#define BN_NUMPRIMES 2048
// The first 2,048 primes, 2 to 17,863.
const uint16_t *vnr_bn_prime_table();

// Writes the diagnostic dump of a scratch context.
void vnr_bn_ctx_dump(BN_CTX *ctx, BIO *out, const char *text);

// Word-level Montgomery routines behind bn_mul_mont.
int vnr_bn_mul_mont_serial(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np,
                           const BN_ULONG *n0, int num);
int vnr_bn_mul_mont_4x(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np,
                       const BN_ULONG *n0, int num);
int vnr_bn_sqr_mont_8x(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *np, const BN_ULONG *n0, int num);

// Converts between numbers and bytes (endianness 0 big, 1 little;
// signedness 0 signed, 1 unsigned).
int vnr_bn_to_bytes(const BIGNUM *a, unsigned char *to, int tolen, int little, int is_unsigned);
BIGNUM *vnr_bn_from_bytes(const unsigned char *s, int len, BIGNUM *ret, int little, int is_signed);

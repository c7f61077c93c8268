// The big-number records and the internal operations that the arithmetic
// itself and the key and curve code use: growth and normalisation, the word
// primitives, the fixed-top operations of constant-time code (their results
// keep the word count of the modulus, leading zero words included, until
// bn_correct_top normalises them), Montgomery internals, private random
// draws, the prime-test internals and the wNAF digits.
#pragma once

#include "dravik/bn.h"
#include "internal/bn_block.h"
#include "internal/cpu_caps.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#if BN_BITS2 == 64
typedef unsigned __int128 BN_ULLONG;
#else
typedef uint64_t BN_ULLONG;
#endif

#define BN_BITS4 (BN_BITS2 / 2)
#define BN_MASK2 (~(BN_ULONG)0)
#define BN_MASK2l (BN_MASK2 >> BN_BITS4)
#define BN_MASK2h (BN_MASK2 << BN_BITS4)
#define BN_TBIT ((BN_ULONG)1 << (BN_BITS2 - 1))

// At most this many words in one number.
#define BN_MAX_WORDS 0xffffff

// The words lie in a block that another record owns and frees (the words
// of the numbers of an RSA key read whole): freeing the number leaves them
// there (wiped by BN_clear_free), and growing it copies them to words of
// its own and drops the flag, after which it is a number as any other.
#define BN_FLG_BLOCK_DATA 0x10

struct bignum_st {
    BN_ULONG *d;  // words, least significant first; may be null
    int top;      // words in use
    int dmax;     // words allocated
    int neg;      // 1 when negative; zero is never negative
    int flags;
};

struct bn_mont_ctx_st {
    int ri;           // bits of R: the modulus's words times BN_BITS2
    BIGNUM RR;        // R^2 mod N, padded to the modulus's word count
    BIGNUM N;         // the modulus
    BIGNUM Ni;        // unused; kept zero
    BN_ULONG n0[2];   // -N^-1 mod 2^64 (one word on a 64-bit host, n0[1] = 0)
    int flags;
    const struct bn_word_fns *words;  // the word routines picked at set-up (null before)
};

struct bn_recp_ctx_st {
    BIGNUM N;      // the divisor
    BIGNUM Nr;     // floor(2^shift / N)
    int num_bits;  // bit length of N
    int shift;     // the power of two of Nr; 0 while none is computed
    int flags;
};

struct bn_gencb_st {
    unsigned int ver;  // 1: old-style callback, 2: new-style
    void *arg;
    union {
        void (*cb_1)(int, int, void *);
        int (*cb_2)(int, int, BN_GENCB *);
    } cb;
};

// ---- the record ------------------------------------------------------------

void bn_init(BIGNUM *a);
// Grows a to at least n words (the record or null).
BIGNUM *bn_wexpand(BIGNUM *a, int n);
// The same for a bit count.
BIGNUM *bn_expand(BIGNUM *a, int bits);
void bn_correct_top(BIGNUM *a);
void bn_correct_top_consttime(BIGNUM *a);
int vnr_bn_is_word_fixed_top(const BIGNUM *a, BN_ULONG w);
// 1 when 1 <= x < upper, 0 when not (or x or upper is negative), -1 when
// memory runs out; without a branch or index on x's words: only x's word
// count (public, as for every big number) and the verdict decide.
int vnr_bn_ct_in_range_from_one(const BIGNUM *x, const BIGNUM *upper);
// Tells the constant-time checker (valgrind) that a value computed from a
// secret is public from here on (a public key about to be compared).
void vnr_bn_declassify(const BIGNUM *a);
int vnr_bn_mask_bits_fixed_top(BIGNUM *a, int n);
int bn_cmp_words(const BN_ULONG *a, const BN_ULONG *b, int n);
int bn_cmp_part_words(const BN_ULONG *a, const BN_ULONG *b, int cl, int dl);

// Word access for the key and curve code.
int bn_get_top(const BIGNUM *a);
int bn_get_dmax(const BIGNUM *a);
BN_ULONG *bn_get_words(const BIGNUM *a);
void bn_zero_unused_words(BIGNUM *a);
int bn_copy_words(BN_ULONG *out, const BIGNUM *in, int size);
void bn_set_static_words(BIGNUM *a, const BN_ULONG *words, int size);
// Gives a (with no words yet) the room of size words at words, in a block
// that stays its owner's (BN_FLG_BLOCK_DATA): a holds zero until written.
void bn_set_block_words(BIGNUM *a, BN_ULONG *words, int size);
int bn_set_words(BIGNUM *a, const BN_ULONG *words, int num_words);
// Signed digits of the width-w non-adjacent form, or null.
signed char *bn_compute_wNAF(const BIGNUM *scalar, int w, size_t *ret_len);

// ---- word primitives ----------------------------------------------------------

BN_ULONG bn_add_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n);
BN_ULONG bn_sub_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n);
BN_ULONG bn_mul_words(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
BN_ULONG bn_mul_add_words(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
void bn_sqr_words(BN_ULONG *r, const BN_ULONG *a, int n);
BN_ULONG bn_div_words(BN_ULONG h, BN_ULONG l, BN_ULONG d);
BN_ULONG bn_sub_part_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int cl, int dl);
// r[0..n) -= a[0..n) * w; returns the word still to subtract from r[n] (the
// product's high word plus the borrow).
BN_ULONG vnr_bn_mul_sub_words(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);

int bn_lshift_fixed_top(BIGNUM *r, const BIGNUM *a, int n);
int bn_rshift_fixed_top(BIGNUM *r, const BIGNUM *a, int n);

// ---- products ----------------------------------------------------------------

void bn_mul_comba4(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void bn_mul_comba8(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void bn_sqr_comba4(BN_ULONG *r, const BN_ULONG *a);
void bn_sqr_comba8(BN_ULONG *r, const BN_ULONG *a);
void bn_mul_normal(BN_ULONG *r, BN_ULONG *a, int na, BN_ULONG *b, int nb);
void bn_sqr_normal(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG *tmp);
void bn_mul_recursive(BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n2, int dna, int dnb, BN_ULONG *t);
void bn_mul_part_recursive(BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n, int tna, int tnb, BN_ULONG *t);
void bn_sqr_recursive(BN_ULONG *r, const BN_ULONG *a, int n2, BN_ULONG *t);
void bn_mul_low_normal(BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n);
void bn_mul_low_recursive(BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n2, BN_ULONG *t);
int bn_mul_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
int bn_sqr_fixed_top(BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);

// ---- the word routines a processor's instructions replace ----------------------
//
// Products, squares, divisions and Montgomery products take one row of
// kBnWordPaths, picked from the opener's capability word when their scratch
// context (BN_CTX) or Montgomery context is set up: on x86-64 the MULX/ADX row where BMI2 and
// ADX are present, the portable row everywhere else.  Every row gives the
// same words; the Montgomery routines of every row are constant-time.
struct bn_word_fns {
    BN_ULONG (*mul_add_words)(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
    BN_ULONG (*mul_words)(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
    BN_ULONG (*mul_sub_words)(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
    void (*mul_comba8)(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
    void (*sqr_comba8)(BN_ULONG *r, const BN_ULONG *a);
    void (*mul_normal)(BN_ULONG *r, BN_ULONG *a, int na, BN_ULONG *b, int nb);
    void (*sqr_normal)(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG *tmp);
    // 0 when declined (the caller then takes the generic path).
    int (*mul_mont)(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np,
                    const BN_ULONG *n0, int num);
    // Products of at least this many words use Karatsuba's recursion, and
    // squares of at least sqr_recursive_from words (lengths that are powers
    // of two); below them the schoolbook routines.
    int mul_recursive_from;
    int sqr_recursive_from;
};

#if defined(__x86_64__)
BN_ULONG vnr_bn_mulx_mul_add_words(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
BN_ULONG vnr_bn_mulx_mul_words(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
BN_ULONG vnr_bn_mulx_mul_sub_words(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
void vnr_bn_mulx_mul_comba8(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void vnr_bn_mulx_sqr_comba8(BN_ULONG *r, const BN_ULONG *a);
void vnr_bn_mulx_mul_normal(BN_ULONG *r, BN_ULONG *a, int na, BN_ULONG *b, int nb);
void vnr_bn_mulx_sqr_normal(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG *tmp);
int vnr_bn_mulx_mul_mont(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np,
                         const BN_ULONG *n0, int num);
#endif
// The portable word-level Montgomery product of num-word arrays; 0 when
// declined.
int bn_mul_mont(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np, const BN_ULONG *n0,
                int num);

inline constexpr vnr::impl<bn_word_fns> kBnWordPaths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_BMI2 | VNR_CAP_X86_ADX,
     {vnr_bn_mulx_mul_add_words, vnr_bn_mulx_mul_words, vnr_bn_mulx_mul_sub_words, vnr_bn_mulx_mul_comba8,
      vnr_bn_mulx_sqr_comba8, vnr_bn_mulx_mul_normal, vnr_bn_mulx_sqr_normal, vnr_bn_mulx_mul_mont, 64, 64},
     "mulx-adx"},
#endif
    {0,
     {bn_mul_add_words, bn_mul_words, vnr_bn_mul_sub_words, bn_mul_comba8, bn_sqr_comba8, bn_mul_normal,
      bn_sqr_normal, bn_mul_mont, 16, 16},
     "generic"},
};
static_assert(vnr::impl_table_ok(kBnWordPaths));

// The row for the calling opener's capability word, and the portable row.
inline const bn_word_fns &bn_words() { return vnr::impl_select(kBnWordPaths)->fns; }
inline constexpr const bn_word_fns &bn_words_generic() { return kBnWordPaths[std::size(kBnWordPaths) - 1].fns; }

// ---- division and modular arithmetic ------------------------------------------

int bn_div_fixed_top(BIGNUM *dv, BIGNUM *rm, const BIGNUM *num, const BIGNUM *divisor, BN_CTX *ctx);
int bn_mod_add_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m);
int bn_mod_sub_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m);
void BN_RECP_CTX_init(BN_RECP_CTX *recp);

// ---- Montgomery ------------------------------------------------------------------

void BN_MONT_CTX_init(BN_MONT_CTX *ctx);
int bn_to_mont_fixed_top(BIGNUM *r, const BIGNUM *a, BN_MONT_CTX *mont, BN_CTX *ctx);
int bn_from_mont_fixed_top(BIGNUM *r, const BIGNUM *a, BN_MONT_CTX *mont, BN_CTX *ctx);
int bn_from_montgomery_word(BIGNUM *ret, BIGNUM *r, BN_MONT_CTX *mont);
int bn_mul_mont_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_MONT_CTX *mont, BN_CTX *ctx);
int vnr_bn_mont_ctx_set(BN_MONT_CTX *ctx, const BIGNUM *modulus, int ri, const unsigned char *rr, size_t rrlen,
                        uint32_t nlo, uint32_t nhi);
int vnr_bn_mont_ctx_eq(const BN_MONT_CTX *m1, const BN_MONT_CTX *m2);

// ---- exponentiation, inverse ------------------------------------------------

int bn_mod_exp_mont_fixed_top(BIGNUM *rr, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                              BN_MONT_CTX *in_mont);
// The same over the exponent's low bits bits alone (a public count; the
// exponent is below 2^bits), for an exponent whose bit length is fixed
// below its word count.
int bn_mod_exp_mont_fixed_top_bits(BIGNUM *rr, const BIGNUM *a, const BIGNUM *p, int bits, const BIGNUM *m,
                                   BN_CTX *ctx, BN_MONT_CTX *in_mont);
// r = a mod m at m's word count (not normalised) by Montgomery products
// alone, for an a of any public word count and sign: no division and no
// comparison of a's words.
int bn_mod_fixed_top_mont(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_MONT_CTX *mont, BN_CTX *ctx);
BIGNUM *int_bn_mod_inverse(BIGNUM *in, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx, int *pnoinv);

// ---- scratch context, random numbers ----------------------------------------

VNR_LIB_CTX *vnr_bn_get_libctx(BN_CTX *ctx);
// The random generators' public and private draws, which their start-up
// hook registers: the random numbers draw through them, below the
// generators' layer.
void vnr_bn_set_rand_source(vnr_bn_rand_bytes_fn bytes, vnr_bn_rand_bytes_fn priv_bytes);
int vnr_bn_priv_rand_range_fixed_top(BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx);
int vnr_bn_gen_dsa_nonce_fixed_top(BIGNUM *out, const BIGNUM *range, const BIGNUM *priv,
                                   const unsigned char *message, size_t message_len, BN_CTX *ctx);

// ---- primes ----------------------------------------------------------------------

// Outcomes of the Miller-Rabin test.
#define BN_PRIMETEST_COMPOSITE 0
#define BN_PRIMETEST_COMPOSITE_WITH_FACTOR 1
#define BN_PRIMETEST_COMPOSITE_NOT_POWER_OF_PRIME 2
#define BN_PRIMETEST_PROBABLY_PRIME 3

int bn_is_prime_int(const BIGNUM *w, int checks, BN_CTX *ctx, int do_trial_division, BN_GENCB *cb);
int vnr_bn_check_prime(const BIGNUM *w, int checks, BN_CTX *ctx, int do_trial_division, BN_GENCB *cb);
int vnr_bn_check_generated_prime(const BIGNUM *w, int checks, BN_CTX *ctx, BN_GENCB *cb);
int vnr_bn_miller_rabin_is_prime(const BIGNUM *w, int iterations, BN_CTX *ctx, BN_GENCB *cb, int enhanced,
                                 int *status);
const BIGNUM *vnr_bn_get0_small_factors(void);

// The safe primes p of the RFC 3526 MODP groups and the RFC 7919 FFDHE
// groups, their halves q = (p - 1) / 2, and their generator 2: static
// numbers (BN_free leaves them intact; they are never written).
extern const BIGNUM vnr_bn_modp_1536_p, vnr_bn_modp_1536_q, vnr_bn_modp_2048_p, vnr_bn_modp_2048_q;
extern const BIGNUM vnr_bn_modp_3072_p, vnr_bn_modp_3072_q, vnr_bn_modp_4096_p, vnr_bn_modp_4096_q;
extern const BIGNUM vnr_bn_modp_6144_p, vnr_bn_modp_6144_q, vnr_bn_modp_8192_p, vnr_bn_modp_8192_q;
extern const BIGNUM vnr_bn_ffdhe2048_p, vnr_bn_ffdhe2048_q, vnr_bn_ffdhe3072_p, vnr_bn_ffdhe3072_q;
extern const BIGNUM vnr_bn_ffdhe4096_p, vnr_bn_ffdhe4096_q, vnr_bn_ffdhe6144_p, vnr_bn_ffdhe6144_q;
extern const BIGNUM vnr_bn_ffdhe8192_p, vnr_bn_ffdhe8192_q;
extern const BIGNUM vnr_bn_const_2;
// The p, g and q of the groups of RFC 5114 sections 2.1, 2.2 and 2.3
// (1024-bit p with a 160-bit q, 2048-bit p with a 224-bit and a 256-bit q):
// static numbers as above.
extern const BIGNUM vnr_bn_rfc5114_1024_160_p, vnr_bn_rfc5114_1024_160_g, vnr_bn_rfc5114_1024_160_q;
extern const BIGNUM vnr_bn_rfc5114_2048_224_p, vnr_bn_rfc5114_2048_224_g, vnr_bn_rfc5114_2048_224_q;
extern const BIGNUM vnr_bn_rfc5114_2048_256_p, vnr_bn_rfc5114_2048_256_g, vnr_bn_rfc5114_2048_256_q;
int vnr_bn_rsa_fips186_4_gen_prob_primes(BIGNUM *p, BIGNUM *Xpout, BIGNUM *p1, BIGNUM *p2, const BIGNUM *Xp,
                                         const BIGNUM *Xp1, const BIGNUM *Xp2, int nlen, const BIGNUM *e,
                                         BN_CTX *ctx, BN_GENCB *cb);
int vnr_bn_rsa_fips186_4_derive_prime(BIGNUM *Y, BIGNUM *X, const BIGNUM *Xin, const BIGNUM *r1,
                                      const BIGNUM *r2, int nlen, const BIGNUM *e, BN_CTX *ctx, BN_GENCB *cb);
// The same for a prime of bits bits (the two above make nlen / 2): the
// primes of an odd nlen differ in length by one bit, so that their product
// has nlen bits.  The sizes of the auxiliary primes and the rounds follow
// nlen.
int vnr_bn_rsa_fips186_4_gen_prob_primes_bits(BIGNUM *p, BIGNUM *Xpout, BIGNUM *p1, BIGNUM *p2, const BIGNUM *Xp,
                                              const BIGNUM *Xp1, const BIGNUM *Xp2, int nlen, int bits,
                                              const BIGNUM *e, BN_CTX *ctx, BN_GENCB *cb);
int vnr_bn_rsa_fips186_4_derive_prime_bits(BIGNUM *Y, BIGNUM *X, const BIGNUM *Xin, const BIGNUM *r1,
                                           const BIGNUM *r2, int nlen, int bits, const BIGNUM *e, BN_CTX *ctx,
                                           BN_GENCB *cb);

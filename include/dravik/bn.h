/* Arbitrary-precision integers: the record and its scratch contexts, word
 * arithmetic, products, division and modular arithmetic, Montgomery and
 * reciprocal reduction, conversions, exponentiation, inverses, random
 * numbers and primes, blinding, GF(2^m) arithmetic and the NIST fast
 * reductions.
 *
 * A number is an array of words of the host's unsigned long (32 bits on
 * PowerPC, 64 bits on x86-64), least significant first, with a sign flag.
 * Results are the same on every host for the same inputs; only the
 * operations that speak in words (BN_get_word, BN_div_word, ...) see the
 * word size. */
#ifndef DRAVIK_BN_H
#define DRAVIK_BN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Callers work on signed big numbers through pointers to opaque records, so creation, change and
   release go through the calls below. Results go into the first argument, and most int functions
   report failure as 0, which matters because growing a number can run out of memory. Costly
   operations borrow temporaries from a scratch context, bracketed by BN_CTX_start and BN_CTX_end.
   Repeated work on one modulus first prepares a Montgomery or reciprocal record, then passes it to
   each later call. */
typedef unsigned long BN_ULONG;

#if defined(__SIZEOF_LONG__) && __SIZEOF_LONG__ == 8
/* BN_BITS2 must match the width of BN_ULONG, since bit positions are split into word index and
   offset with it: bit 70 is bit 6 of word 1 with 64-bit words, but bit 6 of word 2 with 32-bit
   words. */
#define BN_BITS2 64
#else
#define BN_BITS2 32
#endif
/* Gives 8 for 64-bit words and 4 for 32-bit ones. */
#define BN_BYTES (BN_BITS2 / 8)

/* The structs stay incomplete here, so other code can hold pointers but cannot take a size, place
   one on the stack or touch a field. Their layout can change without changing callers' source. */
typedef struct bignum_st BIGNUM;
typedef struct bn_ctx_st BN_CTX;
typedef struct bn_mont_ctx_st BN_MONT_CTX;
typedef struct bn_recp_ctx_st BN_RECP_CTX;
typedef struct bn_blinding_st BN_BLINDING;
typedef struct bn_gencb_st BN_GENCB;
/* Named here only so that prototypes can take pointers to them without pulling in further headers. */
typedef struct bio_st BIO;
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct vnr_lock_st VNR_LOCK;

/* Flags of a number. */
#define BN_FLG_MALLOCED 0x01    /* the record was allocated by BN_new */
/* Such a number cannot be grown, because its words belong to someone else; reason 105 exists for
   the attempt. BN_with_flags produces numbers of this kind. */
#define BN_FLG_STATIC_DATA 0x02 /* the words are not the record's own */
/* A request carried by the number itself: set it on a secret exponent or modulus before the call,
   as routines choose their path by looking at their operands' flags. */
#define BN_FLG_CONSTTIME 0x04   /* take the paths that hide the value */
#define BN_FLG_SECURE 0x08      /* the words live in secure memory */

/* Flags of a blinding record. */
#define BN_BLINDING_NO_UPDATE 0x00000001
/* A separate bit from NO_UPDATE, so both can be combined with |, giving 0x3. */
#define BN_BLINDING_NO_RECREATE 0x00000002

/* Reasons of library 3. */
#define BN_R_ARG2_LT_ARG3 100
/* Reason values are unique within the library and run without a gap from 100 to 121; callers may
   compare against them, so renumbering one changes its meaning for them. */
#define BN_R_BAD_RECIPROCAL 101
#define BN_R_CALLED_WITH_EVEN_MODULUS 102
#define BN_R_DIV_BY_ZERO 103
#define BN_R_ENCODING_ERROR 104
#define BN_R_EXPAND_ON_STATIC_BIGNUM_DATA 105
#define BN_R_INVALID_LENGTH 106
#define BN_R_NOT_INITIALIZED 107
#define BN_R_NO_INVERSE 108
#define BN_R_TOO_MANY_TEMPORARY_VARIABLES 109
#define BN_R_INPUT_NOT_REDUCED 110
#define BN_R_NOT_A_SQUARE 111
#define BN_R_P_IS_NOT_PRIME 112
#define BN_R_TOO_MANY_ITERATIONS 113
#define BN_R_BIGNUM_TOO_LONG 114
#define BN_R_INVALID_RANGE 115
#define BN_R_NO_SOLUTION 116
#define BN_R_PRIVATE_KEY_TOO_LARGE 117
#define BN_R_BITS_TOO_SMALL 118
#define BN_R_INVALID_SHIFT 119
#define BN_R_NO_SUITABLE_DIGEST 120
#define BN_R_NO_PRIME_CANDIDATE 121

/* ---- the record ---------------------------------------------------------- */

BIGNUM *BN_new(void);
BIGNUM *BN_secure_new(void);
void BN_free(BIGNUM *a);
/* Wipes the words before releasing them; use it instead of BN_free for keys, nonces and other
   secrets. */
void BN_clear_free(BIGNUM *a);
void BN_clear(BIGNUM *a);
void BN_zero(BIGNUM *a);
/* A shared constant: it must be neither changed nor freed. */
const BIGNUM *BN_value_one(void);
/* Can fail although w is a single word, since a fresh number may have no storage yet. */
int BN_set_word(BIGNUM *a, BN_ULONG w);
/* The magnitude as a word; all ones when it needs more than one word. */
BN_ULONG BN_get_word(const BIGNUM *a);
/* Zero never becomes negative, so set the magnitude first and the sign afterwards. */
void BN_set_negative(BIGNUM *a, int neg);
int BN_is_negative(const BIGNUM *a);
int BN_is_zero(const BIGNUM *a);
int BN_is_one(const BIGNUM *a);
int BN_abs_is_word(const BIGNUM *a, BN_ULONG w);
/* Takes the sign into account, unlike BN_abs_is_word: for -5 and w = 5 this gives 0 and the other
   gives 1. */
int BN_is_word(const BIGNUM *a, BN_ULONG w);
int BN_is_odd(const BIGNUM *a);
int BN_get_flags(const BIGNUM *a, int mask);
void BN_set_flags(BIGNUM *a, int flags);
int BN_num_bits_word(BN_ULONG w);
int BN_num_bits(const BIGNUM *a);
/* Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2, and zero gives 0. This is the room
   BN_bn2bin needs; the sign is not counted. */
#define BN_num_bytes(a) ((BN_num_bits(a) + 7) / 8)
/* Security strength in bits of a group with an L-bit modulus and an N-bit
 * subgroup order (N = -1: no subgroup). */
int BN_security_bits(int L, int N);
/* Deprecated tuning values: stored and read back, never used. */
void BN_set_params(int mul, int high, int low, int mont);
int BN_get_params(int which);

BIGNUM *BN_copy(BIGNUM *a, const BIGNUM *b);
/* The copy belongs to the caller, who frees it; NULL signals failure. */
BIGNUM *BN_dup(const BIGNUM *a);
void BN_swap(BIGNUM *a, BIGNUM *b);
/* Exchanges a and b over nwords words when condition is non-zero, without
 * a branch on the condition. */
void BN_consttime_swap(BN_ULONG condition, BIGNUM *a, BIGNUM *b, int nwords);
/* Makes dest an alias of b's words with flags added; dest must not outlive
 * b and never frees or grows the words. */
void BN_with_flags(BIGNUM *dest, const BIGNUM *b, int flags);

int BN_cmp(const BIGNUM *a, const BIGNUM *b);
/* Compares magnitudes only: -5 against 3 is positive here but negative with BN_cmp. */
int BN_ucmp(const BIGNUM *a, const BIGNUM *b);

/* Bit 0 is the least significant. Setting a bit above the current top grows the number, so this
   can fail on memory. */
int BN_set_bit(BIGNUM *a, int n);
int BN_clear_bit(BIGNUM *a, int n);
int BN_is_bit_set(const BIGNUM *a, int n);
int BN_mask_bits(BIGNUM *a, int n);

/* Progress callbacks of prime and parameter generation. */
BN_GENCB *BN_GENCB_new(void);
void BN_GENCB_free(BN_GENCB *cb);
/* The old style callback returns nothing and so cannot stop a generation; one installed with
   BN_GENCB_set stops it by returning 0. */
void BN_GENCB_set_old(BN_GENCB *gencb, void (*callback)(int, int, void *), void *cb_arg);
void BN_GENCB_set(BN_GENCB *gencb, int (*callback)(int, int, BN_GENCB *), void *cb_arg);
void *BN_GENCB_get_arg(BN_GENCB *cb);
/* A NULL cb counts as success, so generators can call this without testing for a callback. */
int BN_GENCB_call(BN_GENCB *cb, int a, int b);

/* ---- scratch contexts ---------------------------------------------------- */

BN_CTX *BN_CTX_new_ex(VNR_LIB_CTX *ctx);
BN_CTX *BN_CTX_new(void);
BN_CTX *BN_CTX_secure_new_ex(VNR_LIB_CTX *ctx);
BN_CTX *BN_CTX_secure_new(void);
void BN_CTX_free(BN_CTX *c);
/* Opens a frame; each start needs its own BN_CTX_end, also on error paths, and frames nest. */
void BN_CTX_start(BN_CTX *ctx);
/* The number belongs to the context: do not free it or use it after the matching BN_CTX_end. Once
   one call fails, later ones in that frame fail too, so checking the last result of a series is
   enough. */
BIGNUM *BN_CTX_get(BN_CTX *ctx);
void BN_CTX_end(BN_CTX *ctx);

/* ---- addition, subtraction, words and shifts ----------------------------- */

int BN_uadd(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
/* Works on magnitudes and needs |a| >= |b|; otherwise it fails with reason 100, where a and b are
   arguments 2 and 3. BN_sub handles either order and gives a negative result when needed. */
int BN_usub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
int BN_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
int BN_sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
int BN_add_word(BIGNUM *a, BN_ULONG w);
int BN_sub_word(BIGNUM *a, BN_ULONG w);
int BN_mul_word(BIGNUM *a, BN_ULONG w);
/* Leaves the quotient in a and returns the remainder: 1000 by 7 leaves 142 and returns 6. All ones
   reports an error such as w = 0; a true remainder is below w and cannot reach that value. */
BN_ULONG BN_div_word(BIGNUM *a, BN_ULONG w);
BN_ULONG BN_mod_word(const BIGNUM *a, BN_ULONG w);
int BN_lshift1(BIGNUM *r, const BIGNUM *a);
/* Shifts the magnitude and keeps the sign, so it rounds toward zero: -5 becomes -2. */
int BN_rshift1(BIGNUM *r, const BIGNUM *a);
int BN_lshift(BIGNUM *r, const BIGNUM *a, int n);
int BN_rshift(BIGNUM *r, const BIGNUM *a, int n);

/* ---- products, division and modular arithmetic --------------------------- */

int BN_mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
int BN_sqr(BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
/* Truncates toward zero, and the remainder takes the sign of num: -7 by 3 gives dv = -2 and rem =
   -1. Either output may be NULL when it is not wanted. */
int BN_div(BIGNUM *dv, BIGNUM *rem, const BIGNUM *num, const BIGNUM *divisor, BN_CTX *ctx);
/* Inherits the sign rule of BN_div, so the result can be negative; use BN_nnmod where a value in
   [0, |d|) is required. */
#define BN_mod(rem, m, d, ctx) BN_div(NULL, (rem), (m), (d), (ctx))
/* Adjusts a negative remainder by |d|: -7 mod 3 first gives -1, then 2. */
int BN_nnmod(BIGNUM *r, const BIGNUM *m, const BIGNUM *d, BN_CTX *ctx);
int BN_mod_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx);
/* Needs a and b already in [0, m). The sum is then below 2m and one subtraction suffices: with m =
   13, 9 + 8 = 17 becomes 4. Unreduced inputs give a wrong result. */
int BN_mod_add_quick(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m);
int BN_mod_sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx);
/* Same precondition as BN_mod_add_quick; one addition of m repairs a negative difference: with m =
   13, 3 - 8 = -5 becomes 8. */
int BN_mod_sub_quick(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m);
int BN_mod_mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx);
int BN_mod_sqr(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx);
int BN_mod_lshift1(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx);
int BN_mod_lshift1_quick(BIGNUM *r, const BIGNUM *a, const BIGNUM *m);
int BN_mod_lshift(BIGNUM *r, const BIGNUM *a, int n, const BIGNUM *m, BN_CTX *ctx);
/* Requires 0 <= a < m, as it reduces by subtraction while shifting rather than by a division. */
int BN_mod_lshift_quick(BIGNUM *r, const BIGNUM *a, int n, const BIGNUM *m);

BN_RECP_CTX *BN_RECP_CTX_new(void);
void BN_RECP_CTX_free(BN_RECP_CTX *recp);
/* Must run before BN_div_recp or BN_mod_mul_reciprocal uses the record. It pays off when many
   values are reduced by the same divisor. */
int BN_RECP_CTX_set(BN_RECP_CTX *recp, const BIGNUM *rdiv, BN_CTX *ctx);
/* Computes 2^len / m rounded down and returns len, or -1 on error, so do not test for 0: m = 7 and
   len = 8 give r = 36. */
int BN_reciprocal(BIGNUM *r, const BIGNUM *m, int len, BN_CTX *ctx);
int BN_div_recp(BIGNUM *dv, BIGNUM *rem, const BIGNUM *m, BN_RECP_CTX *recp, BN_CTX *ctx);
int BN_mod_mul_reciprocal(BIGNUM *r, const BIGNUM *x, const BIGNUM *y, BN_RECP_CTX *recp, BN_CTX *ctx);

/* ---- Montgomery arithmetic ----------------------------------------------- */

BN_MONT_CTX *BN_MONT_CTX_new(void);
void BN_MONT_CTX_free(BN_MONT_CTX *mont);
/* The modulus must be odd, because the method divides by a power of two R, which must have an
   inverse modulo it. */
int BN_MONT_CTX_set(BN_MONT_CTX *mont, const BIGNUM *mod, BN_CTX *ctx);
BN_MONT_CTX *BN_MONT_CTX_copy(BN_MONT_CTX *to, const BN_MONT_CTX *from);
/* Fills a shared cache slot on first use and returns the existing record afterwards; the lock
   keeps threads from installing two. The slot's owner frees the record. */
BN_MONT_CTX *BN_MONT_CTX_set_locked(BN_MONT_CTX **pmont, VNR_LOCK *lock, const BIGNUM *mod, BN_CTX *ctx);
/* Maps a to a*R mod m. In small numbers, with m = 13 and R = 16, 5 becomes 2 and 3 becomes 9. */
int BN_to_montgomery(BIGNUM *r, const BIGNUM *a, BN_MONT_CTX *mont, BN_CTX *ctx);
int BN_from_montgomery(BIGNUM *r, const BIGNUM *a, BN_MONT_CTX *mont, BN_CTX *ctx);
/* Returns a*b/R mod m, so two converted operands give a converted product: with m = 13 and R = 16,
   2 and 9 give 6, which BN_from_montgomery turns into 2, that is 5 * 3 mod 13. */
int BN_mod_mul_montgomery(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_MONT_CTX *mont, BN_CTX *ctx);

/* ---- conversions --------------------------------------------------------- */

int BN_bn2bin(const BIGNUM *a, unsigned char *to);
/* Writes exactly tolen bytes with leading zeros, or returns -1 if the value does not fit: 0x1234
   in 4 bytes is 00 00 12 34. Fixed-length fields need this, as BN_bn2bin drops leading zeros. */
int BN_bn2binpad(const BIGNUM *a, unsigned char *to, int tolen);
int BN_bn2lebinpad(const BIGNUM *a, unsigned char *to, int tolen);
int BN_bn2nativepad(const BIGNUM *a, unsigned char *to, int tolen);
/* Two's complement, big-endian: -2 in 2 bytes is FF FE. The unsigned writers drop the sign. */
int BN_signed_bn2bin(const BIGNUM *a, unsigned char *to, int tolen);
int BN_signed_bn2lebin(const BIGNUM *a, unsigned char *to, int tolen);
int BN_signed_bn2native(const BIGNUM *a, unsigned char *to, int tolen);
/* A NULL ret allocates the result, which the caller then frees; otherwise ret is overwritten and
   returned. */
BIGNUM *BN_bin2bn(const unsigned char *s, int len, BIGNUM *ret);
BIGNUM *BN_lebin2bn(const unsigned char *s, int len, BIGNUM *ret);
BIGNUM *BN_native2bn(const unsigned char *s, int len, BIGNUM *ret);
BIGNUM *BN_signed_bin2bn(const unsigned char *s, int len, BIGNUM *ret);
BIGNUM *BN_signed_lebin2bn(const unsigned char *s, int len, BIGNUM *ret);
BIGNUM *BN_signed_native2bn(const unsigned char *s, int len, BIGNUM *ret);
/* Texts are allocated; free them with CRYPTO_dealloc. */
char *BN_bn2hex(const BIGNUM *a);
char *BN_bn2dec(const BIGNUM *a);
/* Returns the number of characters used, including a minus sign, or 0 on error. If *a is NULL a
   number is allocated there. */
int BN_hex2bn(BIGNUM **a, const char *str);
int BN_dec2bn(BIGNUM **a, const char *str);
int BN_asc2bn(BIGNUM **a, const char *str);
/* Four bytes of big-endian length, then the magnitude, whose top bit holds the sign. A magnitude
   already using that bit gets an extra leading byte: 0x80 is 00 00 00 02 00 80, and -0x80 ends in
   80 80. */
int BN_bn2mpi(const BIGNUM *a, unsigned char *to);
BIGNUM *BN_mpi2bn(const unsigned char *s, int len, BIGNUM *ret);
int BN_print(BIO *bp, const BIGNUM *a);
const char *BN_options(void);

/* ---- exponentiation ------------------------------------------------------ */

int BN_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx);
int BN_mod_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx);
/* in_mont may be NULL, in which case a temporary record is set up for m; passing a prepared one
   saves that cost. m must be odd. */
int BN_mod_exp_mont(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                    BN_MONT_CTX *in_mont);
int BN_mod_exp_mont_word(BIGNUM *r, BN_ULONG a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                         BN_MONT_CTX *in_mont);
/* Computes a1^p1 * a2^p2 mod m in one pass, sharing the squarings between both powers. */
int BN_mod_exp2_mont(BIGNUM *r, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *a2, const BIGNUM *p2,
                     const BIGNUM *m, BN_CTX *ctx, BN_MONT_CTX *in_mont);
int BN_mod_exp_simple(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx);
int BN_mod_exp_recp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx);
/* Meant for secret exponents: the sequence of operations and table accesses does not follow the
   bits of p. m must be odd. */
int BN_mod_exp_mont_consttime(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                              BN_MONT_CTX *in_mont);
int BN_mod_exp_mont_consttime_x2(BIGNUM *rr1, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *m1,
                                 BN_MONT_CTX *in_mont1, BIGNUM *rr2, const BIGNUM *a2, const BIGNUM *p2,
                                 const BIGNUM *m2, BN_MONT_CTX *in_mont2, BN_CTX *ctx);

/* ---- GCD, inverse, Kronecker symbol, square root ------------------------- */

int BN_gcd(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
/* Returns NULL when a and n share a factor, with reason 108, or on failure. Example: 3 modulo 11
   gives 4, since 12 mod 11 = 1. */
BIGNUM *BN_mod_inverse(BIGNUM *r, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx);
int BN_are_coprime(BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
/* The symbol itself is -1, 0 or 1, so errors are reported as -2. */
int BN_kronecker(const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
/* p must be prime. Either root may come back: for a = 2 and p = 7 both 3 and 4 are valid. */
BIGNUM *BN_mod_sqrt(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx);

/* ---- random numbers ------------------------------------------------------ */

/* top: -1 any, 0 the top bit set, 1 the two top bits set; bottom: 1 odd. */
int BN_rand_ex(BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX *ctx);
/* With bits = 8, top = 1 and bottom = 1 the result is odd and lies in 193 to 255. Two top bits
   make the product of two such numbers full length: 192 * 192 = 36864 needs 16 bits. */
int BN_rand(BIGNUM *rnd, int bits, int top, int bottom);
int BN_priv_rand_ex(BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX *ctx);
int BN_priv_rand(BIGNUM *rnd, int bits, int top, int bottom);
int BN_testing_rand(BIGNUM *rnd, int bits, int top, int bottom);
int BN_pseudo_rand(BIGNUM *rnd, int bits, int top, int bottom);
int BN_rand_range_ex(BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx);
/* Yields 0 <= r < range, so zero is possible and callers needing a non-zero value must retry. A
   range of zero or below is an error. */
int BN_rand_range(BIGNUM *r, const BIGNUM *range);
int BN_priv_rand_range_ex(BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx);
int BN_priv_rand_range(BIGNUM *r, const BIGNUM *range);
int BN_pseudo_rand_range(BIGNUM *r, const BIGNUM *range);
/* Mixes the private key and message into the random input, so a weak random source alone does not
   repeat a nonce across messages. */
int BN_generate_dsa_nonce(BIGNUM *out, const BIGNUM *range, const BIGNUM *priv, const unsigned char *message,
                          size_t message_len, BN_CTX *ctx);

/* ---- primes -------------------------------------------------------------- */

int BN_check_prime(const BIGNUM *p, BN_CTX *ctx, BN_GENCB *cb);
/* Three outcomes: 1 probably prime, 0 composite, -1 error. Testing only for non-zero would take an
   error for a prime. */
int BN_is_prime_ex(const BIGNUM *p, int nchecks, BN_CTX *ctx, BN_GENCB *cb);
int BN_is_prime_fasttest_ex(const BIGNUM *p, int nchecks, BN_CTX *ctx, int do_trial_division, BN_GENCB *cb);
int BN_is_prime(const BIGNUM *p, int nchecks, void (*callback)(int, int, void *), BN_CTX *ctx, void *cb_arg);
int BN_is_prime_fasttest(const BIGNUM *p, int nchecks, void (*callback)(int, int, void *), BN_CTX *ctx,
                         void *cb_arg, int do_trial_division);
/* safe asks that (ret - 1) / 2 be prime too. With add given, ret mod add equals rem, or 1 if rem
   is NULL and safe is off. */
int BN_generate_prime_ex2(BIGNUM *ret, int bits, int safe, const BIGNUM *add, const BIGNUM *rem, BN_GENCB *cb,
                          BN_CTX *ctx);
int BN_generate_prime_ex(BIGNUM *ret, int bits, int safe, const BIGNUM *add, const BIGNUM *rem, BN_GENCB *cb);
BIGNUM *BN_generate_prime(BIGNUM *ret, int bits, int safe, const BIGNUM *add, const BIGNUM *rem,
                          void (*callback)(int, int, void *), void *cb_arg);
BIGNUM *BN_get_rfc2409_prime_768(BIGNUM *bn);
BIGNUM *BN_get_rfc2409_prime_1024(BIGNUM *bn);
BIGNUM *BN_get_rfc3526_prime_1536(BIGNUM *bn);
BIGNUM *BN_get_rfc3526_prime_2048(BIGNUM *bn);
BIGNUM *BN_get_rfc3526_prime_3072(BIGNUM *bn);
BIGNUM *BN_get_rfc3526_prime_4096(BIGNUM *bn);
BIGNUM *BN_get_rfc3526_prime_6144(BIGNUM *bn);
BIGNUM *BN_get_rfc3526_prime_8192(BIGNUM *bn);

/* Primes for RSA keys in the ANSI X9.31 style. */
int BN_X931_generate_Xpq(BIGNUM *Xp, BIGNUM *Xq, int nbits, BN_CTX *ctx);
int BN_X931_derive_prime_ex(BIGNUM *p, BIGNUM *p1, BIGNUM *p2, const BIGNUM *Xp, const BIGNUM *Xp1,
                            const BIGNUM *Xp2, const BIGNUM *e, BN_CTX *ctx, BN_GENCB *cb);
int BN_X931_generate_prime_ex(BIGNUM *p, BIGNUM *p1, BIGNUM *p2, BIGNUM *Xp1, BIGNUM *Xp2, const BIGNUM *Xp,
                              const BIGNUM *e, BN_CTX *ctx, BN_GENCB *cb);

/* ---- blinding ------------------------------------------------------------ */

typedef int (*BN_BLINDING_exp_fn)(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                                  BN_MONT_CTX *m_ctx);

/* Ai must undo A: their product is 1 modulo mod. */
BN_BLINDING *BN_BLINDING_new(const BIGNUM *A, const BIGNUM *Ai, BIGNUM *mod);
void BN_BLINDING_free(BN_BLINDING *b);
BN_BLINDING *BN_BLINDING_create_param(BN_BLINDING *b, const BIGNUM *e, BIGNUM *m, BN_CTX *ctx,
                                      BN_BLINDING_exp_fn bn_mod_exp, BN_MONT_CTX *m_ctx);
/* Moves to a fresh pair between uses, normally by squaring both values, which keeps them inverse
   to each other. */
int BN_BLINDING_update(BN_BLINDING *b, BN_CTX *ctx);
/* Multiplies n by A before the private operation; BN_BLINDING_invert multiplies by Ai afterwards.
   With modulus 33, e = 3, d = 7, A = 2^3 = 8 and Ai = 17, 5 becomes 7, 7^7 gives 28, and 28 * 17
   gives 14, which is 5^7 mod 33. */
int BN_BLINDING_convert(BIGNUM *n, BN_BLINDING *b, BN_CTX *ctx);
int BN_BLINDING_invert(BIGNUM *n, BN_BLINDING *b, BN_CTX *ctx);
/* Hands the matching inverse out in r, so BN_BLINDING_invert_ex still works after another thread
   has updated a shared record. */
int BN_BLINDING_convert_ex(BIGNUM *n, BIGNUM *r, BN_BLINDING *b, BN_CTX *ctx);
int BN_BLINDING_invert_ex(BIGNUM *n, const BIGNUM *r, BN_BLINDING *b, BN_CTX *ctx);
int BN_BLINDING_is_current_thread(BN_BLINDING *b);
void BN_BLINDING_set_current_thread(BN_BLINDING *b);
int BN_BLINDING_lock(BN_BLINDING *b);
int BN_BLINDING_unlock(BN_BLINDING *b);
unsigned long BN_BLINDING_get_flags(const BN_BLINDING *b);
void BN_BLINDING_set_flags(BN_BLINDING *b, unsigned long flags);

/* ---- GF(2^m) ------------------------------------------------------------- */

/* Polynomials over GF(2) with bit i the coefficient of x^i; a reduction
 * polynomial is either a number (odd) or the list of its exponents in
 * decreasing order ending with 0 and then -1. */
int BN_GF2m_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
/* Example: x^4 + x + 1 is 0x13, or the list 4, 1, 0, -1; reducing x^4 (0x10) by it gives x + 1,
   that is 3. */
int BN_GF2m_mod(BIGNUM *r, const BIGNUM *a, const BIGNUM *p);
int BN_GF2m_mod_mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *p, BN_CTX *ctx);
int BN_GF2m_mod_sqr(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx);
/* b must not reduce to zero. Modulo 0x13 the inverse of 2 is 9, as x * (x^3 + 1) = x^4 + x = 1. */
int BN_GF2m_mod_inv(BIGNUM *r, const BIGNUM *b, const BIGNUM *p, BN_CTX *ctx);
int BN_GF2m_mod_div(BIGNUM *r, const BIGNUM *y, const BIGNUM *x, const BIGNUM *p, BN_CTX *ctx);
int BN_GF2m_mod_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *p, BN_CTX *ctx);
int BN_GF2m_mod_sqrt(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx);
/* Finds r with r^2 + r = a, or fails with reason 116. r + 1 is the other root: modulo 0x13, a = 6
   has roots 2 and 3. */
int BN_GF2m_mod_solve_quad(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx);
int BN_GF2m_mod_arr(BIGNUM *r, const BIGNUM *a, const int p[]);
int BN_GF2m_mod_mul_arr(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const int p[], BN_CTX *ctx);
int BN_GF2m_mod_sqr_arr(BIGNUM *r, const BIGNUM *a, const int p[], BN_CTX *ctx);
int BN_GF2m_mod_inv_arr(BIGNUM *r, const BIGNUM *b, const int p[], BN_CTX *ctx);
int BN_GF2m_mod_div_arr(BIGNUM *r, const BIGNUM *y, const BIGNUM *x, const int p[], BN_CTX *ctx);
int BN_GF2m_mod_exp_arr(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const int p[], BN_CTX *ctx);
int BN_GF2m_mod_sqrt_arr(BIGNUM *r, const BIGNUM *a, const int p[], BN_CTX *ctx);
int BN_GF2m_mod_solve_quad_arr(BIGNUM *r, const BIGNUM *a, const int p[], BN_CTX *ctx);
/* p needs room for the exponents plus the closing -1, so 0x13 takes 4 entries; compare the result
   with max before using the list. */
int BN_GF2m_poly2arr(const BIGNUM *a, int p[], int max);
int BN_GF2m_arr2poly(const int p[], BIGNUM *a);

/* ---- NIST primes --------------------------------------------------------- */

typedef int (*BN_nist_mod_fn)(BIGNUM *r, const BIGNUM *a, const BIGNUM *field, BN_CTX *ctx);

/* The get0 results are shared constants, not to be changed or freed. */
const BIGNUM *BN_get0_nist_prime_192(void);
const BIGNUM *BN_get0_nist_prime_224(void);
const BIGNUM *BN_get0_nist_prime_256(void);
const BIGNUM *BN_get0_nist_prime_384(void);
const BIGNUM *BN_get0_nist_prime_521(void);
int BN_nist_mod_192(BIGNUM *r, const BIGNUM *a, const BIGNUM *field, BN_CTX *ctx);
int BN_nist_mod_224(BIGNUM *r, const BIGNUM *a, const BIGNUM *field, BN_CTX *ctx);
int BN_nist_mod_256(BIGNUM *r, const BIGNUM *a, const BIGNUM *field, BN_CTX *ctx);
int BN_nist_mod_384(BIGNUM *r, const BIGNUM *a, const BIGNUM *field, BN_CTX *ctx);
int BN_nist_mod_521(BIGNUM *r, const BIGNUM *a, const BIGNUM *field, BN_CTX *ctx);
/* Returns the reduction matching p, or NULL if p is none of the five primes, so test the result
   before calling it. Pass the same prime as field. */
BN_nist_mod_fn BN_nist_mod_func(const BIGNUM *p);

#ifdef __cplusplus
}
#endif

#endif

// Constant numbers: the table of the first 2,048 primes, the product of the
// odd primes from 3 to 751, and the MODP group primes of RFC 2409 (as
// big-endian bytes) and RFC 3526 (as static numbers), the FFDHE group
// primes of RFC 7919, the halves (p - 1) / 2 of the RFC 3526 and RFC 7919
// primes and the generator 2 of those groups, and the p, g and q of the
// RFC 5114 groups (static numbers).  All are computed at compile time into
// read-only data.
//
// No secret inputs: constants.

#include "bn_local.h"

namespace {

#include "bn_modp.inc"

constexpr int hexval(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}

// Aggregates (so that the compilers place them in read-only data).
template <int N>
struct WordArray {
    BN_ULONG w[N];
};
template <size_t N>
struct ByteArray {
    unsigned char b[N];
};

constexpr size_t words_for(size_t digits) { return (digits + BN_BITS2 / 4 - 1) / (BN_BITS2 / 4); }

// The words (least significant first) of a hexadecimal text.
template <size_t L>
constexpr WordArray<static_cast<int>(words_for(L - 1))> hex_words(const char (&s)[L]) {
    WordArray<static_cast<int>(words_for(L - 1))> r{};
    for (size_t i = 0; i < L - 1; i++) {
        size_t bitpos = (L - 2 - i) * 4;
        r.w[bitpos / BN_BITS2] |= static_cast<BN_ULONG>(hexval(s[i])) << (bitpos % BN_BITS2);
    }
    return r;
}

// The big-endian bytes of a hexadecimal text of even length.
template <size_t L>
constexpr ByteArray<(L - 1) / 2> hex_bytes(const char (&s)[L]) {
    ByteArray<(L - 1) / 2> r{};
    for (size_t i = 0; i < (L - 1) / 2; i++)
        r.b[i] = static_cast<unsigned char>(hexval(s[2 * i]) * 16 + hexval(s[2 * i + 1]));
    return r;
}

constexpr auto kPrimes = [] {
    struct Table {
        uint16_t p[BN_NUMPRIMES] = {};
    } t;
    int n = 0;
    for (uint32_t c = 2; n < BN_NUMPRIMES; c++) {
        bool prime = true;
        for (int i = 0; i < n && static_cast<uint32_t>(t.p[i]) * t.p[i] <= c; i++)
            if (c % t.p[i] == 0) {
                prime = false;
                break;
            }
        if (prime) t.p[n++] = static_cast<uint16_t>(c);
    }
    return t;
}();

// The product of the odd primes from 3 to 751.
constexpr int kSmallFactorWords = (1037 + BN_BITS2 - 1) / BN_BITS2;
constexpr auto kSmallFactors = [] {
    struct Words {
        BN_ULONG w[kSmallFactorWords] = {};
    } r;
    r.w[0] = 1;
    for (int i = 1; kPrimes.p[i] <= 751; i++) {
        BN_ULONG carry = 0;
        for (int j = 0; j < kSmallFactorWords; j++) {
            BN_ULLONG t = static_cast<BN_ULLONG>(r.w[j]) * kPrimes.p[i] + carry;
            r.w[j] = static_cast<BN_ULONG>(t);
            carry = static_cast<BN_ULONG>(t >> BN_BITS2);
        }
    }
    return r;
}();
static_assert(kSmallFactors.w[kSmallFactorWords - 1] >> ((1037 - 1) % BN_BITS2) == 1,
              "the small-factor product has 1,037 bits");

// (p - 1) / 2 of an odd p: the words shifted right by one bit.
template <class W>
constexpr W half_words(const W &p) {
    constexpr int n = sizeof(p.w) / sizeof(p.w[0]);
    W r{};
    for (int i = 0; i < n; i++)
        r.w[i] = (p.w[i] >> 1) | (i + 1 < n ? p.w[i + 1] << (BN_BITS2 - 1) : 0);
    return r;
}

template <class W>
constexpr BIGNUM static_number(const W &words) {
    constexpr int n = sizeof(words.w) / sizeof(words.w[0]);
    return BIGNUM{const_cast<BN_ULONG *>(words.w), n, n, 0, BN_FLG_STATIC_DATA};
}

constexpr auto kP768 = hex_bytes(k_rfc2409_768);
constexpr auto kP1024 = hex_bytes(k_rfc2409_1024);
constexpr auto kP1536 = hex_words(k_rfc3526_1536);
constexpr auto kP2048 = hex_words(k_rfc3526_2048);
constexpr auto kP3072 = hex_words(k_rfc3526_3072);
constexpr auto kP4096 = hex_words(k_rfc3526_4096);
constexpr auto kP6144 = hex_words(k_rfc3526_6144);
constexpr auto kP8192 = hex_words(k_rfc3526_8192);

const BIGNUM kBnSmallFactors = static_number(kSmallFactors);

constexpr auto kF2048 = hex_words(k_ffdhe2048);
constexpr auto kF3072 = hex_words(k_ffdhe3072);
constexpr auto kF4096 = hex_words(k_ffdhe4096);
constexpr auto kF6144 = hex_words(k_ffdhe6144);
constexpr auto kF8192 = hex_words(k_ffdhe8192);

// The halves: the top word of each p is all ones, so q has as many words.
constexpr auto kQ1536 = half_words(kP1536);
constexpr auto kQ2048 = half_words(kP2048);
constexpr auto kQ3072 = half_words(kP3072);
constexpr auto kQ4096 = half_words(kP4096);
constexpr auto kQ6144 = half_words(kP6144);
constexpr auto kQ8192 = half_words(kP8192);
constexpr auto kFQ2048 = half_words(kF2048);
constexpr auto kFQ3072 = half_words(kF3072);
constexpr auto kFQ4096 = half_words(kF4096);
constexpr auto kFQ6144 = half_words(kF6144);
constexpr auto kFQ8192 = half_words(kF8192);

constexpr WordArray<1> kTwo = {{2}};

constexpr auto kR1024P = hex_words(k_rfc5114_1024_160_p);
constexpr auto kR1024G = hex_words(k_rfc5114_1024_160_g);
constexpr auto kR1024Q = hex_words(k_rfc5114_1024_160_q);
constexpr auto kR2048P = hex_words(k_rfc5114_2048_224_p);
constexpr auto kR2048G = hex_words(k_rfc5114_2048_224_g);
constexpr auto kR2048Q = hex_words(k_rfc5114_2048_224_q);
constexpr auto kR2048P256 = hex_words(k_rfc5114_2048_256_p);
constexpr auto kR2048G256 = hex_words(k_rfc5114_2048_256_g);
constexpr auto kR2048Q256 = hex_words(k_rfc5114_2048_256_q);

BIGNUM *copy_or_dup(const BIGNUM *p, BIGNUM *bn) { return bn ? BN_copy(bn, p) : BN_dup(p); }

}  // namespace

const BIGNUM vnr_bn_modp_1536_p = static_number(kP1536), vnr_bn_modp_1536_q = static_number(kQ1536);
const BIGNUM vnr_bn_modp_2048_p = static_number(kP2048), vnr_bn_modp_2048_q = static_number(kQ2048);
const BIGNUM vnr_bn_modp_3072_p = static_number(kP3072), vnr_bn_modp_3072_q = static_number(kQ3072);
const BIGNUM vnr_bn_modp_4096_p = static_number(kP4096), vnr_bn_modp_4096_q = static_number(kQ4096);
const BIGNUM vnr_bn_modp_6144_p = static_number(kP6144), vnr_bn_modp_6144_q = static_number(kQ6144);
const BIGNUM vnr_bn_modp_8192_p = static_number(kP8192), vnr_bn_modp_8192_q = static_number(kQ8192);
const BIGNUM vnr_bn_ffdhe2048_p = static_number(kF2048), vnr_bn_ffdhe2048_q = static_number(kFQ2048);
const BIGNUM vnr_bn_ffdhe3072_p = static_number(kF3072), vnr_bn_ffdhe3072_q = static_number(kFQ3072);
const BIGNUM vnr_bn_ffdhe4096_p = static_number(kF4096), vnr_bn_ffdhe4096_q = static_number(kFQ4096);
const BIGNUM vnr_bn_ffdhe6144_p = static_number(kF6144), vnr_bn_ffdhe6144_q = static_number(kFQ6144);
const BIGNUM vnr_bn_ffdhe8192_p = static_number(kF8192), vnr_bn_ffdhe8192_q = static_number(kFQ8192);
const BIGNUM vnr_bn_const_2 = static_number(kTwo);
const BIGNUM vnr_bn_rfc5114_1024_160_p = static_number(kR1024P), vnr_bn_rfc5114_1024_160_g = static_number(kR1024G),
             vnr_bn_rfc5114_1024_160_q = static_number(kR1024Q);
const BIGNUM vnr_bn_rfc5114_2048_224_p = static_number(kR2048P), vnr_bn_rfc5114_2048_224_g = static_number(kR2048G),
             vnr_bn_rfc5114_2048_224_q = static_number(kR2048Q);
const BIGNUM vnr_bn_rfc5114_2048_256_p = static_number(kR2048P256),
             vnr_bn_rfc5114_2048_256_g = static_number(kR2048G256),
             vnr_bn_rfc5114_2048_256_q = static_number(kR2048Q256);

const uint16_t *vnr_bn_prime_table() { return kPrimes.p; }

const BIGNUM *vnr_bn_get0_small_factors(void) { return &kBnSmallFactors; }

extern "C" {

BIGNUM *BN_get_rfc2409_prime_768(BIGNUM *bn) { return BN_bin2bn(kP768.b, sizeof(kP768.b), bn); }
BIGNUM *BN_get_rfc2409_prime_1024(BIGNUM *bn) { return BN_bin2bn(kP1024.b, sizeof(kP1024.b), bn); }
BIGNUM *BN_get_rfc3526_prime_1536(BIGNUM *bn) { return copy_or_dup(&vnr_bn_modp_1536_p, bn); }
BIGNUM *BN_get_rfc3526_prime_2048(BIGNUM *bn) { return copy_or_dup(&vnr_bn_modp_2048_p, bn); }
BIGNUM *BN_get_rfc3526_prime_3072(BIGNUM *bn) { return copy_or_dup(&vnr_bn_modp_3072_p, bn); }
BIGNUM *BN_get_rfc3526_prime_4096(BIGNUM *bn) { return copy_or_dup(&vnr_bn_modp_4096_p, bn); }
BIGNUM *BN_get_rfc3526_prime_6144(BIGNUM *bn) { return copy_or_dup(&vnr_bn_modp_6144_p, bn); }
BIGNUM *BN_get_rfc3526_prime_8192(BIGNUM *bn) { return copy_or_dup(&vnr_bn_modp_8192_p, bn); }

}  // extern "C"

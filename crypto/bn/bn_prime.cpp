// Primality: trial division by the small primes, Miller-Rabin rounds after
// FIPS 186-4 C.3.1 (C.3.2 in the enhanced mode), and generation of random
// primes and safe primes, optionally in a caller's residue class, with
// progress reports through the callback record.
//
// Not constant time: trial division and the tests' steps follow the candidate.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

int trial_divisions(int bits) {
    if (bits <= 512) return 64;
    if (bits <= 1024) return 128;
    if (bits <= 2048) return 384;
    if (bits <= 4096) return 1024;
    return BN_NUMPRIMES;
}

int min_checks(int bits) { return bits > 2048 ? 128 : 64; }

inline BN_ULONG square(BN_ULONG x) { return x * x; }

// The residues of rnd by the odd table primes tried; false on an error.
bool residues(const BIGNUM *rnd, uint16_t *mods, int trials) {
    const uint16_t *primes = vnr_bn_prime_table();
    for (int i = 1; i < trials; i++) {
        BN_ULONG mod = BN_mod_word(rnd, primes[i]);
        if (mod == BN_MASK2) return false;
        mods[i] = static_cast<uint16_t>(mod);
    }
    return true;
}

// The least delta (a multiple of step) that moves rnd past every small
// factor (for a safe prime: of p and of (p - 1) / 2); false when it would
// exceed maxdelta, so that a new number is drawn.
bool sieve(const BIGNUM *rnd, int bits, int safe, const uint16_t *mods, int trials, BN_ULONG step,
           BN_ULONG maxdelta, BN_ULONG &delta) {
    const uint16_t *primes = vnr_bn_prime_table();
    delta = 0;
    for (int i = 1; i < trials; i++) {
        // A small candidate needs no division by primes above its root.
        if (bits <= 31 && delta <= 0x7fffffff && square(primes[i]) > BN_get_word(rnd) + delta) break;
        if (safe ? (mods[i] + delta) % primes[i] <= 1 : (mods[i] + delta) % primes[i] == 0) {
            delta += step;
            if (delta > maxdelta) return false;
            i = 0;  // the next delta is tried from the first prime again
        }
    }
    return true;
}

// A candidate of the given length: a private draw with the top two bits
// set, odd (3 mod 4 for a safe prime), moved up past small factors.
int probable_prime(BIGNUM *rnd, int bits, int safe, uint16_t *mods, BN_CTX *ctx) {
    int trials = trial_divisions(bits);
    BN_ULONG maxdelta = BN_MASK2 - vnr_bn_prime_table()[trials - 1];
    for (;;) {
        if (!BN_priv_rand_ex(rnd, bits, 1, 1, 0, ctx)) return 0;
        if (safe && !BN_set_bit(rnd, 1)) return 0;
        if (!residues(rnd, mods, trials)) return 0;
        BN_ULONG delta;
        if (!sieve(rnd, bits, safe, mods, trials, safe ? 4 : 2, maxdelta, delta)) continue;
        if (!BN_add_word(rnd, delta)) return 0;
        if (BN_num_bits(rnd) == bits) return 1;
    }
}

// A candidate rem (1, or 3 for a safe prime) mod add: a public draw moved
// into the residue class and then up past small factors in steps of add.
// Every draw spends one of the search's budget of draws: a class can hold
// no prime the steps reach (a short draw always lands on the same number),
// and the search then ends with an error instead of drawing for ever.
int probable_prime_dh(BIGNUM *rnd, int bits, int safe, uint16_t *mods, const BIGNUM *add, const BIGNUM *rem,
                      int64_t &budget, BN_CTX *ctx) {
    int trials = trial_divisions(bits);
    BN_ULONG maxdelta = BN_MASK2 - vnr_bn_prime_table()[trials - 1];
    if (maxdelta > BN_MASK2 - BN_get_word(add)) maxdelta = BN_MASK2 - BN_get_word(add);
    Frame frame(ctx);
    BIGNUM *t1 = frame.get();
    if (!t1) return 0;
    for (;;) {
        if (budget-- <= 0) {
            BN_RAISE(BN_R_TOO_MANY_ITERATIONS);
            return 0;
        }
        if (!BN_rand_ex(rnd, bits, 0, 1, 0, ctx)) return 0;
        if (!BN_div(nullptr, t1, rnd, add, ctx)) return 0;
        if (!BN_sub(rnd, rnd, t1)) return 0;
        if (!rem) {
            if (!BN_add_word(rnd, safe ? 3u : 1u)) return 0;
        } else {
            if (!BN_add(rnd, rnd, rem)) return 0;
        }
        if (BN_num_bits(rnd) < bits || BN_get_word(rnd) < (safe ? 5u : 3u)) {
            if (!BN_add(rnd, rnd, add)) return 0;
        }
        if (!residues(rnd, mods, trials)) return 0;
        BN_ULONG delta;
        if (!sieve(rnd, bits, safe, mods, trials, BN_get_word(add), maxdelta, delta)) continue;
        return BN_add_word(rnd, delta);
    }
}

}  // namespace

int vnr_bn_miller_rabin_is_prime(const BIGNUM *w, int iterations, BN_CTX *ctx, BN_GENCB *cb, int enhanced,
                                 int *status) {
    if (!BN_is_odd(w)) return 0;
    Frame frame(ctx);
    BIGNUM *g = frame.get();
    BIGNUM *w1 = frame.get();
    BIGNUM *w3 = frame.get();
    BIGNUM *x = frame.get();
    BIGNUM *m = frame.get();
    BIGNUM *z = frame.get();
    BIGNUM *b = frame.get();
    if (!b) return 0;
    // The seven temporaries are wiped before the frame closes.
    struct Clear {
        BIGNUM *v[7];
        ~Clear() {
            for (BIGNUM *n : v) BN_clear(n);
        }
    } clear{{g, w1, w3, x, m, z, b}};
    struct MontHolder {
        BN_MONT_CTX *m = nullptr;
        ~MontHolder() { BN_MONT_CTX_free(m); }
    } mont;

    if (!BN_copy(w1, w) || !BN_sub_word(w1, 1) || !BN_copy(w3, w) || !BN_sub_word(w3, 3)) return 0;
    if (BN_is_zero(w3) || BN_is_negative(w3)) return 0;
    // w - 1 = 2^a * m with m odd.
    int a = 1;
    while (!BN_is_bit_set(w1, a)) a++;
    if (!BN_rshift(m, w1, a)) return 0;
    mont.m = BN_MONT_CTX_new();
    if (!mont.m || !BN_MONT_CTX_set(mont.m, w, ctx)) return 0;
    if (iterations == 0) iterations = min_checks(BN_num_bits(w));

    for (int i = 0; i < iterations; ++i) {
        // 2 <= b <= w - 2
        if (!BN_priv_rand_range_ex(b, w3, 0, ctx) || !BN_add_word(b, 2)) return 0;
        if (enhanced) {
            if (!BN_gcd(g, b, w, ctx)) return 0;
            if (!BN_is_one(g)) {
                *status = BN_PRIMETEST_COMPOSITE_WITH_FACTOR;
                return 1;
            }
        }
        if (!BN_mod_exp_mont(z, b, m, w, ctx, mont.m)) return 0;
        bool passed = BN_is_one(z) || BN_cmp(z, w1) == 0;
        bool composite = false;
        for (int j = 1; !passed && !composite && j < a; ++j) {
            if (!BN_copy(x, z) || !BN_mod_mul(z, x, x, w, ctx)) return 0;
            if (BN_cmp(z, w1) == 0)
                passed = true;
            else if (BN_is_one(z))
                composite = true;
        }
        if (!passed && !composite) {
            if (!BN_copy(x, z) || !BN_mod_mul(z, x, x, w, ctx)) return 0;
            if (!BN_is_one(z) && !BN_copy(x, z)) return 0;
            composite = true;
        }
        if (composite) {
            if (enhanced) {
                if (!BN_sub_word(x, 1) || !BN_gcd(g, x, w, ctx)) return 0;
                *status = BN_is_one(g) ? BN_PRIMETEST_COMPOSITE_NOT_POWER_OF_PRIME : BN_PRIMETEST_COMPOSITE_WITH_FACTOR;
            } else {
                *status = BN_PRIMETEST_COMPOSITE;
            }
            return 1;
        }
        if (!BN_GENCB_call(cb, 1, i)) return 0;
    }
    *status = BN_PRIMETEST_PROBABLY_PRIME;
    return 1;
}

int bn_is_prime_int(const BIGNUM *w, int checks, BN_CTX *ctx, int do_trial_division, BN_GENCB *cb) {
    if (BN_cmp(w, BN_value_one()) <= 0) return 0;
    if (BN_is_odd(w)) {
        if (BN_is_word(w, 3)) return 1;
    } else {
        return BN_is_word(w, 2);
    }
    if (do_trial_division) {
        const uint16_t *primes = vnr_bn_prime_table();
        int trials = trial_divisions(BN_num_bits(w));
        for (int i = 1; i < trials; i++) {
            BN_ULONG mod = BN_mod_word(w, primes[i]);
            if (mod == BN_MASK2) return -1;
            if (mod == 0) return BN_is_word(w, primes[i]);
        }
        if (!BN_GENCB_call(cb, 1, -1)) return -1;
    }
    OwnCtx own(ctx);
    if (!own.get()) return -1;
    int status = 0;
    if (!vnr_bn_miller_rabin_is_prime(w, checks, own.get(), cb, 0, &status)) return -1;
    return status == BN_PRIMETEST_PROBABLY_PRIME;
}

int vnr_bn_check_prime(const BIGNUM *w, int checks, BN_CTX *ctx, int do_trial_division, BN_GENCB *cb) {
    int min = min_checks(BN_num_bits(w));
    if (checks < min) checks = min;
    return bn_is_prime_int(w, checks, ctx, do_trial_division, cb);
}

int vnr_bn_check_generated_prime(const BIGNUM *w, int checks, BN_CTX *ctx, BN_GENCB *cb) {
    return bn_is_prime_int(w, checks, ctx, 1, cb);
}

extern "C" {

int BN_check_prime(const BIGNUM *p, BN_CTX *ctx, BN_GENCB *cb) { return vnr_bn_check_prime(p, 0, ctx, 1, cb); }

int BN_is_prime_ex(const BIGNUM *p, int nchecks, BN_CTX *ctx, BN_GENCB *cb) {
    return vnr_bn_check_prime(p, nchecks, ctx, 0, cb);
}

int BN_is_prime_fasttest_ex(const BIGNUM *p, int nchecks, BN_CTX *ctx, int do_trial_division, BN_GENCB *cb) {
    return vnr_bn_check_prime(p, nchecks, ctx, do_trial_division, cb);
}

int BN_is_prime(const BIGNUM *p, int nchecks, void (*callback)(int, int, void *), BN_CTX *ctx, void *cb_arg) {
    BN_GENCB cb;
    BN_GENCB_set_old(&cb, callback, cb_arg);
    return BN_is_prime_ex(p, nchecks, ctx, &cb);
}

int BN_is_prime_fasttest(const BIGNUM *p, int nchecks, void (*callback)(int, int, void *), BN_CTX *ctx,
                         void *cb_arg, int do_trial_division) {
    BN_GENCB cb;
    BN_GENCB_set_old(&cb, callback, cb_arg);
    return BN_is_prime_fasttest_ex(p, nchecks, ctx, do_trial_division, &cb);
}

int BN_generate_prime_ex2(BIGNUM *ret, int bits, int safe, const BIGNUM *add, const BIGNUM *rem, BN_GENCB *cb,
                          BN_CTX *ctx) {
    if (bits < 2 || (!add && safe && bits < 6 && bits != 3)) {
        // No prime (safe prime) of that length exists that this can find.
        BN_RAISE(BN_R_BITS_TOO_SMALL);
        return 0;
    }
    Frame frame(ctx);
    BIGNUM *t = frame.get();
    if (!t) return 0;
    // The draws a residue class may take.  A prime of the class is expected
    // within about ln(2^bits) candidates past the sieve (a safe prime within
    // the square of that), so the budget lies dozens of times above the
    // mean: exceeding it means the steps reach no prime.
    int64_t budget = 0;
    if (add) {
        // A class whose members share a factor with add holds no prime of
        // the length asked for.
        if (rem ? !BN_gcd(t, add, rem, ctx) : !BN_set_word(t, 1)) return 0;
        if (!rem && safe && BN_mod_word(add, 3) == 0 && !BN_set_word(t, 3)) return 0;
        if (!BN_is_one(t)) {
            BN_RAISE(BN_R_NO_PRIME_CANDIDATE);
            return 0;
        }
        int64_t b = bits;
        budget = safe ? b * b / 8 : 64 * b;
        if (budget < 4096) budget = 4096;
    }
    int checks = min_checks(bits);
    auto *mods = static_cast<uint16_t *>(VNR_zalloc(sizeof(uint16_t) * BN_NUMPRIMES));
    if (!mods) return 0;
    struct Free {
        uint16_t *m;
        ~Free() { VNR_free(m); }
    } free_mods{mods};
    int c1 = 0;
    for (;;) {
        if (!add) {
            if (!probable_prime(ret, bits, safe, mods, ctx)) return 0;
        } else {
            if (!probable_prime_dh(ret, bits, safe, mods, add, rem, budget, ctx)) return 0;
        }
        if (!BN_GENCB_call(cb, 0, c1++)) return 0;
        if (!safe) {
            int i = bn_is_prime_int(ret, checks, ctx, 0, cb);
            if (i == -1) return 0;
            if (i == 0) continue;
            return 1;
        }
        // A safe prime: p and (p - 1) / 2 take their rounds in turn.
        if (!BN_rshift1(t, ret)) return 0;
        bool both = true;
        for (int i = 0; both && i < checks; i++) {
            int j = bn_is_prime_int(ret, 1, ctx, 0, cb);
            if (j == -1) return 0;
            if (j == 0) {
                both = false;
                break;
            }
            j = bn_is_prime_int(t, 1, ctx, 0, cb);
            if (j == -1) return 0;
            if (j == 0) {
                both = false;
                break;
            }
            if (!BN_GENCB_call(cb, 2, c1 - 1)) return 0;
        }
        if (both) return 1;
    }
}

int BN_generate_prime_ex(BIGNUM *ret, int bits, int safe, const BIGNUM *add, const BIGNUM *rem, BN_GENCB *cb) {
    BN_CTX *ctx = BN_CTX_new();
    if (!ctx) return 0;
    int found = BN_generate_prime_ex2(ret, bits, safe, add, rem, cb, ctx);
    BN_CTX_free(ctx);
    return found;
}

BIGNUM *BN_generate_prime(BIGNUM *ret, int bits, int safe, const BIGNUM *add, const BIGNUM *rem,
                          void (*callback)(int, int, void *), void *cb_arg) {
    BN_GENCB cb;
    BN_GENCB_set_old(&cb, callback, cb_arg);
    BIGNUM *rnd = ret ? ret : BN_new();
    if (!rnd) return nullptr;
    if (!BN_generate_prime_ex(rnd, bits, safe, add, rem, &cb)) {
        if (!ret) BN_free(rnd);
        return nullptr;
    }
    return rnd;
}

}  // extern "C"

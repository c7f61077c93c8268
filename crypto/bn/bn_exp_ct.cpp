// Constant-time modular exponentiation: a fixed window over the whole stored
// exponent (or over a public count of its low bits), every window multiplied
// in, and a table of powers stored one after another (power j at j * n
// words) and read whole with masks, so neither the instructions nor the addresses
// depend on the base or the exponent, only on their word counts.
//
// Constant time: in the base, exponent and modulus (fixed windows, every table
// entry read through masks).

#include "bn_local.h"

using namespace vnr_bn;

namespace {

constexpr int kConsttimeSizeLimit = 0x1FFFFF;
constexpr size_t kCacheLine = 64;
constexpr size_t kStackBufferMax = 3071;

constexpr int kMaxWindow = 6;
int window_bits(int b) { return b > 937 ? kMaxWindow : b > 306 ? 5 : b > 89 ? 4 : b > 22 ? 3 : 1; }

// Stores power idx at idx * top: min(top, words in use) words; the rest
// stay zero.
void scatter(const BIGNUM *b, int top, BN_ULONG *table, int idx) {
    BN_ULONG *row = table + static_cast<size_t>(top) * static_cast<size_t>(idx);
    const int used = top < b->top ? top : b->top;
    for (int i = 0; i < used; i++) row[i] = b->d[i];
}

// Words i, i + L, ... of the result below top - L + 1, L at a time, each
// L held in registers over the whole table; returns the first word not done.
template <int L>
int gather_lanes(BN_ULONG *__restrict out, int i, int top, const BN_ULONG *__restrict table, const BN_ULONG *masks,
                 int width) {
    const size_t stride = static_cast<size_t>(top);
    for (; i + L <= top; i += L) {
        BN_ULONG acc[L] = {};
        const BN_ULONG *p = table + i;
        for (int j = 0; j < width; j++, p += stride)
            for (int k = 0; k < L; k++) acc[k] |= p[k] & masks[j];
        for (int k = 0; k < L; k++) out[i + k] = acc[k];
    }
    return i;
}

// Fetches power idx into b, reading every word of every power: each power
// in turn is ANDed with a mask that is all ones for idx alone and ORed into
// the result, so the loads and their addresses follow only the table's
// shape.
int gather(BIGNUM *b, int top, const BN_ULONG *table, int idx, int window) {
    const int width = 1 << window;
    if (!bn_wexpand(b, top)) return 0;
    BN_ULONG masks[1 << kMaxWindow];
    for (int j = 0; j < width; j++)
        masks[j] = ct::value_barrier(
            static_cast<BN_ULONG>(0) -
            static_cast<BN_ULONG>(ct::mask_eq(static_cast<unsigned int>(j), static_cast<unsigned int>(idx)) & 1u));
    int i = gather_lanes<16>(b->d, 0, top, table, masks, width);
    i = gather_lanes<8>(b->d, i, top, table, masks, width);
    gather_lanes<1>(b->d, i, top, table, masks, width);
    VELNOR_wipe(masks, sizeof(masks));
    b->top = top;
    return 1;
}

// The window of bits starting at bitpos, read from whole words (never bit
// by bit); positions beyond the words in use read as zero.
BN_ULONG get_bits(const BIGNUM *a, int bitpos) {
    BN_ULONG ret = 0;
    int wordpos = bitpos / BN_BITS2;
    bitpos %= BN_BITS2;
    if (wordpos >= 0 && wordpos < a->top) {
        ret = a->d[wordpos];
        if (bitpos) {
            ret >>= bitpos;
            if (++wordpos < a->top) ret |= a->d[wordpos] << (BN_BITS2 - bitpos);
        }
    }
    return ret;
}

// The power table buffer: 64-byte aligned, on the stack when small, wiped
// (and freed) at the end.
class PowerBuffer {
public:
    PowerBuffer(unsigned char *stack, size_t len) : len_(len) { set(stack); }
    explicit PowerBuffer(size_t len) : len_(len) {
        heap_ = static_cast<unsigned char *>(VNR_alloc(len + kCacheLine));
        if (heap_) set(heap_);
    }
    ~PowerBuffer() {
        if (buf_) VELNOR_wipe(buf_, len_);
        VNR_free(heap_);
    }
    PowerBuffer(const PowerBuffer &) = delete;
    PowerBuffer &operator=(const PowerBuffer &) = delete;
    BN_ULONG *get() const { return reinterpret_cast<BN_ULONG *>(buf_); }

private:
    void set(unsigned char *free) {
        // Moved up by 1 to 64 bytes to the next multiple of 64.
        buf_ = free + kCacheLine - (reinterpret_cast<uintptr_t>(free) & (kCacheLine - 1));
        memset(buf_, 0, len_);
    }
    size_t len_;
    unsigned char *heap_ = nullptr;
    unsigned char *buf_ = nullptr;
};

// r = a mod m at m's word count t (not normalised), by Montgomery products
// alone: |a| in chunks of t words, highest first, X <- X R + a_i R (mod m)
// in Montgomery form (R = 2^(W t); a chunk below R times R^2 mod m is
// reduced by the product's one conditional subtraction), then out of it,
// and m - r for a negative a.  No division and no comparison of a's
// words; its word count and sign are public.
int reduce_base(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_MONT_CTX *mont, BN_CTX *ctx) {
    const int top = m->top;
    BIGNUM *acc = BN_CTX_get(ctx), *chunk = BN_CTX_get(ctx), *t = BN_CTX_get(ctx), *u = BN_CTX_get(ctx);
    if (!u || !bn_wexpand(acc, top) || !bn_wexpand(chunk, top) || !bn_wexpand(t, top) || !bn_wexpand(u, top))
        return 0;
    for (BIGNUM *b : {acc, chunk, t, u}) {
        memset(b->d, 0, sizeof(BN_ULONG) * static_cast<size_t>(top));
        b->top = top;
        b->neg = 0;
    }
    int ok = 1;
    for (int c = (a->top + top - 1) / top - 1; ok && c >= 0; --c) {
        for (int i = 0, w = c * top; i < top; i++, w++) chunk->d[i] = w < a->top ? a->d[w] : 0;
        ok = bn_to_mont_fixed_top(t, acc, mont, ctx) && bn_to_mont_fixed_top(u, chunk, mont, ctx) &&
             bn_mod_add_fixed_top(acc, t, u, m);
    }
    ok = ok && bn_from_mont_fixed_top(r, acc, mont, ctx);
    if (ok && a->neg) {
        BN_zero(t);
        ok = bn_mod_sub_fixed_top(r, t, r, m);
    }
    BN_clear(acc);
    BN_clear(chunk);
    BN_clear(t);
    BN_clear(u);
    return ok;
}

int exp_with_table(BIGNUM *rr, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx, BN_MONT_CTX *mont,
                   BN_ULONG *powerbuf, int window, int bits) {
    const int top = m->top;
    const int numPowers = 1 << window;
    // The accumulator and the fetched power: non-owning numbers over the
    // memory behind the table.
    BIGNUM tmp, am;
    bn_init(&tmp);
    bn_init(&am);
    tmp.d = powerbuf + static_cast<size_t>(top) * numPowers;
    am.d = tmp.d + top;
    tmp.dmax = am.dmax = top;
    tmp.flags = am.flags = BN_FLG_STATIC_DATA;

    // Numbers at the modulus's width (zero words above their own): a shorter
    // one would send the conversion through the product of unequal lengths,
    // which branches on the words.
    BIGNUM *padded = BN_CTX_get(ctx);
    if (!padded || !bn_wexpand(padded, top)) return 0;
    padded->top = top;
    padded->neg = 0;

    // Accumulator = R mod m: 2^(W t) - m when m's top bit is set, the
    // conversion of 1 otherwise.  Both are computed and one is chosen by a
    // mask, so that nothing branches on the modulus (a prime of an RSA key
    // is secret).
    memset(padded->d, 0, sizeof(BN_ULONG) * static_cast<size_t>(top));
    padded->d[0] = 1;
    if (!bn_to_mont_fixed_top(&tmp, padded, mont, ctx)) return 0;
    const BN_ULONG top_bit = ct::mask_msb(m->d[top - 1]);
    for (int i = 0; i < top; i++) tmp.d[i] = ct::select(top_bit, i == 0 ? 0 - m->d[0] : ~m->d[i], tmp.d[i]);
    tmp.top = top;

    // The base is below 2^(W t) and R^2 mod m below m, so the conversion's
    // one conditional subtraction leaves a base not below m reduced too.
    if (!bn_copy_words(padded->d, a, top)) return 0;
    int converted = bn_to_mont_fixed_top(&am, padded, mont, ctx);
    BN_clear(padded);
    if (!converted) return 0;

    scatter(&tmp, top, powerbuf, 0);
    scatter(&am, top, powerbuf, 1);
    if (window > 1) {
        if (!bn_mul_mont_fixed_top(&tmp, &am, &am, mont, ctx)) return 0;
        scatter(&tmp, top, powerbuf, 2);
        for (int i = 3; i < numPowers; i++) {
            if (!bn_mul_mont_fixed_top(&tmp, &am, &tmp, mont, ctx)) return 0;
            scatter(&tmp, top, powerbuf, i);
        }
    }

    // The first window takes the odd bits, so the rest is whole windows.
    int w0 = ((bits - 1) % window) + 1;
    bits -= w0;
    int wvalue = static_cast<int>(get_bits(p, bits) & ((kOne << w0) - 1));
    if (!gather(&tmp, top, powerbuf, wvalue, window)) return 0;
    const BN_ULONG wmask = (kOne << window) - 1;
    while (bits > 0) {
        for (int i = 0; i < window; i++)
            if (!bn_mul_mont_fixed_top(&tmp, &tmp, &tmp, mont, ctx)) return 0;
        bits -= window;
        wvalue = static_cast<int>(get_bits(p, bits) & wmask);
        if (!gather(&am, top, powerbuf, wvalue, window)) return 0;
        if (!bn_mul_mont_fixed_top(&tmp, &tmp, &am, mont, ctx)) return 0;
    }
    return bn_from_mont_fixed_top(rr, &tmp, mont, ctx);
}

}  // namespace

int bn_mod_exp_mont_fixed_top(BIGNUM *rr, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                              BN_MONT_CTX *in_mont) {
    // The whole stored exponent counts, leading zero words included.
    return bn_mod_exp_mont_fixed_top_bits(rr, a, p, p->top * BN_BITS2, m, ctx, in_mont);
}

int bn_mod_exp_mont_fixed_top_bits(BIGNUM *rr, const BIGNUM *a, const BIGNUM *p, int bits, const BIGNUM *m,
                                   BN_CTX *ctx, BN_MONT_CTX *in_mont) {
    if (!BN_is_odd(m)) {
        BN_RAISE(BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    if (bits < 0 || bits > p->top * BN_BITS2) {
        BN_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    int top = m->top;
    if (top > kConsttimeSizeLimit) return BN_mod_exp_mont(rr, a, p, m, ctx, in_mont);

    if (bits == 0) {
        if (BN_abs_is_word(m, 1)) {
            BN_zero(rr);
            return 1;
        }
        return BN_set_word(rr, 1);
    }

    Frame frame(ctx);
    BN_MONT_CTX *mont = in_mont;
    struct MontHolder {
        BN_MONT_CTX *m = nullptr;
        ~MontHolder() { BN_MONT_CTX_free(m); }
    } made;
    if (!mont) {
        made.m = mont = BN_MONT_CTX_new();
        if (!mont || !BN_MONT_CTX_set(mont, m, ctx)) return 0;
    }
    // A negative base or one of more words than m is reduced first (its
    // sign and word count are public) by Montgomery products; a base of m's
    // word count is reduced by the conversion into Montgomery form, with no
    // comparison of the (secret) words.
    if (a->neg || a->top > top) {
        BIGNUM *reduced = frame.get();
        if (!reduced || !reduce_base(reduced, a, m, mont, ctx)) return 0;
        a = reduced;
    }

    int window = window_bits(bits);
    int numPowers = 1 << window;
    size_t len = sizeof(BN_ULONG) * (static_cast<size_t>(top) * numPowers +
                                     static_cast<size_t>((2 * top) > numPowers ? (2 * top) : numPowers));
    if (len <= kStackBufferMax) {
        auto *stack = static_cast<unsigned char *>(__builtin_alloca(len + kCacheLine));
        PowerBuffer buf(stack, len);
        return exp_with_table(rr, a, p, m, ctx, mont, buf.get(), window, bits);
    }
    PowerBuffer buf(len);
    if (!buf.get()) return 0;
    return exp_with_table(rr, a, p, m, ctx, mont, buf.get(), window, bits);
}

int bn_mod_fixed_top_mont(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_MONT_CTX *mont, BN_CTX *ctx) {
    Frame frame(ctx);
    return reduce_base(r, a, m, mont, ctx);
}

extern "C" {

int BN_mod_exp_mont_consttime(BIGNUM *rr, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                              BN_MONT_CTX *in_mont) {
    int ret = bn_mod_exp_mont_fixed_top(rr, a, p, m, ctx, in_mont);
    // The result's length is found without a branch on its words.
    if (ret) bn_correct_top_consttime(rr);
    return ret;
}

int BN_mod_exp_mont_consttime_x2(BIGNUM *rr1, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *m1,
                                 BN_MONT_CTX *in_mont1, BIGNUM *rr2, const BIGNUM *a2, const BIGNUM *p2,
                                 const BIGNUM *m2, BN_MONT_CTX *in_mont2, BN_CTX *ctx) {
    int ret1 = BN_mod_exp_mont_consttime(rr1, a1, p1, m1, ctx, in_mont1);
    int ret2 = BN_mod_exp_mont_consttime(rr2, a2, p2, m2, ctx, in_mont2);
    return ret1 && ret2;
}

}  // extern "C"

// The big-number record: creation and release, growth, value access,
// copying and exchange, comparison, single bits, bit length, the security
// strength table, the deprecated tuning values and progress callbacks.
//
// Constant time in the values for BN_FLG_CONSTTIME numbers in the bit length,
// comparison, swap and fixed-top trimming; variable time otherwise.

#include "bn_local.h"

#include "internal/area.h"
#include "internal/frame.h"
#include "internal/ct.h"
#include "internal/mem.h"

using namespace vnr_bn;

namespace {

// BN_FLG_STATIC_DATA on the number built from this word keeps the release functions from freeing
// it and expand_internal from replacing it.
const BN_ULONG kOneWord[1] = {1};
// The constant 1: static data, never written through.
const BIGNUM kValueOne = {const_cast<BN_ULONG *>(kOneWord), 1, 1, 0, BN_FLG_STATIC_DATA};

// All ones (as a word) from an int mask.
inline BN_ULONG wmask(unsigned int m) { return static_cast<BN_ULONG>(0) - static_cast<BN_ULONG>(m & 1u); }

// Releases the words according to where they came from. Words from the secure heap go to the
// wiping release whatever wipe says. The size is taken from dmax, so dmax must still be the
// allocated length.
void free_words(BIGNUM *a, bool wipe) {
    size_t n = static_cast<size_t>(a->dmax) * sizeof(BN_ULONG);
    if (a->flags & BN_FLG_BLOCK_DATA) {
        // The block is its owner's to free: only a secret is wiped here.
        if (wipe) VELNOR_wipe(a->d, n);
    } else if (a->flags & BN_FLG_SECURE)
        CRYPTO_secheap_dealloc_wiped(a->d, n, VNR_ERR_FILE, __LINE__);
    else if (wipe)
        VNR_clear_free(a->d, n);
    else
        VNR_free(a->d);
}

// Returns a new zeroed array holding b's words below top, taken from the secure heap if b is
// flagged so. b itself is not changed; bn_wexpand installs the array and releases the old one.
BN_ULONG *expand_internal(const BIGNUM *b, int words) {
    if (words > BN_MAX_WORDS) {
        BN_RAISE(BN_R_BIGNUM_TOO_LONG);
        return nullptr;
    }
    if (b->flags & BN_FLG_STATIC_DATA) {
        BN_RAISE(BN_R_EXPAND_ON_STATIC_BIGNUM_DATA);
        return nullptr;
    }
    size_t n = static_cast<size_t>(words) * sizeof(BN_ULONG);
    auto *a = static_cast<BN_ULONG *>((b->flags & BN_FLG_SECURE)
                                          ? CRYPTO_secheap_alloc_zeroed(n, VNR_ERR_FILE, __LINE__)
                                          : VNR_zalloc(n));
    if (!a) return nullptr;
    if (b->top > 0) memcpy(a, b->d, static_cast<size_t>(b->top) * sizeof(BN_ULONG));
    return a;
}

}  // namespace

extern "C" {

// The zeroed record is a valid zero without storage: d is null and dmax is 0 until something is
// written.
BIGNUM *BN_new(void) {
    auto *r = static_cast<BIGNUM *>(VNR_zalloc(sizeof(BIGNUM)));
    if (!r) return nullptr;
    r->flags = BN_FLG_MALLOCED;
    return r;
}

BIGNUM *BN_secure_new(void) {
    BIGNUM *r = BN_new();
    if (r) r->flags |= BN_FLG_SECURE;
    return r;
}

void BN_free(BIGNUM *a) {
    if (!a) return;
    if (!(a->flags & BN_FLG_STATIC_DATA) && a->d) free_words(a, false);
    // A record that was not allocated by BN_new, such as one on the stack, only loses its words.
    // Its d is left as it was.
    if (a->flags & BN_FLG_MALLOCED) VNR_free(a);
}

void BN_clear_free(BIGNUM *a) {
    if (!a) return;
    if (a->d && !(a->flags & BN_FLG_STATIC_DATA)) free_words(a, true);
    if (a->flags & BN_FLG_MALLOCED) VNR_clear_free(a, sizeof(*a));
}

void BN_clear(BIGNUM *a) {
    if (!a) return;
    if (a->d) VELNOR_wipe(a->d, static_cast<size_t>(a->dmax) * sizeof(BN_ULONG));
    a->neg = 0;
    a->top = 0;
}

// The words keep their old contents and stay allocated. Code that raises top later must therefore
// clear the words it takes in, as BN_set_bit does.
void BN_zero(BIGNUM *a) {
    a->neg = 0;
    a->top = 0;
}

const BIGNUM *BN_value_one(void) { return &kValueOne; }

int BN_set_word(BIGNUM *a, BN_ULONG w) {
    if (!bn_expand(a, static_cast<int>(sizeof(BN_ULONG) * 8))) return 0;
    a->neg = 0;
    a->d[0] = w;
    // Zero is stored as top 0, never as one zero word, because BN_is_zero looks at top alone.
    a->top = w ? 1 : 0;
    return 1;
}

BN_ULONG BN_get_word(const BIGNUM *a) {
    // A value too large for a word is reported as all ones, which a one-word number can also hold.
    if (a->top > 1) return BN_MASK2;
    if (a->top == 1) return a->d[0];
    return 0;
}

// Zero never takes a negative sign here, so there is no second form of zero for BN_cmp to tell
// apart.
void BN_set_negative(BIGNUM *a, int neg) { a->neg = (neg && a->top) ? 1 : 0; }
int BN_is_negative(const BIGNUM *a) { return a->neg != 0; }
int BN_is_zero(const BIGNUM *a) { return a->top == 0; }
int BN_is_one(const BIGNUM *a) { return BN_abs_is_word(a, 1) && !a->neg; }
int BN_abs_is_word(const BIGNUM *a, BN_ULONG w) { return (a->top == 1 && a->d[0] == w) || (w == 0 && a->top == 0); }
int BN_is_word(const BIGNUM *a, BN_ULONG w) { return BN_abs_is_word(a, w) && (!w || !a->neg); }
int BN_is_odd(const BIGNUM *a) { return a->top > 0 && (a->d[0] & 1); }
int BN_get_flags(const BIGNUM *a, int mask) { return a->flags & mask; }
void BN_set_flags(BIGNUM *a, int flags) { a->flags |= flags; }

// Binary search without branches: if the upper part of x is non-zero, its width is added and x
// becomes that part. For l = 22 bits starts at 1, the shift by 4 finds 1 and adds 4, later steps
// add nothing, and the result is 5.
int BN_num_bits_word(BN_ULONG l) {
    BN_ULONG x = l, mask;
    int bits = (l != 0);
    for (int s = BN_BITS2 / 2; s >= 2; s /= 2) {
        // A non-zero x >> s is small enough that its negation has the top bit set, and mask_msb
        // turns that bit into a full mask.
        mask = ct::mask_msb(static_cast<BN_ULONG>(0) - (x >> s));
        bits += s & static_cast<int>(mask);
        x ^= (x ^ (x >> s)) & mask;
    }
    mask = ct::mask_msb(static_cast<BN_ULONG>(0) - (x >> 1));
    bits += 1 & static_cast<int>(mask);
    return bits;
}

int BN_num_bits(const BIGNUM *a) {
    int i = a->top - 1;
    if (a->flags & BN_FLG_CONSTTIME) {
        // Every allocated word is visited; only the masks pick the top one.
        unsigned int ret = 0, past = 0;
        // Words below the top one add a full word's bits, the top one adds its own length, and
        // past suppresses the rest. The running time follows dmax instead of top.
        for (int j = 0; j < a->dmax; j++) {
            unsigned int mask = ct::mask_eq(static_cast<unsigned int>(i), static_cast<unsigned int>(j));
            ret += BN_BITS2 & ~mask & ~past;
            ret += static_cast<unsigned int>(BN_num_bits_word(a->d[j])) & mask;
            past |= mask;
        }
        // With top 0 the index i is -1 and matches no word, so the sum is meaningless and is
        // masked to zero.
        return static_cast<int>(ret & ~ct::mask_zero(static_cast<unsigned int>(a->top)));
    }
    if (a->top == 0) return 0;
    return i * BN_BITS2 + BN_num_bits_word(a->d[i]);
}

// The strength is the smaller of the one for L and half of N. L = 2048 with N = 224 gives 112,
// with N = 160 it gives 80. N = -1 leaves N out, and any other N below 160 gives 0.
int BN_security_bits(int L, int N) {
    int secbits;
    if (L >= 15360)
        secbits = 256;
    else if (L >= 7680)
        secbits = 192;
    else if (L >= 3072)
        secbits = 128;
    else if (L >= 2048)
        secbits = 112;
    else if (L >= 1024)
        secbits = 80;
    else
        return 0;
    if (N == -1) return secbits;
    int bits = N / 2;
    if (bits < 80) return 0;
    return bits >= secbits ? secbits : bits;
}

void BN_set_params(int mul, int high, int low, int mont) {
    auto &g = vnr_g().bn;
    auto set = [](int v, int &bits, int &num) {
        // A negative argument leaves that pair unchanged. Otherwise the bit count and its power of
        // two are stored together, so 5 also sets the number to 32.
        if (v < 0) return;
        if (v > 31) v = 31;
        bits = v;
        num = static_cast<int>(1u << v);
    };
    set(mul, g.limit_bits, g.limit_num);
    set(high, g.limit_bits_high, g.limit_num_high);
    set(low, g.limit_bits_low, g.limit_num_low);
    set(mont, g.limit_bits_mont, g.limit_num_mont);
}

int BN_get_params(int which) {
    auto &g = vnr_g().bn;
    switch (which) {
    case 0: return g.limit_bits;
    case 1: return g.limit_bits_high;
    case 2: return g.limit_bits_low;
    case 3: return g.limit_bits_mont;
    default: return 0;
    }
}

BIGNUM *BN_copy(BIGNUM *a, const BIGNUM *b) {
    // For a constant-time number all allocated words are copied, so the amount of work does not
    // show its top. The flag itself is not passed on to a.
    int bn_words = (b->flags & BN_FLG_CONSTTIME) ? b->dmax : b->top;
    if (a == b) return a;
    if (!bn_wexpand(a, bn_words)) return nullptr;
    if (b->top > 0) memcpy(a->d, b->d, sizeof(b->d[0]) * static_cast<size_t>(bn_words));
    a->neg = b->neg;
    a->top = b->top;
    return a;
}

BIGNUM *BN_dup(const BIGNUM *a) {
    if (!a) return nullptr;
    // Of the flags only the secure one carries over, so a copy of a secret stays on the secure
    // heap.
    BIGNUM *t = (a->flags & BN_FLG_SECURE) ? BN_secure_new() : BN_new();
    if (!t) return nullptr;
    if (!BN_copy(t, a)) {
        BN_free(t);
        return nullptr;
    }
    return t;
}

void BN_swap(BIGNUM *a, BIGNUM *b) {
    BN_ULONG *tmp_d = a->d;
    int tmp_top = a->top, tmp_dmax = a->dmax, tmp_neg = a->neg;
    int flags_old_a = a->flags, flags_old_b = b->flags;
    // These flags describe the words or the value and must travel with them. BN_FLG_MALLOCED
    // describes the record itself and stays, or BN_free would treat the wrong record as allocated.
    const int moving = BN_FLG_STATIC_DATA | BN_FLG_BLOCK_DATA | BN_FLG_CONSTTIME | BN_FLG_SECURE;
    a->d = b->d;
    a->top = b->top;
    a->dmax = b->dmax;
    a->neg = b->neg;
    b->d = tmp_d;
    b->top = tmp_top;
    b->dmax = tmp_dmax;
    b->neg = tmp_neg;
    a->flags = (flags_old_a & BN_FLG_MALLOCED) | (flags_old_b & moving);
    b->flags = (flags_old_b & BN_FLG_MALLOCED) | (flags_old_a & moving);
}

void BN_consttime_swap(BN_ULONG condition, BIGNUM *a, BIGNUM *b, int nwords) {
    // Turns the condition into a mask: zero stays 0, anything else becomes all ones. Only for 0 do
    // ~condition and condition - 1 both have their top bit set.
    condition = ((~condition & (condition - 1)) >> (BN_BITS2 - 1)) - 1;
    BN_ULONG t = static_cast<BN_ULONG>((a->top ^ b->top)) & condition;
    a->top ^= static_cast<int>(t);
    b->top ^= static_cast<int>(t);
    t = static_cast<BN_ULONG>(a->neg ^ b->neg) & condition;
    a->neg ^= static_cast<int>(t);
    b->neg ^= static_cast<int>(t);
    // The storage flags are not exchanged because both numbers keep their own arrays and only the
    // contents move.
    t = static_cast<BN_ULONG>((a->flags ^ b->flags) & BN_FLG_CONSTTIME) & condition;
    a->flags ^= static_cast<int>(t);
    b->flags ^= static_cast<int>(t);
    // Both arrays must have at least nwords words. Words from nwords on are not exchanged, so
    // nwords must cover the top of both numbers.
    for (int i = 0; i < nwords; i++) {
        t = (a->d[i] ^ b->d[i]) & condition;
        a->d[i] ^= t;
        b->d[i] ^= t;
    }
}

// dest becomes a view of b's words and must not outlive them. The static flag keeps it from
// freeing or growing them. Words dest held before are not released.
void BN_with_flags(BIGNUM *dest, const BIGNUM *b, int flags) {
    dest->d = b->d;
    dest->top = b->top;
    dest->dmax = b->dmax;
    dest->neg = b->neg;
    dest->flags = ((dest->flags & BN_FLG_MALLOCED) | (b->flags & ~BN_FLG_MALLOCED) | BN_FLG_STATIC_DATA | flags);
}

int BN_ucmp(const BIGNUM *a, const BIGNUM *b) {
    if ((a->flags & BN_FLG_CONSTTIME) && a->top == b->top) {
        int res = 0;
        // Runs from the lowest word up, so a difference in a higher word overrides what the lower
        // ones gave, and no early exit shows where it lies.
        for (int i = 0; i < b->top; i++) {
            res = ct::select_int(static_cast<unsigned int>(ct::mask_lt(a->d[i], b->d[i])), -1, res);
            res = ct::select_int(static_cast<unsigned int>(ct::mask_lt(b->d[i], a->d[i])), 1, res);
        }
        return res;
    }
    int i = a->top - b->top;
    // Without the constant-time path the result may be any difference of word counts, so only its
    // sign has meaning. The comparison relies on tops without leading zero words.
    if (i != 0) return i;
    for (i = a->top - 1; i >= 0; i--) {
        BN_ULONG t1 = a->d[i], t2 = b->d[i];
        if (t1 != t2) return t1 > t2 ? 1 : -1;
    }
    return 0;
}

int BN_cmp(const BIGNUM *a, const BIGNUM *b) {
    if (!a || !b) {
        // A null pointer sorts after every number, and two of them are equal.
        if (a) return -1;
        if (b) return 1;
        return 0;
    }
    if (a->neg != b->neg) return a->neg ? -1 : 1;
    // For two negative numbers the larger magnitude is the smaller value, so both verdicts are
    // exchanged.
    int gt = a->neg ? -1 : 1, lt = -gt;
    if (a->top > b->top) return gt;
    if (a->top < b->top) return lt;
    for (int i = a->top - 1; i >= 0; i--) {
        BN_ULONG t1 = a->d[i], t2 = b->d[i];
        if (t1 > t2) return gt;
        if (t1 < t2) return lt;
    }
    return 0;
}

int BN_set_bit(BIGNUM *a, int n) {
    if (n < 0) return 0;
    int i = n / BN_BITS2, j = n % BN_BITS2;
    if (a->top <= i) {
        if (!bn_wexpand(a, i + 1)) return 0;
        // Words above the old top may hold leftovers of an earlier value and must be cleared
        // before top takes them in.
        for (int k = a->top; k < i + 1; k++) a->d[k] = 0;
        a->top = i + 1;
    }
    a->d[i] |= kOne << j;
    return 1;
}

int BN_clear_bit(BIGNUM *a, int n) {
    if (n < 0) return 0;
    int i = n / BN_BITS2, j = n % BN_BITS2;
    // A bit beyond the top word is reported as failure, although it is already clear.
    if (a->top <= i) return 0;
    a->d[i] &= ~(kOne << j);
    bn_correct_top(a);
    return 1;
}

int BN_is_bit_set(const BIGNUM *a, int n) {
    if (n < 0) return 0;
    int i = n / BN_BITS2, j = n % BN_BITS2;
    if (a->top <= i) return 0;
    return static_cast<int>((a->d[i] >> j) & 1);
}

int BN_mask_bits(BIGNUM *a, int n) {
    // Fails without changing a if n lies at or beyond the end of its words. With 64-bit words, a
    // one-word number and n = 64 give 0.
    if (!vnr_bn_mask_bits_fixed_top(a, n)) return 0;
    bn_correct_top(a);
    return 1;
}

// ---- progress callbacks ---------------------------------------------------------

BN_GENCB *BN_GENCB_new(void) { return static_cast<BN_GENCB *>(VNR_alloc(sizeof(BN_GENCB))); }

void BN_GENCB_free(BN_GENCB *cb) { VNR_free(cb); }

void BN_GENCB_set_old(BN_GENCB *gencb, void (*callback)(int, int, void *), void *cb_arg) {
    gencb->ver = 1;
    gencb->cb.cb_1 = callback;
    gencb->arg = cb_arg;
}

void BN_GENCB_set(BN_GENCB *gencb, int (*callback)(int, int, BN_GENCB *), void *cb_arg) {
    gencb->ver = 2;
    gencb->cb.cb_2 = callback;
    gencb->arg = cb_arg;
}

void *BN_GENCB_get_arg(BN_GENCB *cb) { return cb->arg; }

// A missing callback record means go on. The old style cannot stop the operation, as it returns
// nothing, while the new style's own result is handed back.
int BN_GENCB_call(BN_GENCB *cb, int a, int b) {
    if (!cb) return 1;
    switch (cb->ver) {
    case 1:
        if (cb->cb.cb_1) vnr_call(cb->cb.cb_1, a, b, cb->arg);
        return 1;
    case 2:
        return vnr_call(cb->cb.cb_2, a, b, cb);
    default:
        return 0;
    }
}

}  // extern "C"

// Returns 1 inside the range, 0 outside and -1 if the buffer cannot be allocated, so callers must
// not treat the result as a plain truth value. With upper = 7, x = 6 borrows and passes, 7 does
// not borrow, and 0 fails on the OR of its words.
int vnr_bn_ct_in_range_from_one(const BIGNUM *x, const BIGNUM *upper) {
    // 1 <= x < upper: the borrow of x - upper over upper's width and the OR
    // of x's words; only x's word count (public, as for every big number)
    // and the verdict decide.
    const int w = upper->top, xtop = x->top;
    if (w == 0 || x->neg || upper->neg || xtop > w) return 0;
    // x is copied into zeroed words of upper's width, so the subtraction always covers w words,
    // however short x is.
    auto *buf = static_cast<BN_ULONG *>(VNR_zalloc(2 * sizeof(BN_ULONG) * static_cast<size_t>(w)));
    if (!buf) return -1;
    BN_ULONG *xw = buf, *diff = buf + w, any = 0;
    for (int i = 0; i < xtop; i++) {
        xw[i] = x->d[i];
        any |= x->d[i];
    }
    const BN_ULONG borrow = bn_sub_words(diff, xw, upper->d, w);
    const BN_ULONG ok = vnr::ct::declassify(static_cast<BN_ULONG>(borrow & vnr::ct::mask_nonzero(any) & 1));
    // The buffer holds a copy of x and its difference from upper, so it is wiped before release.
    VNR_clear_free(buf, 2 * sizeof(BN_ULONG) * static_cast<size_t>(w));
    return ok ? 1 : 0;
}

void vnr_bn_declassify(const BIGNUM *a) {
    vnr::ct::declassify(&a->top, sizeof a->top);
    vnr::ct::declassify(&a->neg, sizeof a->neg);
    if (a->d) vnr::ct::declassify(a->d, sizeof(BN_ULONG) * static_cast<size_t>(a->dmax));
}

// ---- growth and normalisation ------------------------------------------------------

void bn_init(BIGNUM *a) { *a = BIGNUM{nullptr, 0, 0, 0, 0}; }

BIGNUM *bn_wexpand(BIGNUM *a, int n) {
    // Enough room means no change at all, even for static data; only real growth is refused there.
    if (n <= a->dmax) return a;
    BN_ULONG *d = expand_internal(a, n);
    if (!d) return nullptr;
    // The old array is wiped because it may hold a secret. It goes only after the new one exists,
    // so a failed allocation leaves a intact.
    if (a->d) free_words(a, true);
    a->d = d;
    a->dmax = n;
    a->flags &= ~BN_FLG_BLOCK_DATA;  // the words are its own from now on
    return a;
}

BIGNUM *bn_expand(BIGNUM *a, int bits) {
    // Keeps the rounding up below from overflowing an int. With 64-bit words, 65 bits give (65 +
    // 63) / 64 = 2 words.
    if (bits > INT32_MAX - BN_BITS2 + 1) return nullptr;
    return bn_wexpand(a, (bits + BN_BITS2 - 1) / BN_BITS2);
}

void bn_correct_top(BIGNUM *a) {
    int tmp_top = a->top;
    if (tmp_top > 0) {
        BN_ULONG *ftl = &a->d[tmp_top];
        for (; tmp_top > 0; tmp_top--)
            if (*(--ftl)) break;
        a->top = tmp_top;
    }
    // Restores the rule that zero carries no sign, which a subtraction or masking could otherwise
    // break.
    if (a->top == 0) a->neg = 0;
}

// Gives the same result as bn_correct_top, but visits every allocated word whatever the values
// are. For words 5, 0, 9 and top 2, the 9 is masked out and the new top is 1.
void bn_correct_top_consttime(BIGNUM *a) {
    int atop = 0;
    for (int j = 0; j < a->dmax; j++) {
        // A word counts only below top; a non-zero one moves the top past it.
        BN_ULONG limb = a->d[j] & wmask(ct::mask_lt(static_cast<unsigned int>(j), static_cast<unsigned int>(a->top)));
        unsigned int nonzero = ~static_cast<unsigned int>(ct::mask_zero(limb));
        atop = ct::select_int(nonzero, j + 1, atop);
    }
    a->top = atop;
    a->neg = ct::select_int(ct::mask_zero(static_cast<unsigned int>(atop)), 0, a->neg);
}

// Accepts numbers whose top covers leading zero words, which BN_abs_is_word would not match. The
// OR runs over all words without stopping early. A number with top 0 gives 0, even for w = 0.
int vnr_bn_is_word_fixed_top(const BIGNUM *a, BN_ULONG w) {
    if (a->neg || a->top == 0) return 0;
    BN_ULONG res = a->d[0] ^ w;
    for (int i = 1; i < a->top; i++) res |= a->d[i];
    return static_cast<int>(ct::mask_zero(res) & 1);
}

int vnr_bn_mask_bits_fixed_top(BIGNUM *a, int n) {
    if (n < 0) return 0;
    int w = n / BN_BITS2, b = n % BN_BITS2;
    if (w >= a->top) return 0;
    if (b == 0) {
        // Dropping top is enough when n falls on a word boundary. The new top word may be zero, so
        // a caller needing the normal form trims afterwards, as BN_mask_bits does.
        a->top = w;
    } else {
        a->top = w + 1;
        a->d[w] &= ~(BN_MASK2 << b);
    }
    return 1;
}

int bn_cmp_words(const BN_ULONG *a, const BN_ULONG *b, int n) {
    if (n == 0) return 0;
    BN_ULONG aa = a[n - 1], bb = b[n - 1];
    if (aa != bb) return aa > bb ? 1 : -1;
    for (int i = n - 2; i >= 0; i--) {
        aa = a[i];
        bb = b[i];
        if (aa != bb) return aa > bb ? 1 : -1;
    }
    return 0;
}

// cl is the length both arrays share and dl is a's length minus b's. A non-zero word in the longer
// one's extra part decides at once. With cl = 4 and dl = 2 the words a[5] and a[4] are checked
// first.
int bn_cmp_part_words(const BN_ULONG *a, const BN_ULONG *b, int cl, int dl) {
    int n = cl - 1;
    if (dl < 0) {
        for (int i = dl; i < 0; i++)
            if (b[n - i] != 0) return -1;
    }
    if (dl > 0) {
        for (int i = dl; i > 0; i--)
            if (a[n + i] != 0) return 1;
    }
    return bn_cmp_words(a, b, cl);
}

// ---- word access --------------------------------------------------------------------

int bn_get_top(const BIGNUM *a) { return a->top; }
int bn_get_dmax(const BIGNUM *a) { return a->dmax; }
BN_ULONG *bn_get_words(const BIGNUM *a) { return a->d; }

void bn_zero_unused_words(BIGNUM *a) {
    if (a->top < a->dmax)
        memset(&a->d[a->top], 0, sizeof(*a->d) * static_cast<size_t>(a->dmax - a->top));
}

int bn_copy_words(BN_ULONG *out, const BIGNUM *in, int size) {
    if (in->top > size) return 0;
    // The output is padded with zeros to exactly size words, so its length does not depend on the
    // value.
    memset(out, 0, sizeof(*out) * static_cast<size_t>(size));
    if (in->d) memcpy(out, in->d, sizeof(*out) * static_cast<size_t>(in->top));
    return 1;
}

void bn_set_static_words(BIGNUM *a, const BN_ULONG *words, int size) {
    // The words stay the caller's: static data is never written through.
    a->d = const_cast<BN_ULONG *>(words);
    // dmax equals size so that reads over the allocated width stay inside the caller's array. The
    // words must outlive a, and words a held before are not released.
    a->dmax = a->top = size;
    a->neg = 0;
    a->flags |= BN_FLG_STATIC_DATA;
    bn_correct_top(a);
}

// Lends a writable storage of size words, starting as zero. The block stays its owner's and must
// outlive its use here; growth past size moves the number to words of its own through bn_wexpand.
void bn_set_block_words(BIGNUM *a, BN_ULONG *words, int size) {
    a->d = words;
    a->dmax = size;
    a->top = 0;
    a->neg = 0;
    a->flags |= BN_FLG_BLOCK_DATA;
}

int bn_set_words(BIGNUM *a, const BN_ULONG *words, int num_words) {
    if (!bn_wexpand(a, num_words)) {
        BN_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    memcpy(a->d, words, sizeof(BN_ULONG) * static_cast<size_t>(num_words));
    // The sign is left as it was unless the trimmed value is zero, so a reused negative number
    // stays negative.
    a->top = num_words;
    bn_correct_top(a);
    return 1;
}

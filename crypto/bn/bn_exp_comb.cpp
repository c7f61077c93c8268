// The fixed-base comb (internal/bn_comb.h).  Column c of the comb is the
// h-bit index sum_j bit(j d + c) 2^j; with T[s] = prod_{j in s} g^(2^(j d))
// in Montgomery form,
//   g^k = prod_c T[column c]^(2^c),
// evaluated from the top column down by one squaring and one product per
// column.
//
// Constant time: in the exponent (bits read at public positions, the table
// read whole through masks for each column, a fixed count of products).
// The table itself is built from public values in variable time.

#include "bn_local.h"
#include "internal/bn_comb.h"

using namespace vnr_bn;

namespace {

// Teeth of the comb: 2^6 entries (16 KiB at 2048 bits), 43 columns for a
// 257-bit exponent.
constexpr int kTeeth = 6;
constexpr int kEntries = 1 << kTeeth;

}  // namespace

struct vnr_bn_comb {
    BN_MONT_CTX *mont;
    BIGNUM *g;
    BIGNUM *m;
    int bits;
    int spacing;  // d: columns
    int top;      // m's word count, the width of each entry
    BN_ULONG *table;
};

namespace {

void store(vnr_bn_comb *c, int s, const BIGNUM *v) {
    BN_ULONG *row = c->table + static_cast<size_t>(s) * static_cast<size_t>(c->top);
    const int n = v->top < c->top ? v->top : c->top;
    for (int i = 0; i < c->top; i++) row[i] = i < n ? v->d[i] : 0;
}

void load(BIGNUM *v, const vnr_bn_comb *c, int s) {
    const BN_ULONG *row = c->table + static_cast<size_t>(s) * static_cast<size_t>(c->top);
    memcpy(v->d, row, sizeof(BN_ULONG) * static_cast<size_t>(c->top));
    v->top = c->top;
    v->neg = 0;
}

// v = T[idx] for a secret idx, every entry read and masked.
void gather(BIGNUM *v, const vnr_bn_comb *c, BN_ULONG idx) {
    const int top = c->top;
    BN_ULONG *out = v->d;
    for (int i = 0; i < top; i++) out[i] = 0;
    const BN_ULONG *row = c->table;
    for (BN_ULONG s = 0; s < kEntries; s++, row += top) {
        const BN_ULONG mask = ct::value_barrier(ct::mask_eq(s, idx));
        for (int i = 0; i < top; i++) out[i] |= row[i] & mask;
    }
    v->top = top;
    v->neg = 0;
}

// The index of column col: bit j d + col of p for each tooth j, zero at and
// above bits (public positions, so the test of each is too).
BN_ULONG column(const BIGNUM *p, int bits, int spacing, int col) {
    BN_ULONG idx = 0;
    for (int j = 0; j < kTeeth; j++) {
        const int pos = j * spacing + col;
        if (pos >= bits) break;
        idx |= ((p->d[pos / BN_BITS2] >> (pos % BN_BITS2)) & kOne) << j;
    }
    return idx;
}

bool build(vnr_bn_comb *c, const BIGNUM *g, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *b = frame.get(), *t = frame.get();
    if (!t || !bn_wexpand(b, c->top) || !bn_wexpand(t, c->top)) return false;
    // T[0] = R mod m, T[2^j] = g^(2^(j d)) R mod m, T[s] = T[s - top bit] T[top bit].
    if (!BN_nnmod(b, g, c->m, ctx) || !bn_wexpand(b, c->top)) return false;
    for (int i = b->top; i < c->top; i++) b->d[i] = 0;
    b->top = c->top;
    if (!bn_to_mont_fixed_top(b, b, c->mont, ctx)) return false;
    store(c, 1, b);
    for (int j = 1; j < kTeeth; j++) {
        for (int i = 0; i < c->spacing; i++)
            if (!bn_mul_mont_fixed_top(b, b, b, c->mont, ctx)) return false;
        store(c, 1 << j, b);
    }
    if (!BN_set_word(t, 1) || !bn_wexpand(t, c->top)) return false;
    for (int i = t->top; i < c->top; i++) t->d[i] = 0;
    t->top = c->top;
    if (!bn_to_mont_fixed_top(t, t, c->mont, ctx)) return false;
    store(c, 0, t);
    for (int s = 3; s < kEntries; s++) {
        int high = 1;
        while (high * 2 <= s) high *= 2;
        if (high == s) continue;
        load(b, c, s - high);
        load(t, c, high);
        if (!bn_mul_mont_fixed_top(b, b, t, c->mont, ctx)) return false;
        store(c, s, b);
    }
    return true;
}

}  // namespace

vnr_bn_comb *vnr_bn_comb_new(const BIGNUM *g, const BIGNUM *m, int bits, BN_CTX *ctx) {
    if (bits < 1 || bits > 0x10000 || BN_is_negative(m) || !BN_is_odd(m) || BN_is_one(m) || BN_is_negative(g)) {
        BN_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    auto *c = static_cast<vnr_bn_comb *>(VNR_zalloc(sizeof(vnr_bn_comb)));
    if (!c) return nullptr;
    c->bits = bits;
    c->spacing = (bits + kTeeth - 1) / kTeeth;
    c->top = m->top;
    c->table = static_cast<BN_ULONG *>(
        VNR_zalloc(sizeof(BN_ULONG) * static_cast<size_t>(kEntries) * static_cast<size_t>(c->top)));
    c->mont = BN_MONT_CTX_new();
    c->g = BN_dup(g);
    c->m = BN_dup(m);
    OwnCtx own(ctx);
    if (!c->table || !c->mont || !c->g || !c->m || !own.get() || !BN_MONT_CTX_set(c->mont, m, own.get()) ||
        !build(c, g, own.get())) {
        BN_RAISE(ERR_R_BN_LIB);
        vnr_bn_comb_free(c);
        return nullptr;
    }
    return c;
}

void vnr_bn_comb_free(vnr_bn_comb *comb) {
    if (!comb) return;
    BN_MONT_CTX_free(comb->mont);
    BN_free(comb->g);
    BN_free(comb->m);
    VNR_free(comb->table);
    VNR_free(comb);
}

int vnr_bn_comb_matches(const vnr_bn_comb *comb, const BIGNUM *g, const BIGNUM *m, int bits) {
    return comb && bits >= 1 && bits <= comb->bits && BN_cmp(comb->g, g) == 0 && BN_cmp(comb->m, m) == 0;
}

int vnr_bn_comb_exp(BIGNUM *rr, const vnr_bn_comb *comb, const BIGNUM *p, int bits, BN_CTX *ctx) {
    if (bits < 1 || bits > comb->bits || bits > p->top * BN_BITS2) {
        BN_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    const int top = comb->top;
    Frame frame(ctx);
    BIGNUM *acc = frame.get(), *t = frame.get();
    if (!t || !bn_wexpand(acc, top) || !bn_wexpand(t, top)) return 0;
    struct Wipe {
        BIGNUM *a, *b;
        ~Wipe() {
            BN_clear(a);
            BN_clear(b);
        }
    } wipe{acc, t};
    // The columns of a bits-bit exponent, the spacing the table's: the
    // columns above the exponent's top tooth position are all zero.
    const int cols = comb->spacing;
    gather(acc, comb, column(p, bits, cols, cols - 1));
    for (int col = cols - 2; col >= 0; col--) {
        if (!bn_mul_mont_fixed_top(acc, acc, acc, comb->mont, ctx)) return 0;
        gather(t, comb, column(p, bits, cols, col));
        if (!bn_mul_mont_fixed_top(acc, acc, t, comb->mont, ctx)) return 0;
    }
    return bn_from_mont_fixed_top(rr, acc, comb->mont, ctx);
}

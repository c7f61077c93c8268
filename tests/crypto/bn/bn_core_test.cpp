// The record (flags, growth, copying, comparison, bits, the security table,
// tuning values, progress callbacks, the reason texts), the scratch context
// and the word arithmetic and shifts.

#include "bn_test_util.h"

#include "dravik/errtext.h"

#include <climits>
#include <vector>

using namespace bntest;

namespace {

using BnCoreTest = BnTest;

// BN_get_word can report one word at most: 2^BN_BITS2, the smallest value that needs a second
// word, reads as BN_MASK2, and -5 reads as its magnitude 5.
TEST_F(BnCoreTest, WordValuesAndSigns) {
    Bn two_words = bn();
    ASSERT_TRUE(BN_set_bit(two_words.get(), BN_BITS2));
    EXPECT_EQ(BN_MASK2, BN_get_word(two_words.get()));
    EXPECT_EQ(0u, BN_get_word(bn().get()));
    EXPECT_EQ(5u, BN_get_word(bn("-5").get()));

    Bn zero = bn();
    // Zero carries no sign: a request to make it negative is ignored, so equal values cannot
    // differ in their sign.
    BN_set_negative(zero.get(), 1);
    EXPECT_FALSE(BN_is_negative(zero.get()));
    // The two word tests differ in the sign: BN_is_word compares the signed value, BN_abs_is_word
    // the magnitude.
    EXPECT_FALSE(BN_is_word(bn("-1").get(), 1));
    EXPECT_TRUE(BN_abs_is_word(bn("-1").get(), 1));
    EXPECT_TRUE(BN_is_word(zero.get(), 0));
    EXPECT_TRUE(BN_is_one(BN_value_one()));
    EXPECT_TRUE(BN_get_flags(BN_value_one(), BN_FLG_STATIC_DATA));

    EXPECT_EQ(0, BN_num_bits_word(0));
    EXPECT_EQ(1, BN_num_bits_word(1));
    // BN_TBIT is the top bit of a word, so it takes the full width, and one less than it takes one
    // bit fewer.
    EXPECT_EQ(BN_BITS2, BN_num_bits_word(BN_TBIT));
    EXPECT_EQ(BN_BITS2 - 1, BN_num_bits_word(BN_TBIT - 1));
    for (int i = 0; i < BN_BITS2; i++) EXPECT_EQ(i + 1, BN_num_bits_word(static_cast<BN_ULONG>(1) << i));
}

// Comparisons, with null operands and the constant-time magnitude order.
TEST_F(BnCoreTest, Comparison) {
    Bn a = bn("-3"), b = bn("-5");
    // A null operand ranks above any number given here, and two nulls are equal.
    EXPECT_EQ(1, BN_cmp(nullptr, a.get()));
    EXPECT_EQ(-1, BN_cmp(a.get(), nullptr));
    EXPECT_EQ(0, BN_cmp(nullptr, nullptr));
    EXPECT_EQ(1, BN_cmp(a.get(), b.get()));
    Bn three_words = bn(), one_word = word(7);
    ASSERT_TRUE(BN_set_bit(three_words.get(), 2 * BN_BITS2));
    // The result here is the difference of the word counts, 3 - 1 = 2, so a caller may rely on its
    // sign but not on the value 1.
    EXPECT_EQ(2, BN_ucmp(three_words.get(), one_word.get()));
    // Constant time over equal word counts: -1, 0, 1.
    Bn x = hex("10000000000000000000000000000005"), y = hex("10000000000000000000000000000007");
    // The two values differ in their lowest word alone, so the order comes out right only if the
    // comparison reaches the last word.
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    EXPECT_EQ(-1, BN_ucmp(x.get(), y.get()));
    EXPECT_EQ(0, BN_ucmp(x.get(), x.get()));
    BN_set_flags(y.get(), BN_FLG_CONSTTIME);
    EXPECT_EQ(1, BN_ucmp(y.get(), x.get()));
}

TEST_F(BnCoreTest, SingleBits) {
    Bn a = word(5);
    // Masking to more words than the value has leaves it unchanged.
    EXPECT_FALSE(BN_mask_bits(a.get(), 2 * BN_BITS2));
    EXPECT_TRUE(BN_is_word(a.get(), 5));
    Bn b = bn();
    // Bits BN_BITS2 and 3 lie in different words; keeping the low BN_BITS2 bits drops the upper
    // word, leaves 2^3 = 8, and must also shrink the word count to one.
    ASSERT_TRUE(BN_set_bit(b.get(), BN_BITS2));
    ASSERT_TRUE(BN_set_bit(b.get(), 3));
    ASSERT_TRUE(BN_mask_bits(b.get(), BN_BITS2));
    EXPECT_TRUE(BN_is_word(b.get(), 8));
    EXPECT_EQ(1, bn_get_top(b.get()));

    Bn c = bn();
    ASSERT_TRUE(BN_set_bit(c.get(), 100));
    EXPECT_EQ(101, BN_num_bits(c.get()));
    for (int i = 0; i < 100; i++) EXPECT_FALSE(BN_is_bit_set(c.get(), i));
    // Clearing the single set bit must normalise the number to a plain zero, with no empty words
    // left in use.
    EXPECT_TRUE(BN_clear_bit(c.get(), 100));
    EXPECT_TRUE(BN_is_zero(c.get()));
    EXPECT_FALSE(BN_is_negative(c.get()));
    // Negative positions are refused, and so is clearing a bit in a word the number does not have:
    // c is zero by now, so bit 5 lies outside it.
    EXPECT_FALSE(BN_set_bit(c.get(), -1));
    EXPECT_FALSE(BN_is_bit_set(c.get(), -1));
    EXPECT_FALSE(BN_clear_bit(c.get(), 5));

    // The fixed-top mask keeps the word count of the bits kept.
    Bn d = hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    ASSERT_TRUE(vnr_bn_mask_bits_fixed_top(d.get(), 2 * BN_BITS2));
    EXPECT_EQ(2, bn_get_top(d.get()));
    // One bit past a word boundary leaves the value 1 in the second word, so two words stay in use
    // and the length is BN_BITS2 + 1.
    ASSERT_TRUE(vnr_bn_mask_bits_fixed_top(d.get(), BN_BITS2 + 1));
    EXPECT_EQ(2, bn_get_top(d.get()));
    EXPECT_EQ(BN_BITS2 + 1, BN_num_bits(d.get()));
}

// The constant-time bit length and word test see only the words in use.
TEST_F(BnCoreTest, ConstantTimeQueries) {
    // Growth gives the number spare words above those in use. Their contents are no part of the
    // value, so the constant-time count must give the same length as the ordinary one.
    Bn a = hex("123456789ABCDEF0123");
    ASSERT_TRUE(bn_wexpand(a.get(), 8));
    int bits = BN_num_bits(a.get());
    BN_set_flags(a.get(), BN_FLG_CONSTTIME);
    EXPECT_EQ(bits, BN_num_bits(a.get()));
    Bn z = bn();
    ASSERT_TRUE(bn_wexpand(z.get(), 4));
    BN_set_flags(z.get(), BN_FLG_CONSTTIME);
    EXPECT_EQ(0, BN_num_bits(z.get()));

    Bn w = word(9);
    ASSERT_TRUE(bn_wexpand(w.get(), 3));
    // Raising the count by hand makes the upper words part of the value, so they must be zeroed
    // for it to stay 9.
    w->top = 3;
    w->d[1] = w->d[2] = 0;
    EXPECT_TRUE(vnr_bn_is_word_fixed_top(w.get(), 9));
    // One bit in the highest word is enough to make the number differ from 9, so the test must
    // look at all three words.
    w->d[2] = 1;
    EXPECT_FALSE(vnr_bn_is_word_fixed_top(w.get(), 9));
    w->d[2] = 0;
    // Trimming the two zero words takes the count from 3 back to 1 and leaves the value alone.
    bn_correct_top_consttime(w.get());
    EXPECT_EQ(1, bn_get_top(w.get()));
    EXPECT_FALSE(vnr_bn_is_word_fixed_top(bn("-9").get(), 9));
}

TEST_F(BnCoreTest, GrowthLimitsAndStaticData) {
    Bn a = bn();
    // One word over the limit is refused with an error before any value is touched; the caller
    // sees a null return.
    EXPECT_EQ(nullptr, bn_wexpand(a.get(), BN_MAX_WORDS + 1));
    expect_error(BN_R_BIGNUM_TOO_LONG);
    // The limit test itself passes at the limit (the allocation is made).
    EXPECT_NE(nullptr, bn_wexpand(a.get(), 4));

    BIGNUM alias;
    bn_init(&alias);
    Bn src = word(3);
    // The alias reads the words of src without owning them, which is what the static flag records.
    // Growing it would mean replacing words that belong to src, so that is refused.
    BN_with_flags(&alias, src.get(), BN_FLG_CONSTTIME);
    EXPECT_TRUE(BN_get_flags(&alias, BN_FLG_STATIC_DATA | BN_FLG_CONSTTIME) ==
                (BN_FLG_STATIC_DATA | BN_FLG_CONSTTIME));
    EXPECT_EQ(nullptr, bn_wexpand(&alias, 64));
    expect_error(BN_R_EXPAND_ON_STATIC_BIGNUM_DATA);

    const BN_ULONG words[2] = {7, 0};
    BIGNUM st;
    bn_init(&st);
    bn_set_static_words(&st, words, 2);
    // Two words were handed over, but the upper one is zero, so the number counts one word in use.
    EXPECT_EQ(1, bn_get_top(&st));
    EXPECT_EQ(nullptr, bn_wexpand(&st, 3));
    expect_error(BN_R_EXPAND_ON_STATIC_BIGNUM_DATA);
    BN_free(&st);  // static words are never freed

    BN_ULONG out[4];
    Bn v = hex("1234");
    // The copy fills all four output words, with zeros above the value, so nothing uninitialised
    // is left in out.
    EXPECT_TRUE(bn_copy_words(out, v.get(), 4));
    EXPECT_EQ(0x1234u, out[0]);
    EXPECT_EQ(0u, out[3]);
    Bn big = bn();
    BN_set_bit(big.get(), 3 * BN_BITS2);
    // 2^(3 * BN_BITS2) needs four words, so two cannot hold it. The copy must fail without
    // writing, because the next step still expects 0x1234 in out.
    EXPECT_FALSE(bn_copy_words(out, big.get(), 2));
    // Leading zero words are accepted as input; the number reads as 0x1234 all the same.
    ASSERT_TRUE(bn_set_words(big.get(), out, 4));
    EXPECT_TRUE(BN_is_word(big.get(), 0x1234));
}

// Numbers over words of a block another record owns: freeing leaves the
// block (BN_clear_free wipes their words there), growing copies the value
// to words of the number's own, wipes the old ones and drops the flag, and
// a swap moves the flag with the words.  Under the sanitizers a free of
// block words would show.
TEST_F(BnCoreTest, BlockWordsCopyOnGrowth) {
    // The block starts with nonzero words, so that a later write or wipe is visible, and is split
    // into two numbers of two words each.
    std::vector<BN_ULONG> block = {5, 6, 7, 8};
    BIGNUM a, b;
    bn_init(&a);
    bn_init(&b);
    bn_set_block_words(&a, block.data(), 2);
    bn_set_block_words(&b, block.data() + 2, 2);
    // Attaching the words does not read them as a value: the number is zero although they hold 5
    // and 6.
    EXPECT_TRUE(BN_is_zero(&a));
    ASSERT_TRUE(BN_set_word(&a, 0x1234));
    EXPECT_EQ(0x1234u, block[0]);
    ASSERT_TRUE(BN_set_word(&b, 99));

    // A swap with an ordinary number moves the block's words and the flag.
    Bn plain = word(77);
    BN_swap(&b, plain.get());
    EXPECT_NE(0, BN_get_flags(plain.get(), BN_FLG_BLOCK_DATA));
    EXPECT_EQ(0, BN_get_flags(&b, BN_FLG_BLOCK_DATA));
    EXPECT_TRUE(BN_is_word(plain.get(), 99));
    EXPECT_TRUE(BN_is_word(&b, 77));
    // Swapping back returns the block's words to b, so that the free that follows is one of a
    // number that does not own its words.
    BN_swap(&b, plain.get());
    BN_free(&b);  // its words stay in the block
    EXPECT_EQ(99u, block[2]);

    // Growth: the value kept in words of its own, the block's wiped.
    ASSERT_TRUE(BN_lshift(&a, &a, 3 * BN_BITS2));
    // 0x1234 shifted by three words needs four, and the block gave this number two, so the shift
    // has to move it to storage of its own.
    EXPECT_EQ(0, BN_get_flags(&a, BN_FLG_BLOCK_DATA));
    EXPECT_NE(block.data(), bn_get_words(&a));
    EXPECT_EQ(0u, block[0]);
    EXPECT_EQ(0u, block[1]);
    Bn want = hex("1234");
    // The expected value is computed in an ordinary number, which has no block words, so the
    // growth path is checked against an independent one.
    ASSERT_TRUE(BN_lshift(want.get(), want.get(), 3 * BN_BITS2));
    EXPECT_EQ(0, BN_cmp(want.get(), &a));
    BN_clear_free(&a);  // the words it grew into are its own: freed

    // A secret freed in place is wiped there.
    BIGNUM c;
    bn_init(&c);
    // The upper half of the block is free for reuse, since b has been released and left its words
    // there.
    bn_set_block_words(&c, block.data() + 2, 2);
    ASSERT_TRUE(BN_set_word(&c, 0xABCD));
    BN_set_flags(&c, BN_FLG_CONSTTIME);
    BN_clear_free(&c);
    EXPECT_EQ(0u, block[2]);
}

// Copies, duplicates and both swaps keep what each record owns.
TEST_F(BnCoreTest, CopyAndSwap) {
    // The swapped pair is a heap number and a temporary that belongs to the context. The mark of a
    // heap record must stay with its record, or the wrong one would be freed later, while the
    // words and the constant-time flag travel with the value.
    BN_CTX_start(ctx.get());
    BIGNUM *pooled = BN_CTX_get(ctx.get());
    ASSERT_TRUE(pooled);
    Bn owned = hex("ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(BN_set_word(pooled, 42));
    BN_set_flags(owned.get(), BN_FLG_CONSTTIME);
    BN_swap(owned.get(), pooled);
    EXPECT_TRUE(BN_get_flags(owned.get(), BN_FLG_MALLOCED));
    EXPECT_FALSE(BN_get_flags(pooled, BN_FLG_MALLOCED));
    EXPECT_TRUE(BN_get_flags(pooled, BN_FLG_CONSTTIME));
    EXPECT_TRUE(BN_is_word(owned.get(), 42));
    EXPECT_EQ("ABCDEF0123456789ABCDEF", hex_of(pooled));
    BN_CTX_end(ctx.get());

    Bn a = hex("-1122334455667788AA"), b = word(5);
    // The constant-time swap is asked for four words on each side whatever the values need, so
    // both numbers must have room for four first.
    ASSERT_TRUE(bn_wexpand(a.get(), 4));
    ASSERT_TRUE(bn_wexpand(b.get(), 4));
    Bn a0(BN_dup(a.get())), b0(BN_dup(b.get()));
    // A zero condition leaves both numbers as they were, and a nonzero one exchanges them, signs
    // included.
    BN_consttime_swap(0, a.get(), b.get(), 4);
    EXPECT_TRUE(bn_eq(a0.get(), a.get()));
    BN_consttime_swap(1, a.get(), b.get(), 4);
    EXPECT_TRUE(bn_eq(a0.get(), b.get()));
    EXPECT_TRUE(bn_eq(b0.get(), a.get()));

    Bn s(BN_secure_new());
    ASSERT_TRUE(BN_set_word(s.get(), 9));
    // A duplicate of a number in secure memory is itself secure, so copying does not move a secret
    // to ordinary memory.
    Bn d(BN_dup(s.get()));
    EXPECT_TRUE(BN_get_flags(d.get(), BN_FLG_SECURE));
    EXPECT_EQ(nullptr, BN_dup(nullptr));
    EXPECT_EQ(a.get(), BN_copy(a.get(), a.get()));
    BN_clear(a.get());
    EXPECT_TRUE(BN_is_zero(a.get()));
}

TEST_F(BnCoreTest, SecurityBitsAndTuningValues) {
    // The result is the smaller of the strength for L and half of N, and anything below 80 counts
    // as 0. For 3072 and 200 it is 100; for 3072 and 150 the half is 75, hence 0. An N of -1 sets
    // no limit.
    struct {
        int L, N, bits;
    } cases[] = {{2048, 224, 112}, {3072, 200, 100}, {3072, 150, 0}, {1023, -1, 0},
                 {15360, -1, 256}, {7680, 512, 192}, {1024, 160, 80}};
    for (auto &c : cases) EXPECT_EQ(c.bits, BN_security_bits(c.L, c.N)) << c.L << "/" << c.N;

    // Values too large are cut to 31, so 40 reads back as 31. The -1 reads back as 0, and so does
    // an index past the last value.
    BN_set_params(40, -1, 3, 0);
    EXPECT_EQ(31, BN_get_params(0));
    EXPECT_EQ(0, BN_get_params(1));
    EXPECT_EQ(3, BN_get_params(2));
    EXPECT_EQ(0, BN_get_params(3));
    EXPECT_EQ(0, BN_get_params(4));
}

struct Events {
    std::vector<std::pair<int, int>> seen;
    // The default matches no event number used here, so recording does not stop until a test sets
    // it.
    int stop_at = -1;
};
// The old style returns nothing, so it can record an event but has no way to ask for a stop.
void old_style(int a, int b, void *arg) { static_cast<Events *>(arg)->seen.push_back({a, b}); }
int new_style(int a, int b, BN_GENCB *cb) {
    auto *e = static_cast<Events *>(BN_GENCB_get_arg(cb));
    // The event is recorded before the answer is given, so the one that stops the work appears in
    // the list too.
    e->seen.push_back({a, b});
    return a != e->stop_at;
}

TEST_F(BnCoreTest, ProgressCallbacks) {
    // With no callback object the answer is 1, carry on, so callers need no null check of their
    // own.
    EXPECT_EQ(1, BN_GENCB_call(nullptr, 0, 0));
    BN_GENCB *cb = BN_GENCB_new();
    ASSERT_TRUE(cb);
    Events e;
    BN_GENCB_set_old(cb, old_style, &e);
    EXPECT_EQ(1, BN_GENCB_call(cb, 3, 4));
    // An old-style callback of null also answers 1 and records nothing, which is why {5, 6} is
    // absent from the list below.
    BN_GENCB_set_old(cb, nullptr, &e);
    EXPECT_EQ(1, BN_GENCB_call(cb, 5, 6));
    BN_GENCB_set(cb, new_style, &e);
    e.stop_at = 1;
    EXPECT_EQ(1, BN_GENCB_call(cb, 0, 7));
    EXPECT_EQ(0, BN_GENCB_call(cb, 1, 8));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 4}, {0, 7}, {1, 8}}), e.seen);
    BN_GENCB_free(cb);
}

TEST_F(BnCoreTest, ReasonTexts) {
    // The texts have to be loaded before they can be looked up by code.
    ERR_load_BN_texts();
    EXPECT_STREQ("arg2 lt arg3", ERR_reason_text(vnr_err_pack(ERR_LIB_BN, BN_R_ARG2_LT_ARG3)));
    EXPECT_STREQ("no prime candidate", ERR_reason_text(vnr_err_pack(ERR_LIB_BN, BN_R_NO_PRIME_CANDIDATE)));
    EXPECT_STREQ("bignum routines", ERR_library_text(vnr_err_pack(ERR_LIB_BN, 0)));
}

// ---- the scratch context ------------------------------------------------------

TEST_F(BnCoreTest, ContextPoolGrowsOnceAndFramesNest) {
    BN_CTX *c = ctx.get();
    BN_CTX_start(c);
    BIGNUM *first = nullptr;
    // Seventeen is one more than the first block of temporaries holds, so the pool has to grow
    // inside this frame. Each temporary gets its own number, so an overlap would show.
    for (int i = 0; i < 17; i++) {
        BIGNUM *t = BN_CTX_get(c);
        ASSERT_TRUE(t);
        if (!first) first = t;
        ASSERT_TRUE(BN_set_word(t, static_cast<BN_ULONG>(i)));
    }
    BN_CTX_start(c);  // nested: the outer temporaries stay
    BIGNUM *inner = BN_CTX_get(c);
    ASSERT_TRUE(inner);
    BN_set_flags(inner, BN_FLG_CONSTTIME);
    ASSERT_TRUE(bn_wexpand(inner, 20));
    BN_CTX_end(c);
    // Ending the inner frame released the inner temporary alone; the first outer one still holds
    // its 0.
    EXPECT_TRUE(BN_is_word(first, 0));
    BN_CTX_end(c);
    // A second round allocates nothing; handed-out temporaries read as
    // zero, unflagged, with their words kept.
    BN_CTX_start(c);
    for (int i = 0; i < 17; i++) {
        BIGNUM *t = BN_CTX_get(c);
        ASSERT_TRUE(t);
        EXPECT_TRUE(BN_is_zero(t));
        EXPECT_FALSE(BN_get_flags(t, BN_FLG_CONSTTIME));
        if (t == inner) {
            EXPECT_GE(bn_get_dmax(t), 20);
        }
    }
    BN_CTX_end(c);
    // Ending or freeing a null context does nothing.
    BN_CTX_end(nullptr);
    BN_CTX_free(nullptr);
}

// An allocator that fails while g_fail is set.
bool g_fail = false;
// A request for zero bytes asks for one, since malloc(0) may return null and would look like a
// failure.
void *failing_alloc(size_t n, const char *, int) { return g_fail ? nullptr : malloc(n ? n : 1); }
// The size is raised to one here too, because realloc with size zero may free the block and return
// null.
void *failing_resize(void *p, size_t n, const char *, int) { return g_fail ? nullptr : realloc(p, n ? n : 1); }
void plain_free(void *p, const char *, int) { free(p); }

TEST(BnContextAllocation, RecoversAfterAFailedTemporary) {
    vnrtest::UnitOpener o;
    ASSERT_TRUE(o.ok());
    // The allocator goes in before the context is created, so that the context's own blocks come
    // from it and can be made to fail.
    ASSERT_EQ(1, CRYPTO_set_allocator(failing_alloc, failing_resize, plain_free));
    ERR_clear_queue();  // the task's queue exists before allocations fail
    BN_CTX *c = BN_CTX_new();
    ASSERT_TRUE(c);
    // Seventeen temporaries take a second block; after that, a frame of
    // seventeen allocates nothing.
    BN_CTX_start(c);
    for (int i = 0; i < 17; i++) ASSERT_TRUE(BN_CTX_get(c));
    BN_CTX_end(c);
    // With every allocation failing, the same frame must succeed from what the first round left
    // behind, which shows that the blocks are kept and reused.
    g_fail = true;
    BN_CTX_start(c);
    for (int i = 0; i < 17; i++) ASSERT_TRUE(BN_CTX_get(c));
    BN_CTX_end(c);
    g_fail = false;

    BN_CTX_start(c);
    // Thirty-two temporaries use up the blocks at hand, so the next one needs an allocation.
    for (int i = 0; i < 32; i++) ASSERT_TRUE(BN_CTX_get(c));
    g_fail = true;
    EXPECT_EQ(nullptr, BN_CTX_get(c));  // a second block cannot be had
    // Allocation works again from here, so the null that follows comes from the frame's remembered
    // failure and not from the allocator.
    g_fail = false;
    EXPECT_EQ(nullptr, BN_CTX_get(c));  // the frame stays bad
    // A frame started after the failure gets nothing either, but it still counts and needs its own
    // end; otherwise the ends would no longer pair with the starts.
    BN_CTX_start(c);
    EXPECT_EQ(nullptr, BN_CTX_get(c));
    BN_CTX_end(c);  // balanced
    BN_CTX_end(c);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_BN, BN_R_TOO_MANY_TEMPORARY_VARIABLES), ERR_peek_newest_code());
    ERR_clear_queue();
    // Once the failed frame has ended the context is usable again, so one failure does not spoil
    // it for good.
    BN_CTX_start(c);
    EXPECT_NE(nullptr, BN_CTX_get(c));
    BN_CTX_end(c);
    BN_CTX_free(c);
}

TEST_F(BnCoreTest, SecureContextTemporaries) {
    Ctx s(BN_CTX_secure_new());
    BN_CTX_start(s.get());
    BIGNUM *t = BN_CTX_get(s.get());
    ASSERT_TRUE(t);
    // A temporary takes the secure flag from its context. It is not marked as a heap record, since
    // the pool owns it and the caller must not free it.
    EXPECT_TRUE(BN_get_flags(t, BN_FLG_SECURE));
    EXPECT_FALSE(BN_get_flags(t, BN_FLG_MALLOCED));
    BN_CTX_end(s.get());
    EXPECT_EQ(nullptr, vnr_bn_get_libctx(nullptr));
}

// ---- addition, subtraction, words and shifts ------------------------------

TEST_F(BnCoreTest, SignedAdditionAndSubtraction) {
    // The sign pairs cover both ways a signed operation can go: equal signs add magnitudes, and
    // unequal ones subtract the smaller from the larger. For -3 - -5 the magnitudes give 5 - 3 =
    // 2, positive.
    struct {
        const char *a, *b, *sum, *diff;
    } cases[] = {
        {"5", "-5", "0", "10"},   {"-3", "-3", "-6", "0"}, {"3", "5", "8", "-2"},
        {"-5", "-3", "-8", "-2"}, {"-3", "-5", "-8", "2"},
    };
    for (auto &c : cases) {
        Bn a = bn(c.a), b = bn(c.b), r = bn();
        ASSERT_TRUE(BN_add(r.get(), a.get(), b.get()));
        EXPECT_EQ(c.sum, dec_of(r.get())) << c.a << " + " << c.b;
        if (BN_is_zero(r.get())) {
            EXPECT_FALSE(BN_is_negative(r.get()));
        }
        ASSERT_TRUE(BN_sub(r.get(), a.get(), b.get()));
        EXPECT_EQ(c.diff, dec_of(r.get())) << c.a << " - " << c.b;
        if (BN_is_zero(r.get())) {
            EXPECT_FALSE(BN_is_negative(r.get()));
        }
    }
    Bn max = word(BN_MASK2), one = word(1), r = bn();
    // Adding 1 to a full word carries out of it, so the sum needs a second word.
    ASSERT_TRUE(BN_uadd(r.get(), max.get(), one.get()));
    EXPECT_EQ(2, bn_get_top(r.get()));
    // Unsigned subtraction cannot give a negative result, so taking the larger number from 1 is
    // refused, even with the destination also being an operand.
    EXPECT_FALSE(BN_usub(r.get(), one.get(), r.get()));
    expect_error(BN_R_ARG2_LT_ARG3);
}

TEST_F(BnCoreTest, SingleWordArithmetic) {
    // Most rows cross or reach zero, where the sign has to change: -3 + 5 gives 2, 4 - 9 gives -5,
    // and a product with 0 must lose any sign.
    struct {
        const char *a;
        char op;
        BN_ULONG w;
        const char *result;
    } cases[] = {
        {"-3", '+', 5, "2"}, {"-5", '+', 3, "-2"}, {"-3", '+', 3, "0"}, {"0", '-', 7, "-7"},
        {"-7", '-', 3, "-10"}, {"4", '-', 9, "-5"}, {"12", '*', 0, "0"}, {"-12", '*', 3, "-36"},
    };
    for (auto &c : cases) {
        Bn a = bn(c.a);
        int ok = c.op == '+' ? BN_add_word(a.get(), c.w) : c.op == '-' ? BN_sub_word(a.get(), c.w) : BN_mul_word(a.get(), c.w);
        ASSERT_TRUE(ok);
        EXPECT_EQ(c.result, dec_of(a.get())) << c.a << c.op << c.w;
        if (BN_is_zero(a.get())) {
            EXPECT_FALSE(BN_is_negative(a.get()));
        }
    }
    Bn p = bn();
    BN_set_bit(p.get(), BN_BITS2);
    // The borrow empties the second word, which must leave the count; adding 1 then carries back
    // into it.
    ASSERT_TRUE(BN_sub_word(p.get(), 1));
    EXPECT_EQ(1, bn_get_top(p.get()));
    EXPECT_EQ(BN_MASK2, BN_get_word(p.get()));
    ASSERT_TRUE(BN_add_word(p.get(), 1));
    EXPECT_EQ(2, bn_get_top(p.get()));

    Bn a = bn("-7");
    // BN_MASK2 is an unambiguous failure value: a remainder is less than the divisor and so cannot
    // reach it. The number is left unchanged.
    EXPECT_EQ(BN_MASK2, BN_div_word(a.get(), 0));
    EXPECT_EQ("-7", dec_of(a.get()));
    // Division rounds towards zero and the remainder is that of the magnitude: -7 / 2 gives -3 and
    // 1.
    EXPECT_EQ(1u, BN_div_word(a.get(), 2));
    EXPECT_EQ("-3", dec_of(a.get()));
    // The remainder ignores the sign: 7 mod 3 = 1, not the 2 that a non-negative residue of -7
    // would be.
    EXPECT_EQ(1u, BN_mod_word(bn("-7").get(), 3));
    EXPECT_EQ(BN_MASK2, BN_mod_word(bn("7").get(), 0));
    Bn small = word(1);
    EXPECT_EQ(1u, BN_div_word(small.get(), 5));
    EXPECT_TRUE(BN_is_zero(small.get()));
    EXPECT_FALSE(BN_is_negative(small.get()));

    EXPECT_EQ(BN_MASK2, bn_div_words(1, 2, 0));
    EXPECT_EQ(14u, bn_div_words(0, 100, 7));
    // The high word is just below the divisor, the largest case whose quotient still fits one
    // word: the quotient is 2^W - 1 and the remainder 6.
    EXPECT_EQ(BN_MASK2, bn_div_words(6, BN_MASK2, 7));  // (7 * 2^W - 1) / 7
}

TEST_F(BnCoreTest, Shifts) {
    Bn r = bn();
    ASSERT_TRUE(BN_rshift1(r.get(), bn("1").get()));
    EXPECT_TRUE(BN_is_zero(r.get()));
    // The shift works on the magnitude, so -1 becomes 0 and not -1, and the sign has to go with
    // it.
    ASSERT_TRUE(BN_rshift(r.get(), bn("-1").get(), 1));
    EXPECT_TRUE(BN_is_zero(r.get()));
    EXPECT_FALSE(BN_is_negative(r.get()));
    ASSERT_TRUE(BN_rshift(r.get(), bn("12345").get(), 500));
    EXPECT_TRUE(BN_is_zero(r.get()));
    // Bits 63 and 0 are set, so a shift right drops the lowest bit and a shift left carries the
    // highest past 64 bits. The text is written in whole bytes, hence the leading 01.
    Bn v = hex("-8000000000000001");
    ASSERT_TRUE(BN_rshift1(r.get(), v.get()));
    EXPECT_EQ("-4000000000000000", hex_of(r.get()));
    ASSERT_TRUE(BN_lshift1(r.get(), v.get()));
    EXPECT_EQ("-010000000000000002", hex_of(r.get()));

    Bn a = hex("ABCDEF");
    ASSERT_TRUE(BN_lshift(r.get(), a.get(), 0));
    EXPECT_TRUE(bn_eq(a.get(), r.get()));
    // A shift by exactly one word moves words without splitting them; the low word must then be
    // filled with zero.
    ASSERT_TRUE(BN_lshift(r.get(), a.get(), BN_BITS2));
    EXPECT_EQ(2, bn_get_top(r.get()));
    EXPECT_EQ(0u, bn_get_words(r.get())[0]);
    EXPECT_FALSE(BN_lshift(r.get(), a.get(), -1));
    expect_error(BN_R_INVALID_SHIFT);
    EXPECT_FALSE(BN_rshift(r.get(), a.get(), -1));
    expect_error(BN_R_INVALID_SHIFT);

    // The fixed-top forms keep their word counts.
    ASSERT_TRUE(bn_lshift_fixed_top(r.get(), a.get(), 3));
    // The shifted value would fit one word, but the fixed-top form keeps the extra word, so the
    // count does not reveal the value's size.
    EXPECT_EQ(2, bn_get_top(r.get()));
    ASSERT_TRUE(bn_rshift_fixed_top(r.get(), r.get(), 3));
    EXPECT_EQ(2, bn_get_top(r.get()));
    // The leading zero word is trimmed before the comparison, as the value now needs one word
    // while two are in use.
    bn_correct_top(r.get());
    EXPECT_TRUE(bn_eq(a.get(), r.get()));
    // Every shift within a word, both ways, round trips.
    Bn big = hex("F0E1D2C3B4A5968778695A4B3C2D1E0F00112233445566778899");
    // The range takes in a shift of zero, partial shifts, exact multiples of the word, and a bit
    // beyond two words. What is shifted out on the right is zeros put in on the left, so the value
    // must return.
    for (int n = 0; n <= 2 * BN_BITS2 + 1; n++) {
        ASSERT_TRUE(BN_lshift(r.get(), big.get(), n));
        ASSERT_TRUE(BN_rshift(r.get(), r.get(), n));
        EXPECT_TRUE(bn_eq(big.get(), r.get())) << n;
    }
}

}  // namespace

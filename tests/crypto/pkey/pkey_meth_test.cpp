// The legacy key methods and the control calls: the built-in list and the
// application list, the method record's copy and slots, the control call's
// checks, the distinguishing-id cache before an operation, "digest" by name,
// the text and hexadecimal helpers on contexts without a legacy ctrl, and
// an application's 68k ctrl slot run under the emulation.
//
// The contexts are made here from the record (a zeroed context with a
// method and an operation code), so that each case sets exactly the fields
// the control path reads.

#include "m68k_code.h"
#include "test_helpers.h"
#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "platform/sim.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t take_reason() {
    uint32_t code = ERR_take_oldest_code();
    return code ? static_cast<uint32_t>(vnr_err_code_reason(code)) : 0;
}

// What the recording method's functions saw; reset by each test.
struct Seen {
    int ctrl_calls = 0;
    int cmd = 0;
    int p1 = 0;
    void *p2 = nullptr;
    std::vector<unsigned char> bytes;  // p2's first p1 bytes (str2ctrl, hex2ctrl)
    uint64_t u64 = 0;                  // *p2 for the 64-bit control
    int ctrl_str_calls = 0;
    std::string name, value;
    int answer = 1;  // what ctrl answers
};
Seen seen;

constexpr int kBytesCmd = 0x1001;
constexpr int kUint64Cmd = 0x1002;

int rec_ctrl(EVP_PKEY_CTX *, int cmd, int p1, void *p2) {
    ++seen.ctrl_calls;
    seen.cmd = cmd;
    seen.p1 = p1;
    seen.p2 = p2;
    if (cmd == kBytesCmd && p2 && p1 > 0) {
        auto *b = static_cast<const unsigned char *>(p2);
        seen.bytes.assign(b, b + p1);
    }
    if (cmd == kUint64Cmd && p2) seen.u64 = *static_cast<const uint64_t *>(p2);
    return seen.answer;
}

int rec_ctrl_str(EVP_PKEY_CTX *, const char *name, const char *value) {
    ++seen.ctrl_str_calls;
    seen.name = name;
    seen.value = value;
    return 5;
}

int rec_digest_custom(EVP_PKEY_CTX *, EVP_MD_CTX *) { return 1; }

// A zeroed context on a method, in an operation; frees what the cache kept.
struct Ctx {
    EVP_PKEY_CTX c{};
    Ctx(const EVP_PKEY_METHOD *m, int op) {
        c.pmeth = m;
        c.operation = op;
        c.legacy_keytype = m ? m->pkey_id : 0;
    }
    ~Ctx() {
        VNR_free(c.cached_param_name);
        VNR_free(c.cached_param_data);
    }
    EVP_PKEY_CTX *get() { return &c; }
};

class PkeyMethTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        seen = Seen{};
        rec = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
        ASSERT_NE(nullptr, rec);
        EVP_PKEY_meth_set_ctrl(rec, rec_ctrl, rec_ctrl_str);
    }
    void TearDown() override {
        EVP_PKEY_meth_free(rec);
        QueueCheckedTest::TearDown();
    }
    EVP_PKEY_METHOD *rec = nullptr;  // a recording legacy method for RSA, not registered
};

// ---- the two lists -----------------------------------------------------------------------

TEST_F(PkeyMethTest, BuiltInListHoldsTenMethodsSortedById) {
    struct Row {
        int id;
        int flags;
    };
    const Row rows[] = {{6, 2},   {28, 0},   {116, 2},  {408, 0},  {912, 2},
                        {920, 0}, {1034, 0}, {1035, 0}, {1087, 4}, {1088, 4}};
    ASSERT_EQ(10u, EVP_PKEY_meth_get_count());
    for (size_t i = 0; i < 10; ++i) {
        const EVP_PKEY_METHOD *m = EVP_PKEY_meth_get0(i);
        ASSERT_NE(nullptr, m) << i;
        int id = 0, flags = -1;
        EVP_PKEY_meth_get0_info(&id, &flags, m);
        EXPECT_EQ(rows[i].id, id) << i;
        EXPECT_EQ(rows[i].flags, flags) << i;
        EXPECT_EQ(m, EVP_PKEY_meth_find(rows[i].id)) << rows[i].id;
        EXPECT_EQ(nullptr, evp_pkey_meth_find_added(rows[i].id));
    }
    EXPECT_EQ(EVP_PKEY_ED448, EVP_PKEY_meth_get0(9)->pkey_id);
    EXPECT_EQ(EVP_PKEY_meth_get0(9), EVP_PKEY_meth_find(EVP_PKEY_ED448));
    EXPECT_EQ(nullptr, EVP_PKEY_meth_get0(10));
    EXPECT_EQ(nullptr, EVP_PKEY_meth_get0(static_cast<size_t>(-1)));
    for (int absent : {0, -1, 5, 7, 1172, 855, 2000}) EXPECT_EQ(nullptr, EVP_PKEY_meth_find(absent)) << absent;
}

TEST_F(PkeyMethTest, ApplicationMethodsComeFirstAndAreKeptSorted) {
    EVP_PKEY_METHOD *sm2 = EVP_PKEY_meth_new(EVP_PKEY_SM2, 0);
    ASSERT_NE(nullptr, sm2);
    ASSERT_EQ(1, EVP_PKEY_meth_add0(sm2));
    ASSERT_EQ(1, EVP_PKEY_meth_add0(rec));
    EXPECT_EQ(12u, EVP_PKEY_meth_get_count());
    // Sorted by id: RSA's before SM2's, after the built-in ten.
    EXPECT_EQ(rec, EVP_PKEY_meth_get0(10));
    EXPECT_EQ(sm2, EVP_PKEY_meth_get0(11));
    EXPECT_EQ(nullptr, EVP_PKEY_meth_get0(12));
    // The application's RSA method hides the built-in one.
    EXPECT_EQ(rec, EVP_PKEY_meth_find(EVP_PKEY_RSA));
    EXPECT_EQ(rec, evp_pkey_meth_find_added(EVP_PKEY_RSA));
    EXPECT_EQ(sm2, EVP_PKEY_meth_find(EVP_PKEY_SM2));
    EXPECT_NE(nullptr, EVP_PKEY_meth_find(EVP_PKEY_DH));
    EXPECT_EQ(nullptr, evp_pkey_meth_find_added(EVP_PKEY_DH));

    // Removal hands the method back; a second removal finds nothing.
    EXPECT_EQ(1, EVP_PKEY_meth_remove(rec));
    EXPECT_EQ(0, EVP_PKEY_meth_remove(rec));
    EXPECT_EQ(0, EVP_PKEY_meth_remove(nullptr));
    EXPECT_EQ(EVP_PKEY_meth_get0(0), EVP_PKEY_meth_find(EVP_PKEY_RSA));
    EXPECT_EQ(11u, EVP_PKEY_meth_get_count());
    EXPECT_EQ(0, EVP_PKEY_meth_add0(nullptr));
    EXPECT_EQ(uint32_t(ERR_R_PASSED_NULL_PARAMETER), take_reason());
    // sm2 stays in the list: the clean-up frees it.
    evp_pkey_meth_list_cleanup();
    EXPECT_EQ(10u, EVP_PKEY_meth_get_count());
    EXPECT_EQ(nullptr, EVP_PKEY_meth_find(EVP_PKEY_SM2));
}

// Two openers keep separate application lists.
TEST_F(PkeyMethTest, EachOpenerHasItsOwnApplicationList) {
    ASSERT_EQ(1, EVP_PKEY_meth_add0(rec));
    {
        vnrtest::UnitOpener other;
        ASSERT_TRUE(other.ok());
        vnr_area_guard in(other.area());
        EXPECT_EQ(10u, EVP_PKEY_meth_get_count());
        EXPECT_EQ(EVP_PKEY_meth_get0(0), EVP_PKEY_meth_find(EVP_PKEY_RSA));
    }
    EXPECT_EQ(rec, EVP_PKEY_meth_find(EVP_PKEY_RSA));
    EXPECT_EQ(1, EVP_PKEY_meth_remove(rec));
}

// A getter's answer for one slot, and for a pair of slots.
template <typename F>
void expect_slot(void (*get)(const EVP_PKEY_METHOD *, F *), const EVP_PKEY_METHOD *m, F want) {
    F got = nullptr;
    get(m, &got);
    EXPECT_EQ(want, got);
}
template <typename F, typename G>
void expect_pair(void (*get)(const EVP_PKEY_METHOD *, F *, G *), const EVP_PKEY_METHOD *m, F want1, G want2) {
    F got1 = nullptr;
    G got2 = nullptr;
    get(m, &got1, &got2);
    EXPECT_EQ(want1, got1);
    EXPECT_EQ(want2, got2);
}

// ---- the method record ---------------------------------------------------------------------

TEST_F(PkeyMethTest, NewMarksDynamicAndCopyKeepsTheTargetsIdAndFlags) {
    int id = 0, flags = 0;
    EVP_PKEY_meth_get0_info(&id, &flags, rec);
    EXPECT_EQ(EVP_PKEY_RSA, id);
    EXPECT_EQ(EVP_PKEY_FLAG_DYNAMIC, flags);
    EVP_PKEY_meth_get0_info(nullptr, nullptr, rec);

    EVP_PKEY_METHOD *dst = EVP_PKEY_meth_new(EVP_PKEY_DSA, EVP_PKEY_FLAG_SIGCTX_CUSTOM);
    ASSERT_NE(nullptr, dst);
    EVP_PKEY_meth_set_digest_custom(rec, rec_digest_custom);
    EVP_PKEY_meth_copy(dst, rec);
    EVP_PKEY_meth_get0_info(&id, &flags, dst);
    EXPECT_EQ(EVP_PKEY_DSA, id);
    EXPECT_EQ(EVP_PKEY_FLAG_SIGCTX_CUSTOM | EVP_PKEY_FLAG_DYNAMIC, flags);
    expect_pair(EVP_PKEY_meth_get_ctrl, dst, rec_ctrl, rec_ctrl_str);
    expect_slot(EVP_PKEY_meth_get_digest_custom, dst, rec_digest_custom);
    EVP_PKEY_meth_free(dst);

    // A built-in method is never freed, a null one is left alone.
    EVP_PKEY_meth_free(const_cast<EVP_PKEY_METHOD *>(EVP_PKEY_meth_get0(0)));
    EVP_PKEY_meth_free(nullptr);
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_meth_get0(0)->pkey_id);
}

// Every setter stores into its own slot, and its getter reads that slot back.
TEST_F(PkeyMethTest, EverySlotRoundTripsThroughItsSetterAndGetter) {
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(1172, 0);
    ASSERT_NE(nullptr, m);
    auto init = +[](EVP_PKEY_CTX *) { return 11; };
    auto init2 = +[](EVP_PKEY_CTX *) { return 12; };
    auto copy = +[](EVP_PKEY_CTX *, const EVP_PKEY_CTX *) { return 1; };
    auto cleanup = +[](EVP_PKEY_CTX *) {};
    auto gen = +[](EVP_PKEY_CTX *, EVP_PKEY *) { return 1; };
    auto gen2 = +[](EVP_PKEY_CTX *, EVP_PKEY *) { return 2; };
    auto sign = +[](EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) { return 1; };
    auto verify = +[](EVP_PKEY_CTX *, const unsigned char *, size_t, const unsigned char *, size_t) { return 1; };
    auto vrec = +[](EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) { return 2; };
    auto sctx_init = +[](EVP_PKEY_CTX *, EVP_MD_CTX *) { return 1; };
    auto vctx_init = +[](EVP_PKEY_CTX *, EVP_MD_CTX *) { return 2; };
    auto sctx = +[](EVP_PKEY_CTX *, unsigned char *, size_t *, EVP_MD_CTX *) { return 1; };
    auto vctx = +[](EVP_PKEY_CTX *, const unsigned char *, int, EVP_MD_CTX *) { return 1; };
    auto enc = +[](EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) { return 3; };
    auto dec = +[](EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) { return 4; };
    auto derive = +[](EVP_PKEY_CTX *, unsigned char *, size_t *) { return 1; };
    auto dsign = +[](EVP_MD_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) { return 1; };
    auto dverify = +[](EVP_MD_CTX *, const unsigned char *, size_t, const unsigned char *, size_t) { return 1; };
    auto chk = +[](EVP_PKEY *) { return 1; };
    auto pchk = +[](EVP_PKEY *) { return 2; };
    auto prchk = +[](EVP_PKEY *) { return 3; };

    EVP_PKEY_meth_set_init(m, init);
    EVP_PKEY_meth_set_copy(m, copy);
    EVP_PKEY_meth_set_cleanup(m, cleanup);
    EVP_PKEY_meth_set_paramgen(m, init2, gen);
    EVP_PKEY_meth_set_keygen(m, init, gen2);
    EVP_PKEY_meth_set_sign(m, init2, sign);
    EVP_PKEY_meth_set_verify(m, init, verify);
    EVP_PKEY_meth_set_verify_recover(m, init2, vrec);
    EVP_PKEY_meth_set_signctx(m, sctx_init, sctx);
    EVP_PKEY_meth_set_verifyctx(m, vctx_init, vctx);
    EVP_PKEY_meth_set_encrypt(m, init, enc);
    EVP_PKEY_meth_set_decrypt(m, init2, dec);
    EVP_PKEY_meth_set_derive(m, init, derive);
    EVP_PKEY_meth_set_ctrl(m, rec_ctrl, rec_ctrl_str);
    EVP_PKEY_meth_set_digestsign(m, dsign);
    EVP_PKEY_meth_set_digestverify(m, dverify);
    EVP_PKEY_meth_set_check(m, chk);
    EVP_PKEY_meth_set_public_check(m, pchk);
    EVP_PKEY_meth_set_param_check(m, prchk);
    EVP_PKEY_meth_set_digest_custom(m, rec_digest_custom);

    expect_slot(EVP_PKEY_meth_get_init, m, init);
    expect_slot(EVP_PKEY_meth_get_copy, m, copy);
    expect_slot(EVP_PKEY_meth_get_cleanup, m, cleanup);
    expect_pair(EVP_PKEY_meth_get_paramgen, m, init2, gen);
    expect_pair(EVP_PKEY_meth_get_keygen, m, init, gen2);
    expect_pair(EVP_PKEY_meth_get_sign, m, init2, sign);
    expect_pair(EVP_PKEY_meth_get_verify, m, init, verify);
    expect_pair(EVP_PKEY_meth_get_verify_recover, m, init2, vrec);
    expect_pair(EVP_PKEY_meth_get_signctx, m, sctx_init, sctx);
    expect_pair(EVP_PKEY_meth_get_verifyctx, m, vctx_init, vctx);
    expect_pair(EVP_PKEY_meth_get_encrypt, m, init, enc);
    expect_pair(EVP_PKEY_meth_get_decrypt, m, init2, dec);
    expect_pair(EVP_PKEY_meth_get_derive, m, init, derive);
    expect_pair(EVP_PKEY_meth_get_ctrl, m, rec_ctrl, rec_ctrl_str);
    expect_slot(EVP_PKEY_meth_get_digestsign, m, dsign);
    expect_slot(EVP_PKEY_meth_get_digestverify, m, dverify);
    expect_slot(EVP_PKEY_meth_get_check, m, chk);
    expect_slot(EVP_PKEY_meth_get_public_check, m, pchk);
    expect_slot(EVP_PKEY_meth_get_param_check, m, prchk);
    expect_slot(EVP_PKEY_meth_get_digest_custom, m, rec_digest_custom);

    // Null out pointers are skipped, a null method is left alone.
    EVP_PKEY_meth_sign_fn s = nullptr;
    EVP_PKEY_meth_get_sign(m, nullptr, &s);
    EXPECT_EQ(sign, s);
    EVP_PKEY_meth_get_init(m, nullptr);
    EVP_PKEY_meth_set_init(nullptr, init);
    EVP_PKEY_meth_init_fn i1 = nullptr;
    EVP_PKEY_meth_get_init(nullptr, &i1);
    EXPECT_EQ(nullptr, i1);
    EVP_PKEY_meth_free(m);
}

// ---- control calls ----------------------------------------------------------------------------

// The control call's checks, each with its result and reason; "called"
// says whether the method's ctrl was reached.
TEST_F(PkeyMethTest, ControlCallChecksInOrder) {
    EVP_PKEY_METHOD *custom = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    EVP_PKEY_METHOD *noctrl = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    ASSERT_TRUE(custom && noctrl);
    EVP_PKEY_meth_copy(custom, rec);
    EVP_PKEY_meth_set_digest_custom(custom, rec_digest_custom);
    struct Case {
        const char *what;
        const EVP_PKEY_METHOD *meth;
        int op, keytype, optype, cmd, answer;
        int result;
        uint32_t reason;
        bool called;
    };
    const Case cases[] = {
        {"no operation", rec, 0, -1, -1, EVP_PKEY_CTRL_MD, 1, -1, EVP_R_NO_OPERATION_SET, false},
        {"no operation, own digest handling", custom, 0, -1, -1, EVP_PKEY_CTRL_MD, 1, 1, 0, true},
        {"mask misses the operation", rec, EVP_PKEY_OP_SIGN, -1, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_MD, 1, -1,
         EVP_R_INVALID_OPERATION, false},
        {"mask meets the operation", rec, EVP_PKEY_OP_SIGN, -1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD, 1, 1, 0,
         true},
        {"other key type", rec, EVP_PKEY_OP_SIGN, EVP_PKEY_DH, -1, EVP_PKEY_CTRL_MD, 1, -1, 0, false},
        {"same key type", rec, EVP_PKEY_OP_SIGN, EVP_PKEY_RSA, -1, 0x1003, 3, 3, 0, true},
        {"method says not supported", rec, EVP_PKEY_OP_SIGN, -1, -1, 0x1234, -2, -2, EVP_R_COMMAND_NOT_SUPPORTED,
         true},
        {"method without ctrl", noctrl, EVP_PKEY_OP_SIGN, -1, -1, EVP_PKEY_CTRL_MD, 1, -2,
         EVP_R_COMMAND_NOT_SUPPORTED, false},
        {"no method", nullptr, EVP_PKEY_OP_SIGN, -1, -1, EVP_PKEY_CTRL_MD, 1, -2, EVP_R_COMMAND_NOT_SUPPORTED,
         false},
    };
    int token = 0;
    for (const Case &t : cases) {
        seen = Seen{};
        seen.answer = t.answer;
        Ctx ctx(t.meth, t.op);
        EXPECT_EQ(t.result, EVP_PKEY_CTX_ctrl(ctx.get(), t.keytype, t.optype, t.cmd, 42, &token)) << t.what;
        EXPECT_EQ(t.reason, take_reason()) << t.what;
        EXPECT_EQ(0u, ERR_peek_oldest_code()) << t.what;
        EXPECT_EQ(t.called ? 1 : 0, seen.ctrl_calls) << t.what;
        if (t.called) {
            EXPECT_EQ(t.cmd, seen.cmd) << t.what;
            EXPECT_EQ(42, seen.p1) << t.what;
            EXPECT_EQ(&token, seen.p2) << t.what;
        }
    }
    EXPECT_EQ(-2, EVP_PKEY_CTX_ctrl(nullptr, -1, -1, EVP_PKEY_CTRL_MD, 0, nullptr));
    EXPECT_EQ(uint32_t(EVP_R_COMMAND_NOT_SUPPORTED), take_reason());
    EXPECT_EQ(-2, EVP_PKEY_CTX_ctrl_str(nullptr, "digest", "SHA256"));
    EXPECT_EQ(uint32_t(EVP_R_COMMAND_NOT_SUPPORTED), take_reason());
    EVP_PKEY_meth_free(custom);
    EVP_PKEY_meth_free(noctrl);
}

// On a context made for RSA while the application's RSA method is
// registered (a legacy context on that method): a distinguishing id given
// before the operation is cached, the text with its terminating zero, and
// answers 1 without reaching the method; the operation start sends it; a
// control other than the id is refused without an operation.
TEST_F(PkeyMethTest, DistinguishingIdBeforeTheOperationIsCached) {
    ASSERT_EQ(1, EVP_PKEY_meth_add0(rec));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(rec, ctx->pmeth);
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(ctx, "distid", "alice"));
    EXPECT_EQ(0, seen.ctrl_calls + seen.ctrl_str_calls);
    ASSERT_TRUE(ctx->cached_param_set);
    ASSERT_EQ(6u, ctx->cached_param_len);
    EXPECT_EQ(0, std::memcmp("alice", ctx->cached_param_data, 6));

    EXPECT_EQ(-1, EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_MD, 0, nullptr));
    EXPECT_EQ(uint32_t(EVP_R_NO_OPERATION_SET), take_reason());
    EXPECT_EQ(0, seen.ctrl_calls);

    // The operation start re-applies the cached text through the method.
    ctx->operation = EVP_PKEY_OP_SIGN;
    EXPECT_EQ(5, evp_pkey_ctx_use_cached_data(ctx));
    EXPECT_EQ(1, seen.ctrl_str_calls);
    EXPECT_EQ("distid", seen.name);
    EXPECT_EQ("alice", seen.value);
    EVP_PKEY_CTX_free(ctx);

    // The bytes of set1_id likewise, by length; a negative length is
    // refused and keeps what was cached.
    ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    ASSERT_NE(nullptr, ctx);
    const unsigned char id[] = {1, 2, 3};
    EXPECT_EQ(1, EVP_PKEY_CTX_set1_id(ctx, id, 3));
    EXPECT_EQ(0, seen.ctrl_calls);
    ASSERT_EQ(3u, ctx->cached_param_len);
    EXPECT_EQ(0, std::memcmp(id, ctx->cached_param_data, 3));
    EXPECT_EQ(0, EVP_PKEY_CTX_set1_id(ctx, id, -1));
    EXPECT_EQ(uint32_t(ERR_R_PASSED_INVALID_ARGUMENT), take_reason());
    EXPECT_EQ(3u, ctx->cached_param_len);
    EVP_PKEY_CTX_free(ctx);
    EXPECT_EQ(1, EVP_PKEY_meth_remove(rec));
}

// In an operation the id commands reach the method: 15 with the length
// (a negative one refused), 16 and 17 with the caller's buffer and length
// address.
TEST_F(PkeyMethTest, IdCommandsReachTheMethod) {
    {
        Ctx ctx(rec, EVP_PKEY_OP_SIGN);
        const unsigned char id[] = {9};
        EXPECT_EQ(1, EVP_PKEY_CTX_set1_id(ctx.get(), id, 1));
        EXPECT_EQ(1, seen.ctrl_calls);
        EXPECT_EQ(EVP_PKEY_CTRL_SET1_ID, seen.cmd);
        EXPECT_EQ(1, seen.p1);
        // A negative length is refused before anything is kept or sent.
        EXPECT_EQ(0, EVP_PKEY_CTX_set1_id(ctx.get(), id, -1));
        EXPECT_EQ(uint32_t(ERR_R_PASSED_INVALID_ARGUMENT), take_reason());
        EXPECT_EQ(1, seen.ctrl_calls);
        size_t len = 0;
        unsigned char buf[4];
        EXPECT_EQ(1, EVP_PKEY_CTX_get1_id_len(ctx.get(), &len));
        EXPECT_EQ(EVP_PKEY_CTRL_GET1_ID_LEN, seen.cmd);
        EXPECT_EQ(&len, seen.p2);
        EXPECT_EQ(1, EVP_PKEY_CTX_get1_id(ctx.get(), buf));
        EXPECT_EQ(EVP_PKEY_CTRL_GET1_ID, seen.cmd);
        EXPECT_EQ(buf, seen.p2);
    }
}

// "digest" is the front end's own: the digest by name as command 1,
// whatever the method's ctrl_str would do; other names reach ctrl_str.
TEST_F(PkeyMethTest, DigestByNameOnALegacyContext) {
    Ctx ctx(rec, EVP_PKEY_OP_SIGN);
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(ctx.get(), "digest", "SHA256"));
    EXPECT_EQ(0, seen.ctrl_str_calls);
    EXPECT_EQ(1, seen.ctrl_calls);
    EXPECT_EQ(EVP_PKEY_CTRL_MD, seen.cmd);
    EXPECT_EQ(0, seen.p1);
    EXPECT_EQ(static_cast<const void *>(EVP_sha256()), seen.p2);

    EXPECT_EQ(0, EVP_PKEY_CTX_ctrl_str(ctx.get(), "digest", "no-such-digest"));
    EXPECT_EQ(uint32_t(EVP_R_INVALID_DIGEST), take_reason());
    EXPECT_EQ(0, EVP_PKEY_CTX_md(ctx.get(), EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD, nullptr));
    EXPECT_EQ(uint32_t(EVP_R_INVALID_DIGEST), take_reason());

    // Case matters: "Digest" is the method's.
    EXPECT_EQ(5, EVP_PKEY_CTX_ctrl_str(ctx.get(), "Digest", "SHA256"));
    EXPECT_EQ(1, seen.ctrl_str_calls);
    EXPECT_EQ("Digest", seen.name);
    EXPECT_EQ("SHA256", seen.value);

    // A method without ctrl_str takes no control strings, "digest" included.
    EVP_PKEY_METHOD *noctrlstr = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    ASSERT_NE(nullptr, noctrlstr);
    EVP_PKEY_meth_set_ctrl(noctrlstr, rec_ctrl, nullptr);
    Ctx bare(noctrlstr, EVP_PKEY_OP_SIGN);
    EXPECT_EQ(-2, EVP_PKEY_CTX_ctrl_str(bare.get(), "digest", "SHA256"));
    EXPECT_EQ(uint32_t(EVP_R_COMMAND_NOT_SUPPORTED), take_reason());
    EVP_PKEY_meth_free(noctrlstr);
}

TEST_F(PkeyMethTest, SixtyFourBitValueTravelsByAddress) {
    Ctx ctx(rec, EVP_PKEY_OP_DERIVE);
    EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_uint64(ctx.get(), -1, EVP_PKEY_OP_DERIVE, kUint64Cmd, 0x123456789abcdefULL));
    EXPECT_EQ(0, seen.p1);
    EXPECT_EQ(0x123456789abcdefULL, seen.u64);
}

// The helpers of the methods' ctrl_str: the text or the decoded bytes with
// their length; on a context without a legacy ctrl (a provider-backed one)
// they answer -2 with "operation not supported for this keytype" instead of
// calling through a null slot.
TEST_F(PkeyMethTest, TextAndHexHelpersNeedALegacyCtrl) {
    Ctx ctx(rec, EVP_PKEY_OP_SIGN);
    EXPECT_EQ(1, EVP_PKEY_CTX_str2ctrl(ctx.get(), kBytesCmd, "abc"));
    EXPECT_EQ(kBytesCmd, seen.cmd);
    EXPECT_EQ(3, seen.p1);
    EXPECT_EQ((std::vector<unsigned char>{'a', 'b', 'c'}), seen.bytes);
    EXPECT_EQ(1, EVP_PKEY_CTX_hex2ctrl(ctx.get(), kBytesCmd, "0102ff"));
    EXPECT_EQ(3, seen.p1);
    EXPECT_EQ((std::vector<unsigned char>{0x01, 0x02, 0xff}), seen.bytes);
    seen.ctrl_calls = 0;
    EXPECT_EQ(0, EVP_PKEY_CTX_hex2ctrl(ctx.get(), kBytesCmd, "0g"));
    EXPECT_EQ(0, seen.ctrl_calls);
    ERR_clear_queue();  // the decoder's own reason

    EVP_PKEY_METHOD *noctrl = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    ASSERT_NE(nullptr, noctrl);
    Ctx provider(nullptr, EVP_PKEY_OP_SIGN);
    Ctx bare(noctrl, EVP_PKEY_OP_SIGN);
    for (EVP_PKEY_CTX *c : {provider.get(), bare.get(), static_cast<EVP_PKEY_CTX *>(nullptr)}) {
        EXPECT_EQ(-2, EVP_PKEY_CTX_str2ctrl(c, kBytesCmd, "abc"));
        EXPECT_EQ(uint32_t(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_reason());
        EXPECT_EQ(-2, EVP_PKEY_CTX_hex2ctrl(c, kBytesCmd, "0102"));
        EXPECT_EQ(uint32_t(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_reason());
    }
    EVP_PKEY_meth_free(noctrl);
}

// An application's RSA method with a 68k ctrl: registered, found first, and
// its ctrl runs under the emulation with the command and p1 as arguments.
TEST_F(PkeyMethTest, ApplicationMethodWith68kCtrlRunsUnderTheEmulation) {
    // D0 = cmd + p1 (the arguments at 8(SP) and 12(SP); ctx is at 4(SP)).
    uint8 *code = vnrtest::assemble_68k({0x202F, 0x0008,  // MOVE.L 8(SP),D0
                                         0xD0AF, 0x000C,  // ADD.L 12(SP),D0
                                         0x4E75});        // RTS
    auto ctrl68k = reinterpret_cast<EVP_PKEY_meth_ctrl_fn>(code);
    ASSERT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(ctrl68k)));
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    ASSERT_NE(nullptr, m);
    EVP_PKEY_meth_set_ctrl(m, ctrl68k, nullptr);
    EVP_PKEY_meth_ctrl_fn back = nullptr;
    EVP_PKEY_meth_get_ctrl(m, &back, nullptr);
    EXPECT_EQ(ctrl68k, back);
    ASSERT_EQ(1, EVP_PKEY_meth_add0(m));
    ASSERT_EQ(m, EVP_PKEY_meth_find(EVP_PKEY_RSA));
    EXPECT_TRUE(m->ctrl.is_68k());

    Ctx ctx(EVP_PKEY_meth_find(EVP_PKEY_RSA), EVP_PKEY_OP_SIGN);
    EXPECT_EQ(0x1001 + 6, EVP_PKEY_CTX_ctrl(ctx.get(), EVP_PKEY_RSA, -1, 0x1001, 6, nullptr));
    EXPECT_EQ(0x1002 - 3, EVP_PKEY_CTX_ctrl(ctx.get(), -1, EVP_PKEY_OP_SIGN, 0x1002, -3, nullptr));
    // Through the text helper: the length is p1.
    EXPECT_EQ(0x1003 + 5, EVP_PKEY_CTX_str2ctrl(ctx.get(), 0x1003, "hello"));

    EXPECT_EQ(1, EVP_PKEY_meth_remove(m));
    EVP_PKEY_meth_free(m);
    sim_68k_free(code);
}

}  // namespace

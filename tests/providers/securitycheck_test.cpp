// The security checks: RSA key use by operation with its errors, and the
// key-strength rules, over RSA key records and the stand-in key records.

#include "test_helpers.h"

#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/ec_records.h"
#include "prov/securitycheck.h"

#include <cstring>
#include <vector>

using namespace vnrtest;

namespace {

// Feeds the checks hand-made records instead of generated keys: numbers of an exact bit length go
// into RSA, DSA and DH records, and EC groups get just a name and an order. The verdicts can then
// be probed one bit either side of a limit. The fixture keeps two lists, one of numbers and one of
// RSA keys, which its helpers fill and the teardown empties. Records are given duplicates of the
// listed numbers, so a number has one owner.
class SecurityCheckTest : public QueueCheckedTest {
protected:
    void TearDown() override {
        for (BIGNUM *b : numbers) BN_free(b);
        for (RSA *r : keys) RSA_free(r);
        QueueCheckedTest::TearDown();
    }
    // A public key with an n of `n` bits and the given flags.
    RSA *rsa(int n, int flags) {
        RSA *r = RSA_new();
        EXPECT_NE(nullptr, r);
        BIGNUM *e = BN_new();
        EXPECT_EQ(1, BN_set_word(e, 65537));
        // The key takes over both numbers it is given. The n is duplicated because the original
        // stays in `numbers` and would otherwise be freed twice.
        EXPECT_EQ(1, RSA_set0_key(r, BN_dup(bits(n)), e, nullptr));
        // RSA_set_flags only adds bits, so whatever RSA_new has set is cleared first and the key
        // ends up with exactly `flags`.
        RSA_clear_flags(r, RSA_test_flags(r, ~0));
        RSA_set_flags(r, flags);
        keys.push_back(r);
        return r;
    }
    std::vector<RSA *> keys;
    // A number of exactly `bits` bits.
    BIGNUM *bits(int n) {
        std::vector<unsigned char> buf(static_cast<size_t>((n + 7) / 8), 0xFF);
        // Trims the leading byte when n is no multiple of 8: for 1023, 128 bytes are made and the
        // first becomes 0xFF >> 1 = 0x7F, giving 7 + 127 * 8 bits. The result belongs to
        // `numbers`, so callers duplicate it before handing it to a record.
        if (n % 8) buf[0] = static_cast<unsigned char>(0xFF >> (8 - n % 8));
        BIGNUM *b = BN_bin2bn(buf.data(), static_cast<int>(buf.size()), nullptr);
        numbers.push_back(b);
        return b;
    }
    std::vector<BIGNUM *> numbers;
};

TEST_F(SecurityCheckTest, RsaKeyUseByOperation) {
    // Both keys have an n of the same length, so a different answer for the same operation can
    // only come from the flags.
    RSA *plain = rsa(2048, 0x0002);
    RSA *pss = rsa(2048, 0x1000 | 0x0020);
    struct Case {
        int op;
        int protect;   // for an RSA key
        bool pss_ok;   // an RSA-PSS key may serve it
    };
    const Case cases[] = {
        {VNR_KEY_OP_SIGN, 1, true},          {VNR_KEY_OP_SIGNMSG, 1, true},
        {VNR_KEY_OP_VERIFY, 0, true},        {VNR_KEY_OP_VERIFYMSG, 0, true},
        {VNR_KEY_OP_VERIFYRECOVER, 0, false}, {VNR_KEY_OP_DECRYPT, 0, false},
        {VNR_KEY_OP_DECAPSULATE, 0, false},  {VNR_KEY_OP_ENCRYPT, 1, false},
        {VNR_KEY_OP_ENCAPSULATE, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        // Neither 0 nor 1, so a call that writes nothing can be told from one that writes 0.
        int protect = -1;
        EXPECT_EQ(1, vnr_rsa_key_op_get_protect(plain, c.op, &protect));
        EXPECT_EQ(c.protect, protect);
        protect = -1;
        EXPECT_EQ(c.pss_ok ? 1 : 0, vnr_rsa_key_op_get_protect(pss, c.op, &protect));
        if (c.pss_ok) {
            EXPECT_EQ(c.protect, protect);
            continue;
        }
        EXPECT_EQ(-1, protect) << "the flag is left unwritten";
        const char *file = nullptr, *func = nullptr, *data = nullptr;
        int line = 0, flags = 0;
        // Fetching removes the entry, so the empty queue checked at the end of the loop body shows
        // that a refusal raises exactly one error.
        uint32_t code = vnr_err_fetch(0, &file, &line, &func, &data, &flags);
        EXPECT_EQ(ERR_LIB_PROV, vnr_err_code_lib(code));
        EXPECT_EQ(178, vnr_err_code_reason(code));
        EXPECT_STREQ("providers/common/securitycheck", file);
        EXPECT_STREQ("vnr_rsa_key_op_get_protect", func);
        EXPECT_EQ("operation: " + std::to_string(c.op), data);
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
    // Derive, and anything else, is no RSA operation.
    for (int op : {int(VNR_KEY_OP_DERIVE), 0, 17}) {
        int protect = -1;
        EXPECT_EQ(0, vnr_rsa_key_op_get_protect(plain, op, &protect));
        EXPECT_EQ(-1, protect);
        const char *data = nullptr;
        int flags = 0;
        // A peek leaves the entry queued, so the queue is cleared by hand, after the text that
        // `data` points to has been compared.
        uint32_t code = ERR_peek_newest_code_data(&data, &flags);
        EXPECT_EQ(ERR_LIB_PROV, vnr_err_code_lib(code));
        EXPECT_EQ(0xC0103, vnr_err_code_reason(code));
        EXPECT_EQ("invalid operation: " + std::to_string(op), data);
        ERR_clear_queue();
    }
}

TEST_F(SecurityCheckTest, KeyStrength) {
    EXPECT_EQ(0, vnr_security_checks_enabled());

    // The second argument moves the limit: 1024 bits are enough with 0, 2048 are needed with 1.
    // Each pair sits on the two sides of its limit.
    EXPECT_EQ(0, vnr_rsa_key_size_ok(rsa(1023, 0), 0));
    EXPECT_EQ(1, vnr_rsa_key_size_ok(rsa(1024, 0), 0));
    EXPECT_EQ(0, vnr_rsa_key_size_ok(rsa(2047, 0), 1));
    EXPECT_EQ(1, vnr_rsa_key_size_ok(rsa(2048, 0), 1));

    for (auto f : {vnr_key_length_ok, vnr_key_length_ok_2}) {
        EXPECT_EQ(1, f(14));
        EXPECT_EQ(0, f(13));
        EXPECT_EQ(0, f(0));
    }

    // Named curves with a NIST name; strength half the order's bits.  The
    // groups carry only a curve name and an order of the given length.
    struct Group {
        EC_GROUP *g;
        Group(int nid, int order_bits) : g(EC_GROUP_new(EC_GFp_simple_method())) {
            EC_GROUP_set_curve_name(g, nid);
            // One set bit is enough for the length: for 256, bit 255 is set and the order is
            // 2^255, a 256-bit number.
            BN_set_bit(g->order, order_bits - 1);
        }
        ~Group() { EC_GROUP_free(g); }
    };
    // Three of the groups have orders of the same length, so only the curve name can separate p256
    // from the two that are refused.
    Group p256(OBJ_sn2nid("prime256v1"), 256), k163(OBJ_sn2nid("sect163k1"), 163),
        brainpool(OBJ_sn2nid("brainpoolP256r1"), 256), explicit_params(0, 256);
    EXPECT_EQ(1, vnr_ec_curve_ok(p256.g));
    EXPECT_EQ(1, vnr_ec_curve_ok(k163.g));
    EXPECT_EQ(0, vnr_ec_curve_ok(brainpool.g));
    EXPECT_EQ(0, vnr_ec_curve_ok(explicit_params.g));
    // Halved in whole numbers, the orders give strengths of 79, 80, 111 and 112, one pair around
    // each limit.
    Group o159(0, 159), o160(0, 160), o223(0, 223), o224(0, 224);
    EXPECT_EQ(0, vnr_ec_strength_ok(o159.g, 0));
    EXPECT_EQ(1, vnr_ec_strength_ok(o160.g, 0));
    EXPECT_EQ(0, vnr_ec_strength_ok(o223.g, 1));
    EXPECT_EQ(1, vnr_ec_strength_ok(o224.g, 1));
}

TEST_F(SecurityCheckTest, DsaAndDhDomainSizes) {
    struct Case {
        unsigned L, N;
        int verify, sign;
    };
    // A pair that may sign may also verify, but not the reverse: 2048/223 verifies only, while
    // 3072/224 does neither.
    const Case dsa[] = {
        {1024, 160, 1, 0}, {511, 160, 0, 0}, {512, 159, 0, 0}, {512, 160, 1, 0},  {2047, 256, 1, 0},
        {2048, 223, 1, 0}, {2048, 224, 1, 1}, {2048, 256, 1, 1}, {2048, 160, 1, 0}, {3072, 256, 1, 1},
        {3072, 224, 0, 0}, {4096, 256, 0, 0}, {2048, 384, 0, 0},
    };
    for (const Case &c : dsa) {
        EXPECT_EQ(c.verify, vnr_dsa_sizes_ok(c.L, c.N, 0)) << c.L << "/" << c.N;
        EXPECT_EQ(c.sign, vnr_dsa_sizes_ok(c.L, c.N, 1)) << c.L << "/" << c.N << " signing";
    }
    DSA *d = DSA_new(), *no_q = DSA_new();
    ASSERT_TRUE(d && no_q);
    vnr_ffc_params_set0_pqg(vnr_dsa_get0_params(d), BN_dup(bits(1024)), BN_dup(bits(160)), nullptr);
    vnr_ffc_params_set0_pqg(vnr_dsa_get0_params(no_q), BN_dup(bits(2048)), nullptr, nullptr);
    EXPECT_EQ(1, vnr_dsa_key_ok(d, 0));
    EXPECT_EQ(0, vnr_dsa_key_ok(d, 1));
    // A missing q, like a missing key, is an answer of 0 even for the more lenient check.
    EXPECT_EQ(0, vnr_dsa_key_ok(no_q, 0));
    EXPECT_EQ(0, vnr_dsa_key_ok(nullptr, 0));
    DSA_free(d);
    DSA_free(no_q);

    // A DH record with the given p, q and group id (set directly: the
    // numbers are not a real group).
    auto dh_with = [&](const BIGNUM *p, const BIGNUM *q, int nid) {
        DH *dh = DH_new();
        EXPECT_NE(nullptr, dh);
        FFC_PARAMS *params = vnr_dh_get0_params(dh);
        // Only p may be null here; q is duplicated unconditionally.
        vnr_ffc_params_set0_pqg(params, p ? BN_dup(p) : nullptr, BN_dup(q), nullptr);
        params->nid = nid;
        return dh;
    };
    // A group id admits the 4096-bit p that is refused without one, yet does not rescue a 1024-bit
    // p. Without an id, 2048/224 passes.
    DH *named = dh_with(bits(4096), bits(4095), 1126), *unnamed = dh_with(bits(4096), bits(256), 0),
       *d2048 = dh_with(bits(2048), bits(224), 0), *small_named = dh_with(bits(1024), bits(160), 1126),
       *no_p = dh_with(nullptr, bits(256), 0);
    EXPECT_EQ(1, vnr_dh_key_ok(named));
    EXPECT_EQ(0, vnr_dh_key_ok(unnamed));
    EXPECT_EQ(1, vnr_dh_key_ok(d2048));
    EXPECT_EQ(0, vnr_dh_key_ok(small_named));
    EXPECT_EQ(0, vnr_dh_key_ok(no_p));
    EXPECT_EQ(0, vnr_dh_key_ok(nullptr));
    for (DH *dh : {named, unnamed, d2048, small_named, no_p}) DH_free(dh);
    // DH is stricter than DSA here: the table above accepts 2048/160 when the last argument is 0.
    EXPECT_EQ(0, vnr_dh_sizes_ok(2048, 160, 0));
    EXPECT_EQ(1, vnr_dh_sizes_ok(2048, 256, 0));
}

}  // namespace

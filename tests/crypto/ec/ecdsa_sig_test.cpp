// The ECDSA signature record, its DER form and the largest signature size.

#include "ec_test_util.h"

#include "dravik/crypto.h"

#include <cstring>

using namespace ectest;

namespace {

class EcdsaSigTest : public vnrtest::UnitTest {};

struct SigFree {
    void operator()(ECDSA_SIG *s) const { ECDSA_SIG_free(s); }
};
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;

// Reads two digits at a time: "3007" gives 0x30, 0x07. A last odd digit is dropped and an empty
// string gives no bytes.
std::vector<uint8_t> from_hex(const std::string &h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
}

TEST_F(EcdsaSigTest, RecordTakesBothNumbersOrNeither) {
    Sig sig(ECDSA_SIG_new());
    ASSERT_TRUE(sig);
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(s, nullptr);
    BIGNUM *r1 = BN_new(), *s1 = BN_new();
    BN_set_word(r1, 7);
    BN_set_word(s1, 9);
    // From here the record owns r1 and s1, so the test does not free them.
    ASSERT_EQ(ECDSA_SIG_set0(sig.get(), r1, s1), 1);
    // The call below is refused and must leave spare with the caller: Bn frees it, which would be
    // a second free had the record taken it. The pointers compared afterwards show that the old
    // numbers stayed in place.
    Bn spare(BN_new());
    EXPECT_EQ(ECDSA_SIG_set0(sig.get(), spare.get(), nullptr), 0);
    EXPECT_EQ(ECDSA_SIG_get0_r(sig.get()), r1);
    EXPECT_EQ(ECDSA_SIG_get0_s(sig.get()), s1);
}

TEST_F(EcdsaSigTest, DerRoundTripAndStrictDecoding) {
    // r = 0x80 needs a leading zero byte; s = 1.
    const std::vector<uint8_t> good = from_hex("3007020200800201" "01");
    const unsigned char *p = good.data();
    Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(good.size())));
    ASSERT_TRUE(sig);
    EXPECT_EQ(p, good.data() + good.size());
    EXPECT_EQ(BN_get_word(ECDSA_SIG_get0_r(sig.get())), 0x80u);
    // With a null output only the length is told: 2 header bytes, 4 for r (02 02 00 80) and 3 for
    // s (02 01 01).
    EXPECT_EQ(i2d_ECDSA_SIG(sig.get(), nullptr), 9);
    unsigned char *out = nullptr;
    // A null *out makes the encoder allocate the buffer, which the caller then frees.
    ASSERT_EQ(i2d_ECDSA_SIG(sig.get(), &out), 9);
    EXPECT_EQ(std::memcmp(out, good.data(), 9), 0);
    CRYPTO_dealloc(out, __FILE__, __LINE__);
    unsigned char buf[16];
    // A non-null *q is written in place and moved past the output, so buf keeps the start.
    unsigned char *q = buf;
    ASSERT_EQ(i2d_ECDSA_SIG(sig.get(), &q), 9);
    EXPECT_EQ(q, buf + 9);

    // Bytes after the sequence are left unread.
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    p = trailing.data();
    Sig t(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(trailing.size())));
    EXPECT_TRUE(t);
    EXPECT_EQ(p, trailing.data() + good.size());

    const char *bad[] = {
        "3006020180020101",    // negative r
        "300702020001020101",  // superfluous leading zero
        "30080201010201010500",  // trailing bytes inside the sequence
        "3006020101020201",    // s runs past the sequence
        "",
    };
    for (const char *h : bad) {
        const std::vector<uint8_t> v = from_hex(h);
        p = v.data();
        EXPECT_EQ(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(v.size())), nullptr) << h;
    }
    p = good.data();
    EXPECT_EQ(d2i_ECDSA_SIG(nullptr, &p, -1), nullptr);
    // A failed decoding keeps the caller's record.
    ECDSA_SIG *keep = sig.get();
    const std::vector<uint8_t> neg = from_hex("3006020180020101");
    p = neg.data();
    EXPECT_EQ(d2i_ECDSA_SIG(&keep, &p, static_cast<long>(neg.size())), nullptr);
    EXPECT_EQ(keep, sig.get());
    ERR_clear_queue();
}

TEST_F(EcdsaSigTest, SizeOfKeys) {
    // The bound takes r = s = n. For P-256 n fills 32 bytes with its top bit set, so each number
    // is 2 + 33 bytes and the total 2 + 70 = 72. For P-521 each is 2 + 66, and a body of 136 bytes
    // needs a two-byte length: 3 + 136 = 139.
    const std::pair<int, int> rows[] = {{415, 72}, {715, 104}, {716, 139}};
    for (const auto &[nid, size] : rows) {
        EC_KEY *key = EC_KEY_new_by_curve_name(nid);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(ECDSA_size(key), size) << nid;
        EC_KEY_free(key);
    }
    // Every built-in curve: the length of the DER form of r = s = n.
    const size_t count = EC_get_builtin_curves(nullptr, 0);
    std::vector<EC_builtin_curve> curves(count);
    ASSERT_EQ(EC_get_builtin_curves(curves.data(), count), count);
    for (const EC_builtin_curve &c : curves) {
        EC_KEY *key = EC_KEY_new_by_curve_name(c.nid);
        ASSERT_NE(key, nullptr) << c.nid;
        Sig sig(ECDSA_SIG_new());
        BIGNUM *r = BN_dup(EC_GROUP_get0_order(EC_KEY_get0_group(key)));
        BIGNUM *s = BN_dup(r);
        // The record takes r and s over and frees them with sig at the end of each pass.
        ASSERT_EQ(ECDSA_SIG_set0(sig.get(), r, s), 1);
        EXPECT_EQ(ECDSA_size(key), i2d_ECDSA_SIG(sig.get(), nullptr)) << c.nid;
        EC_KEY_free(key);
    }
    // No key, or a key without a group, has no order to measure and gives 0.
    EXPECT_EQ(ECDSA_size(nullptr), 0);
    EC_KEY *empty = EC_KEY_new();
    EXPECT_EQ(ECDSA_size(empty), 0);
    EC_KEY_free(empty);
}

}  // namespace

// IDEA: the published vectors through both schedules, the schedule's known
// words, the arithmetic edges and the 64-bit modes.

#include "../cipher64_check.h"
#include "unit_fixture.h"

#include "dravik/idea.h"

using namespace vnrtest::c64;
namespace vec = vnrtest::vectors;

namespace {

// Checks single blocks first and then the chained modes, which rest on the same block function.
// One function both encrypts and decrypts: the direction lies in the schedule passed to it, and
// the decryption schedule is derived from the encryption schedule, not from the key, so the
// encryption schedule must be set up first.
class IdeaTest : public vnrtest::UnitTest {};

TEST_F(IdeaTest, BotanVectorsThroughBothSchedules) {
    vec::run_botan("botan/block/idea.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}}, [](const vec::botan_record &r) {
        const bytes key = r.bytes("Key"), in = r.bytes("In"), want = r.bytes("Out");
        IDEA_KEY ek, dk;
        IDEA_set_encrypt_key(key.data(), &ek);
        IDEA_set_decrypt_key(&ek, &dk);
        // A record may hold several blocks. Each is handled on its own, so the input length has to
        // be a multiple of 8 and the expected output at least as long.
        for (size_t o = 0; o < in.size(); o += 8) {
            uint8_t out[8], back[8];
            IDEA_ecb_encrypt(in.data() + o, out, &ek);
            IDEA_ecb_encrypt(out, back, &dk);
            EXPECT_EQ(bytes(want.begin() + o, want.begin() + o + 8), bytes(out, out + 8));
            EXPECT_EQ(bytes(in.begin() + o, in.begin() + o + 8), bytes(back, back + 8));
        }
    });
}

TEST_F(IdeaTest, ScheduleWordsAndZeroSubkeys) {
    const bytes key = hex("00010002000300040005000600070008");
    IDEA_KEY ek;
    IDEA_set_encrypt_key(key.data(), &ek);
    const IDEA_INT *w = &ek.data[0][0];
    // The first eight subkeys are the key itself; the next eight come from the key rotated left by
    // 25 bits. Word 8 is thus 0002 << 9 | 0003 >> 7 = 0400, and the last word wraps round to 0001
    // << 9 = 0200.
    const IDEA_INT want[8] = {0x0400, 0x0600, 0x0800, 0x0A00, 0x0C00, 0x0E00, 0x1000, 0x0200};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(want[i], w[8 + i]);
    // The published example: 0000 0001 0002 0003 -> 11FB ED2B 0198 6DE5.
    uint8_t out[8];
    IDEA_ecb_encrypt(hex("0000000100020003").data(), out, &ek);
    EXPECT_EQ(hex("11FBED2B01986DE5"), bytes(out, out + 8));
    // An all-zero key makes every subkey 0, which acts as 65536; its
    // inverse is 0, so decryption still undoes encryption.
    const bytes zero(16, 0);
    IDEA_KEY zk, zd;
    IDEA_set_encrypt_key(zero.data(), &zk);
    IDEA_set_decrypt_key(&zk, &zd);
    EXPECT_EQ(0u, zd.data[0][0]);
    IDEA_INT d[2] = {0x12345678, 0x9ABCDEF0};
    // The block is held as two 32-bit halves and changed in place, so the second call works on the
    // output of the first.
    IDEA_encrypt(d, &zk);
    IDEA_encrypt(d, &zd);
    EXPECT_EQ(0x12345678u, d[0]);
    EXPECT_EQ(0x9ABCDEF0u, d[1]);
    EXPECT_STREQ("idea(int)", IDEA_options());
}

TEST_F(IdeaTest, ModesAndNegativePosition) {
    const bytes key = hex("2BD6459F82C5B300952C49104881FF48");
    IDEA_KEY ek, dk;
    IDEA_set_encrypt_key(key.data(), &ek);
    IDEA_set_decrypt_key(&ek, &dk);
    // CBC needs the inverse schedule to decrypt. CFB and OFB run the cipher forwards in both
    // directions, so they get ek whatever e says.
    check_family({[&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int e) { IDEA_cbc_encrypt(i, o, l, e ? &ek : &dk, iv, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) { IDEA_cfb64_encrypt(i, o, l, &ek, iv, n, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { IDEA_ofb64_encrypt(i, o, l, &ek, iv, n); }});
    bytes iv(8, 7), out(4, 0xCC);
    int num = -3;
    IDEA_cfb64_encrypt(key.data(), out.data(), 4, &ek, iv.data(), &num, 1);
    // A negative position is answered with -1 in num. The fill values 7 and 0xCC then show that
    // neither the IV nor the output was written.
    EXPECT_EQ(-1, num);
    EXPECT_EQ(bytes(8, 7), iv);
    EXPECT_EQ(bytes(4, 0xCC), out);
    // Reset to something other than -1, so that the -1 below must come from the OFB call.
    num = -2;
    IDEA_ofb64_encrypt(key.data(), out.data(), 4, &ek, iv.data(), &num);
    EXPECT_EQ(-1, num);
    EXPECT_EQ(bytes(4, 0xCC), out);
}

}  // namespace

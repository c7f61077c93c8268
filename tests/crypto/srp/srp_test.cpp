// SRP: the RFC 5054 appendix B exchange, the groups of its appendix A, the
// refusals of the formulas, the SRP Base64 text form, verifier creation and
// the verifier base read from a verifier file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/srp.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/srp.h"
#include "test_helpers.h"

namespace {

// Tests SRP from the bare formulas up to verifier files. The exchanges go through A, B, u and the
// two secrets in that order, since later steps take the results of earlier ones. The record tests
// fill a verifier base by hand or through SrpFileTest, which writes rows into a temporary
// directory and loads them. Ownership differs by call: Bn holds the numbers the formulas return,
// known groups and SRP_VBASE_get_by_user records are borrowed, and SRP_VBASE_get1_by_user records
// are freed by the test.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn hex(const char *text) {
    BIGNUM *b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, text), 0) << text;
    return Bn(b);
}

// A failed formula's null result becomes the text "(null)" and shows as a mismatch, since
// std::string must not be built from a null pointer. The text from BN_bn2hex belongs to the caller
// and is freed after the copy.
std::string to_hex(const BIGNUM *b) {
    if (b == nullptr) return "(null)";
    char *h = BN_bn2hex(b);
    std::string s(h);
    VNR_free(h);
    return s;
}

Bn word(unsigned long w) {
    Bn b(BN_new());
    EXPECT_EQ(1, BN_set_word(b.get(), w));
    return b;
}

// RFC 5054 appendix B.
constexpr const char *kUser = "alice", *kPass = "password123";
constexpr const char *kSalt = "BEB25379D1A8581EB5A727673A2441EE";
// The checks compare text, so these constants are in upper case with two digits a byte, as
// BN_bn2hex writes them. k, x and u are SHA-1 results of 20 bytes, 40 digits.
constexpr const char *kK = "7556AA045AEF2CDD07ABAF0F665C3E818913186F";
constexpr const char *kX = "94B7555AABE9127CC58CCF4993DB6CF84D16C124";
constexpr const char *kV =
    "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729FDC59"
    "F105B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2B9DA6E04"
    "E058AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB";
constexpr const char *kA_priv = "60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393";
constexpr const char *kB_priv = "E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20";
constexpr const char *kA =
    "61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D1A5358A2CF1B6E"
    "0BFCF99F921530EC8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530E69F66615261"
    "EEF54073CA11CF5858F0EDFDFE15EFEAB349EF5D76988A3672FAC47B0769447B";
constexpr const char *kB =
    "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F99D9"
    "B681CBF87837EC996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F388838E7A"
    "00030B331EB76840910440B1B27AAEAEEB4012B7D7665238A8E3FB004B117B58";
constexpr const char *kU = "CE38B9593487DA98554ED47D70A7AE5F462EF019";
constexpr const char *kS =
    "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F67809F"
    "0876E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210DCC1F10EB3394"
    "3CD67FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A";

class SrpTest : public vnrtest::QueueClearedTest {};

TEST_F(SrpTest, Rfc5054AppendixB) {
    const SRP_gN *gN = SRP_get_default_gN("1024");
    ASSERT_NE(nullptr, gN);
    Bn s = hex(kSalt), a = hex(kA_priv), b = hex(kB_priv);

    // k = SHA1(N | PAD(g)). The first argument is the group's own N object on purpose: an equal
    // copy would count as a value not below N, as Refusals shows with n_copy.
    Bn k(srp_Calc_xy(gN->N, gN->g, gN->N, nullptr, nullptr));
    EXPECT_EQ(kK, to_hex(k.get()));
    Bn x(SRP_Calc_x(s.get(), kUser, kPass));
    EXPECT_EQ(kX, to_hex(x.get()));

    BIGNUM *salt = s.get(), *v_raw = nullptr;
    ASSERT_EQ(1, SRP_create_verifier_BN(kUser, kPass, &salt, &v_raw, gN->N, gN->g));
    Bn v(v_raw);
    EXPECT_EQ(s.get(), salt);  // a given salt stays
    EXPECT_EQ(kV, to_hex(v.get()));

    Bn A(SRP_Calc_A(a.get(), gN->N, gN->g));
    EXPECT_EQ(kA, to_hex(A.get()));
    // B = k*v + g^b mod N, so v has to exist first; u hashes A together with B and comes after
    // both.
    Bn B(SRP_Calc_B(b.get(), gN->N, gN->g, v.get()));
    EXPECT_EQ(kB, to_hex(B.get()));
    EXPECT_EQ(1, SRP_Verify_A_mod_N(A.get(), gN->N));
    EXPECT_EQ(1, SRP_Verify_B_mod_N(B.get(), gN->N));
    Bn u(SRP_Calc_u(A.get(), B.get(), gN->N));
    EXPECT_EQ(kU, to_hex(u.get()));

    // The client computes (B - k*g^x)^(a + u*x) and the server (A * v^u)^b. With v = g^x both are
    // g^(b*(a + u*x)) mod N, so one constant serves both checks.
    Bn client(SRP_Calc_client_key(gN->N, B.get(), gN->g, x.get(), a.get(), u.get()));
    EXPECT_EQ(kS, to_hex(client.get()));
    Bn server(SRP_Calc_server_key(A.get(), v.get(), u.get(), b.get(), gN->N));
    EXPECT_EQ(kS, to_hex(server.get()));
}

// The seven groups of RFC 5054 appendix A, in their order, the first being
// the default.
TEST_F(SrpTest, KnownGroups) {
    struct Row {
        const char *id;
        int bits;
        unsigned long g;
        const char *top;  // the first 64 bits of N
    };
    const Row rows[] = {
        {"8192", 8192, 19, "FFFFFFFFFFFFFFFF"}, {"6144", 6144, 5, "FFFFFFFFFFFFFFFF"},
        {"4096", 4096, 5, "FFFFFFFFFFFFFFFF"},  {"3072", 3072, 5, "FFFFFFFFFFFFFFFF"},
        {"2048", 2048, 2, "AC6BDB41324A9A9B"},  {"1536", 1536, 2, "9DEF3CAFB939277A"},
        {"1024", 1024, 2, "EEAF0AB9ADB38DD6"},
    };
    EXPECT_EQ(SRP_get_default_gN("8192"), SRP_get_default_gN(nullptr));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        SRP_gN *gN = SRP_get_default_gN(r.id);
        ASSERT_NE(nullptr, gN);
        EXPECT_STREQ(r.id, gN->id);
        EXPECT_EQ(r.bits, BN_num_bits(gN->N));
        EXPECT_TRUE(BN_is_word(gN->g, r.g));
        // Sixteen hex digits are 64 bits. N fills whole bytes with its top bit set, so no leading
        // zero shifts the digits. The four largest groups share this prefix and are told apart by
        // the bit count above.
        EXPECT_EQ(r.top, to_hex(gN->N).substr(0, 16));
        EXPECT_TRUE(BN_is_odd(gN->N));
        // A copy of the numbers is recognised by value.
        Bn g(BN_dup(gN->g)), N(BN_dup(gN->N));
        EXPECT_STREQ(r.id, SRP_check_known_gN_param(g.get(), N.get()));
    }
    // The MODP rows are RFC 3526's primes.
    Bn modp(BN_get_rfc3526_prime_4096(nullptr));
    EXPECT_EQ(0, BN_cmp(modp.get(), SRP_get_default_gN("4096")->N));
}

TEST_F(SrpTest, Refusals) {
    SRP_gN *g2048 = SRP_get_default_gN("2048");
    const BIGNUM *N = g2048->N;
    Bn one = word(1), five = word(5), n_plus_1(BN_dup(N)), two_n(BN_dup(N)), zero = word(0);
    ASSERT_EQ(1, BN_add_word(n_plus_1.get(), 1));
    ASSERT_EQ(1, BN_lshift1(two_n.get(), N));

    // Group look-ups.
    EXPECT_EQ(nullptr, SRP_check_known_gN_param(five.get(), N));
    EXPECT_EQ(nullptr, SRP_check_known_gN_param(nullptr, N));
    EXPECT_EQ(nullptr, SRP_get_default_gN("512"));
    EXPECT_EQ(nullptr, SRP_get_default_gN(""));

    // Peer values that are 0 mod N.
    struct ModCase {
        const BIGNUM *value;
        int expected;
    };
    // 0, N and 2N have remainder 0 and are refused; N + 1 and 1 have remainder 1 and pass,
    // although N + 1 is above N. With A = 0 mod N the server's secret (A * v^u)^b would be 0
    // whatever the password.
    const ModCase mod_cases[] = {{zero.get(), 0}, {N, 0}, {two_n.get(), 0}, {n_plus_1.get(), 1}, {one.get(), 1}};
    for (const ModCase &c : mod_cases) {
        EXPECT_EQ(c.expected, SRP_Verify_A_mod_N(c.value, N)) << to_hex(c.value);
        EXPECT_EQ(c.expected, SRP_Verify_B_mod_N(c.value, N)) << to_hex(c.value);
    }
    EXPECT_EQ(0, SRP_Verify_A_mod_N(nullptr, N));

    // The padded hash takes values below N only (N itself is taken as the
    // same object: k = SHA1(N | PAD(g)) hashes it).
    Bn n_copy(BN_dup(N));
    EXPECT_EQ(nullptr, SRP_Calc_u(n_copy.get(), one.get(), N));
    EXPECT_EQ(nullptr, SRP_Calc_u(one.get(), n_copy.get(), N));
    // N + 1 passes the two Verify calls above but is refused here, so passing them does not mean
    // that SRP_Calc_u takes the value.
    EXPECT_EQ(nullptr, SRP_Calc_u(one.get(), n_plus_1.get(), N));
    Bn u(SRP_Calc_u(one.get(), one.get(), N));
    EXPECT_NE(nullptr, u);

    // Missing inputs give NULL.
    const BIGNUM *g = g2048->g, *x = one.get();
    EXPECT_EQ(nullptr, SRP_Calc_u(nullptr, one.get(), N));
    EXPECT_EQ(nullptr, SRP_Calc_A(nullptr, N, g));
    EXPECT_EQ(nullptr, SRP_Calc_B(one.get(), N, g, nullptr));
    EXPECT_EQ(nullptr, SRP_Calc_x(one.get(), nullptr, "p"));
    EXPECT_EQ(nullptr, SRP_Calc_x(nullptr, "u", "p"));
    EXPECT_EQ(nullptr, SRP_Calc_server_key(one.get(), one.get(), one.get(), nullptr, N));
    EXPECT_EQ(nullptr, SRP_Calc_client_key(N, one.get(), g, x, one.get(), nullptr));
    BIGNUM *salt = nullptr, *v = nullptr;
    EXPECT_EQ(0, SRP_create_verifier_BN("u", "p", &salt, &v, nullptr, g));
    EXPECT_EQ(0, SRP_create_verifier_BN("u", nullptr, &salt, &v, N, g));
    EXPECT_EQ(nullptr, salt);
    EXPECT_EQ(nullptr, v);

    // The text form: an unknown group, a number that does not decode, an
    // empty salt.
    char *st = nullptr, *vt = nullptr;
    // With a null N the last argument is a group id; with an N given it is the generator as text.
    // So "512" fails as an id and "01234" as a prime, while "0123" decodes but its generator, "!"
    // or null, does not.
    EXPECT_EQ(nullptr, SRP_create_verifier("u", "p", &st, &vt, nullptr, "512"));
    EXPECT_EQ(nullptr, SRP_create_verifier("u", "p", &st, &vt, "01234", "2"));
    EXPECT_EQ(nullptr, SRP_create_verifier("u", "p", &st, &vt, "0123", "!"));
    EXPECT_EQ(nullptr, SRP_create_verifier("u", "p", &st, &vt, "0123", nullptr));
    EXPECT_EQ(nullptr, SRP_create_verifier(nullptr, "p", &st, &vt, nullptr, nullptr));
    char empty[] = "";
    // A salt that is not null is the caller's. This one is a local array, so the call must neither
    // free it nor put another pointer in its place, which the pointer comparison below checks.
    st = empty;
    EXPECT_EQ(nullptr, SRP_create_verifier("u", "p", &st, &vt, nullptr, "1024"));
    EXPECT_EQ(empty, st);
    EXPECT_EQ(nullptr, vt);
    EXPECT_EQ(0u, ERR_peek_oldest_code());  // the formulas raise nothing of their own
}

TEST_F(SrpTest, Base64) {
    struct Case {
        std::vector<unsigned char> bytes;
        const char *text;
    };
    // Bits are right-aligned: zero bits go in front until the count divides by six, where usual
    // Base64 pads the end. The bytes 12 34 56 78 9a are 40 bits; two zeros make 42, so seven
    // digits: 000001 is '1', 001000 is '8', 110100 is 'q'. Leading zero bytes show as '0' digits,
    // which is how their count survives.
    const Case cases[] = {
        {{0x01}, "01"},
        {{0x00, 0x40}, "010"},
        {{0xff, 0xff, 0xff}, "////"},
        {{0x00, 0x00, 0x00, 0x01}, "000001"},
        {{0x3f}, "0/"},
        {{0x12, 0x34, 0x56, 0x78, 0x9a}, "18qLdYQ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char text[64];
        ASSERT_EQ(1, t_tob64(text, c.bytes.data(), static_cast<int>(c.bytes.size())));
        EXPECT_STREQ(c.text, text);
        unsigned char back[64];
        ASSERT_EQ(static_cast<int>(c.bytes.size()), t_fromb64(back, sizeof(back), c.text));
        EXPECT_EQ(c.bytes, std::vector<unsigned char>(back, back + c.bytes.size()));
    }
    unsigned char out[64];
    struct Bad {
        const char *text;
        size_t room;
    };
    // n bytes make (8n + 5) / 6 characters: 3 bytes make 4 and 4 bytes make 6, so no byte string
    // has a text of 5.
    const Bad bad[] = {
        {"01234", sizeof(out)},  // 5 characters: three would be missing
        {"", sizeof(out)},
        {"0!", sizeof(out)},     // not in the alphabet
        {"012345", 5},           // needs room for 6 bytes before the padding comes off
    };
    for (const Bad &b : bad) EXPECT_EQ(-1, t_fromb64(out, b.room, b.text)) << b.text;
    ASSERT_EQ(1, t_fromb64(out, sizeof(out), " \t\n01"));  // leading white space is skipped
    EXPECT_EQ(0x01, out[0]);
    ASSERT_EQ(6, t_fromb64(out, 6, "01234567"));

    // Any bytes, leading zeros included, come back as they were.
    std::mt19937 rng(5054);
    for (size_t n = 1; n < 80; n++) {
        std::vector<unsigned char> in = vnrtest::random_bytes(rng, n);
        if (n % 4 == 0) in[0] = 0;
        std::vector<char> text(t_b64_size(n));
        ASSERT_EQ(1, t_tob64(text.data(), in.data(), static_cast<int>(n)));
        EXPECT_EQ((8 * n + 5) / 6, std::strlen(text.data()));
        // The decoder needs room for the padded form: for n = 1 the two characters become four,
        // that is 3 bytes, hence n + 2. back is cut to n before the comparison.
        std::vector<unsigned char> back(n + 2);
        ASSERT_EQ(static_cast<int>(n), t_fromb64(back.data(), back.size(), text.data()));
        back.resize(n);
        EXPECT_EQ(in, back);
    }
}

// The text form of verifier creation over a known group and over numbers
// given as text, then a complete exchange with the record made.
TEST_F(SrpTest, CreateVerifierText) {
    char *salt = nullptr, *verifier = nullptr;
    char *id = SRP_create_verifier("bob", "secret", &salt, &verifier, nullptr, "1536");
    ASSERT_NE(nullptr, id);
    EXPECT_STREQ("1536", id);
    ASSERT_NE(nullptr, salt);
    // (8 * 20 + 5) / 6 = 27. Decoding pads this to 28 characters, 21 bytes, so sb has to be larger
    // than the 20 bytes it ends up with.
    EXPECT_EQ(27u, std::strlen(salt));  // 20 bytes
    unsigned char sb[32];
    EXPECT_EQ(20, t_fromb64(sb, sizeof(sb), salt));

    // The same salt over the group's numbers as text gives the same verifier.
    SRP_gN *gN = SRP_get_default_gN("1536");
    std::vector<unsigned char> nb(static_cast<size_t>(BN_num_bytes(gN->N)));
    BN_bn2bin(gN->N, nb.data());
    std::vector<char> nt(t_b64_size(nb.size()));
    ASSERT_EQ(1, t_tob64(nt.data(), nb.data(), static_cast<int>(nb.size())));
    char *v2 = nullptr, *salt2 = salt;
    // Numbers given as text have no group id, so "*" comes back. "02" is one byte of value 2, the
    // generator of this group. salt2 is the same pointer as salt, as is salt3 below, so the text
    // is freed once, through salt.
    EXPECT_STREQ("*", SRP_create_verifier("bob", "secret", &salt2, &v2, nt.data(), "02"));
    EXPECT_EQ(salt, salt2);
    ASSERT_NE(nullptr, v2);
    EXPECT_STREQ(verifier, v2);

    // Default group with a NULL id.
    char *salt3 = salt, *v3 = nullptr;
    EXPECT_STREQ("8192", SRP_create_verifier("bob", "secret", &salt3, &v3, nullptr, nullptr));
    VNR_free(v3);

    // Login: client and server reach the same premaster secret.
    unsigned char vb[256];
    int vlen = t_fromb64(vb, sizeof(vb), verifier);
    ASSERT_GT(vlen, 0);
    Bn v(BN_bin2bn(vb, vlen, nullptr)), s(BN_bin2bn(sb, 20, nullptr));
    Bn a(BN_new()), b(BN_new());
    ASSERT_EQ(1, BN_rand(a.get(), 256, -1, 0));
    ASSERT_EQ(1, BN_rand(b.get(), 256, -1, 0));
    Bn A(SRP_Calc_A(a.get(), gN->N, gN->g)), B(SRP_Calc_B(b.get(), gN->N, gN->g, v.get()));
    Bn u(SRP_Calc_u(A.get(), B.get(), gN->N)), x(SRP_Calc_x(s.get(), "bob", "secret"));
    Bn cs(SRP_Calc_client_key(gN->N, B.get(), gN->g, x.get(), a.get(), u.get()));
    Bn ss(SRP_Calc_server_key(A.get(), v.get(), u.get(), b.get(), gN->N));
    ASSERT_NE(nullptr, cs);
    EXPECT_EQ(0, BN_cmp(cs.get(), ss.get()));
    // A wrong password does not.
    Bn x_bad(SRP_Calc_x(s.get(), "bob", "Secret"));
    Bn cs_bad(SRP_Calc_client_key(gN->N, B.get(), gN->g, x_bad.get(), a.get(), u.get()));
    EXPECT_NE(0, BN_cmp(cs_bad.get(), ss.get()));

    VNR_free(v2);
    VNR_free(verifier);
    VNR_free(salt);
}

// Records and the base built by hand.
TEST_F(SrpTest, Records) {
    SRP_user_pwd *u = SRP_user_pwd_new();
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(0, SRP_user_pwd_set0_sv(u, BN_new(), nullptr));  // both are needed
    EXPECT_EQ(1, SRP_user_pwd_set0_sv(u, word(7).release(), word(9).release()));
    EXPECT_EQ(1, SRP_user_pwd_set1_ids(u, "carol", nullptr));
    // The argument is the record's own id, so the setter has to copy the new text before it lets
    // the old one go.
    EXPECT_EQ(1, SRP_user_pwd_set1_ids(u, u->id, "info"));  // its own text again
    EXPECT_STREQ("carol", u->id);
    SRP_gN *gN = SRP_get_default_gN("2048");
    // The record keeps these two pointers and makes no copies, as the comparison of copy->N below
    // shows, so the group must outlive the record.
    SRP_user_pwd_set_gN(u, gN->g, gN->N);

    SRP_VBASE *vb = SRP_VBASE_new(nullptr);
    ASSERT_NE(nullptr, vb);
    // From here the base owns u; SRP_VBASE_free ends it, so the test does not free it.
    ASSERT_EQ(1, SRP_VBASE_add0_user(vb, u));
    char carol[] = "carol", dave[] = "dave";
    EXPECT_EQ(u, SRP_VBASE_get_by_user(vb, carol));
    // A get1 result is a copy with its own salt and verifier but the same N pointer, and the
    // caller frees it. The plain get above hands out the base's own record.
    SRP_user_pwd *copy = SRP_VBASE_get1_by_user(vb, carol);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(u, copy);
    EXPECT_STREQ("carol", copy->id);
    EXPECT_STREQ("info", copy->info);
    EXPECT_TRUE(BN_is_word(copy->s, 7));
    EXPECT_TRUE(BN_is_word(copy->v, 9));
    EXPECT_NE(u->v, copy->v);
    EXPECT_EQ(gN->N, copy->N);
    SRP_user_pwd_free(copy);
    EXPECT_EQ(nullptr, SRP_VBASE_get_by_user(vb, dave));
    EXPECT_EQ(nullptr, SRP_VBASE_get1_by_user(vb, dave));  // no seed key
    EXPECT_EQ(nullptr, SRP_VBASE_get_by_user(nullptr, carol));
    EXPECT_EQ(nullptr, SRP_VBASE_get1_by_user(nullptr, carol));
    SRP_VBASE_free(vb);
    SRP_VBASE_free(nullptr);
    SRP_user_pwd_free(nullptr);
}

// Verifier files in the simulated Dravik: volume.
class SrpFileTest : public SrpTest {
protected:
    // The base fixture is set up first and torn down last. mkdtemp writes the name over the X's,
    // so it needs a writable array, and dir_ keeps the result after tmpl is gone.
    void SetUp() override {
        SrpTest::SetUp();
        char tmpl[] = "/tmp/vnr_srp_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        sim_set_dravik_dir(dir_.c_str());
    }
    void TearDown() override {
        sim_set_dravik_dir(nullptr);
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
        SrpTest::TearDown();
    }
    // Writes the file and loads it into vb.
    int load(SRP_VBASE *vb, const std::string &text) {
        // The unnamed stream closes at the end of this statement, so the text is written out
        // before SRP_VBASE_init reads it. Opening truncates, so a later load sees only its own
        // rows, and binary mode keeps the line ends as written.
        std::ofstream(dir_ + "/srpvfile", std::ios::binary) << text;
        char name[] = "Dravik:srpvfile";
        return SRP_VBASE_init(vb, name);
    }
    // A verifier and salt of the text form over a known group.
    // (file_group: the group id written in the row, when another).
    static std::string v_row(const char *user, const char *pass, const char *group, const char *info,
                             const char *file_group = nullptr) {
        // The row has six fields split by tabs: V, verifier, salt, user, group and info. It has no
        // line end; the caller adds that.
        char *salt = nullptr, *verifier = nullptr;
        EXPECT_NE(nullptr, SRP_create_verifier(user, pass, &salt, &verifier, nullptr, group));
        if (salt == nullptr || verifier == nullptr) return "";
        std::string row = std::string("V\t") + verifier + "\t" + salt + "\t" + user + "\t" +
                          (file_group ? file_group : group) + "\t" + info;
        VNR_free(salt);
        VNR_free(verifier);
        return row;
    }
    std::string dir_;
};

// The b64 text of a number.
std::string b64(const BIGNUM *n) {
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, bytes.data());
    std::vector<char> text(t_b64_size(bytes.size()));
    EXPECT_EQ(1, t_tob64(text.data(), bytes.data(), static_cast<int>(bytes.size())));
    return text.data();
}

TEST_F(SrpFileTest, Lookups) {
    SRP_gN *g1024 = SRP_get_default_gN("1024"), *g1536 = SRP_get_default_gN("1536");
    const std::string group_row = "I\t" + b64(g1536->N) + "\t" + b64(g1536->g) + "\tmine\t\t";
    // In the last row the literal puts a backslash and a real tab into the file; the backslash
    // keeps the tab from splitting the row into seven fields.
    const std::string text = "# a comment line\n" + group_row + "\n" + v_row("erin", "pw1", "1024", "first") +
                             "\n" + v_row("erin", "pw2", "1024", "second") + "\n" +
                             v_row("frank", "pw3", "1024", "x") + "\n" + v_row("gina", "pw", "1024", "", "nosuch") +
                             "\nX\tother\trow\ttypes\tare\tignored\n" +
                             "V\t01\t01\thank\tmine\ttab\\\there\n";
    SRP_VBASE *vb = SRP_VBASE_new(nullptr);
    ASSERT_NE(nullptr, vb);
    ASSERT_EQ(SRP_NO_ERROR, load(vb, text));

    // Two rows for one user: the second answers.
    char erin[] = "erin", gina[] = "gina", hank[] = "hank", nobody[] = "nobody";
    SRP_user_pwd *e = SRP_VBASE_get_by_user(vb, erin);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("second", e->info);
    EXPECT_EQ(g1024->N, e->N);
    // g^x mod N is worked out again from the record's salt and the second password, so salt and
    // verifier must both come from the second row, not just the info text.
    Bn x(SRP_Calc_x(e->s, "erin", "pw2"));
    Bn v(BN_new());
    BN_CTX *ctx = BN_CTX_new();
    ASSERT_EQ(1, BN_mod_exp(v.get(), e->g, x.get(), e->N, ctx));
    BN_CTX_free(ctx);
    EXPECT_EQ(0, BN_cmp(v.get(), e->v));

    // A user of an unknown group is left out; one of an "I" row's group gets
    // that group's numbers; an escaped tab stays in its field.
    EXPECT_EQ(nullptr, SRP_VBASE_get_by_user(vb, gina));
    SRP_user_pwd *h = SRP_VBASE_get_by_user(vb, hank);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, BN_cmp(g1536->N, h->N));
    EXPECT_TRUE(BN_is_word(h->v, 1));
    EXPECT_STREQ("tab\there", h->info);
    // Without a seed key an unknown user has no answer.
    EXPECT_EQ(nullptr, SRP_VBASE_get1_by_user(vb, nobody));
    SRP_VBASE_free(vb);
}

TEST_F(SrpFileTest, SeedKeyAnswers) {
    char seed[] = "server seed";
    char nobody[] = "nobody", other[] = "other";
    SRP_VBASE *vb = SRP_VBASE_new(seed);
    ASSERT_NE(nullptr, vb);
    SRP_gN *g1536 = SRP_get_default_gN("1536");
    const std::string group_row = "I\t" + b64(g1536->N) + "\t" + b64(g1536->g) + "\tlast\t\t";
    ASSERT_EQ(SRP_NO_ERROR, load(vb, v_row("ivan", "pw", "2048", "") + "\n" + group_row + "\n"));
    EXPECT_EQ(0, BN_cmp(g1536->N, vb->default_N));  // the last "I" row's group

    // An unknown name gets a made-up record when there is a seed key, so a server can go on with
    // the exchange as for a real user. The salt depends on the name and so repeats, as a stored
    // salt would.
    SRP_user_pwd *a = SRP_VBASE_get1_by_user(vb, nobody), *b = SRP_VBASE_get1_by_user(vb, nobody);
    SRP_user_pwd *c = SRP_VBASE_get1_by_user(vb, other);
    ASSERT_TRUE(a && b && c);
    EXPECT_STREQ("nobody", a->id);
    EXPECT_EQ(nullptr, a->info);
    EXPECT_EQ(vb->default_N, a->N);
    EXPECT_EQ(0, BN_cmp(a->s, b->s));  // the same name, the same salt
    EXPECT_NE(0, BN_cmp(a->v, b->v));  // and fresh verifiers
    EXPECT_NE(0, BN_cmp(a->s, c->s));
    // The salt is SHA1(seed key | name).
    unsigned char md[20];
    // Seed and name are joined without a separator or NUL: the input is "server seednobody".
    std::string in = std::string(seed) + "nobody";
    ASSERT_EQ(1, EVP_Digest(in.data(), in.size(), md, nullptr, EVP_get_digestbyname("SHA1"), nullptr));
    Bn expect(BN_bin2bn(md, 20, nullptr));
    EXPECT_EQ(0, BN_cmp(expect.get(), a->s));
    // These records use the base's default_N, so they are freed before the base.
    SRP_user_pwd_free(a);
    SRP_user_pwd_free(b);
    SRP_user_pwd_free(c);
    SRP_VBASE_free(vb);

    // Without "I" rows the default group is the first known one.
    vb = SRP_VBASE_new(seed);
    ASSERT_EQ(SRP_NO_ERROR, load(vb, ""));
    EXPECT_EQ(SRP_get_default_gN("8192")->N, vb->default_N);
    SRP_VBASE_free(vb);
}

TEST_F(SrpFileTest, Failures) {
    struct Case {
        const char *what;
        std::string text;
        int result;
    };
    const Case cases[] = {
        {"five fields", "V\t01\t01\tu\t1024\n", SRP_ERR_VBASE_INCOMPLETE_FILE},
        {"seven fields", "V\t01\t01\tu\t1024\ti\tj\n", SRP_ERR_VBASE_INCOMPLETE_FILE},
        {"an empty line", "V\t01\t01\tu\t1024\ti\n\n", SRP_ERR_VBASE_INCOMPLETE_FILE},
        {"a bad row after good ones", "V\t01\t01\tu\t1024\ti\nV\t01\n", SRP_ERR_VBASE_INCOMPLETE_FILE},
        {"a verifier that does not decode", "V\t!!\t01\tu\t1024\ti\n", SRP_ERR_VBASE_BN_LIB},
        {"a salt of five characters", "V\t01\t01234\tu\t1024\ti\n", SRP_ERR_VBASE_BN_LIB},
        {"a group prime that does not decode", "I\t0!\t2\tg\t\t\n", SRP_ERR_VBASE_BN_LIB},
        {"no line end at the end", "V\t01\t01\tu\t1024\ti", SRP_NO_ERROR},
        {"an empty file", "", SRP_NO_ERROR},
    };
    for (const Case &c : cases) {
        SRP_VBASE *vb = SRP_VBASE_new(nullptr);
        EXPECT_EQ(c.result, load(vb, c.text)) << c.what;
        if (c.result == SRP_NO_ERROR && !c.text.empty()) {
            char u[] = "u";
            EXPECT_NE(nullptr, SRP_VBASE_get_by_user(vb, u)) << c.what;
        }
        SRP_VBASE_free(vb);
    }

    SRP_VBASE *vb = SRP_VBASE_new(nullptr);
    char missing[] = "Dravik:no-such-file";
    EXPECT_EQ(SRP_ERR_OPEN_FILE, SRP_VBASE_init(vb, missing));
    // The next check reads the oldest entry, so the queue must be empty first, or an error from
    // the missing file could answer in its place.
    ERR_clear_queue();
    // The return code is the same as for a missing file; the queued error is what tells a null
    // name apart.
    EXPECT_EQ(SRP_ERR_OPEN_FILE, SRP_VBASE_init(vb, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), ERR_peek_oldest_code());
    SRP_VBASE_free(vb);
}

}  // namespace

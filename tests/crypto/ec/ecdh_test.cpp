// ECDH (SEC 1, 3.3.1; with the cofactor, 3.3.2) through ECDH_compute_key:
// Wycheproof's and Botan's vectors (NIST CAVS, RFC 7027), the fixed secret
// length, the point at infinity, the cofactor mode on curves of cofactor 1,
// 2 and 4, a key without its private scalar and a group method without
// ECDH.

#include "ec_test_util.h"
#include "vectors.h"

#include "dravik/objects.h"
#include "internal/ec.h"
#include "internal/mem.h"

using namespace ectest;
using namespace vnrtest;

namespace {

using bytes = std::vector<uint8_t>;

class EcdhTest : public vnrtest::UnitTest {};

constexpr int NID_X9_62_prime256v1 = 415, NID_secp384r1 = 715, NID_secp521r1 = 716, NID_sect163r2 = 723,
              NID_sect283k1 = 729;

// The secret through ECDH_compute_key with an out buffer larger than it;
// empty on failure.
bytes ecdh(const EC_KEY *key, const EC_POINT *peer) {
    bytes out(200, 0xEE);
    const int n = ECDH_compute_key(out.data(), out.size(), peer, key, nullptr);
    if (n <= 0) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---- SubjectPublicKeyInfo (RFC 5480, 2) ----------------------------------
// SEQUENCE { SEQUENCE { id-ecPublicKey, ECParameters }, BIT STRING point }.
// The test only splits the outer structure; the curve (named or explicit)
// goes through d2i_ECPKParameters and the point through o2i_ECPublicKey.

struct Tlv {
    uint8_t tag = 0;
    const uint8_t *p = nullptr;  // the value
    size_t len = 0;
    const uint8_t *whole = nullptr;  // from the tag on
    size_t whole_len = 0;
};

bool read_tlv(const uint8_t *&p, const uint8_t *end, Tlv &t) {
    if (end - p < 2) return false;
    t.whole = p;
    t.tag = *p++;
    size_t len = *p++;
    if (len & 0x80) {
        const size_t n = len & 0x7f;
        if (n == 0 || n > 2 || static_cast<size_t>(end - p) < n) return false;
        len = 0;
        for (size_t i = 0; i < n; i++) len = len << 8 | *p++;
    }
    if (static_cast<size_t>(end - p) < len) return false;
    t.p = p;
    t.len = len;
    p += len;
    t.whole_len = static_cast<size_t>(p - t.whole);
    return true;
}

// The peer's key from its SPKI, on the group its parameters give; null when
// the library refuses the parameters or the point. explicit_params tells
// whether the parameters were a SEQUENCE rather than a curve OID.
Key peer_from_spki(const bytes &der, bool &explicit_params) {
    static const uint8_t kEcPublicKey[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
    explicit_params = false;
    const uint8_t *p = der.data(), *end = p + der.size();
    Tlv spki, alg, oid, params, bits;
    if (!read_tlv(p, end, spki) || spki.tag != 0x30 || p != end) return nullptr;
    p = spki.p;
    end = spki.p + spki.len;
    if (!read_tlv(p, end, alg) || alg.tag != 0x30 || !read_tlv(p, end, bits) || bits.tag != 0x03 || p != end)
        return nullptr;
    const uint8_t *q = alg.p, *qend = alg.p + alg.len;
    if (!read_tlv(q, qend, oid) || oid.tag != 0x06 || oid.len != sizeof kEcPublicKey ||
        memcmp(oid.p, kEcPublicKey, oid.len) != 0 || !read_tlv(q, qend, params) || q != qend)
        return nullptr;
    explicit_params = params.tag == 0x30;
    if (bits.len < 1 || bits.p[0] != 0) return nullptr;
    const unsigned char *in = params.whole;
    Group g(d2i_ECPKParameters(nullptr, &in, static_cast<long>(params.whole_len)));
    if (!g || in != params.whole + params.whole_len) return nullptr;
    Key k(EC_KEY_new());
    if (!k || EC_KEY_set_group(k.get(), g.get()) != 1) return nullptr;
    EC_KEY *kp = k.get();
    in = bits.p + 1;
    if (o2i_ECPublicKey(&kp, &in, static_cast<long>(bits.len - 1)) != kp) return nullptr;
    return k;
}

// One Wycheproof file: a valid case gives its shared secret, an invalid one
// gives no matching secret (refused in the key's encoding or in the
// computation), an acceptable one gives the secret when it succeeds. The
// private scalar is on the file's curve; the peer's key counts only when
// the group its parameters give, named or explicit, is that curve
// (EC_GROUP_cmp): Wycheproof's explicit entries alter the order, cofactor,
// generator or curve, and a secret computed on such a group is not the one
// agreed on the named curve.
void run_wycheproof_ecdh(const std::string &file, int curve_nid) {
    int ran = 0, explicit_ran = 0, acceptable_ok = 0, acceptable_refused = 0;
    vectors::run_wycheproof(file, {.algorithm = "ECDH"}, [&](const vectors::wycheproof_case &c) {
        ++ran;
        bool explicit_params = false;
        Key peer = peer_from_spki(c.bytes("public"), explicit_params);
        explicit_ran += explicit_params;
        Key mine(EC_KEY_new_by_curve_name(curve_nid));
        Bn d = bn_bytes(c.bytes("private"));
        ASSERT_TRUE(mine && d);
        ASSERT_EQ(1, EC_KEY_set_private_key(mine.get(), d.get()));
        bytes got;
        if (peer && EC_GROUP_cmp(EC_KEY_get0_group(mine.get()), EC_KEY_get0_group(peer.get()), nullptr) == 0)
            got = ecdh(mine.get(), EC_KEY_get0_public_key(peer.get()));
        ERR_clear_queue();
        const bytes want = c.bytes("shared");
        if (c.result() == vectors::expected::valid) {
            EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(got));
        } else if (c.result() == vectors::expected::invalid) {
            // Parameters whose only fault is a missing or wrong cofactor read
            // as the named curve (the decoder recomputes the cofactor from the
            // order), so the secret is the named curve's. Wycheproof marks the
            // same input invalid and, in another test, acceptable.
            if (c.has_flag("NoCofactor") || c.has_flag("LargeCofactor")) {
                if (!got.empty()) {
                    EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(got));
                    std::printf("%s tc %d (invalid, %s): read as the named curve, secret matches\n", file.c_str(),
                                c.tc_id(), c.comment().c_str());
                }
            } else {
                EXPECT_TRUE(got.empty() || got != want) << vectors::to_hex(got);
            }
        } else {
            if (got.empty()) {
                ++acceptable_refused;
            } else {
                EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(got));
                ++acceptable_ok;
            }
            if (explicit_params) std::printf("%s tc %d (acceptable, explicit): %s\n", file.c_str(), c.tc_id(),
                                             got.empty() ? "refused" : "secret matches");
        }
    });
    EXPECT_GT(ran, 0);
    std::printf("%s: %d cases, %d with explicit parameters; acceptable: %d gave the secret, %d refused\n",
                file.c_str(), ran, explicit_ran, acceptable_ok, acceptable_refused);
}

TEST_F(EcdhTest, WycheproofP256) { run_wycheproof_ecdh("wycheproof/ecdh_secp256r1_test.json", NID_X9_62_prime256v1); }
TEST_F(EcdhTest, WycheproofP384) { run_wycheproof_ecdh("wycheproof/ecdh_secp384r1_test.json", NID_secp384r1); }
TEST_F(EcdhTest, WycheproofP521) { run_wycheproof_ecdh("wycheproof/ecdh_secp521r1_test.json", NID_secp521r1); }
TEST_F(EcdhTest, WycheproofK283) { run_wycheproof_ecdh("wycheproof/ecdh_sect283k1_test.json", NID_sect283k1); }

TEST_F(EcdhTest, BotanVectors) {
    int ran = 0;
    vectors::run_botan("botan/pubkey/ecdh.vec",
                       {.keys = {{"Secret", vectors::kind::text}, {"CounterKey"}, {"K"}}, .skip_groups = {"frp256v1"}},
                       [&](const vectors::botan_record &r) {
                           const int nid = nid_of_botan_name(r.group());
                           ASSERT_NE(0, nid) << r.group();
                           Key key(EC_KEY_new_by_curve_name(nid));
                           Bn d = bn_hex(r.text("Secret"));
                           ASSERT_EQ(1, EC_KEY_set_private_key(key.get(), d.get()));
                           Point peer = decode(EC_KEY_get0_group(key.get()), r.bytes("CounterKey"));
                           ASSERT_TRUE(peer);
                           EXPECT_EQ(vectors::to_hex(r.bytes("K")), vectors::to_hex(ecdh(key.get(), peer.get())));
                           ++ran;
                       });
    EXPECT_GT(ran, 100);
}

// A random key pair on the curve; the peer's public point.
struct Pair {
    Key mine, peer;
};
Pair random_pair(int nid) {
    Pair p{Key(EC_KEY_new_by_curve_name(nid)), Key(EC_KEY_new_by_curve_name(nid))};
    if (!p.mine || !p.peer || !EC_KEY_generate_key(p.mine.get()) || !EC_KEY_generate_key(p.peer.get())) return {};
    return p;
}

// The secret has the field's byte length whatever its value: on P-521 the
// top byte holds one bit, so about half the secrets start with a zero byte.
TEST_F(EcdhTest, SecretLengthIsTheFieldsAndBothSidesAgree) {
    for (const auto &[nid, len] : {std::pair{NID_X9_62_prime256v1, 32}, {NID_secp521r1, 66}, {NID_sect283k1, 36},
                                   {NID_sect163r2, 21}}) {
        SCOPED_TRACE(nid);
        int leading_zero = 0;
        for (int i = 0; i < 12 && (leading_zero == 0 || i < 2); i++) {
            Pair p = random_pair(nid);
            ASSERT_TRUE(p.mine);
            const bytes a = ecdh(p.mine.get(), EC_KEY_get0_public_key(p.peer.get()));
            const bytes b = ecdh(p.peer.get(), EC_KEY_get0_public_key(p.mine.get()));
            ASSERT_EQ(static_cast<size_t>(len), a.size());
            EXPECT_EQ(a, b);
            leading_zero += a[0] == 0;
            // A shorter out buffer takes the secret's first bytes.
            bytes cut(5);
            ASSERT_EQ(5, ECDH_compute_key(cut.data(), cut.size(), EC_KEY_get0_public_key(p.peer.get()),
                                          p.mine.get(), nullptr));
            EXPECT_TRUE(std::equal(cut.begin(), cut.end(), a.begin()));
        }
        if (nid == NID_secp521r1) {
            EXPECT_GT(leading_zero, 0);
        }
    }
}

TEST_F(EcdhTest, PointAtInfinityIsAnArithmeticFailure) {
    for (int nid : {NID_X9_62_prime256v1, NID_sect283k1}) {
        Pair p = random_pair(nid);
        ASSERT_TRUE(p.mine);
        Point inf(EC_POINT_new(EC_KEY_get0_group(p.mine.get())));
        ASSERT_EQ(1, EC_POINT_set_to_infinity(EC_KEY_get0_group(p.mine.get()), inf.get()));
        unsigned char out[80];
        EXPECT_EQ(0, ECDH_compute_key(out, sizeof out, inf.get(), p.mine.get(), nullptr));
        const ErrorSeen e = take_errors();
        EXPECT_EQ(ERR_LIB_EC, e.lib);
        // Beneath the coordinates' own "point at infinity".
        EXPECT_EQ(EC_R_POINT_ARITHMETIC_FAILURE, e.reason);
    }
}

// The cofactor mode: the same secret on a curve of cofactor 1; on the
// binary curves of cofactor 2 (B-163) and 4 (K-283) the secret of h * d,
// and on K-283 the point of order 2, (0, sqrt(b)), fails in the cofactor
// mode while an odd d without it gives x = 0.
TEST_F(EcdhTest, CofactorMode) {
    for (const auto &[nid, h] : {std::pair{NID_X9_62_prime256v1, 1}, {NID_secp384r1, 1}, {NID_sect163r2, 2},
                                 {NID_sect283k1, 4}}) {
        SCOPED_TRACE(nid);
        Pair p = random_pair(nid);
        ASSERT_TRUE(p.mine);
        const EC_GROUP *g = EC_KEY_get0_group(p.mine.get());
        const EC_POINT *q = EC_KEY_get0_public_key(p.peer.get());
        const bytes plain = ecdh(p.mine.get(), q);
        EC_KEY_set_flags(p.mine.get(), EC_KEY_FLAG_COFACTOR_ECDH);
        const bytes cof = ecdh(p.mine.get(), q);
        ASSERT_FALSE(cof.empty());
        if (h == 1) {
            EXPECT_EQ(plain, cof);
            continue;
        }
        EXPECT_NE(plain, cof);
        // h * d mod n on a point of the prime-order subgroup.
        Ctx ctx(BN_CTX_new());
        Bn hd(BN_dup(EC_KEY_get0_private_key(p.mine.get())));
        ASSERT_EQ(1, BN_mul_word(hd.get(), static_cast<BN_ULONG>(h)));
        ASSERT_EQ(1, BN_mod(hd.get(), hd.get(), EC_GROUP_get0_order(g), ctx.get()));
        Key other(EC_KEY_new_by_curve_name(nid));
        ASSERT_EQ(1, EC_KEY_set_private_key(other.get(), hd.get()));
        EXPECT_EQ(cof, ecdh(other.get(), q));

        if (nid != NID_sect283k1) continue;
        // (0, sqrt(b)) = (0, b^(2^(m-1))) has order 2.
        Bn pp(BN_new()), a(BN_new()), b(BN_new());
        ASSERT_EQ(1, EC_GROUP_get_curve(g, pp.get(), a.get(), b.get(), ctx.get()));
        Bn zero(BN_new());
        BN_zero(zero.get());
        Point two(EC_POINT_new(g));
        ASSERT_EQ(1, EC_POINT_set_compressed_coordinates(g, two.get(), zero.get(), 0, ctx.get()));
        unsigned char out[40];
        EXPECT_EQ(0, ECDH_compute_key(out, sizeof out, two.get(), p.mine.get(), nullptr));
        EXPECT_EQ(EC_R_POINT_ARITHMETIC_FAILURE, take_errors().reason);
        Bn odd(BN_new());
        ASSERT_EQ(1, BN_set_word(odd.get(), 12345));
        Key o(EC_KEY_new_by_curve_name(nid));
        ASSERT_EQ(1, EC_KEY_set_private_key(o.get(), odd.get()));
        EXPECT_EQ(bytes(36, 0), ecdh(o.get(), two.get()));
    }
}

TEST_F(EcdhTest, RefusalsAndTheirReasons) {
    Pair p = random_pair(NID_X9_62_prime256v1);
    ASSERT_TRUE(p.mine);
    const EC_POINT *q = EC_KEY_get0_public_key(p.peer.get());
    unsigned char out[32];

    // No private scalar.
    Key pub_only(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
    ASSERT_EQ(1, EC_KEY_set_public_key(pub_only.get(), q));
    EXPECT_EQ(0, ECDH_compute_key(out, sizeof out, q, pub_only.get(), nullptr));
    ErrorSeen e = take_errors();
    EXPECT_EQ(ERR_LIB_EC, e.lib);
    EXPECT_EQ(EC_R_MISSING_PRIVATE_KEY, e.reason);

    // A group method without the ECDH slot.
    auto *g = const_cast<EC_GROUP *>(EC_KEY_get0_group(p.mine.get()));
    const EC_METHOD *saved = g->meth;
    EC_METHOD no_ecdh = *saved;
    no_ecdh.ecdh_compute_key = nullptr;
    g->meth = &no_ecdh;
    EXPECT_EQ(0, ECDH_compute_key(out, sizeof out, q, p.mine.get(), nullptr));
    g->meth = saved;
    e = take_errors();
    EXPECT_EQ(EC_R_CURVE_DOES_NOT_SUPPORT_ECDH, e.reason);
    EXPECT_EQ(1, e.count);

    // The key method's operation hands out a buffer of the secret's length.
    unsigned char *sec = nullptr;
    size_t seclen = 0;
    ASSERT_EQ(1, vnr_ecdh_compute_key(&sec, &seclen, q, p.mine.get()));
    EXPECT_EQ(32u, seclen);
    EXPECT_EQ(0, memcmp(sec, ecdh(p.mine.get(), q).data(), 32));
    VNR_clear_free(sec, seclen);
}

// A caller's KDF gets the whole secret and says how much it wrote.
void *half_kdf(const void *in, size_t inlen, void *out, size_t *outlen) {
    const size_t n = std::min(inlen / 2, *outlen);
    memcpy(out, in, n);
    *outlen = n;
    return out;
}

TEST_F(EcdhTest, CallersKdf) {
    Pair p = random_pair(NID_secp384r1);
    ASSERT_TRUE(p.mine);
    const EC_POINT *q = EC_KEY_get0_public_key(p.peer.get());
    const bytes full = ecdh(p.mine.get(), q);
    bytes out(100);
    ASSERT_EQ(24, ECDH_compute_key(out.data(), out.size(), q, p.mine.get(), half_kdf));
    EXPECT_TRUE(std::equal(full.begin(), full.begin() + 24, out.begin()));
}

}  // namespace

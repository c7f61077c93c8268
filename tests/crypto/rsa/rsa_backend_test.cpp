// The RSA key backend: records to typed parameters and back (the Wycheproof
// keys, two and three primes, with and without the private half, with the
// CRT values derived from the primes), the PSS restriction record to and
// from parameters, duplication by selection, and the RSASSA-PSS parameters
// of the Wycheproof RSA-PSS keys (RFC 4055 section 3.1).

#include "rsa_keys_test_util.h"
#include "rsa_test_key_record.h"
#include "vectors.h"

#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/rsa_padding.h"
#include "dravik/x509_algor.h"
#include "internal/bn.h"
#include "internal/bn_native.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/param_names.h"
#include "internal/rsa_backend.h"

#include "test_helpers.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace rsakeys;
using RsaBackendTest = vnrtest::UnitTest;

using rsatest::hex_bn;

Rsa make_key(const rsatest::TestKey &k, bool priv = true) { return Rsa(rsatest::make_record(k, priv)); }

struct ParamsFree {
    void operator()(VNR_PARAM *p) const { VNR_PARAM_release(p); }
};
using Params = std::unique_ptr<VNR_PARAM, ParamsFree>;

Params to_params(RSA *rsa, int include_private) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    Params out(bld && vnr_rsa_todata(rsa, bld, nullptr, include_private) ? VNR_PARAM_BLD_to_param(bld) : nullptr);
    VNR_PARAM_BLD_destroy(bld);
    return out;
}

std::vector<std::string> keys_of(const VNR_PARAM *p) {
    std::vector<std::string> out;
    for (; p && p->key; p++) out.emplace_back(p->key);
    return out;
}

// The components by name, as hexadecimal text.
std::map<std::string, std::string> components(const RSA *rsa) {
    std::map<std::string, std::string> out;
    auto put = [&](const char *name, const BIGNUM *b) {
        if (!b) return;
        char *h = BN_bn2hex(b);
        out[name] = h;
        VNR_free(h);
    };
    put("n", RSA_get0_n(rsa));
    put("e", RSA_get0_e(rsa));
    put("d", RSA_get0_d(rsa));
    put("p", RSA_get0_p(rsa));
    put("q", RSA_get0_q(rsa));
    put("dmp1", RSA_get0_dmp1(rsa));
    put("dmq1", RSA_get0_dmq1(rsa));
    put("iqmp", RSA_get0_iqmp(rsa));
    const int extra = RSA_get_multi_prime_extra_count(rsa);
    if (extra > 0) {
        std::vector<const BIGNUM *> r(extra), d(extra), t(extra);
        RSA_get0_multi_prime_factors(rsa, r.data());
        RSA_get0_multi_prime_crt_params(rsa, d.data(), t.data());
        for (int i = 0; i < extra; i++) {
            put(("r" + std::to_string(i + 3)).c_str(), r[i]);
            put(("d" + std::to_string(i + 3)).c_str(), d[i]);
            put(("t" + std::to_string(i + 3)).c_str(), t[i]);
        }
    }
    return out;
}

const rsatest::TestKey *const kKeys[] = {&rsatest::kRsa2048, &rsatest::kRsa3072, &rsatest::kRsa4096,
                                         &rsatest::kRsa2048ThreePrimes};

TEST_F(RsaBackendTest, RecordToParamsAndBack) {
    for (const rsatest::TestKey *k : kKeys) {
        Rsa rsa = make_key(*k);
        ASSERT_TRUE(rsa);
        Params params = to_params(rsa.get(), 1);
        ASSERT_TRUE(params);
        std::vector<std::string> want = {"n", "e", "d", "rsa-factor1", "rsa-factor2"};
        if (k->r3) want.push_back("rsa-factor3");
        want.insert(want.end(), {"rsa-exponent1", "rsa-exponent2"});
        if (k->r3) want.push_back("rsa-exponent3");
        want.push_back("rsa-coefficient1");
        if (k->r3) want.push_back("rsa-coefficient2");
        EXPECT_EQ(want, keys_of(params.get()));

        Rsa back(RSA_new());
        ASSERT_EQ(1, vnr_rsa_fromdata(back.get(), params.get(), 1));
        EXPECT_EQ(components(rsa.get()), components(back.get()));
        EXPECT_EQ(k->r3 ? 1 : 0, RSA_get_version(back.get()));
        EXPECT_EQ(1, RSA_check_key(back.get()));

        // Without the private half, or read as public: n and e only.
        EXPECT_EQ((std::vector<std::string>{"n", "e"}), keys_of(to_params(rsa.get(), 0).get()));
        Rsa pub(RSA_new());
        ASSERT_EQ(1, vnr_rsa_fromdata(pub.get(), params.get(), 0));
        EXPECT_EQ(2u, components(pub.get()).size());
    }
}

// "rsa-derive-from-pq": the CRT values of two- and three-prime keys from
// n, e, d and the primes alone.
TEST_F(RsaBackendTest, DerivesCrtValuesFromPrimes) {
    for (const rsatest::TestKey *k : {&rsatest::kRsa2048, &rsatest::kRsa2048ThreePrimes}) {
        Rsa rsa = make_key(*k);
        ASSERT_TRUE(rsa);
        Bn n(hex_bn(k->n)), e(hex_bn(k->e)), d(hex_bn(k->d)), p(hex_bn(k->p)), q(hex_bn(k->q)), r3(hex_bn(k->r3));
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        ASSERT_TRUE(VNR_PARAM_BLD_push_BN(bld, "n", n.get()) && VNR_PARAM_BLD_push_BN(bld, "e", e.get()) &&
                    VNR_PARAM_BLD_push_BN(bld, "d", d.get()) && VNR_PARAM_BLD_push_BN(bld, "rsa-factor1", p.get()) &&
                    VNR_PARAM_BLD_push_BN(bld, "rsa-factor2", q.get()) &&
                    VNR_PARAM_BLD_push_int(bld, "rsa-derive-from-pq", 1));
        if (r3) {
            ASSERT_TRUE(VNR_PARAM_BLD_push_BN(bld, "rsa-factor3", r3.get()));
        }
        Params params(VNR_PARAM_BLD_to_param(bld));
        VNR_PARAM_BLD_destroy(bld);
        Rsa back(RSA_new());
        ASSERT_EQ(1, vnr_rsa_fromdata(back.get(), params.get(), 1));
        EXPECT_EQ(components(rsa.get()), components(back.get()));
    }
}

// The edge cases of the reader: primes without d are ignored, primes given
// under other numbers are taken in table order, missing n or e is refused,
// and derivation needs both first primes.
TEST_F(RsaBackendTest, ReaderEdgeCases) {
    const rsatest::TestKey &k = rsatest::kRsa2048;
    Bn n(hex_bn(k.n)), e(hex_bn(k.e)), d(hex_bn(k.d)), p(hex_bn(k.p)), q(hex_bn(k.q));
    struct Case {
        const char *what;
        bool n, e, d, f1, f2, f3, derive;
        int want;
        size_t parts;  // components of the result
    } cases[] = {
        {"primes without d", true, true, false, true, true, false, false, 1, 2},
        {"factors 1 and 3 as p and q", true, true, true, true, false, true, false, 1, 5},
        {"no n", false, true, true, false, false, false, false, 0, 0},
        {"no e", true, false, false, false, false, false, false, 0, 0},
        {"derive without factor 2", true, true, true, true, false, false, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        if (c.n) VNR_PARAM_BLD_push_BN(bld, "n", n.get());
        if (c.e) VNR_PARAM_BLD_push_BN(bld, "e", e.get());
        if (c.d) VNR_PARAM_BLD_push_BN(bld, "d", d.get());
        if (c.f1) VNR_PARAM_BLD_push_BN(bld, "rsa-factor1", p.get());
        if (c.f2) VNR_PARAM_BLD_push_BN(bld, "rsa-factor2", q.get());
        if (c.f3) VNR_PARAM_BLD_push_BN(bld, "rsa-factor3", q.get());
        if (c.derive) VNR_PARAM_BLD_push_int(bld, "rsa-derive-from-pq", 1);
        Params params(VNR_PARAM_BLD_to_param(bld));
        VNR_PARAM_BLD_destroy(bld);
        Rsa back(RSA_new());
        ERR_clear_queue();
        EXPECT_EQ(c.want, vnr_rsa_fromdata(back.get(), params.get(), 1));
        if (c.want) {
            EXPECT_EQ(c.parts, components(back.get()).size());
        } else {
            EXPECT_EQ(vnr_err_pack(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER), ERR_take_oldest_code());
        }
        if (c.f3 && c.want) {
            EXPECT_EQ(0, BN_cmp(RSA_get0_p(back.get()), p.get()));
            EXPECT_EQ(0, BN_cmp(RSA_get0_q(back.get()), q.get()));
        }
    }
    ERR_clear_queue();
}

// A private component longer than the modulus does not fit the key, whether
// it has more words than n or as many words and one bit more; one as long as
// n fits.
TEST_F(RsaBackendTest, FactorsLongerThanTheModulusAreRefused) {
    const rsatest::TestKey &k = rsatest::kRsa2048;
    Bn p(hex_bn(k.p)), d(hex_bn(k.d)), e(hex_bn(k.e)), half(BN_new()), three(BN_new());
    ASSERT_TRUE(BN_rshift1(half.get(), p.get()) && BN_set_word(three.get(), 3));
    struct Part {
        const char *name;
        const BIGNUM *v;
    };
    const struct {
        const char *what;
        const BIGNUM *n;
        std::vector<Part> parts;
        bool ok;
    } cases[] = {
        {"d with more words", p.get(), {{"d", d.get()}}, false},
        {"d one bit longer", half.get(), {{"d", p.get()}}, false},
        {"d as long as n", p.get(), {{"d", p.get()}}, true},
        {"factor one bit longer",
         half.get(),
         {{"d", three.get()},
          {"rsa-factor1", p.get()},
          {"rsa-factor2", three.get()},
          {"rsa-exponent1", three.get()},
          {"rsa-exponent2", three.get()},
          {"rsa-coefficient1", three.get()}},
         false},
        {"third factor one bit longer",
         half.get(),
         {{"d", three.get()},
          {"rsa-factor1", three.get()},
          {"rsa-factor2", three.get()},
          {"rsa-factor3", p.get()},
          {"rsa-exponent1", three.get()},
          {"rsa-exponent2", three.get()},
          {"rsa-exponent3", three.get()},
          {"rsa-coefficient1", three.get()},
          {"rsa-coefficient2", three.get()}},
         false},
        {"coefficient one bit longer",
         half.get(),
         {{"d", three.get()},
          {"rsa-factor1", three.get()},
          {"rsa-factor2", three.get()},
          {"rsa-exponent1", three.get()},
          {"rsa-exponent2", three.get()},
          {"rsa-coefficient1", p.get()}},
         false},
    };
    for (const auto &c : cases) {
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        VNR_PARAM_BLD_push_BN(bld, "n", c.n);
        VNR_PARAM_BLD_push_BN(bld, "e", e.get());
        for (const Part &part : c.parts) VNR_PARAM_BLD_push_BN(bld, part.name, part.v);
        Params params(VNR_PARAM_BLD_to_param(bld));
        VNR_PARAM_BLD_destroy(bld);
        Rsa back(RSA_new());
        ERR_clear_queue();
        EXPECT_EQ(c.ok ? 1 : 0, vnr_rsa_fromdata(back.get(), params.get(), 1)) << c.what;
        EXPECT_EQ(c.ok ? 0u : vnr_err_pack(ERR_LIB_RSA, RSA_R_INVALID_KEYPAIR), ERR_take_oldest_code()) << c.what;
    }
    ERR_clear_queue();
}

// The import's one-pass reader of unsigned records against BN_native2bn:
// every length up to a few words past a word boundary, with no, some and
// only zero bytes above the value (the zero words above a value end the
// count of leading zeros at different points), into a new number and into
// one that holds a longer value.
TEST_F(RsaBackendTest, NativeMagnitudeReaderMatchesBnNative2bn) {
    std::mt19937 rng{0x1a2b};
    Bn longer(BN_new());
    ASSERT_TRUE(BN_set_bit(longer.get(), 1000));
    for (size_t len = 0; len <= 4 * sizeof(BN_ULONG) + 3; len++) {
        for (size_t zeros = 0; zeros <= len; zeros++) {
            std::vector<unsigned char> s = vnrtest::random_bytes(rng, len);
            // The top of a native-order string: its end on a little-endian
            // machine, its start on a big-endian one.
            for (size_t i = 0; i < zeros; i++) {
                const size_t at = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? len - 1 - i : i;
                s[at] = 0;
            }
            SCOPED_TRACE(std::to_string(len) + " bytes, " + std::to_string(zeros) + " zero at the top");
            Bn want(BN_native2bn(s.data(), int(len), nullptr));
            Bn got(vnr_bn_native_magnitude_to_bn(s.data(), len, nullptr));
            ASSERT_TRUE(want && got);
            EXPECT_EQ(0, BN_cmp(want.get(), got.get()));
            EXPECT_EQ(bn_get_top(want.get()), bn_get_top(got.get()));
            EXPECT_EQ(0, BN_is_negative(got.get()));
            Bn reused(BN_dup(longer.get()));
            ASSERT_EQ(reused.get(), vnr_bn_native_magnitude_to_bn(s.data(), len, reused.get()));
            EXPECT_EQ(0, BN_cmp(want.get(), reused.get()));
            EXPECT_EQ(bn_get_top(want.get()), bn_get_top(reused.get()));
            // In place over block words with a spare word above: every word
            // written, the ones above the value zero.
            const int room = int((len + sizeof(BN_ULONG) - 1) / sizeof(BN_ULONG)) + 1;
            std::vector<BN_ULONG> block(size_t(room), ~BN_ULONG{0});
            BIGNUM in_place;
            bn_init(&in_place);
            bn_set_block_words(&in_place, block.data(), room);
            vnr_bn_native_magnitude_into(s.data(), len, &in_place);
            EXPECT_EQ(0, BN_cmp(want.get(), &in_place));
            EXPECT_EQ(bn_get_top(want.get()), bn_get_top(&in_place));
            for (int i = bn_get_top(&in_place); i < room; i++) EXPECT_EQ(0u, block[size_t(i)]) << "word " << i;
            BN_clear_free(&in_place);
        }
    }
}

// The import's one walk picks each record into the slot of its name, the
// same for every listed name and for near misses of the component names
// (which are no names: nothing picked).
TEST_F(RsaBackendTest, ImportPickFindsEachNameInItsSlot) {
    std::vector<std::string> slots = {"n", "e", "d", "rsa-derive-from-pq"};
    for (int i = 1; i <= 10; i++) slots.push_back("rsa-factor" + std::to_string(i));
    for (int i = 1; i <= 10; i++) slots.push_back("rsa-exponent" + std::to_string(i));
    for (int i = 1; i <= 9; i++) slots.push_back("rsa-coefficient" + std::to_string(i));
    for (const char *name : {"properties", "digest", "mgf", "mgf1-digest", "saltlen"}) slots.push_back(name);
    ASSERT_EQ(size_t(VNR_RSA_NUM_PICKED), slots.size());
    std::vector<std::string> keys(std::begin(vnr::param_names::kList), std::end(vnr::param_names::kList));
    for (const char *miss : {"", "N", "nn", "rsa-", "rsa-factor", "rsa-factor0", "rsa-factor01", "rsa-factor11",
                             "rsa-factor1x", "rsa-factor100", "rsa-exponent11", "rsa-coefficient10",
                             "rsa-coefficient", "rsa-factor1 ", "rsa-Factor1", "rsa-exponent1\x01"})
        keys.push_back(miss);
    unsigned char byte = 1;
    for (const std::string &key : keys) {
        SCOPED_TRACE("key '" + key + "'");
        const VNR_PARAM params[] = {VNR_PARAM_make_octet_string(key.c_str(), &byte, 1), VNR_PARAM_make_end()};
        VNR_RSA_PICKED picked;
        vnr_rsa_import_pick(params, &picked);
        const auto at = std::find(slots.begin(), slots.end(), key);
        for (size_t i = 0; i < slots.size(); i++) {
            const bool here = at != slots.end() && size_t(at - slots.begin()) == i;
            const bool present = ((picked.present >> i) & 1) != 0;
            EXPECT_EQ(here, present) << "slot " << i;
            if (present) {
                EXPECT_EQ(&params[0], picked.found[i]) << "slot " << i;
            }
        }
    }
}

// Component records wider than their values (zero bytes above each, as a
// padded builder or a caller's fixed-size buffer leaves them) import as the
// values themselves: the key equals the record it came from and checks.
TEST_F(RsaBackendTest, PaddedComponentRecordsImportAsTheirValues) {
    for (const rsatest::TestKey *k : {&rsatest::kRsa2048, &rsatest::kRsa2048ThreePrimes}) {
        Rsa rsa = make_key(*k);
        ASSERT_TRUE(rsa);
        Params exact = to_params(rsa.get(), 1);
        ASSERT_TRUE(exact);
        for (size_t pad : {size_t(1), sizeof(BN_ULONG) - 1, sizeof(BN_ULONG), 3 * sizeof(BN_ULONG) + 5}) {
            SCOPED_TRACE(std::to_string(pad) + " bytes of padding");
            // The builder reads the numbers when it makes the records.
            std::vector<Bn> values;
            VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
            for (const VNR_PARAM *p = exact.get(); p->key; p++) {
                BIGNUM *v = nullptr;
                ASSERT_TRUE(VNR_PARAM_get_BN(p, &v));
                values.emplace_back(v);
                ASSERT_TRUE(VNR_PARAM_BLD_push_BN_padded(bld, p->key, v, p->data_size + pad));
            }
            Params padded(VNR_PARAM_BLD_to_param(bld));
            VNR_PARAM_BLD_destroy(bld);
            ASSERT_TRUE(padded);
            Rsa back(RSA_new());
            ASSERT_EQ(1, vnr_rsa_fromdata(back.get(), padded.get(), 1));
            EXPECT_EQ(components(rsa.get()), components(back.get()));
            EXPECT_EQ(1, RSA_check_key(back.get()));
        }
    }
}

// A private operation and its inverse with the key, without padding: the
// private half works as imported.
bool raw_round_trip(RSA *rsa) {
    const int k = RSA_size(rsa);
    const size_t len = static_cast<size_t>(k);
    std::vector<unsigned char> m(len, 0x5a), c(len), back(len);
    m[0] = 0;
    return RSA_private_encrypt(k, m.data(), c.data(), rsa, RSA_NO_PADDING) == k &&
           RSA_public_decrypt(k, c.data(), back.data(), rsa, RSA_NO_PADDING) == k && back == m;
}

// A two-prime key imported whole keeps its eight numbers in the RSA record
// itself: they work, and the setters, duplication, references, a second
// import, generation and freeing treat them as the key's own (with the
// sanitizers on, a number freed twice or used after its release shows).
TEST_F(RsaBackendTest, WholeKeyImportOwnsItsNumbers) {
    const rsatest::TestKey &k = rsatest::kRsa2048;
    Rsa want = make_key(k);
    ASSERT_TRUE(want);
    Params params = to_params(want.get(), 1);
    ASSERT_TRUE(params);

    Rsa rsa(RSA_new());
    ASSERT_EQ(1, vnr_rsa_fromdata(rsa.get(), params.get(), 1));
    EXPECT_EQ(components(want.get()), components(rsa.get()));
    EXPECT_EQ(1, RSA_check_key(rsa.get()));
    EXPECT_TRUE(raw_round_trip(rsa.get()));
    for (const BIGNUM *secret : {RSA_get0_d(rsa.get()), RSA_get0_p(rsa.get()), RSA_get0_iqmp(rsa.get())})
        EXPECT_NE(0, BN_get_flags(secret, BN_FLG_CONSTTIME));

    // A copy and a second reference outlive nothing they share.
    Rsa dup(vnr_rsa_dup(rsa.get(), VNR_KEYMGMT_SELECT_KEYPAIR));
    ASSERT_TRUE(dup);
    ASSERT_EQ(1, RSA_up_ref(rsa.get()));
    Rsa second(rsa.get());

    // The setters: the new values are the key's, and the key still works
    // with them.
    ASSERT_EQ(1, RSA_set0_key(rsa.get(), nullptr, nullptr, hex_bn(k.d)));
    ASSERT_EQ(1, RSA_set0_factors(rsa.get(), hex_bn(k.p), hex_bn(k.q)));
    ASSERT_EQ(1, RSA_set0_crt_params(rsa.get(), hex_bn(k.dmp1), hex_bn(k.dmq1), hex_bn(k.iqmp)));
    EXPECT_EQ(components(want.get()), components(rsa.get()));
    EXPECT_TRUE(raw_round_trip(rsa.get()));
    ASSERT_EQ(1, RSA_set0_key(rsa.get(), hex_bn(k.n), hex_bn(k.e), nullptr));
    EXPECT_EQ(components(want.get()), components(rsa.get()));

    // A second import into the used record replaces every value.
    Rsa other = make_key(rsatest::kRsa3072);
    ASSERT_TRUE(other);
    Params other_params = to_params(other.get(), 1);
    ASSERT_TRUE(other_params);
    ASSERT_EQ(1, vnr_rsa_fromdata(rsa.get(), other_params.get(), 1));
    EXPECT_EQ(components(other.get()), components(rsa.get()));

    rsa.reset();
    second.reset();
    EXPECT_EQ(components(want.get()), components(dup.get()));
    EXPECT_TRUE(raw_round_trip(dup.get()));
}

// Generation into a record that holds a key imported whole makes a new
// key of the asked size there, smaller or larger than the imported one.
TEST_F(RsaBackendTest, GenerationReplacesAWholeImportedKey) {
    Rsa want = make_key(rsatest::kRsa2048);
    ASSERT_TRUE(want);
    Params params = to_params(want.get(), 1);
    ASSERT_TRUE(params);
    Bn e(BN_new());
    ASSERT_TRUE(BN_set_word(e.get(), RSA_F4));
    for (int bits : {1024, 3072}) {
        Rsa rsa(RSA_new());
        ASSERT_EQ(1, vnr_rsa_fromdata(rsa.get(), params.get(), 1));
        ERR_clear_queue();
        ASSERT_EQ(1, RSA_generate_key_ex(rsa.get(), bits, e.get(), nullptr)) << bits << " bits";
        EXPECT_EQ(bits, RSA_bits(rsa.get()));
        EXPECT_EQ(1, RSA_check_key(rsa.get()));
        EXPECT_TRUE(raw_round_trip(rsa.get()));
    }
}

struct PssParamsFree {
    void operator()(RSA_PSS_PARAMS *p) const { RSA_PSS_PARAMS_free(p); }
};

RSA_PSS_SETTINGS settings(int md, int mgf1, int saltlen) {
    RSA_PSS_SETTINGS s{};
    vnr_rsa_pss_settings_set_defaults(&s);
    vnr_rsa_pss_settings_set_hashalg(&s, md);
    vnr_rsa_pss_settings_set_maskgenhashalg(&s, mgf1);
    vnr_rsa_pss_settings_set_saltlen(&s, saltlen);
    return s;
}

Params pss_to_params(const RSA_PSS_SETTINGS &s) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    Params out(vnr_rsa_pss_settings_todata(&s, bld, nullptr) ? VNR_PARAM_BLD_to_param(bld) : nullptr);
    VNR_PARAM_BLD_destroy(bld);
    return out;
}

std::string text(const VNR_PARAM *params, const char *key) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, key);
    const char *v = nullptr;
    return p && VNR_PARAM_get_utf8_string_ptr(p, &v) ? v : "";
}

TEST_F(RsaBackendTest, PssRestrictionsToParamsAndBack) {
    const struct {
        RSA_PSS_SETTINGS s;
        std::vector<std::string> keys;
        const char *md, *mgf1;
    } cases[] = {
        {settings(672, 672, 32), {"digest", "mgf1-digest", "saltlen"}, "SHA2-256", "SHA2-256"},
        {settings(674, 672, 64), {"digest", "mgf1-digest", "saltlen"}, "SHA2-512", "SHA2-256"},
        {settings(64, 64, 20), {"saltlen"}, "", ""},
        {settings(673, 64, 48), {"digest", "saltlen"}, "SHA2-384", ""},
        {RSA_PSS_SETTINGS{}, {}, "", ""},
    };
    for (const auto &c : cases) {
        Params params = pss_to_params(c.s);
        ASSERT_TRUE(params);
        EXPECT_EQ(c.keys, keys_of(params.get()));
        EXPECT_EQ(c.md, text(params.get(), "digest"));
        EXPECT_EQ(c.mgf1, text(params.get(), "mgf1-digest"));
        RSA_PSS_SETTINGS back{};
        int defaults_set = 0;
        ASSERT_EQ(1, vnr_rsa_pss_settings_fromdata(&back, &defaults_set, params.get(), nullptr));
        EXPECT_EQ(c.keys.empty() ? 0 : 1, defaults_set);
        EXPECT_EQ(0, memcmp(&c.s, &back, sizeof back));
    }
}

TEST_F(RsaBackendTest, PssRestrictionReaderTakesOnlyMgf1) {
    const struct {
        const char *mgf;
        int want;
    } cases[] = {{"mgf1", 1}, {"MGF1", 1}, {"MGF2", 0}, {"", 0}};
    for (const auto &c : cases) {
        VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("mgf", const_cast<char *>(c.mgf), 0), VNR_PARAM_make_end()};
        RSA_PSS_SETTINGS s{};
        int defaults_set = 0;
        EXPECT_EQ(c.want, vnr_rsa_pss_settings_fromdata(&s, &defaults_set, params, nullptr)) << c.mgf;
    }
    VNR_PARAM bad[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("NO-SUCH-DIGEST"), 0), VNR_PARAM_make_end()};
    RSA_PSS_SETTINGS s{};
    int defaults_set = 0;
    EXPECT_EQ(0, vnr_rsa_pss_settings_fromdata(&s, &defaults_set, bad, nullptr));
    ERR_clear_queue();
}

// The subjectPublicKeyInfo of a Wycheproof RSA-PSS key: its algorithm
// identifier and its RSAPublicKey.
struct Spki {
    X509_ALGOR *alg = nullptr;
    Rsa rsa;
    ~Spki() { X509_ALGOR_free(alg); }
};

bool parse_spki(const std::vector<unsigned char> &der, Spki *out) {
    const unsigned char *p = der.data(), *end = der.data() + der.size();
    // SEQUENCE header (long form lengths of the 2048- and 3072-bit keys).
    if (end - p < 4 || p[0] != 0x30 || p[1] != 0x82) return false;
    p += 4;
    out->alg = d2i_X509_ALGOR(nullptr, &p, end - p);
    if (!out->alg || end - p < 5 || p[0] != 0x03 || p[1] != 0x82 || p[4] != 0) return false;
    p += 5;
    out->rsa.reset(d2i_RSAPublicKey(nullptr, &p, end - p));
    return out->rsa != nullptr && p == end;
}

int nid_of(const std::string &wycheproof_name) {
    static const std::map<std::string, int> kNids = {{"SHA-1", 64}, {"SHA-256", 672}, {"SHA-384", 673},
                                                     {"SHA-512", 674}, {"SHA-224", 675}};
    auto it = kNids.find(wycheproof_name);
    return it == kNids.end() ? 0 : it->second;
}

// The RSASSA-PSS parameters of the keys: decoded into the restriction
// record, exported as parameters, and made again from the digests and the
// salt length.
TEST_F(RsaBackendTest, WycheproofPssKeyParameters) {
    for (const char *file : {"wycheproof/rsa_pss_2048_sha256_mgf1_32_params_test.json",
                             "wycheproof/rsa_pss_2048_sha512_mgf1sha256_32_params_test.json"}) {
        SCOPED_TRACE(file);
        auto cases = vnrtest::vectors::read_wycheproof(file, {});
        ASSERT_FALSE(cases.empty());
        const nlohmann::json &g = cases.front().group();
        Spki spki;
        ASSERT_TRUE(parse_spki(cases.front().group_bytes("publicKeyDer"), &spki));
        const int md = nid_of(g["sha"]), mgf1 = nid_of(g["mgfSha"]), slen = g["sLen"];
        ASSERT_EQ(1, vnr_rsa_param_decode(spki.rsa.get(), spki.alg));
        RSA_PSS_SETTINGS want = settings(md, mgf1, slen);
        vnr_rsa_pss_settings_set_trailerfield(&want, 1);
        EXPECT_EQ(0, memcmp(&want, vnr_rsa_get0_pss_settings(spki.rsa.get()), sizeof want));
        ASSERT_NE(nullptr, RSA_get0_pss_params(spki.rsa.get()));

        const EVP_MD *pmd = nullptr, *pmgf1 = nullptr;
        int saltlen = 0;
        ASSERT_EQ(1, vnr_rsa_pss_get_param(RSA_get0_pss_params(spki.rsa.get()), &pmd, &pmgf1, &saltlen));
        EXPECT_EQ(md, EVP_MD_get_type(pmd));
        EXPECT_EQ(mgf1, EVP_MD_get_type(pmgf1));
        EXPECT_EQ(slen, saltlen);
        std::unique_ptr<RSA_PSS_PARAMS, PssParamsFree> made(vnr_rsa_pss_params_create(pmd, pmgf1, saltlen));
        ASSERT_TRUE(made);
        // The same restrictions (our identifiers omit the NULL parameter of
        // the SHA-2 digests, as RFC 4055 section 2.1 asks; Wycheproof's
        // carry it, which readers accept).
        const EVP_MD *mmd = nullptr, *mmgf1 = nullptr;
        int msalt = 0;
        ASSERT_EQ(1, vnr_rsa_pss_get_param(made.get(), &mmd, &mmgf1, &msalt));
        EXPECT_EQ(md, EVP_MD_get_type(mmd));
        EXPECT_EQ(mgf1, EVP_MD_get_type(mmgf1));
        EXPECT_EQ(slen, msalt);

        // A duplicate keeps the MGF1 digest (decoded again from the copy).
        Rsa copy(vnr_rsa_dup(spki.rsa.get(), VNR_KEYMGMT_SELECT_ALL));
        ASSERT_TRUE(copy);
        const EVP_MD *cmd = nullptr, *cmgf1 = nullptr;
        ASSERT_EQ(1, vnr_rsa_pss_get_param(RSA_get0_pss_params(copy.get()), &cmd, &cmgf1, &saltlen));
        EXPECT_EQ(mgf1, EVP_MD_get_type(cmgf1));
        EXPECT_EQ(0, memcmp(&want, vnr_rsa_get0_pss_settings(copy.get()), sizeof want));
    }
}

// An RSASSA-PSS identifier with a NULL parameter is refused; without a
// parameter the key is unrestricted; rsaEncryption changes nothing.
TEST_F(RsaBackendTest, PssParameterForms) {
    const struct {
        int nid, ptype;
        int want;
    } cases[] = {{912, V_ASN1_NULL, 0}, {912, V_ASN1_UNDEF, 1}, {6, V_ASN1_NULL, 1}};
    for (const auto &c : cases) {
        X509_ALGOR *alg = X509_ALGOR_new();
        ASSERT_EQ(1, X509_ALGOR_assign(alg, OBJ_nid2obj(c.nid), c.ptype, nullptr));
        Rsa rsa(RSA_new());
        ERR_clear_queue();
        EXPECT_EQ(c.want, vnr_rsa_param_decode(rsa.get(), alg)) << c.nid << "/" << c.ptype;
        if (!c.want) {
            EXPECT_EQ(vnr_err_pack(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS), ERR_take_oldest_code());
        }
        EXPECT_EQ(nullptr, RSA_get0_pss_params(rsa.get()));
        EXPECT_EQ(1, vnr_rsa_pss_settings_is_unrestricted(vnr_rsa_get0_pss_settings(rsa.get())));
        X509_ALGOR_free(alg);
    }
}

// vnr_rsa_pss_params_create with the defaults writes an empty SEQUENCE.
TEST_F(RsaBackendTest, DefaultPssParamsAreEmpty) {
    std::unique_ptr<RSA_PSS_PARAMS, PssParamsFree> p(vnr_rsa_pss_params_create(EVP_sha1(), nullptr, 20));
    ASSERT_TRUE(p);
    EXPECT_EQ((std::vector<unsigned char>{0x30, 0x00}), der(p.get(), i2d_RSA_PSS_PARAMS));
}

// Duplication by selection: the public half only, or everything.
TEST_F(RsaBackendTest, DuplicateBySelection) {
    for (const rsatest::TestKey *k : kKeys) {
        Rsa rsa = make_key(*k);
        ASSERT_TRUE(rsa);
        RSA_set_flags(rsa.get(), RSA_FLAG_TYPE_RSASSAPSS);
        Rsa all(vnr_rsa_dup(rsa.get(), VNR_KEYMGMT_SELECT_ALL));
        ASSERT_TRUE(all);
        EXPECT_EQ(components(rsa.get()), components(all.get()));
        EXPECT_EQ(RSA_FLAG_TYPE_RSASSAPSS, RSA_test_flags(all.get(), RSA_FLAG_TYPE_MASK));
        EXPECT_EQ(RSA_get_version(rsa.get()), RSA_get_version(all.get()));
        EXPECT_EQ(1, RSA_check_key(all.get()));
        Rsa pub(vnr_rsa_dup(rsa.get(), VNR_KEYMGMT_SELECT_PUBLIC_KEY));
        ASSERT_TRUE(pub);
        EXPECT_EQ(2u, components(pub.get()).size());
        Rsa params_only(vnr_rsa_dup(rsa.get(), VNR_KEYMGMT_SELECT_ALL_PARAMETERS));
        ASSERT_TRUE(params_only);
        EXPECT_EQ(0u, components(params_only.get()).size());
    }
    // A key on a method of its own is not duplicated.
    Rsa rsa = make_key(rsatest::kRsa2048);
    RSA_METHOD *own = RSA_meth_dup(RSA_PKCS1_default_method());
    RSA_set_method(rsa.get(), own);
    EXPECT_EQ(nullptr, vnr_rsa_dup(rsa.get(), VNR_KEYMGMT_SELECT_ALL));
    rsa.reset();
    RSA_meth_free(own);
}

}  // namespace

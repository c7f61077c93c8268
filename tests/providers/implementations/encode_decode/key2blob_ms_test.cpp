// The raw-point encoders of EC and SM2 keys and the MSBLOB and PVK encoders
// of RSA and DSA keys, run through their dispatch tables as an encoding
// chain would (a context from newctx, settings, encode to a core transport
// over a memory transport): the published base-point multiples of
// secp256r1 and sm2p256v1 written as their points; certtool's RSA and DSA
// keys written as the golden blobs and PVK files (little-endian, the same
// bytes on either byte order), encrypted PVK files opening under the key of
// their level, and everything read back by our MSBLOB and PVK decoders to
// equal keys; the result 1 for a complete write and 0 for everything else
// (never a byte count or -1); the selections, settings and refusals; and
// the same through encoder contexts made for key objects (the encoding
// chain), with the context's pass phrase.
//
// No independent tool installed here reads or writes key blobs or PVK
// files (GnuTLS, nettle, libgcrypt, Botan, mbedTLS and Go have neither).

#include "unit_fixture.h"

#include "decoder_harness.h"
#include "encoder_call.h"
#include "vectors.h"
#include "../../../crypto/pem/pvk_test_util.h"

#include "dravik/bio_transport.h"
#include "dravik/bn.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/encoder.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/pvk.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/bio_core.h"
#include "internal/err.h"
#include "prov/proverr.h"
#include "tables/decoders.h"
#include "tables/encoders.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vnrtest;
using vectors::from_hex;
using vectors::to_hex;
using bytes = std::vector<unsigned char>;
using pvktest::open_pvk;
using pvktest::Pass;
using pvktest::pw_cb;

namespace {

uint32_t pem(int reason) { return vnr_err_pack(ERR_LIB_PEM, reason); }

constexpr int kPriv = 0x01, kPub = 0x02, kParams = 0x04, kOther = 0x80;

// The golden files: name and hexadecimal bytes, one a line.
std::map<std::string, bytes> golden() {
    std::map<std::string, bytes> out;
    std::ifstream in(vectors::path("msblob_pvk/certtool_keys.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, hex;
        words >> name >> hex;
        out[name] = from_hex(hex);
    }
    return out;
}

// The key record the key managers of RSA and DSA keep.
const void *record_of(EVP_PKEY *pk) {
    return EVP_PKEY_get_id(pk) == EVP_PKEY_RSA ? static_cast<const void *>(EVP_PKEY_get0_RSA(pk))
                                               : static_cast<const void *>(EVP_PKEY_get0_DSA(pk));
}

class Key2BlobMsTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(nullptr, "default"));
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
        provctx = VNR_PROVIDER_get_ctx(deflt);
        rsa = pvktest::rsa_key(pvktest::kCerttoolRsa1024);
        dsa = pvktest::dsa_key(pvktest::kCerttoolDsa1024);
        ASSERT_TRUE(rsa && dsa);
        gold = golden();
        ASSERT_EQ(6u, gold.size());
        // The same keys held by the key managers.
        rsa_p = read_back(vnr_rsa_msblob2key_functions, gold["rsa1024_private_blob"]);
        dsa_p = read_back(vnr_dsa_msblob2key_functions, gold["dsa1024_private_blob"]);
        ASSERT_TRUE(rsa_p && dsa_p);
    }
    void TearDown() override {
        EVP_PKEY_free(rsa);
        EVP_PKEY_free(dsa);
        EVP_PKEY_free(rsa_p);
        EVP_PKEY_free(dsa_p);
        VNR_PROVIDER_unload(legacy);
        VNR_PROVIDER_unload(deflt);
        ERR_clear_queue();
        UnitTest::TearDown();
    }
    e2k::encoded run(const e2k::call &c) { return e2k::run(provctx, c); }
    // The key our decoder of fns reads from in (null when none).
    EVP_PKEY *read_back(const VNR_DISPATCH *fns, const bytes &in, Pass *pass = nullptr) {
        d2k::outcome o;
        d2k::run(o, fns, provctx, nullptr, in.data(), in.size(), 0, true, 1, nullptr, pass ? pw_cb : nullptr, pass);
        EVP_PKEY *pk = o.pkey;
        o.pkey = nullptr;
        return pk;
    }
    VNR_PROVIDER *deflt = nullptr, *legacy = nullptr;
    void *provctx = nullptr;
    EVP_PKEY *rsa = nullptr, *dsa = nullptr;  // records put in by hand
    EVP_PKEY *rsa_p = nullptr, *dsa_p = nullptr;  // provider keys
    std::map<std::string, bytes> gold;
};

// The six rows in the default and base providers' encoder tables, in this
// order, with their properties (SM2 is no FIPS algorithm).
TEST_F(Key2BlobMsTest, TableRows) {
    VNR_PROVIDER *base = VNR_PROVIDER_load(nullptr, "base");
    ASSERT_NE(nullptr, base);
    struct Row {
        const char *names, *props;
        const VNR_DISPATCH *fns;
    };
    const Row want[] = {
        {"EC", "fips=yes,output=blob", vnr_ec_to_blob_encoder_functions},
        {"SM2", "fips=no,output=blob", vnr_sm2_to_blob_encoder_functions},
        {"RSA", "fips=yes,output=msblob", vnr_rsa_to_msblob_encoder_functions},
        {"RSA", "fips=yes,output=pvk", vnr_rsa_to_pvk_encoder_functions},
        {"DSA", "fips=yes,output=msblob", vnr_dsa_to_msblob_encoder_functions},
        {"DSA", "fips=yes,output=pvk", vnr_dsa_to_pvk_encoder_functions},
    };
    for (VNR_PROVIDER *prov : {deflt, base}) {
        const std::string name = prov == deflt ? "default" : "base";
        SCOPED_TRACE(name);
        int no_cache = 0;
        const VNR_ALGORITHM *t = VNR_PROVIDER_query_operation(prov, VNR_OP_ENCODER, &no_cache);
        ASSERT_NE(nullptr, t);
        std::vector<const VNR_ALGORITHM *> mine;
        for (const VNR_ALGORITHM *a = t; a->algorithm_names != nullptr; ++a)
            for (const Row &w : want)
                if (a->implementation == w.fns) mine.push_back(a);
        ASSERT_EQ(6u, mine.size());
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_STREQ(want[i].names, mine[i]->algorithm_names);
            EXPECT_EQ("provider=" + name + "," + want[i].props, std::string(mine[i]->property_definition));
            EXPECT_EQ(want[i].fns, mine[i]->implementation);
        }
        VNR_PROVIDER_unquery_operation(prov, VNR_OP_ENCODER, t);
    }
    VNR_PROVIDER_unload(base);
}

// ---- raw points ---------------------------------------------------------------------------

// Botan's base-point multiples k*G of secp256r1 and sm2p256v1: a key pair
// of scalar k imported through the encoder's import_object is written as P,
// 65 bytes from 04; in the compressed form as 02 or 03 (the parity of y)
// and x, 33 bytes.  The EC encoder writes an SM2 key the same way.
TEST_F(Key2BlobMsTest, BlobIsThePublicPointOfPublishedMultiples) {
    struct Curve {
        const char *botan, *group;
        const VNR_DISPATCH *fns;
    };
    const Curve curves[] = {{"secp256r1", "prime256v1", vnr_ec_to_blob_encoder_functions},
                            {"sm2p256v1", "SM2", vnr_sm2_to_blob_encoder_functions}};
    vectors::botan_use use{.keys = {{"k", vectors::kind::hex}, {"P"}},
                           .groups = {"secp256r1", "sm2p256v1"},
                           .skip_groups = {"brainpool224r1", "brainpool256r1", "brainpool384r1", "brainpool512r1",
                                           "secp256k1", "secp192r1", "secp224r1", "secp384r1", "secp521r1",
                                           "frp256v1", "numsp512d1", "secp160r1"}};
    int seen[2] = {0, 0};
    using namespace vnr::func;
    for (const vectors::botan_record &r : vectors::read_botan("botan/pubkey/ecc_base_point_mul.vec", use)) {
        const int ci = r.group() == "sm2p256v1" ? 1 : 0;
        if (seen[ci]++ >= 8) continue;
        const Curve &c = curves[ci];
        const bytes k = r.bytes("k"), P = r.bytes("P");
        SCOPED_TRACE(std::string(c.botan) + " k=" + to_hex(k));
        ASSERT_EQ(65u, P.size());
        for (const char *form : {"uncompressed", "compressed"}) {
            SCOPED_TRACE(form);
            BIGNUM *kbn = BN_bin2bn(k.data(), static_cast<int>(k.size()), nullptr);
            bytes kle(32);
            BN_bn2nativepad(kbn, kle.data(), 32);
            BN_free(kbn);
            const VNR_PARAM params[] = {
                VNR_PARAM_make_utf8_string("group", const_cast<char *>(c.group), 0),
                VNR_PARAM_make_utf8_string("point-format", const_cast<char *>(form), 0),
                VNR_PARAM_make_octet_string("pub", const_cast<unsigned char *>(P.data()), P.size()),
                VNR_PARAM_make_BN("priv", kle.data(), kle.size()),
                VNR_PARAM_make_end(),
            };
            auto import = d2k::fn_of<ENCODER_IMPORT_OBJECT::pointer>(c.fns, VNR_FUNC_ENCODER_IMPORT_OBJECT);
            auto free_object = d2k::fn_of<ENCODER_FREE_OBJECT::pointer>(c.fns, VNR_FUNC_ENCODER_FREE_OBJECT);
            void *key = import(provctx, kPriv | kPub | kParams | kOther, params);
            ASSERT_NE(nullptr, key);
            bytes want = P;
            if (std::strcmp(form, "compressed") == 0) {
                want.assign(P.begin(), P.begin() + 33);
                want[0] = static_cast<unsigned char>(0x02 | (P[64] & 1));
            }
            for (const VNR_DISPATCH *fns : {c.fns, vnr_ec_to_blob_encoder_functions}) {
                // The selection does not matter to encode.
                for (int selection : {kPub, kPriv | kPub, 0}) {
                    const e2k::encoded e = run({fns, key, selection});
                    EXPECT_EQ(1, e.ret);
                    EXPECT_EQ(to_hex(want), to_hex(e.out));
                }
            }
            free_object(key);
        }
    }
    EXPECT_GE(seen[0], 8);
    EXPECT_GE(seen[1], 8);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(Key2BlobMsTest, BlobSelectionsAndRefusals) {
    using namespace vnr::func;
    // The first of the private, public and parameter levels touched decides.
    struct Sel {
        int selection, want;
    };
    for (const VNR_DISPATCH *fns : {vnr_ec_to_blob_encoder_functions, vnr_sm2_to_blob_encoder_functions}) {
        auto does = d2k::fn_of<ENCODER_DOES_SELECTION::pointer>(fns, VNR_FUNC_ENCODER_DOES_SELECTION);
        for (const Sel &s : {Sel{0, 1}, Sel{kPriv, 0}, Sel{kPub, 1}, Sel{kParams, 1}, Sel{kOther, 1},
                             Sel{kPriv | kPub, 0}, Sel{0x87, 0}, Sel{0x84, 1}, Sel{0x40, 0}}) {
            SCOPED_TRACE(s.selection);
            EXPECT_EQ(s.want, does(provctx, s.selection));
        }
        // No context of its own.
        auto newctx = d2k::fn_of<ENCODER_NEWCTX::pointer>(fns, VNR_FUNC_ENCODER_NEWCTX);
        EXPECT_EQ(provctx, newctx(provctx));
        EXPECT_EQ(nullptr, d2k::fn_of<void (*)()>(fns, VNR_FUNC_ENCODER_SET_CTX_PARAMS));
    }
    EC_KEY *ec = EC_KEY_new_by_curve_name(OBJ_sn2nid("prime256v1"));
    ASSERT_NE(nullptr, ec);
    // A key without a public point: 0, nothing written.
    e2k::encoded e = run({vnr_ec_to_blob_encoder_functions, ec, kPub});
    EXPECT_EQ(0, e.ret);
    EXPECT_TRUE(e.out.empty());
    ERR_clear_queue();
    ASSERT_EQ(1, EC_KEY_generate_key(ec));
    // An abstract key is refused.
    const VNR_PARAM abstract[] = {VNR_PARAM_make_end()};
    e = run({vnr_ec_to_blob_encoder_functions, ec, kPub, nullptr, nullptr, nullptr, abstract});
    EXPECT_EQ(0, e.ret);
    EXPECT_TRUE(e.out.empty());
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT), ERR_take_oldest_code());
    // A transport that takes 64 of the 65 bytes, or none: 0, not a count.
    for (size_t budget : {size_t{64}, size_t{0}}) {
        SCOPED_TRACE(budget);
        pvktest::BudgetSink sink(budget);
        e = run({vnr_ec_to_blob_encoder_functions, ec, kPub, nullptr, nullptr, nullptr, nullptr, sink.bio()});
        EXPECT_EQ(0, e.ret);
    }
    ERR_clear_queue();
    e = run({vnr_ec_to_blob_encoder_functions, ec, kPub});
    EXPECT_EQ(1, e.ret);
    EXPECT_EQ(65u, e.out.size());
    EC_KEY_free(ec);
}

// ---- MSBLOB -------------------------------------------------------------------------------

// The private blob for any selection with the private key, the public one
// for the public key alone; the bytes are the golden file's, and our
// decoder reads them back to an equal key.
TEST_F(Key2BlobMsTest, MsblobGoldenAndReadBack) {
    struct Case {
        const char *name;
        EVP_PKEY *pk;
        const VNR_DISPATCH *enc, *dec;
        int selection;
        const char *golden;
    };
    const Case cases[] = {
        {"RSA key pair", rsa, vnr_rsa_to_msblob_encoder_functions, vnr_rsa_msblob2key_functions, kPriv | kPub,
         "rsa1024_private_blob"},
        {"RSA private key", rsa, vnr_rsa_to_msblob_encoder_functions, vnr_rsa_msblob2key_functions, kPriv,
         "rsa1024_private_blob"},
        {"RSA everything", rsa, vnr_rsa_to_msblob_encoder_functions, vnr_rsa_msblob2key_functions, 0x87,
         "rsa1024_private_blob"},
        {"RSA public key", rsa, vnr_rsa_to_msblob_encoder_functions, vnr_rsa_msblob2key_functions, kPub,
         "rsa1024_public_blob"},
        {"DSA key pair", dsa, vnr_dsa_to_msblob_encoder_functions, vnr_dsa_msblob2key_functions, kPriv | kPub,
         "dsa1024_private_blob"},
        {"DSA public key and parameters", dsa, vnr_dsa_to_msblob_encoder_functions, vnr_dsa_msblob2key_functions,
         kPub | kParams, "dsa1024_public_blob"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const e2k::encoded e = run({c.enc, record_of(c.pk), c.selection});
        EXPECT_EQ(1, e.ret);
        EXPECT_EQ(to_hex(gold[c.golden]), to_hex(e.out));
        EVP_PKEY *back = read_back(c.dec, e.out);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(1, EVP_PKEY_eq(c.pk, back));
        EVP_PKEY_free(back);
    }
    // The golden private blobs hold the private numbers: they read back to
    // keys that write the same blobs again.
    for (const char *name : {"rsa1024_private_blob", "dsa1024_private_blob"}) {
        SCOPED_TRACE(name);
        const bytes &blob = gold[name];
        const unsigned char *p = blob.data();
        EVP_PKEY *back = b2i_PrivateKey(&p, static_cast<long>(blob.size()));
        ASSERT_NE(nullptr, back);
        BIO *b = BIO_new(BIO_mem_method());
        EXPECT_EQ(static_cast<int>(blob.size()), i2b_PrivateKey_bio(b, back));
        BIO_free(b);
        EVP_PKEY_free(back);
    }
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

// ---- PVK ----------------------------------------------------------------------------------

// Level 0 writes the golden file and asks for no pass phrase; levels 1 and
// 2 (and a new context, unset) ask once and write a file with a 16-byte
// salt whose blob opens under the 40-bit or the 128-bit key only, to the
// golden private blob; our decoder reads every file back to an equal key.
TEST_F(Key2BlobMsTest, PvkLevelsGoldenAndReadBack) {
    struct Key {
        EVP_PKEY *pk;
        const VNR_DISPATCH *enc, *dec;
        const char *plain, *blob;
        uint32_t keytype;
    };
    const Key keys[] = {
        {rsa, vnr_rsa_to_pvk_encoder_functions, vnr_rsa_pvk2key_functions, "rsa1024_pvk_level0",
         "rsa1024_private_blob", 1},
        {dsa, vnr_dsa_to_pvk_encoder_functions, vnr_dsa_pvk2key_functions, "dsa1024_pvk_level0",
         "dsa1024_private_blob", 2},
    };
    for (const Key &k : keys) {
        for (int level : {-1, 0, 1, 2}) {  // -1: not set
            SCOPED_TRACE(std::string(k.plain) + " level " + std::to_string(level));
            const VNR_PARAM settings[] = {VNR_PARAM_make_int("encrypt-level", &level), VNR_PARAM_make_end()};
            Pass w{"encoder pass"};
            const e2k::encoded e = run({k.enc, record_of(k.pk), kPriv | kPub, level < 0 ? nullptr : settings, pw_cb, &w});
            ASSERT_EQ(1, e.ret);
            const bytes &blob = gold[k.blob];
            if (level == 0) {
                EXPECT_EQ(0, w.calls);
                EXPECT_EQ(to_hex(gold[k.plain]), to_hex(e.out));
            } else {
                EXPECT_EQ(1, w.calls);
                ASSERT_EQ(24 + 16 + blob.size(), e.out.size());
                // The header of an encrypted file: the golden one with the
                // encrypted flag and the salt length set.
                bytes hdr(gold[k.plain].begin(), gold[k.plain].begin() + 24);
                hdr[12] = 1;
                hdr[16] = 16;
                EXPECT_EQ(to_hex(hdr), to_hex(bytes(e.out.begin(), e.out.begin() + 24)));
                EXPECT_EQ(k.keytype, hdr[8]);
                const bool weak = level == 1;
                EXPECT_EQ(to_hex(blob), to_hex(open_pvk(e.out, "encoder pass", weak)));
                EXPECT_NE(to_hex(blob), to_hex(open_pvk(e.out, "encoder pass", !weak)));
            }
            Pass r{"encoder pass"};
            EVP_PKEY *back = read_back(k.dec, e.out, &r);
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(1, EVP_PKEY_eq(k.pk, back));
            EVP_PKEY_free(back);
        }
    }
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(Key2BlobMsTest, MsSelectionsAndSettings) {
    using namespace vnr::func;
    struct Sel {
        int selection, want;
    };
    for (const VNR_DISPATCH *fns : {vnr_rsa_to_msblob_encoder_functions, vnr_rsa_to_pvk_encoder_functions,
                                    vnr_dsa_to_msblob_encoder_functions, vnr_dsa_to_pvk_encoder_functions}) {
        auto does = d2k::fn_of<ENCODER_DOES_SELECTION::pointer>(fns, VNR_FUNC_ENCODER_DOES_SELECTION);
        for (const Sel &s : {Sel{0, 0}, Sel{kPriv, 1}, Sel{kPub, 1}, Sel{kParams, 0}, Sel{0x84, 0}, Sel{0x87, 1}}) {
            SCOPED_TRACE(s.selection);
            EXPECT_EQ(s.want, does(provctx, s.selection));
        }
        // Only the PVK encoders have a setting, "encrypt-level", an integer.
        const bool is_pvk = fns == vnr_rsa_to_pvk_encoder_functions || fns == vnr_dsa_to_pvk_encoder_functions;
        auto settable = d2k::fn_of<ENCODER_SETTABLE_CTX_PARAMS::pointer>(fns, VNR_FUNC_ENCODER_SETTABLE_CTX_PARAMS);
        ASSERT_EQ(is_pvk, settable != nullptr);
        if (!is_pvk) continue;
        const VNR_PARAM *list = settable(provctx);
        ASSERT_NE(nullptr, list);
        EXPECT_STREQ("encrypt-level", list[0].key);
        EXPECT_EQ(VNR_PARAM_INTEGER, list[0].data_type);
        EXPECT_EQ(nullptr, list[1].key);
    }
    // A level that cannot be read as an integer is refused.
    char text[] = "strong";
    const VNR_PARAM bad[] = {VNR_PARAM_make_utf8_string("encrypt-level", text, 0), VNR_PARAM_make_end()};
    Pass w{"x"};
    const e2k::encoded e = run({vnr_rsa_to_pvk_encoder_functions, record_of(rsa), kPriv, bad, pw_cb, &w});
    EXPECT_EQ(-2, e.ret);  // set_ctx_params failed, encode never ran
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER), ERR_peek_newest_code());
}

// What the encoders cannot write gives 0 (never -1 or a count) and writes
// nothing; the writers' reasons stay on the queue.
TEST_F(Key2BlobMsTest, MsRefusals) {
    // A public exponent of 33 bits, and a DSA key whose q has 256 bits.
    RSA *big_e = RSA_new();
    BIGNUM *e = BN_new();
    BN_set_word(e, 1);
    BN_lshift(e, e, 32);
    BN_add_word(e, 1);
    ASSERT_EQ(1, RSA_set0_key(big_e, BN_dup(RSA_get0_n(EVP_PKEY_get0_RSA(rsa))), e, nullptr));
    DSA *q256 = DSA_new();
    BIGNUM *q = BN_new();
    BN_set_word(q, 1);
    BN_lshift(q, q, 255);
    const DSA *d = EVP_PKEY_get0_DSA(dsa);
    ASSERT_EQ(1, DSA_set0_pqg(q256, BN_dup(DSA_get0_p(d)), q, BN_dup(DSA_get0_g(d))));
    ASSERT_EQ(1, DSA_set0_key(q256, BN_dup(DSA_get0_pub_key(d)), BN_dup(DSA_get0_priv_key(d))));
    const VNR_PARAM abstract[] = {VNR_PARAM_make_end()};
    Pass fails{"x", true};
    Pass ok{"x"};
    struct Case {
        const char *name;
        e2k::call run;
        uint32_t reason;  // the oldest error left, 0 for none
        int pass_calls;
    };
    Case cases[] = {
        {"blob of parameters only", {vnr_rsa_to_msblob_encoder_functions, record_of(rsa), kParams}, 0, 0},
        {"blob of selection 0", {vnr_dsa_to_msblob_encoder_functions, record_of(dsa), 0}, 0, 0},
        {"PVK of a public key", {vnr_rsa_to_pvk_encoder_functions, record_of(rsa), kPub, nullptr, pw_cb, &ok}, 0, 0},
        {"blob of an abstract key",
         {vnr_rsa_to_msblob_encoder_functions, record_of(rsa), kPriv, nullptr, nullptr, nullptr, abstract},
         vnr_err_pack(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT), 0},
        {"PVK of an abstract key",
         {vnr_dsa_to_pvk_encoder_functions, record_of(dsa), kPriv, nullptr, pw_cb, &ok, abstract},
         vnr_err_pack(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT), 0},
        {"33-bit exponent, public blob", {vnr_rsa_to_msblob_encoder_functions, big_e, kPub},
         pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS), 0},
        {"no private numbers, private blob", {vnr_rsa_to_msblob_encoder_functions, big_e, kPriv},
         pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS), 0},
        {"256-bit q, private blob", {vnr_dsa_to_msblob_encoder_functions, q256, kPriv},
         pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS), 0},
        {"256-bit q, PVK", {vnr_dsa_to_pvk_encoder_functions, q256, kPriv, nullptr, pw_cb, &ok},
         pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS), 0},
        // An encrypting level without a pass-phrase source fails without
        // asking anyone (no prompt).
        {"PVK level 2, no pass phrase", {vnr_rsa_to_pvk_encoder_functions, record_of(rsa), kPriv}, 0, 0},
        {"PVK level 2, the callback fails",
         {vnr_rsa_to_pvk_encoder_functions, record_of(rsa), kPriv, nullptr, pw_cb, &fails}, 0, 1},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        fails.calls = ok.calls = 0;
        const e2k::encoded out = run(c.run);
        EXPECT_EQ(0, out.ret);
        EXPECT_TRUE(out.out.empty());
        if (c.reason) {
            EXPECT_EQ(c.reason, ERR_peek_oldest_code());
        }
        if (c.run.fns == vnr_rsa_to_pvk_encoder_functions && c.run.abstract == nullptr && c.run.selection == kPriv) {
            EXPECT_EQ(pem(PEM_R_BAD_PASSWORD_READ), ERR_peek_newest_code());
        }
        EXPECT_EQ(c.pass_calls, fails.calls + ok.calls);
        ERR_clear_queue();
    }
    RSA_free(big_e);
    DSA_free(q256);
}

// The pass-phrase source an encode call installs stays with the context:
// a later call without a callback still has it, and the source is wiped at
// freectx (a leak would show under the sanitizer).
TEST_F(Key2BlobMsTest, PvkPassPhraseSourceOutlivesTheCall) {
    using namespace vnr::func;
    const VNR_DISPATCH *fns = vnr_rsa_to_pvk_encoder_functions;
    auto newctx = d2k::fn_of<ENCODER_NEWCTX::pointer>(fns, VNR_FUNC_ENCODER_NEWCTX);
    auto freectx = d2k::fn_of<ENCODER_FREECTX::pointer>(fns, VNR_FUNC_ENCODER_FREECTX);
    auto enc = d2k::fn_of<ENCODER_ENCODE::pointer>(fns, VNR_FUNC_ENCODER_ENCODE);
    void *ctx = newctx(provctx);
    ASSERT_NE(nullptr, ctx);
    Pass w{"kept"};
    bytes files[2];
    for (int i = 0; i < 2; ++i) {
        BIO *mem = BIO_new(BIO_mem_method());
        VNR_CORE_BIO *cb = vnr_core_bio_new_from_bio(mem);
        EXPECT_EQ(1, enc(ctx, cb, record_of(rsa), nullptr, kPriv, i == 0 ? pw_cb : nullptr, i == 0 ? &w : nullptr));
        vnr_core_bio_free(cb);
        files[i] = pvktest::drained(mem);
        BIO_free(mem);
    }
    freectx(ctx);
    EXPECT_EQ(2, w.calls);
    for (const bytes &f : files) {
        Pass r{"kept"};
        EVP_PKEY *back = read_back(vnr_rsa_pvk2key_functions, f, &r);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(1, EVP_PKEY_eq(rsa, back));
        EVP_PKEY_free(back);
    }
    // Fresh salts: two files of one key differ.
    EXPECT_NE(to_hex(files[0]), to_hex(files[1]));
}

// ---- through the encoding chain -----------------------------------------------------------

// What an encoder context made for the key writes: the number of encoders
// it found (-1: no context), the result of the write and its bytes.
struct Chained {
    int encoders = -1;
    int ret = -2;
    bytes out;
};

Chained chained(const EVP_PKEY *pk, int selection, const char *type,
                const std::function<void(VNR_ENCODER_CTX *)> &setup = nullptr) {
    Chained c;
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(pk, selection, type, nullptr, nullptr);
    if (ctx == nullptr) return c;
    c.encoders = VNR_ENCODER_CTX_count_encoders(ctx);
    if (setup) setup(ctx);
    BIO *mem = BIO_new(BIO_mem_method());
    c.ret = VNR_ENCODER_to_bio(ctx, mem);
    c.out = pvktest::drained(mem);
    BIO_free(mem);
    VNR_ENCODER_CTX_free(ctx);
    return c;
}

void level(VNR_ENCODER_CTX *ctx, int value) {
    const VNR_PARAM p[] = {VNR_PARAM_make_int("encrypt-level", &value), VNR_PARAM_make_end()};
    EXPECT_EQ(1, VNR_ENCODER_CTX_set_params(ctx, p));
}

// Keys of the key managers (read back from the golden blobs) are written
// as the golden blobs and files.  (A key object holding only a record put
// in by hand has no key manager, and so no encoders.)
TEST_F(Key2BlobMsTest, ChainWritesTheGoldenBytes) {
    const std::function<void(VNR_ENCODER_CTX *)> plain = [](VNR_ENCODER_CTX *ctx) { level(ctx, 0); };
    struct Case {
        const char *name;
        EVP_PKEY *pk;
        int selection;
        const char *type, *golden;
        bool plain;
    };
    const Case cases[] = {
        {"RSA key pair", rsa_p, kPriv | kPub, "msblob", "rsa1024_private_blob", false},
        {"RSA public key", rsa_p, kPub, "msblob", "rsa1024_public_blob", false},
        {"DSA everything", dsa_p, 0x87, "msblob", "dsa1024_private_blob", false},
        {"DSA public key and parameters", dsa_p, kPub | kParams, "msblob", "dsa1024_public_blob", false},
        {"RSA PVK", rsa_p, kPriv | kPub, "pvk", "rsa1024_pvk_level0", true},
        {"DSA PVK", dsa_p, kPriv, "pvk", "dsa1024_pvk_level0", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Chained out = chained(c.pk, c.selection, c.type, c.plain ? plain : nullptr);
        EXPECT_GE(out.encoders, 1);
        EXPECT_EQ(1, out.ret);
        EXPECT_EQ(to_hex(gold[c.golden]), to_hex(out.out));
    }
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // Nothing for a key object without a key manager.
    EXPECT_EQ(0, chained(rsa, kPub, "msblob").encoders);
    ERR_clear_queue();
}

// Encrypted PVK files through the chain take the context's pass phrase (a
// fixed one or a PEM-style callback) and open under the key of their level.
TEST_F(Key2BlobMsTest, ChainEncryptsPvkWithTheContextsPassPhrase) {
    static const char kPhrase[] = "chain pass";
    struct Case {
        const char *name;
        int level;  // -1: not set
        bool callback;
    };
    for (const Case &c : {Case{"level 2 by default, fixed phrase", -1, false}, Case{"level 1, callback", 1, true},
                          Case{"level 2, callback", 2, true}}) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const Chained out = chained(dsa_p, kPriv | kPub, "pvk", [&](VNR_ENCODER_CTX *ctx) {
            if (c.level >= 0) level(ctx, c.level);
            if (c.callback) {
                EXPECT_EQ(1, VNR_ENCODER_CTX_set_pem_password_cb(
                                 ctx,
                                 [](char *buf, int size, int, void *arg) {
                                     ++*static_cast<int *>(arg);
                                     const int n = static_cast<int>(sizeof kPhrase - 1);
                                     if (n > size) return -1;
                                     std::memcpy(buf, kPhrase, static_cast<size_t>(n));
                                     return n;
                                 },
                                 &calls));
            } else {
                EXPECT_EQ(1, VNR_ENCODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char *>(kPhrase),
                                                            sizeof kPhrase - 1));
            }
        });
        ASSERT_EQ(1, out.ret);
        // An encrypting write asks with verification, but a PEM-style
        // callback answers only the first prompt (told by its read/write
        // flag that the phrase is for writing, it verifies on its own).
        EXPECT_EQ(c.callback ? 1 : 0, calls);
        EXPECT_EQ(to_hex(gold["dsa1024_private_blob"]), to_hex(open_pvk(out.out, kPhrase, c.level == 1)));
        Pass r{kPhrase};
        EVP_PKEY *back = read_back(vnr_dsa_pvk2key_functions, out.out, &r);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(1, EVP_PKEY_eq(dsa, back));
        EVP_PKEY_free(back);
    }
}

// The raw point of EC and SM2 keys the key managers made: 65 bytes from 04,
// the point the key manager reports.
TEST_F(Key2BlobMsTest, ChainWritesRawPoints) {
    for (const char *type : {"EC", "SM2"}) {
        SCOPED_TRACE(type);
        EVP_PKEY *pk = std::strcmp(type, "EC") == 0 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
        ASSERT_NE(nullptr, pk);
        unsigned char pub[65];
        size_t publen = 0;
        ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(pk, "encoded-pub-key", pub, sizeof pub, &publen));
        for (int selection : {kPub, kParams, kPub | kParams}) {
            // The context counts every encoder of the key type, whatever
            // its output; the write goes through the blob encoder alone.
            const Chained out = chained(pk, selection, "blob");
            EXPECT_LE(1, out.encoders);
            EXPECT_EQ(1, out.ret);
            EXPECT_EQ(to_hex(bytes(pub, pub + publen)), to_hex(out.out));
            EXPECT_EQ(0x04, out.out.empty() ? -1 : out.out[0]);
        }
        // The private key alone is not for this encoder.
        const Chained priv = chained(pk, kPriv, "blob");
        EXPECT_NE(1, priv.ret);
        EXPECT_TRUE(priv.out.empty());
        EVP_PKEY_free(pk);
    }
    ERR_clear_queue();
}

// What the chain cannot write: a key type without these encoders, a
// selection they do not take, a PVK file of a public key, an encrypting
// level without a pass phrase (refused, never prompted for).
TEST_F(Key2BlobMsTest, ChainRefusals) {
    EVP_PKEY *ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_NE(nullptr, ed);
    EVP_PKEY *ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(nullptr, ec);
    struct Case {
        const char *name;
        EVP_PKEY *pk;
        int selection;
        const char *type;
    };
    const Case cases[] = {
        {"Ed25519 key blob", ed, kPriv | kPub, "msblob"},
        {"Ed25519 PVK", ed, kPriv | kPub, "pvk"},
        {"Ed25519 point", ed, kPub, "blob"},
        {"RSA parameters blob", rsa_p, kParams, "msblob"},
        {"EC private key point", ec, kPriv, "blob"},
        // The PVK encoder takes the public-key selection, then writes
        // nothing: 0, which the chain reports as a failure.
        {"RSA public key PVK", rsa_p, kPub, "pvk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Chained out = chained(c.pk, c.selection, c.type);
        EXPECT_EQ(0, out.ret);
        EXPECT_TRUE(out.out.empty());
        ERR_clear_queue();
    }
    const Chained out = chained(rsa_p, kPriv, "pvk");
    EXPECT_EQ(0, out.ret);
    EXPECT_TRUE(out.out.empty());
    bool bad_password_read = false;
    for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
        if (code == pem(PEM_R_BAD_PASSWORD_READ)) bad_password_read = true;
    EXPECT_TRUE(bad_password_read);
    EVP_PKEY_free(ed);
    EVP_PKEY_free(ec);
}

}  // namespace

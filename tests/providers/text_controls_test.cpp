// The text controls of the default provider's asymmetric algorithms, set
// through EVP_PKEY_CTX_ctrl_str (the legacy control names and the
// parameter keys, which the front end types by the operation's settable
// list): each takes a valid value, and refuses an unknown name, trailing
// garbage on a number and a number out of range where it is set, with a
// reason on the error queue, leaving the setting as it was (read back
// where the operation can report it).

#include "pkey_op_test_util.h"
#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "prov/proverr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// The operation a context is started for.
enum class Op { sign, verify, encrypt, derive, encapsulate, keygen, paramgen };

int start(EVP_PKEY_CTX *c, Op op) {
    switch (op) {
    case Op::sign: return EVP_PKEY_sign_init(c);
    case Op::verify: return EVP_PKEY_verify_init(c);
    case Op::encrypt: return EVP_PKEY_encrypt_init(c);
    case Op::derive: return EVP_PKEY_derive_init(c);
    case Op::encapsulate: return EVP_PKEY_encapsulate_init(c, nullptr);
    case Op::keygen: return EVP_PKEY_keygen_init(c);
    default: return EVP_PKEY_paramgen_init(c);
    }
}

// The setting of a parameter as the operation reports it: its text, or
// its integer's bytes; empty when the operation does not report it.
std::string read_back(EVP_PKEY_CTX *c, const char *key) {
    const VNR_PARAM *d = VNR_PARAM_find_const(EVP_PKEY_CTX_gettable_params(c), key);
    if (d == nullptr) return "";
    char text[256] = "";
    unsigned char num[8] = {};
    VNR_PARAM p[2] = {d->data_type == VNR_PARAM_UTF8_STRING ? VNR_PARAM_make_utf8_string(key, text, sizeof text)
                                                            : VNR_PARAM_make_octet_string(key, num, sizeof num),
                      VNR_PARAM_make_end()};
    if (d->data_type != VNR_PARAM_UTF8_STRING) p[0].data_type = d->data_type;
    // An integer read as the type its key lists, 8 bytes wide.
    if (EVP_PKEY_CTX_get_params(c, p) != 1) {
        ERR_clear_queue();
        return "(unreadable)";
    }
    if (d->data_type == VNR_PARAM_UTF8_STRING) return text;
    return std::string(reinterpret_cast<const char *>(num), sizeof num);
}

// One text control: the key the context is made from (null: from the
// algorithm's name), the operation, the settings made first, the control,
// a valid value, the bad values, the parameter that reports the setting
// (null: none), and the reason every refusal must raise (0: any reason).
struct Case {
    const char *label;
    const char *alg;
    bool from_key;
    Op op;
    std::vector<std::pair<const char *, const char *>> first;
    const char *ctrl;
    const char *good;
    std::vector<const char *> bad;
    const char *param;
    uint32_t reason;
};

uint32_t prov(int reason) { return pkeyop::code(ERR_LIB_PROV, reason); }

class TextControls : public vnrtest::UnitTest {
protected:
    // The keys go before the opener that holds their methods.
    void TearDown() override {
        keys_.clear();
        vnrtest::UnitTest::TearDown();
    }

    // One key of each type the key-based cases use, made once.
    EVP_PKEY *key(const std::string &alg) {
        for (auto &k : keys_)
            if (k.first == alg) return k.second.get();
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, alg.c_str(), nullptr);
        EVP_PKEY *pk = nullptr;
        if (c != nullptr && EVP_PKEY_keygen_init(c) == 1) {
            if (alg == "RSA") EVP_PKEY_CTX_ctrl_str(c, "rsa_keygen_bits", "1024");
            if (alg == "EC") EVP_PKEY_CTX_ctrl_str(c, "group", "P-256");
            if (alg == "DH") EVP_PKEY_CTX_ctrl_str(c, "group", "ffdhe2048");
            EVP_PKEY_generate(c, &pk);
        }
        EVP_PKEY_CTX_free(c);
        keys_.emplace_back(alg, Pkey(pk));
        return pk;
    }

    void run(const Case &k) {
        SCOPED_TRACE(std::string(k.label) + ": " + k.ctrl);
        Ctx c(k.from_key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key(k.alg), nullptr)
                         : EVP_PKEY_CTX_new_from_name(nullptr, k.alg, nullptr));
        ASSERT_TRUE(c);
        ASSERT_EQ(1, start(c.get(), k.op));
        for (const auto &f : k.first) ASSERT_EQ(1, EVP_PKEY_CTX_ctrl_str(c.get(), f.first, f.second)) << f.first;
        const std::string before = k.param ? read_back(c.get(), k.param) : "";
        ASSERT_EQ(1, EVP_PKEY_CTX_ctrl_str(c.get(), k.ctrl, k.good)) << k.good;
        const std::string set = k.param ? read_back(c.get(), k.param) : "";
        if (k.param) {
            EXPECT_NE(before, set) << "the valid value " << k.good << " took no effect";
        }
        EXPECT_EQ(0u, ERR_peek_oldest_code());
        for (const char *bad : k.bad) {
            ERR_clear_queue();
            EXPECT_GE(0, EVP_PKEY_CTX_ctrl_str(c.get(), k.ctrl, bad)) << "\"" << bad << "\" accepted";
            // The reason of the setting is the last one raised (a fetch
            // may raise its own before it).
            const uint32_t raised = ERR_peek_newest_code();
            EXPECT_NE(0u, raised) << "\"" << bad << "\" refused without a reason";
            if (k.reason != 0 && raised != 0) {
                EXPECT_EQ(k.reason, raised) << bad;
            }
            ERR_clear_queue();
            if (k.param) {
                EXPECT_EQ(set, read_back(c.get(), k.param)) << "\"" << bad << "\" changed the setting";
            }
        }
        ERR_clear_queue();
    }

private:
    std::vector<std::pair<std::string, Pkey>> keys_;
};

const std::pair<const char *, const char *> kPss = {"rsa_padding_mode", "pss"};

// RSA signatures: a misspelt padding would sign with the old one, a salt
// length read as far as it goes would be another salt length.
TEST_F(TextControls, RsaSignature) {
    const uint32_t padding = prov(PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
    const uint32_t salt = prov(PROV_R_INVALID_SALT_LENGTH);
    const Case cases[] = {
        {"padding", "RSA", true, Op::sign, {}, "rsa_padding_mode", "pss", {"no-such-mode", "pss ", "PSS", "oaep", ""},
         "pad-mode", padding},
        // X9.31 needs a digest it can sign with first.
        {"padding by key", "RSA", true, Op::verify, {{"digest", "SHA256"}}, "pad-mode", "x931", {"bogus", "pkcs1x"},
         "pad-mode", padding},
        {"salt length", "RSA", true, Op::sign, {kPss}, "rsa_pss_saltlen", "20",
         {"garbage", "12abc", "99999999999", "-5", "", " 12", "+12"}, "saltlen", salt},
        {"salt length by key", "RSA", true, Op::verify, {kPss}, "saltlen", "max", {"maximum", "0x10", "2147483648"},
         "saltlen", salt},
        {"digest", "RSA", true, Op::sign, {}, "digest", "SHA256", {"no-such-digest", "SHA256x", "SHA1 ", "SHA2\r256"},
         "digest", 0},
        {"MGF1 digest", "RSA", true, Op::sign, {kPss}, "rsa_mgf1_md", "SHA512", {"no-such-digest"}, "mgf1-digest", 0},
    };
    for (const Case &k : cases) run(k);
}

// RSA encryption: an unknown padding name was stored as mode 0 and refused
// only by the first encryption.
TEST_F(TextControls, RsaEncryption) {
    const Case cases[] = {
        {"padding", "RSA", true, Op::encrypt, {}, "rsa_padding_mode", "oaep", {"no-such-mode", "pss", "oaep "},
         "pad-mode", prov(PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE)},
        {"OAEP digest", "RSA", true, Op::encrypt, {}, "rsa_oaep_md", "SHA256", {"no-such-digest"}, "digest", 0},
        {"client version", "RSA", true, Op::encrypt, {}, "tls-client-version", "771", {"771x", "0x", "-1"},
         "tls-client-version", 0},
        {"implicit rejection", "RSA", true, Op::encrypt, {}, "implicit-rejection", "0", {"1 ", "one"},
         "implicit-rejection", 0},
    };
    for (const Case &k : cases) run(k);
}

// Key generation settings of RSA and RSA-PSS.
TEST_F(TextControls, RsaGeneration) {
    const Case cases[] = {
        {"bits", "RSA", false, Op::keygen, {}, "rsa_keygen_bits", "2048", {"2048x", "1e3", "-2048", ""}, nullptr, 0},
        {"primes", "RSA", false, Op::keygen, {}, "rsa_keygen_primes", "3", {"3 ", "three"}, nullptr, 0},
        {"exponent", "RSA", false, Op::keygen, {}, "rsa_keygen_pubexp", "65537", {"65537z", "-3"}, nullptr, 0},
        {"PSS digest", "RSA-PSS", false, Op::keygen, {}, "rsa_pss_keygen_md", "SHA256", {"no-such-digest"}, nullptr, 0},
        {"PSS salt length", "RSA-PSS", false, Op::keygen, {}, "rsa_pss_keygen_saltlen", "20", {"20x", "99999999999"},
         nullptr, 0},
    };
    for (const Case &k : cases) run(k);
}

// The EC key manager took any curve name and field type, to fail only at
// generation.
TEST_F(TextControls, EcGenerationAndExchange) {
    const Case cases[] = {
        {"curve", "EC", false, Op::keygen, {}, "ec_paramgen_curve", "P-384", {"no-such-curve", "P-2560"}, nullptr,
         prov(PROV_R_INVALID_CURVE)},
        {"group", "EC", false, Op::paramgen, {}, "group", "secp384r1", {"secp384r1x"}, nullptr,
         prov(PROV_R_INVALID_CURVE)},
        {"field type", "EC", false, Op::keygen, {}, "field-type", "prime-field", {"no-such-field"}, nullptr, 0},
        {"encoding", "EC", false, Op::keygen, {}, "ec_param_enc", "explicit", {"implicit"}, nullptr, 0},
        {"point format", "EC", false, Op::keygen, {}, "point-format", "compressed", {"squeezed"}, nullptr, 0},
        {"cofactor mode", "EC", true, Op::derive, {}, "ecdh_cofactor_mode", "1", {"2", "1x", "-2"},
         "ecdh-cofactor-mode", 0},
        {"KDF type", "EC", true, Op::derive, {}, "kdf-type", "X963KDF", {"X942KDF", "X963KDF "}, "kdf-type",
         prov(PROV_R_INVALID_KDF)},
        {"KDF digest", "EC", true, Op::derive, {}, "ecdh_kdf_md", "SHA256", {"no-such-digest"}, "kdf-digest", 0},
        {"KDF length", "EC", true, Op::derive, {}, "kdf-outlen", "32", {"32x", "-1"}, "kdf-outlen", 0},
    };
    for (const Case &k : cases) run(k);
}

// The finite-field generation settings and the DH exchange: an unknown
// digest or key-wrap algorithm was accepted and failed only at generation
// or derivation; negative lengths and generators were taken.
TEST_F(TextControls, FiniteField) {
    const Case cases[] = {
        {"group", "DH", false, Op::keygen, {}, "dh_param", "ffdhe3072", {"ffdhe1234"}, nullptr, 0},
        {"RFC 5114 group", "DH", false, Op::keygen, {}, "dh_param", "modp_2048", {"1x", "4"}, nullptr, 0},
        {"generation type", "DH", false, Op::paramgen, {}, "dh_paramgen_type", "0", {"7", "0x", "generator"},
         nullptr, 0},
        {"prime length", "DH", false, Op::paramgen, {}, "dh_paramgen_prime_len", "2048", {"2048x", "-1"}, nullptr, 0},
        {"generator", "DH", false, Op::paramgen, {}, "dh_paramgen_generator", "5", {"1", "-1", "5x"}, nullptr, 0},
        {"private length", "DH", false, Op::paramgen, {}, "priv_len", "224", {"-1", "224 "}, nullptr, 0},
        {"padding", "DH", true, Op::derive, {}, "dh_pad", "1", {"1x", "-1"}, nullptr, 0},
        {"KDF type", "DH", true, Op::derive, {}, "kdf-type", "X942KDF-ASN1", {"X963KDF"}, "kdf-type",
         prov(PROV_R_INVALID_KDF)},
        {"key-wrap algorithm", "DH", true, Op::derive, {}, "cekalg", "AES-128-WRAP", {"no-such-cipher", "AES-128-CBC"},
         "cekalg", prov(PROV_R_UNSUPPORTED_CEK_ALG)},
        {"DSA bits", "DSA", false, Op::paramgen, {}, "dsa_paramgen_bits", "3072", {"3072x"}, nullptr, 0},
        {"DSA digest", "DSA", false, Op::paramgen, {}, "dsa_paramgen_md", "SHA384", {"no-such-digest"}, nullptr,
         prov(PROV_R_INVALID_DIGEST)},
        {"DSA generator index", "DSA", false, Op::paramgen, {}, "gindex", "1", {"256", "-2", "1x"}, nullptr, 0},
        {"DSA h", "DSA", false, Op::paramgen, {}, "hindex", "2", {"-1"}, nullptr, 0},
        {"DHX subprime length", "DHX", false, Op::paramgen, {}, "dh_paramgen_subprime_len", "256", {"256x"}, nullptr,
         0},
        {"DHX digest", "DHX", false, Op::paramgen, {}, "digest", "SHA256", {"no-such-digest"}, nullptr,
         prov(PROV_R_INVALID_DIGEST)},
    };
    for (const Case &k : cases) run(k);
}

// EdDSA's instance (a name of the other curve changed nothing and
// succeeded), the RSA KEM's operation, SM2's digest, X25519's group.
TEST_F(TextControls, OtherAlgorithms) {
    const uint32_t instance = prov(PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION);
    const Case cases[] = {
        {"instance", "ED25519", true, Op::sign, {}, "instance", "Ed25519ph", {"Ed448", "Ed448ph", "Ed25519x"}, nullptr,
         instance},
        {"KEM operation", "RSA", true, Op::encapsulate, {}, "operation", "RSASVE", {"RSASVE2", "DHKEM"}, nullptr,
         prov(PROV_R_INVALID_MODE)},
        {"EC KEM operation", "EC", true, Op::encapsulate, {}, "operation", "DHKEM", {"RSASVE"}, nullptr,
         prov(PROV_R_INVALID_MODE)},
        // A name with a space after it was the name itself to the name map.
        {"SM2 digest", "SM2", true, Op::sign, {}, "digest", "SM3", {"no-such-digest", "SM3 ", "SM3\t"}, nullptr, 0},
        {"X25519 group", "X25519", false, Op::keygen, {}, "group", "X25519", {"X448", "x25519x"}, nullptr, 0},
    };
    for (const Case &k : cases) run(k);
}

// A raw RSA verification of data that is not as long as the modulus is an
// input that cannot be compared, refused with its reason (it was a verdict
// of 0 with an empty queue, for no data at all too).
TEST_F(TextControls, RawVerifyLength) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key("RSA"), nullptr));
    ASSERT_TRUE(c);
    ASSERT_EQ(1, EVP_PKEY_verify_init(c.get()));
    ASSERT_EQ(1, EVP_PKEY_CTX_ctrl_str(c.get(), "rsa_padding_mode", "none"));
    const std::vector<unsigned char> sig(128, 1), data(128, 2);
    for (size_t len : {size_t{0}, size_t{1}, size_t{127}}) {
        ERR_clear_queue();
        EXPECT_EQ(0, EVP_PKEY_verify(c.get(), sig.data(), sig.size(), data.data(), len));
        EXPECT_EQ(prov(PROV_R_INVALID_INPUT_LENGTH), ERR_peek_oldest_code()) << len;
    }
    // Data of the modulus length that does not match is the verdict 0.
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_PKEY_verify(c.get(), sig.data(), sig.size(), data.data(), data.size()));
    ERR_clear_queue();
}

}  // namespace

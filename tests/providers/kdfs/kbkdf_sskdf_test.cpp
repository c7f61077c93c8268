// KBKDF in counter and feedback mode against Botan's SP 800-108 files (and
// the two-step SP 800-56C file as HKDF-Extract followed by KBKDF feedback),
// its parameter rules; X942KDF's OtherInfo and Botan's X9.42 file; SSKDF and X963KDF against nettle's SHA-256.

#include "mac_kdf_fixture.h"
#include "prov/proverr.h"
#include "vectors.h"

#include "internal/provider.h"

#include <map>
#include <cstring>
#include <set>

#if defined(VNR_HAVE_NETTLE) && __has_include(<nettle/sha2.h>)
#include <nettle/hmac.h>
#include <nettle/sha2.h>
#define VNR_TEST_NETTLE 1
#endif

using namespace mactest;
namespace vectors = vnrtest::vectors;

namespace {

struct Group {
    std::string mac, inner;  // "HMAC" + digest, or "CMAC" + cipher
    int r = 32, l_bits = 32;
};

// "SP800-108-Counter(HMAC(SHA-256),8,32)" and the like.
Group parse(const std::string &g) {
    Group out;
    auto open = g.find('(');
    out.mac = g.substr(open + 1, 4);
    auto inner_open = open + 6, inner_close = g.find(')', inner_open);
    const std::string inner = g.substr(inner_open, inner_close - inner_open);
    out.inner = out.mac == "HMAC" ? botan_digest(inner) : inner;
    // ",r,L" after the MAC.
    if (g[inner_close + 1] == ',') {
        auto comma = g.find(',', inner_close + 2);
        out.r = std::stoi(g.substr(inner_close + 2, comma - inner_close - 2));
        out.l_bits = std::stoi(g.substr(comma + 1));
    }
    return out;
}

class KbkdfTest : public MacKdfTest {
protected:
    void TearDown() override {
        for (const auto &m : missing) std::cout << "[ NOTE     ] not offered yet, its groups skipped: " << m << "\n";
        MacKdfTest::TearDown();
    }
    // Runs one SP 800-108 file; L is always 32 bits here, other widths are
    // left out.
    int run(const char *file, const char *mode) {
        int ran = 0;
        vectors::run_botan(file, {.keys = {{"Salt"}, {"Secret"}, {"Label"}, {"Output"}}}, [&](const vectors::botan_record &r) {
            Group g = parse(r.group());
            if (g.l_bits != 32) return;
            const bool hmac = g.mac == "HMAC";
            std::string cipher = g.inner == "AES-128" ? "AES-128-CBC" : g.inner == "AES-192" ? "AES-192-CBC"
                                 : g.inner == "AES-256" ? "AES-256-CBC" : "DES-EDE3-CBC";
            if (hmac ? !have_digest(g.inner.c_str()) : !have_cipher(cipher.c_str())) {
                missing.insert(hmac ? g.inner : cipher);
                return;
            }
            ++ran;
            const bytes salt = r.bytes("Salt"), out = r.bytes("Output");
            const bytes key = r.bytes("Secret"), label = r.bytes("Label");
            size_t h = cipher == "DES-EDE3-CBC" ? 8 : 16;  // the CMAC size is the cipher's block
            if (hmac) {
                EVP_MD *md = EVP_MD_fetch(nullptr, g.inner.c_str(), nullptr);
                h = static_cast<size_t>(EVP_MD_get_size(md));
                EVP_MD_free(md);
            }
            // Feedback mode: a context of at least h bytes starts with the IV.
            bytes iv, context = salt;
            if (std::string(mode) == "feedback" && salt.size() >= h) {
                iv.assign(salt.begin(), salt.begin() + static_cast<long>(h));
                context.assign(salt.begin() + static_cast<long>(h), salt.end());
            }
            int rbits = g.r;
            std::vector<VNR_PARAM> p = {utf8("mac", g.mac.c_str()), utf8("mode", mode), octets("key", key),
                                        octets("salt", label), octets("info", context),
                                        VNR_PARAM_make_int("r", &rbits)};
            p.push_back(hmac ? utf8("digest", g.inner.c_str()) : utf8("cipher", cipher.c_str()));
            if (!iv.empty()) p.push_back(octets("seed", iv));
            EXPECT_EQ(hex(out.data(), out.size()), kdf_hex("KBKDF", p, out.size()));
        });
        return ran;
    }
    std::set<std::string> missing;
};

TEST_F(KbkdfTest, CounterModeVectors) { EXPECT_GT(run("botan/kdf/sp800_108_ctr.vec", "counter"), 0); }
TEST_F(KbkdfTest, FeedbackModeVectors) { EXPECT_GT(run("botan/kdf/sp800_108_fb.vec", "feedback"), 0); }

// SP 800-56C two-step: K = HMAC(salt, Z), then SP 800-108 feedback mode
// with the label and no IV or context.
TEST_F(KbkdfTest, TwoStepSp80056cAsExtractThenFeedback) {
    int ran = 0;
    vectors::run_botan("botan/kdf/sp800_56c.vec", {.keys = {{"Salt"}, {"Secret"}, {"Label"}, {"Output"}}},
                       [&](const vectors::botan_record &r) {
                           const std::string md = parse(r.group()).inner;
                           if (!have_digest(md.c_str())) {
                               missing.insert(md);
                               return;
                           }
                           ++ran;
                           EVP_MD *evp = EVP_MD_fetch(nullptr, md.c_str(), nullptr);
                           const size_t h = static_cast<size_t>(EVP_MD_get_size(evp));
                           EVP_MD_free(evp);
                           const std::string prk_hex =
                               kdf_hex("HKDF", {utf8("digest", md.c_str()), utf8("mode", "EXTRACT_ONLY"),
                                                octets("key", r.bytes("Secret")), octets("salt", r.bytes("Salt"))},
                                       h);
                           const bytes prk = unhex(prk_hex), out = r.bytes("Output");
                           EXPECT_EQ(hex(out.data(), out.size()),
                                     kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", md.c_str()), utf8("mode", "feedback"),
                                                       octets("key", prk), octets("salt", r.bytes("Label"))},
                                             out.size()));
                       });
    EXPECT_GT(ran, 0);
}

TEST_F(KbkdfTest, ParameterRules) {
    const bytes key(32, 0x11), label = unhex("6c6162656c"), info1 = unhex("0102"), info2 = unhex("0304");
    const bytes info = unhex("01020304");
    // Two "info" records are one context.
    EXPECT_EQ(kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), octets("key", key), octets("salt", label),
                                octets("info", info)},
                      40),
              kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), octets("key", key), octets("salt", label),
                                octets("info", info1), octets("info", info2)},
                      40));
    // The mode name in any letter case.
    EXPECT_EQ(kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), utf8("mode", "feedback"), octets("key", key)}, 40),
              kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), utf8("mode", "FEEDBACK"), octets("key", key)}, 40));
    EXPECT_NE(kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), utf8("mode", "feedback"), octets("key", key)}, 40),
              kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), utf8("mode", "counter"), octets("key", key)}, 40));
    // A seed other than the MAC size in feedback mode.
    const bytes seed(31, 0);
    EXPECT_EQ("failed", kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), utf8("mode", "feedback"),
                                          octets("key", key), octets("seed", seed)},
                                16));
    EXPECT_EQ(prov_code(PROV_R_INVALID_SEED_LENGTH), take_error());
    // r = 8 allows 255 blocks in counter mode.
    int r8 = 8;
    EXPECT_NE("failed", kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), octets("key", key),
                                          VNR_PARAM_make_int("r", &r8)},
                                255 * 32));
    EXPECT_EQ("failed", kdf_hex("KBKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), octets("key", key),
                                          VNR_PARAM_make_int("r", &r8)},
                                256 * 32));
    EXPECT_EQ(prov_code(PROV_R_INVALID_KEY_LENGTH), take_error());
    // "r" = 12 fails without an error; an unknown mode and MAC with one.
    int r12 = 12;
    EXPECT_EQ("failed", kdf_hex("KBKDF", {VNR_PARAM_make_int("r", &r12)}, 8));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ("failed", kdf_hex("KBKDF", {utf8("mode", "pipeline")}, 8));
    EXPECT_EQ(prov_code(PROV_R_INVALID_MODE), take_error());
    // No MAC: "no key set" without key, "missing mac" with one.
    EXPECT_EQ("failed", kdf_hex("KBKDF", {}, 8));
    EXPECT_EQ(prov_code(PROV_R_NO_KEY_SET), take_error());
    EXPECT_EQ("failed", kdf_hex("KBKDF", {octets("key", key)}, 8));
    EXPECT_EQ(prov_code(PROV_R_MISSING_MAC), take_error());
    // Without a MAC there is no duplicate.
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "KBKDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    EXPECT_EQ(nullptr, EVP_KDF_CTX_dup(ctx));
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

#ifdef VNR_TEST_NETTLE
bytes sha256_concat(const std::vector<bytes> &parts) {
    struct sha256_ctx c;
    sha256_init(&c);
    for (const auto &p : parts) sha256_update(&c, p.size(), p.data());
    bytes d(32);
    sha256_digest(&c, 32, d.data());
    return d;
}
bytes be32(uint32_t i) { return {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16), static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)}; }

TEST_F(KbkdfTest, SskdfAndX963AgainstNettle) {
    const bytes z = unhex("c0ffee00112233445566778899aabbccddeeff"), info = unhex("a1b2c3");
    const bytes info1 = unhex("a1"), info2 = unhex("b2c3");
    // SSKDF, 40 bytes: block 1 and the first 8 bytes of block 2.
    bytes want = sha256_concat({be32(1), z, info}), b2 = sha256_concat({be32(2), z, info});
    want.insert(want.end(), b2.begin(), b2.begin() + 8);
    EXPECT_EQ(hex(want.data(), want.size()),
              kdf_hex("SSKDF", {utf8("digest", "SHA256"), octets("secret", z), octets("info", info1), octets("info", info2)}, 40));
    // "key" stands in for a missing "secret".
    EXPECT_EQ(hex(want.data(), want.size()), kdf_hex("SSKDF", {utf8("digest", "SHA256"), octets("key", z), octets("info", info)}, 40));
    // X9.63: the counter after Z.
    bytes x = sha256_concat({z, be32(1), info});
    EXPECT_EQ(hex(x.data(), 20), kdf_hex("X963KDF", {utf8("digest", "SHA256"), octets("secret", z), octets("info", info)}, 20));
    EXPECT_EQ("failed", kdf_hex("X963KDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), octets("secret", z)}, 20));
    EXPECT_EQ(prov_code(PROV_R_NOT_SUPPORTED), take_error());
    // HMAC variant without salt: HMAC keyed with 32 zero bytes.
    struct hmac_sha256_ctx h;
    const bytes zeros(32, 0);
    hmac_sha256_set_key(&h, zeros.size(), zeros.data());
    bytes msg = be32(1);
    msg.insert(msg.end(), z.begin(), z.end());
    msg.insert(msg.end(), info.begin(), info.end());
    hmac_sha256_update(&h, msg.size(), msg.data());
    unsigned char mac[32];
    hmac_sha256_digest(&h, 32, mac);
    EXPECT_EQ(hex(mac, 32), kdf_hex("SSKDF", {utf8("mac", "HMAC"), utf8("digest", "SHA256"), octets("secret", z),
                                              octets("info", info)},
                                    32));
    // Zero output and no secret.
    EXPECT_EQ("failed", kdf_hex("SSKDF", {utf8("digest", "SHA256"), octets("secret", z)}, 0));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ("failed", kdf_hex("SSKDF", {utf8("digest", "SHA256")}, 8));
    EXPECT_EQ(prov_code(PROV_R_MISSING_SECRET), take_error());
}

// Cipher records that only carry names, so that X9.42 can find its key
// encryption algorithm where the key-wrap ciphers are not offered yet.
namespace wrapnames {
void *newctx(void *) { return new int(0); }
void freectx(void *c) { delete static_cast<int *>(c); }
int cipher(void *, unsigned char *, size_t *, size_t, const unsigned char *, size_t) { return 0; }
int get_params(VNR_PARAM params[]) {
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        if ((!std::strcmp(p->key, "blocksize") || !std::strcmp(p->key, "keylen") || !std::strcmp(p->key, "ivlen")) &&
            !VNR_PARAM_set_size_t(p, 16))
            return 0;
        if (!std::strcmp(p->key, "mode") && !VNR_PARAM_set_uint(p, 0)) return 0;
    }
    return 1;
}
template <typename F>
void (*fn(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}
const VNR_DISPATCH kFns[] = {{VNR_FUNC_CIPHER_NEWCTX, fn(newctx)},
                             {VNR_FUNC_CIPHER_CIPHER, fn(cipher)},
                             {VNR_FUNC_CIPHER_FREECTX, fn(freectx)},
                             {VNR_FUNC_CIPHER_GET_PARAMS, fn(get_params)},
                             {0, nullptr}};
const VNR_ALGORITHM kCiphers[] = {{"AES-128-WRAP:id-aes128-wrap", "provider=wrapnames", kFns, nullptr},
                                  {"AES-128-CBC", "provider=wrapnames", kFns, nullptr},
                                  {nullptr, nullptr, nullptr, nullptr}};
const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_CIPHER ? kCiphers : nullptr;
}
const VNR_DISPATCH kProvider[] = {{VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(query)}, {0, nullptr}};
int init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}
}  // namespace wrapnames

// X9.42 with the OtherInfo of the AES-128 key wrap and key bits 128.
TEST_F(KbkdfTest, X942OtherInfoAndItsChecks) {
    VNR_PROVIDER *names = nullptr;
    if (!have_cipher("AES-128-WRAP")) {
        ASSERT_NE(nullptr, names = evptest::load(nullptr, "wrapnames", wrapnames::init));
    }
    const bytes zz = unhex("000102030405060708090a0b0c0d0e0f10111213");
    // RFC 2631 OtherInfo: SEQUENCE { SEQUENCE { OID, OCTET STRING counter }, [2] key bits }.
    bytes other = unhex("301b3011060960864801650304010504040000000" "1a2060404000000" "80");
    bytes want = sha256_concat({zz, other});
    other[20] = 2;
    bytes b2 = sha256_concat({zz, other});
    want.insert(want.end(), b2.begin(), b2.begin() + 8);
    EXPECT_EQ(hex(want.data(), want.size()),
              kdf_hex("X942KDF-ASN1", {utf8("digest", "SHA256"), octets("secret", zz), utf8("cekalg", "AES-128-WRAP")}, 40));
    // Public info turns the key bits off; asked for again they conflict.
    const bytes pub = unhex("0102");
    int on = 1;
    EXPECT_NE("failed", kdf_hex("X942KDF", {utf8("digest", "SHA256"), octets("secret", zz), utf8("cekalg", "AES-128-WRAP"),
                                            VNR_PARAM_make_int("use-keybits", &on), octets("supp-pubinfo", pub)},
                                16));
    EXPECT_EQ("failed", kdf_hex("X942KDF", {utf8("cekalg", "AES-128-CBC")}, 16));
    EXPECT_EQ(prov_code(PROV_R_UNSUPPORTED_CEK_ALG), take_error());
    EXPECT_EQ("failed", kdf_hex("X942KDF", {utf8("digest", "SHA256"), octets("secret", zz), utf8("cekalg", "AES-128-WRAP"),
                                            octets("acvp-info", pub), octets("partyu-info", pub)},
                                16));
    EXPECT_EQ(prov_code(PROV_R_INVALID_DATA), take_error());
    // An alias of a table cipher is accepted.
    EXPECT_NE("failed", kdf_hex("X942KDF", {utf8("digest", "SHA256"), octets("secret", zz), utf8("cekalg", "id-aes128-wrap")}, 16));
    if (names) VNR_PROVIDER_unload(names);
}
#endif

// Botan's X9.42 file (RFC 2631 section 2.1.6): SHA-1 with the OtherInfo of
// the triple-DES key wrap and 192 key bits.  The RC2 key wrap of the second
// example is not among the key-encryption algorithms X9.42 derives for.
TEST_F(KbkdfTest, X942VectorsWithTheTripleDesKeyWrap) {
    int ran = 0;
    vectors::run_botan("botan/kdf/x942_prf.vec",
                       {.keys = {{"Secret"}, {"Salt", vectors::kind::hex, true}, {"Output"}},
                        .skip_groups = {"X9.42-PRF(1.2.840.113549.1.9.16.3.7)"}},
                       [&](const vectors::botan_record &r) {
                           ASSERT_EQ("X9.42-PRF(KeyWrap.TripleDES)", r.group());
                           ++ran;
                           const bytes out = r.bytes("Output");
                           const bytes salt = r.has("Salt") ? r.bytes("Salt") : bytes{}, secret = r.bytes("Secret");
                           std::vector<VNR_PARAM> p = {utf8("digest", "SHA1"), octets("secret", secret),
                                                       utf8("cekalg", "DES3-WRAP")};
                           if (!salt.empty()) p.push_back(octets("partyu-info", salt));
                           EXPECT_EQ(hex(out.data(), out.size()), kdf_hex("X942KDF-ASN1", p, out.size()));
                           // The key wrap named by its object identifier derives the same.
                           p[2] = utf8("cekalg", "1.2.840.113549.1.9.16.3.6");
                           EXPECT_EQ(hex(out.data(), out.size()), kdf_hex("X942KDF-ASN1", p, out.size()));
                       });
    EXPECT_GT(ran, 0);
    // Not a key-encryption algorithm of X9.42.
    const bytes zz(20, 1);
    EXPECT_EQ("failed", kdf_hex("X942KDF-ASN1", {utf8("digest", "SHA1"), octets("secret", zz),
                                                 utf8("cekalg", "DES-EDE3-CBC")},
                                24));
    EXPECT_EQ(prov_code(PROV_R_UNSUPPORTED_CEK_ALG), take_error());
}

}  // namespace

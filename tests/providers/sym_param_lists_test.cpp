// The parameter lists of the symmetric algorithms whose lists are made of
// parts (a generic list and a member's own, one table feeding several lists,
// a name listed with two types): each list, in order and with its types, as
// the algorithms' specifications give it.  The order is observable, and a
// wrong list mask would drop or move a name without any other test noticing.

#include "mac_kdf_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/evp_rand.h"
#include "dravik/provider.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "name/t" for each entry: i integer, u unsigned, s text, o octets, p octet
// pointer.
std::string describe(const VNR_PARAM *p) {
    std::string s;
    for (; p != nullptr && p->key != nullptr; ++p) {
        char t = '?';
        switch (p->data_type) {
        case VNR_PARAM_INTEGER: t = 'i'; break;
        case VNR_PARAM_UNSIGNED_INTEGER: t = 'u'; break;
        case VNR_PARAM_UTF8_STRING: t = 's'; break;
        case VNR_PARAM_OCTET_STRING: t = 'o'; break;
        case VNR_PARAM_OCTET_PTR: t = 'p'; break;
        default: break;
        }
        if (!s.empty()) s += ' ';
        s += std::string(p->key) + '/' + t;
    }
    return s;
}

class SymParamLists : public mactest::MacKdfTest {
protected:
    void SetUp() override {
        MacKdfTest::SetUp();
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(legacy);
        MacKdfTest::TearDown();
    }
    VNR_PROVIDER *legacy = nullptr;
};

const char kAeadGet[] = "keylen/u ivlen/u taglen/u iv/o updated-iv/o tag/o tlsaadpad/u tlsivgen/o iv-generated/u";
const char kAeadSet[] = "ivlen/u tag/o tlsaad/o tlsivfixed/o tlsivinv/o";

TEST_F(SymParamLists, CiphersListTheirPartsInOrder) {
    struct Case {
        const char *alg, *gettable, *settable;
    } cases[] = {
        {"AES-128-CBC", "keylen/u ivlen/u padding/u num/u iv/o updated-iv/o tls-mac/p",
         "padding/u num/u use-bits/u tls-version/u tls-mac-size/u"},
        // Variable key length: the generic two settable names, then the length.
        {"RC4", "keylen/u ivlen/u padding/u num/u iv/o updated-iv/o tls-mac/p", "padding/u num/u keylen/u"},
        // The generic names but the extracted MAC, then the member's own.
        {"RC2-CBC", "keylen/u ivlen/u padding/u num/u iv/o updated-iv/o keybits/u algorithm-id-params/o",
         "padding/u num/u keylen/u keybits/u algorithm-id-params/o"},
        {"RC5-CBC", "keylen/u ivlen/u padding/u num/u iv/o updated-iv/o rounds/u", "padding/u num/u keylen/u rounds/u"},
        {"AES-128-CBC-CTS", "keylen/u ivlen/u padding/u num/u iv/o updated-iv/o cts_mode/s",
         "padding/u num/u cts_mode/s"},
        {"DES-EDE3-CBC", "keylen/u ivlen/u padding/u num/u iv/o updated-iv/o randkey/o",
         "padding/u num/u use-bits/u tls-version/u tls-mac-size/u"},
        {"AES-128-GCM", kAeadGet, kAeadSet},
        {"AES-128-CCM", kAeadGet, kAeadSet},
        {"ChaCha20-Poly1305", "keylen/u ivlen/u taglen/u tag/o tlsaadpad/u", kAeadSet},
        {"AES-128-OCB", "keylen/u ivlen/u taglen/u iv/o updated-iv/o tag/o", "keylen/u ivlen/u tag/o"},
        {"AES-128-SIV", "keylen/u taglen/u tag/o", "keylen/u speed/u tag/o"},
        {"RC4-HMAC-MD5", "keylen/u ivlen/u tlsaadpad/u", "keylen/u ivlen/u tlsaad/o"},
    };
    for (const Case &c : cases) {
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, c.alg, nullptr);
        ASSERT_NE(nullptr, cipher) << c.alg;
        EXPECT_EQ(describe(EVP_CIPHER_gettable_ctx_params(cipher)), c.gettable) << c.alg;
        EXPECT_EQ(describe(EVP_CIPHER_settable_ctx_params(cipher)), c.settable) << c.alg;
        EVP_CIPHER_free(cipher);
    }
    EVP_CIPHER *cbc = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    ASSERT_NE(nullptr, cbc);
    EXPECT_EQ(describe(EVP_CIPHER_gettable_params(cbc)),
              "mode/u keylen/u ivlen/u blocksize/u aead/i custom-iv/i cts/i tls-multi/i has-randkey/i");
    EVP_CIPHER_free(cbc);
}

TEST_F(SymParamLists, MacsKdfsAndGeneratorsListTheirPartsInOrder) {
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, hmac);
    EXPECT_EQ(describe(EVP_MAC_gettable_ctx_params(hmac)), "size/u block-size/u");
    EXPECT_EQ(describe(EVP_MAC_settable_ctx_params(hmac)),
              "digest/s properties/s key/o digest-noinit/i digest-oneshot/i tls-data-size/u engine/s");
    EVP_MAC_free(hmac);

    struct Case {
        const char *alg, *settable;
    } kdfs[] = {
        // The mode as a text and as a number.
        {"HKDF", "mode/s mode/i properties/s digest/s key/o salt/o info/o"},
        {"TLS13-KDF", "mode/s mode/i properties/s digest/s key/o salt/o prefix/o label/o data/o"},
        {"PBKDF2", "properties/s digest/s pass/o salt/o iter/u pkcs5/i"},
        {"PKCS12KDF", "properties/s digest/s pass/o salt/o iter/u id/i"},
    };
    for (const Case &c : kdfs) {
        EVP_KDF *kdf = EVP_KDF_fetch(nullptr, c.alg, nullptr);
        ASSERT_NE(nullptr, kdf) << c.alg;
        EXPECT_EQ(describe(EVP_KDF_settable_ctx_params(kdf)), c.settable) << c.alg;
        EXPECT_EQ(describe(EVP_KDF_gettable_ctx_params(kdf)), c.alg[0] == 'H' || c.alg[0] == 'T' ? "size/u info/o"
                                                                                                 : "size/u")
            << c.alg;
        EVP_KDF_free(kdf);
    }

    // A generator's own names, then those every generator has.
    EVP_RAND *ctr = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
    ASSERT_NE(nullptr, ctr);
    EXPECT_EQ(describe(EVP_RAND_gettable_ctx_params(ctr)),
              "cipher/s use_derivation_function/i state/i strength/u max_request/u min_entropylen/u "
              "max_entropylen/u min_noncelen/u max_noncelen/u max_perslen/u max_adinlen/u reseed_counter/u "
              "reseed_time/i reseed_requests/u reseed_time_interval/u");
    EXPECT_EQ(describe(EVP_RAND_settable_ctx_params(ctr)),
              "properties/s cipher/s use_derivation_function/i reseed_requests/u reseed_time_interval/u");
    EVP_RAND_free(ctr);
}

}  // namespace

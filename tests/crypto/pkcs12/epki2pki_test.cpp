// The EncryptedPrivateKeyInfo decoder through its dispatch table, as the
// default and base providers list it: a capturing data callback and a
// pass-phrase callback, over keys certtool and botan encrypted
// (tests/data/pkcs12), plain PrivateKeyInfos of several algorithms, wrong
// and refused pass phrases and garbage; its property setting; and the
// wiping of the pass phrase and the decrypted key on every path (the
// freed blocks of an opener whose allocator looks at them).

#include "p12_test_util.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/pkcs12.h"
#include "dravik/provider.h"
#include "internal/bio_core.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/provider.h"
#include "prov/proverr.h"

#include "../../../providers/implementations/encode_decode/epki2pki.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vectors = vnrtest::vectors;
using bytes = std::vector<unsigned char>;

namespace {

constexpr const char *kPass = "vnr fixture pass";

using p12test::read_file;

// What the data callback saw: each call's texts, data and type.
struct captured {
    int calls = 0;
    std::map<std::string, std::string> texts;
    bytes data;
    int type = -1;
    int answer = 1;  // what the callback returns
};

int capture(const VNR_PARAM params[], void *arg) {
    auto *c = static_cast<captured *>(arg);
    ++c->calls;
    for (const VNR_PARAM *p = params; p->key != nullptr; ++p) {
        if (p->data_type == VNR_PARAM_UTF8_STRING)
            c->texts[p->key] = std::string(static_cast<const char *>(p->data), p->data_size);
        else if (p->data_type == VNR_PARAM_OCTET_STRING)
            c->data.assign(static_cast<const unsigned char *>(p->data),
                           static_cast<const unsigned char *>(p->data) + p->data_size);
        else if (std::strcmp(p->key, "type") == 0)
            VNR_PARAM_get_int(p, &c->type);
    }
    return c->answer;
}

// The pass-phrase source: a text, or a refusal when pass is null.
struct pass_source {
    const char *pass;
    int asked = 0;
};

int give_pass(char *buf, size_t size, size_t *len, const VNR_PARAM[], void *arg) {
    auto *s = static_cast<pass_source *>(arg);
    ++s->asked;
    if (s->pass == nullptr) return 0;
    const size_t n = std::strlen(s->pass);
    if (n > size) return 0;
    std::memcpy(buf, s->pass, n);
    *len = n;
    return 1;
}

// A PrivateKeyInfo of an algorithm given by its OID's content bytes, with
// a placeholder key.
bytes private_key_info(const bytes &oid) {
    bytes alg = {0x06, static_cast<unsigned char>(oid.size())};
    alg.insert(alg.end(), oid.begin(), oid.end());
    bytes body = {0x02, 0x01, 0x00, 0x30, static_cast<unsigned char>(alg.size())};
    body.insert(body.end(), alg.begin(), alg.end());
    for (unsigned char b : {0x04, 0x04, 0x01, 0x02, 0x03, 0x04}) body.push_back(b);
    bytes der = {0x30, static_cast<unsigned char>(body.size())};
    der.insert(der.end(), body.begin(), body.end());
    return der;
}

class Epki2PkiTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(nullptr, "default"));
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
        fns = find(deflt);
        ASSERT_NE(nullptr, fns);
        provctx = vnr_provider_get_ctx(deflt);
    }
    void TearDown() override {
        VNR_PROVIDER_unload(legacy);
        VNR_PROVIDER_unload(deflt);
        QueueCheckedTest::TearDown();
    }
    // The decoder's row of a provider's decoder table.
    static const VNR_DISPATCH *find(VNR_PROVIDER *prov) {
        int no_cache = 0;
        for (const VNR_ALGORITHM *a = VNR_PROVIDER_query_operation(prov, VNR_OP_DECODER, &no_cache);
             a != nullptr && a->algorithm_names != nullptr; ++a)
            if (std::strcmp(a->algorithm_names, "DER") == 0 &&
                std::strstr(a->property_definition, "structure=EncryptedPrivateKeyInfo") != nullptr)
                return a->implementation;
        return nullptr;
    }
    template <int Id>
    auto fn() {
        for (const VNR_DISPATCH *d = fns; d->function_id != 0; ++d)
            if (d->function_id == Id) return d;
        return static_cast<const VNR_DISPATCH *>(nullptr);
    }
    // One decode call over der through a core transport.
    int decode(const bytes &der, captured *cap, pass_source *src, const char *propq = nullptr) {
        void *ctx = vnr::dispatch_fn<vnr::func::DECODER_NEWCTX>(fn<VNR_FUNC_DECODER_NEWCTX>())(provctx);
        EXPECT_NE(nullptr, ctx);
        if (propq) {
            const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("properties", const_cast<char *>(propq), 0),
                                   VNR_PARAM_make_end()};
            EXPECT_EQ(1, vnr::dispatch_fn<vnr::func::DECODER_SET_CTX_PARAMS>(fn<VNR_FUNC_DECODER_SET_CTX_PARAMS>())(
                             ctx, p));
        }
        static const unsigned char kNone = 0;
        BIO *mem = BIO_new_mem_buf(der.empty() ? &kNone : der.data(), static_cast<int>(der.size()));
        EXPECT_NE(nullptr, mem);
        VNR_CORE_BIO *cb = vnr_core_bio_new_from_bio(mem);
        const int ret = vnr::dispatch_fn<vnr::func::DECODER_DECODE>(fn<VNR_FUNC_DECODER_DECODE>())(
            ctx, cb, 0, capture, cap, give_pass, src);
        vnr_core_bio_free(cb);
        BIO_free(mem);
        vnr::dispatch_fn<vnr::func::DECODER_FREECTX>(fn<VNR_FUNC_DECODER_FREECTX>())(ctx);
        return ret;
    }
    VNR_PROVIDER *deflt = nullptr, *legacy = nullptr;
    const VNR_DISPATCH *fns = nullptr;
    void *provctx = nullptr;
};

TEST_F(Epki2PkiTest, ListedByBothProviders) {
    VNR_PROVIDER *base = VNR_PROVIDER_load(nullptr, "base");
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(fns, find(base));
    VNR_PROVIDER_unload(base);
    // The dispatch table in its order: newctx, freectx, decode, settable,
    // set.
    const int kOrder[] = {VNR_FUNC_DECODER_NEWCTX, VNR_FUNC_DECODER_FREECTX, VNR_FUNC_DECODER_DECODE,
                          VNR_FUNC_DECODER_SETTABLE_CTX_PARAMS, VNR_FUNC_DECODER_SET_CTX_PARAMS, 0};
    for (size_t i = 0; i < std::size(kOrder); ++i) EXPECT_EQ(kOrder[i], fns[i].function_id) << i;
}

// Encrypted keys open to the plain PrivateKeyInfo, handed on as a key of
// its algorithm; a plain one passes unchanged without a pass phrase.
TEST_F(Epki2PkiTest, DecodesEncryptedAndPlain) {
    const bytes plain = read_file("plain.p8.der");
    ASSERT_FALSE(plain.empty());
    for (const char *file : {"plain.p8.der", "certtool_pkcs12_3des.p8.der", "certtool_pkcs12_rc4_128.p8.der",
                             "certtool_pbes2_aes256.p8.der", "botan_pbes2_aes128_sha512.p8.der",
                             "botan_pbes2_aes256_scrypt.p8.der"}) {
        const bool botan = file[0] == 'b';
        captured cap;
        pass_source src{kPass};
        EXPECT_EQ(1, decode(read_file(file), &cap, &src, "provider=default")) << file;
        ASSERT_EQ(1, cap.calls) << file;
        EXPECT_EQ(std::strcmp(file, "plain.p8.der") == 0 ? 0 : 1, src.asked) << file;
        EXPECT_EQ("id-ecPublicKey", cap.texts["data-type"]) << file;
        EXPECT_EQ("DER", cap.texts["input-type"]) << file;
        EXPECT_EQ("PrivateKeyInfo", cap.texts["data-structure"]) << file;
        EXPECT_EQ(VNR_OBJECT_PKEY, cap.type) << file;
        // botan writes the key in its own form: the private scalar then.
        if (botan)
            EXPECT_NE(std::string::npos,
                      vectors::to_hex(cap.data).find(vectors::to_hex(bytes(plain.begin() + 37, plain.begin() + 69))))
                << file;
        else
            EXPECT_EQ(vectors::to_hex(plain), vectors::to_hex(cap.data)) << file;
    }
}

// The data type is the algorithm's long name, else its short name, else
// its dotted form; the callback's answer is the decoder's.
TEST_F(Epki2PkiTest, DataTypeAndAnswer) {
    const struct {
        bytes oid;
        const char *type;
    } kAlgs[] = {
        {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01}, "rsaEncryption"},
        {{0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01}, "dsaEncryption"},
        {{0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01}, "id-ecPublicKey"},
        {{0x2b, 0x65, 0x70}, "ED25519"},
        {{0x2b, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8d, 0x1f, 0x01}, "1.3.6.1.4.1.99999.1"},
    };
    for (const auto &a : kAlgs) {
        captured cap;
        pass_source src{kPass};
        const bytes der = private_key_info(a.oid);
        EXPECT_EQ(1, decode(der, &cap, &src)) << a.type;
        EXPECT_EQ(a.type, cap.texts["data-type"]);
        EXPECT_EQ(vectors::to_hex(der), vectors::to_hex(cap.data)) << a.type;
        EXPECT_EQ(0, src.asked);
    }
    captured cap;
    cap.answer = 0;
    pass_source src{kPass};
    EXPECT_EQ(0, decode(read_file("plain.p8.der"), &cap, &src));
    EXPECT_EQ(1, cap.calls);
}

// Failures: a wrong or refused pass phrase gives 0 with its reason and no
// object; input of another kind gives 1, no object and no error.
TEST_F(Epki2PkiTest, Refusals) {
    const bytes plain = read_file("plain.p8.der");
    const bytes cut(plain.begin(), plain.end() - 9);
    const struct {
        const char *what;
        bytes der;
        const char *pass;  // nullptr: the callback refuses
        int want;
        uint32_t error;  // 0: none left
    } kCases[] = {
        {"wrong pass phrase, PBES2", read_file("botan_pbes2_aes256_sha256.p8.der"), "wrong", 0,
         vnr_err_pack(ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR)},
        {"wrong pass phrase, RC4 (no padding)", read_file("certtool_pkcs12_rc4_128.p8.der"), "wrong", 0,
         vnr_err_pack(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR)},
        {"refused pass phrase", read_file("botan_pbes2_aes256_sha256.p8.der"), nullptr, 0,
         vnr_err_pack(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PASSPHRASE)},
        {"garbage", bytes(40, 0x17), kPass, 1, 0},
        {"empty", {}, kPass, 1, 0},
        {"a certificate-shaped SEQUENCE", {0x30, 0x03, 0x02, 0x01, 0x05}, kPass, 1, 0},
        {"cut off", cut, kPass, 1, 0},
    };
    for (const auto &c : kCases) {
        captured cap;
        pass_source src{c.pass};
        EXPECT_EQ(c.want, decode(c.der, &cap, &src)) << c.what;
        EXPECT_EQ(0, cap.calls) << c.what;
        // The reason is the newest entry (the layers below come first).
        EXPECT_EQ(c.error, ERR_peek_newest_code()) << c.what;
        ERR_clear_queue();
    }
}

TEST_F(Epki2PkiTest, PropertySetting) {
    void *ctx = vnr::dispatch_fn<vnr::func::DECODER_NEWCTX>(fn<VNR_FUNC_DECODER_NEWCTX>())(provctx);
    ASSERT_NE(nullptr, ctx);
    const VNR_PARAM *settable =
        vnr::dispatch_fn<vnr::func::DECODER_SETTABLE_CTX_PARAMS>(fn<VNR_FUNC_DECODER_SETTABLE_CTX_PARAMS>())(provctx);
    ASSERT_NE(nullptr, settable);
    EXPECT_STREQ("properties", settable[0].key);
    EXPECT_EQ(nullptr, settable[1].key);
    auto set = vnr::dispatch_fn<vnr::func::DECODER_SET_CTX_PARAMS>(fn<VNR_FUNC_DECODER_SET_CTX_PARAMS>());
    std::string text(255, 'a');
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("properties", text.data(), text.size()), VNR_PARAM_make_end()};
    EXPECT_EQ(1, set(ctx, p));
    text.push_back('a');
    p[0] = VNR_PARAM_make_utf8_string("properties", text.data(), text.size());
    EXPECT_EQ(0, set(ctx, p));
    ERR_clear_queue();
    int n = 3;
    p[0] = VNR_PARAM_make_int("properties", &n);
    EXPECT_EQ(0, set(ctx, p));
    ERR_clear_queue();
    EXPECT_EQ(1, set(ctx, nullptr));
    vnr::dispatch_fn<vnr::func::DECODER_FREECTX>(fn<VNR_FUNC_DECODER_FREECTX>())(ctx);
}

// ---- wiping ----

// An allocator that, before it frees a block, looks in it for the bytes a
// test names: a block that still holds them when freed is a finding.
struct scan_state {
    std::map<void *, size_t> sizes;
    bytes needle;
    int found = 0;
};
scan_state *g_scan;

void *scan_alloc(size_t n, const char *, int) {
    void *p = std::malloc(n ? n : 1);
    if (p && g_scan) g_scan->sizes[p] = n;
    return p;
}
void *scan_resize(void *p, size_t n, const char *, int) {
    if (g_scan && p) g_scan->sizes.erase(p);
    void *q = std::realloc(p, n ? n : 1);
    if (q && g_scan) g_scan->sizes[q] = n;
    return q;
}
void scan_free(void *p, const char *, int) {
    if (p && g_scan) {
        auto it = g_scan->sizes.find(p);
        if (it != g_scan->sizes.end()) {
            const auto *b = static_cast<const unsigned char *>(p);
            if (!g_scan->needle.empty() &&
                std::search(b, b + it->second, g_scan->needle.begin(), g_scan->needle.end()) != b + it->second)
                ++g_scan->found;
            g_scan->sizes.erase(it);
        }
    }
    std::free(p);
}

// The private scalar of the fixture key (its ECPrivateKey's privateKey)
// is in no block the decoder frees, on success and on the failure paths;
// and the pass phrase is in no freed block either.
TEST(Epki2PkiWipe, FreedBlocksHoldNoSecret) {
    scan_state scan;
    g_scan = &scan;
    {
        vnrtest::UnitOpener o;
        ASSERT_TRUE(o.ok());
        ASSERT_EQ(1, CRYPTO_set_allocator(scan_alloc, scan_resize, scan_free));
        VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default");
        ASSERT_NE(nullptr, deflt);
        const bytes plain = read_file("plain.p8.der");
        const unsigned char *pp = plain.data();
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &pp, static_cast<long>(plain.size()));
        ASSERT_NE(nullptr, p8);
        // Our encryption with a cheap count; and the same with its last
        // block changed, whose padding then fails after the blocks before
        // it were decrypted.
        const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        X509_SIG *sig = PKCS8_encrypt(146, nullptr, kPass, -1, salt, 8, 16, p8);
        ASSERT_NE(nullptr, sig);
        PKCS8_PRIV_KEY_INFO_free(p8);
        unsigned char *der = nullptr;
        const int n = i2d_X509_SIG(sig, &der);
        X509_SIG_free(sig);
        ASSERT_GT(n, 0);
        const bytes enc(der, der + n);
        CRYPTO_dealloc(der, __FILE__, __LINE__);
        bytes tampered = enc;
        tampered.back() ^= 0x55;
        scan.needle.assign(plain.begin() + 40, plain.begin() + 68);
        const struct {
            const char *what;
            const bytes *der;
            const char *pass;
            int want;
        } kRuns[] = {
            {"right pass phrase", &enc, kPass, 1},
            {"plain key", &plain, kPass, 1},
            {"wrong pass phrase", &enc, "wrong pass phrase", 0},
            {"bad padding after good blocks", &tampered, kPass, 0},
        };
        for (const auto &r : kRuns) {
            scan.found = 0;
            captured cap;
            pass_source src{r.pass};
            EXPECT_EQ(r.want, vnr_epki2pki_der_decode(r.der->data(), static_cast<long>(r.der->size()), 0, capture,
                                                      &cap, give_pass, &src, nullptr, nullptr))
                << r.what;
            EXPECT_EQ(r.want, cap.calls) << r.what;
            EXPECT_EQ(0, scan.found) << r.what << ": a freed block held the private key";
            ERR_clear_queue();
        }
        // The pass phrase itself, as given and in its BMP form, is in no
        // freed block.
        int bmplen = 0;
        unsigned char *bmp = VELNOR_asc2uni(kPass, -1, nullptr, &bmplen);
        ASSERT_NE(nullptr, bmp);
        const bytes bmp_pass(bmp, bmp + bmplen - 2);
        CRYPTO_dealloc(bmp, __FILE__, __LINE__);
        for (const bytes &needle : {bytes(kPass, kPass + std::strlen(kPass)), bmp_pass}) {
            scan.needle = needle;
            scan.found = 0;
            captured cap;
            pass_source src{kPass};
            EXPECT_EQ(1, vnr_epki2pki_der_decode(enc.data(), static_cast<long>(enc.size()), 0, capture, &cap,
                                                 give_pass, &src, nullptr, nullptr));
            EXPECT_EQ(0, scan.found) << "a freed block held the pass phrase";
        }
        VNR_PROVIDER_unload(deflt);
    }
    g_scan = nullptr;
}

}  // namespace

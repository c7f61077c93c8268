// The recording provider the key front end's tests stand on, through its
// dispatch tables alone: its key manager moves an RSA key in and out and
// compares keys, its signature, cipher and KEM compute what the RSA core
// computes (checked against the core's own calls), and its operation
// contexts log what they are given and answer gets from it.

#include "recording_provider.h"
#include "test_helpers.h"

#include "dravik/bn.h"
#include "dravik/context.h"
#include "dravik/rsa.h"
#include "internal/dispatch.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using recprov::Call;
using recprov::Param;
using Bytes = std::vector<unsigned char>;

// Calls the provider's functions straight from its tables, without the front end between. The base
// class supplies prov and the recorder rec; this one adds the RSA key whose numbers the results
// are checked against.
class RecordingProviderTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_NE(nullptr, rsa = recprov::make_rsa(rsatest::kRsa2048));
    }
    void TearDown() override {
        // The test's own key goes before the base class takes down what it set up.
        RSA_free(rsa);
        ProviderTest::TearDown();
    }
    // The function of one number in the table of an operation's "RSA" entry.
    template <typename Func>
    typename Func::pointer find(int op) {
        // Func carries both the function number and the pointer type, so the entry looked up and
        // the cast applied to it cannot disagree. Only the first algorithm of the operation is
        // searched; null means no such operation or no such function.
        int no_cache = 0;
        const VNR_ALGORITHM *a = VNR_PROVIDER_query_operation(prov, op, &no_cache);
        if (!a || !a->algorithm_names) return nullptr;
        for (const VNR_DISPATCH *d = a->implementation; d->function_id; ++d)
            if (d->function_id == Func::id) return reinterpret_cast<typename Func::pointer>(d->function);
        return nullptr;
    }
    // Key data holding the whole test key, through the key manager's import.
    void *import_key() {
        auto knew = find<vnr::func::KEYMGMT_NEW>(VNR_OP_KEYMGMT);
        auto kimport = find<vnr::func::KEYMGMT_IMPORT>(VNR_OP_KEYMGMT);
        // The key data starts empty and gets its numbers only from the import below. The caller
        // owns it and gives it back through free_key.
        void *kd = knew(VNR_PROVIDER_get_ctx(prov));
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        VNR_PARAM_BLD_push_BN(bld, "n", RSA_get0_n(rsa));
        VNR_PARAM_BLD_push_BN(bld, "e", RSA_get0_e(rsa));
        VNR_PARAM_BLD_push_BN(bld, "d", RSA_get0_d(rsa));
        VNR_PARAM_BLD_push_BN(bld, "rsa-factor1", RSA_get0_p(rsa));
        VNR_PARAM_BLD_push_BN(bld, "rsa-factor2", RSA_get0_q(rsa));
        VNR_PARAM_BLD_push_BN(bld, "rsa-exponent1", RSA_get0_dmp1(rsa));
        VNR_PARAM_BLD_push_BN(bld, "rsa-exponent2", RSA_get0_dmq1(rsa));
        VNR_PARAM_BLD_push_BN(bld, "rsa-coefficient1", RSA_get0_iqmp(rsa));
        VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
        // The finished array is used after the builder is gone, so it has to stand on its own.
        VNR_PARAM_BLD_destroy(bld);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function and this one returns the key data.
        EXPECT_EQ(1, kimport(kd, VNR_KEYMGMT_SELECT_ALL, params));
        // The array is released before the key data is used, so the import has to keep copies of
        // the numbers, not pointers into the array.
        VNR_PARAM_release(params);
        return kd;
    }
    void free_key(void *kd) { find<vnr::func::KEYMGMT_FREE>(VNR_OP_KEYMGMT)(kd); }

    RSA *rsa = nullptr;
};

// Export callback: arg is a vector of strings, and the names are copied into it because the array
// belongs to the exporter. Values are not looked at. Returning 1 tells the exporter that the
// records were taken.
int collect(const VNR_PARAM params[], void *arg) {
    auto *keys = static_cast<std::vector<std::string> *>(arg);
    for (const VNR_PARAM *p = params; p->key; ++p) keys->push_back(p->key);
    return 1;
}

TEST_F(RecordingProviderTest, TheKeyManagerMovesAndComparesKeys) {
    void *kd = import_key();
    ASSERT_NE(nullptr, kd);
    EXPECT_EQ(1, rec->imports.load());
    std::vector<Call> imports = rec->calls_of("keymgmt.import");
    ASSERT_EQ(1u, imports.size());
    EXPECT_EQ(VNR_KEYMGMT_SELECT_ALL, imports[0].selection);
    // Eight records: n, e and d, two factors, two exponents and one coefficient.
    EXPECT_EQ(8u, imports[0].params.size());

    // Public selection exports n and e only; all exports the private parts.
    auto kexport = find<vnr::func::KEYMGMT_EXPORT>(VNR_OP_KEYMGMT);
    std::vector<std::string> pub, all;
    EXPECT_EQ(1, kexport(kd, VNR_KEYMGMT_SELECT_PUBLIC_KEY, collect, &pub));
    EXPECT_EQ(1, kexport(kd, VNR_KEYMGMT_SELECT_ALL, collect, &all));
    // This compares order as well as content: n has to come before e.
    EXPECT_EQ((std::vector<std::string>{"n", "e"}), pub);
    EXPECT_EQ(8u, all.size());

    auto khas = find<vnr::func::KEYMGMT_HAS>(VNR_OP_KEYMGMT);
    auto kmatch = find<vnr::func::KEYMGMT_MATCH>(VNR_OP_KEYMGMT);
    auto kdup = find<vnr::func::KEYMGMT_DUP>(VNR_OP_KEYMGMT);
    // A duplicate cut down to the public half serves as the second key: it has no private part,
    // yet shares n and e with the first.
    void *pubonly = kdup(kd, VNR_KEYMGMT_SELECT_PUBLIC_KEY);
    ASSERT_NE(nullptr, pubonly);
    EXPECT_EQ(1, khas(kd, VNR_KEYMGMT_SELECT_KEYPAIR));
    EXPECT_EQ(1, khas(pubonly, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    EXPECT_EQ(0, khas(pubonly, VNR_KEYMGMT_SELECT_PRIVATE_KEY));
    EXPECT_EQ(1, kmatch(kd, pubonly, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    // One side has a private part and the other has none, which must count as a difference rather
    // than be passed over.
    EXPECT_EQ(0, kmatch(kd, pubonly, VNR_KEYMGMT_SELECT_PRIVATE_KEY));

    int bits = 0, size = 0;
    // The records point at the two ints, so the answers land there directly. For this key max-size
    // is 2048 / 8 = 256 bytes.
    VNR_PARAM q[] = {VNR_PARAM_make_int("bits", &bits), VNR_PARAM_make_int("max-size", &size),
                     VNR_PARAM_make_end()};
    EXPECT_EQ(1, find<vnr::func::KEYMGMT_GET_PARAMS>(VNR_OP_KEYMGMT)(kd, q));
    EXPECT_EQ(2048, bits);
    EXPECT_EQ(256, size);

    free_key(pubonly);
    free_key(kd);
    // Two keys were freed, one made by import_key and one by the duplicate, so the balance holds
    // only if a duplicate is counted as new key data too.
    EXPECT_EQ(rec->newdata.load(), rec->freedata.load());
}

TEST_F(RecordingProviderTest, OperationsComputeWhatTheRsaCoreComputes) {
    void *kd = import_key();
    ASSERT_NE(nullptr, kd);
    void *provctx = VNR_PROVIDER_get_ctx(prov);
    // Any 32 bytes do: nothing is hashed here, only the length has to fit SHA-256.
    const Bytes digest(32, 0x5a);

    // Signature: PKCS#1 v1.5 over a SHA-256 digest, as RSA_sign makes it.
    auto snew = find<vnr::func::SIGNATURE_NEWCTX>(VNR_OP_SIGNATURE);
    auto sfree = find<vnr::func::SIGNATURE_FREECTX>(VNR_OP_SIGNATURE);
    void *sctx = snew(provctx, nullptr);
    char md[] = "SHA256";
    VNR_PARAM sp[] = {VNR_PARAM_make_utf8_string("digest", md, 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, find<vnr::func::SIGNATURE_SIGN_INIT>(VNR_OP_SIGNATURE)(sctx, kd, sp));
    size_t siglen = 0;
    auto ssign = find<vnr::func::SIGNATURE_SIGN>(VNR_OP_SIGNATURE);
    // With a null buffer the call only reports the length needed, and the next lines size the
    // signature by it.
    ASSERT_EQ(1, ssign(sctx, nullptr, &siglen, 0, digest.data(), digest.size()));
    EXPECT_EQ(256u, siglen);
    Bytes sig(siglen), want(256);
    ASSERT_EQ(1, ssign(sctx, sig.data(), &siglen, sig.size(), digest.data(), digest.size()));
    unsigned int wantlen = 0;
    ASSERT_EQ(1, RSA_sign(672, digest.data(), 32, want.data(), &wantlen, rsa));
    // PKCS#1 v1.5 signing has no random part, so two implementations must agree byte for byte.
    // Encryption padding is random, which is why the cipher below is checked by decrypting
    // instead.
    EXPECT_EQ(want, sig);
    // The same context moves from signing to verifying, this time without parameters, so the
    // digest name is not given again.
    ASSERT_EQ(1, find<vnr::func::SIGNATURE_VERIFY_INIT>(VNR_OP_SIGNATURE)(sctx, kd, nullptr));
    auto sverify = find<vnr::func::SIGNATURE_VERIFY>(VNR_OP_SIGNATURE);
    EXPECT_EQ(1, sverify(sctx, sig.data(), sig.size(), digest.data(), digest.size()));
    // One flipped bit is enough to make the signature wrong; the verification must then answer 0.
    sig[7] ^= 1;
    EXPECT_EQ(0, sverify(sctx, sig.data(), sig.size(), digest.data(), digest.size()));
    // Drops whatever errors the wanted failure queued, so they do not show up in later checks.
    ERR_clear_queue();
    sfree(sctx);

    // Cipher: PKCS#1 v1.5 encryption that the core's decryption opens.
    auto cnew = find<vnr::func::ASYM_CIPHER_NEWCTX>(VNR_OP_ASYM_CIPHER);
    void *cctx = cnew(provctx);
    ASSERT_EQ(1, find<vnr::func::ASYM_CIPHER_ENCRYPT_INIT>(VNR_OP_ASYM_CIPHER)(cctx, kd, nullptr));
    Bytes ct(256), pt(256);
    size_t ctlen = ct.size();
    ASSERT_EQ(1, find<vnr::func::ASYM_CIPHER_ENCRYPT>(VNR_OP_ASYM_CIPHER)(cctx, ct.data(), &ctlen, ct.size(),
                                                                         digest.data(), digest.size()));
    // The return value is the length of the recovered message, 32, while pt has room for a whole
    // 256-byte modulus. Only those 32 bytes are compared next.
    EXPECT_EQ(32, RSA_private_decrypt(static_cast<int>(ctlen), ct.data(), pt.data(), rsa, RSA_PKCS1_PADDING));
    EXPECT_EQ(0, std::memcmp(pt.data(), digest.data(), 32));
    find<vnr::func::ASYM_CIPHER_FREECTX>(VNR_OP_ASYM_CIPHER)(cctx);

    // KEM: the secret comes back from the wrapped key.
    void *kctx = find<vnr::func::KEM_NEWCTX>(VNR_OP_KEM)(provctx);
    ASSERT_EQ(1, find<vnr::func::KEM_ENCAPSULATE_INIT>(VNR_OP_KEM)(kctx, kd, nullptr));
    // Each buffer has the size of the 2048-bit modulus. They start out zero, so comparing secret
    // and back whole also holds if the secret is shorter than 256 bytes.
    Bytes wrapped(256), secret(256), back(256);
    size_t wlen = wrapped.size(), slen = secret.size(), blen = back.size();
    ASSERT_EQ(1, find<vnr::func::KEM_ENCAPSULATE>(VNR_OP_KEM)(kctx, wrapped.data(), &wlen, secret.data(), &slen));
    // Decapsulation starts on the context that has just encapsulated, so a new init has to replace
    // the earlier operation.
    ASSERT_EQ(1, find<vnr::func::KEM_DECAPSULATE_INIT>(VNR_OP_KEM)(kctx, kd, nullptr));
    ASSERT_EQ(1, find<vnr::func::KEM_DECAPSULATE>(VNR_OP_KEM)(kctx, back.data(), &blen, wrapped.data(), wlen));
    EXPECT_EQ(secret, back);
    find<vnr::func::KEM_FREECTX>(VNR_OP_KEM)(kctx);

    // Freed after the three contexts that were started with it.
    free_key(kd);
}

TEST_F(RecordingProviderTest, ContextsLogWhatTheyAreGivenAndAnswerFromIt) {
    void *provctx = VNR_PROVIDER_get_ctx(prov);
    auto snew = find<vnr::func::SIGNATURE_NEWCTX>(VNR_OP_SIGNATURE);
    auto sset = find<vnr::func::SIGNATURE_SET_CTX_PARAMS>(VNR_OP_SIGNATURE);
    auto sget = find<vnr::func::SIGNATURE_GET_CTX_PARAMS>(VNR_OP_SIGNATURE);
    // No key and no init follow: setting and getting parameters has to work on a bare context. The
    // property string is expected back as the one parameter of the "signature.newctx" record.
    void *sctx = snew(provctx, "fips=no");
    int mode = 6;
    unsigned char id[] = {1, 2};
    VNR_PARAM set[] = {VNR_PARAM_make_int("pad-mode", &mode), VNR_PARAM_make_octet_string("distid", id, 2),
                       VNR_PARAM_make_end()};
    EXPECT_EQ(1, sset(sctx, set));
    // Preloading plants an answer that was not set on the context, so the get below draws on two
    // sources.
    rec->preload(Param::text("saltlen", "auto"));

    // Answers: the number set (as a number and as text), the bytes set, the
    // preloaded text; a key neither set nor preloaded stays unset.
    int gotmode = 0;
    char text[16] = "", salt[16] = "";
    unsigned char gotid[8] = {};
    const char *saltptr = nullptr;
    VNR_PARAM get[] = {VNR_PARAM_make_int("pad-mode", &gotmode),
                       VNR_PARAM_make_octet_string("distid", gotid, sizeof gotid),
                       VNR_PARAM_make_utf8_string("saltlen", salt, sizeof salt),
                       VNR_PARAM_make_utf8_string("digest", text, sizeof text), VNR_PARAM_make_end()};
    EXPECT_EQ(1, sget(sctx, get));
    EXPECT_EQ(6, gotmode);
    // The buffer has room for 8 bytes, but the size returned is that of the value, 2.
    EXPECT_EQ(2u, get[1].return_size);
    EXPECT_EQ(0, std::memcmp(gotid, id, 2));
    EXPECT_STREQ("auto", salt);
    EXPECT_FALSE(VNR_PARAM_was_set(&get[3]));
    // Here the provider hands out a pointer to its own text instead of filling a buffer, so
    // saltptr must not be freed. The second record asks for the number 6 as text and expects "6".
    VNR_PARAM asptr[] = {VNR_PARAM_make_utf8_ptr("saltlen", const_cast<char **>(&saltptr), 0),
                         VNR_PARAM_make_utf8_string("pad-mode", text, sizeof text), VNR_PARAM_make_end()};
    EXPECT_EQ(1, sget(sctx, asptr));
    EXPECT_STREQ("auto", saltptr);
    EXPECT_STREQ("6", text);

    std::vector<Call> log = rec->calls();
    // Fatal, because log[0] is read next and must exist.
    ASSERT_LE(2u, log.size());
    EXPECT_EQ("signature.newctx", log[0].what);
    ASSERT_EQ(1u, log[0].params.size());
    EXPECT_EQ("fips=no", log[0].params[0].as_text());
    std::vector<Param> modes = rec->params_of("signature.set_ctx_params", "pad-mode");
    ASSERT_EQ(1u, modes.size());
    EXPECT_EQ(static_cast<unsigned>(VNR_PARAM_INTEGER), modes[0].type);
    EXPECT_EQ(6, modes[0].as_int());
    // at(0) throws when nothing was logged under that name, which fails the test instead of
    // reading past the end.
    EXPECT_EQ((Bytes{1, 2}), rec->params_of("signature.set_ctx_params", "distid").at(0).as_bytes());
    find<vnr::func::SIGNATURE_FREECTX>(VNR_OP_SIGNATURE)(sctx);
}

}  // namespace

// The decoder framework against the test provider of
// decoder_test_provider.h: method records and their fetch, the chain's
// building (the start type's filter, add_extra's order and bound, the
// selection filter), the walk's results and errors, decoding into keys with
// the hard-error mark, and the cache of key-decoding chains.

#include "decoder_test_provider.h"

#include "dravik/bio_transport.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/x509.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using dectest::decoder_code;
using dectest::rec;

std::vector<unsigned char> toy(const std::string &payload, const std::string &trailer = "") {
    std::vector<unsigned char> v = {'T', 'O', 'Y', 'K', static_cast<unsigned char>(payload.size())};
    v.insert(v.end(), payload.begin(), payload.end());
    v.insert(v.end(), trailer.begin(), trailer.end());
    return v;
}

std::vector<unsigned char> toy_pem(const std::string &payload) {
    std::string m = "-----TOY-----\n";
    std::vector<unsigned char> v(m.begin(), m.end());
    auto t = toy(payload);
    v.insert(v.end(), t.begin(), t.end());
    return v;
}

std::string payload_of(const EVP_PKEY *pk) { return static_cast<const dectest::ToyKey *>(pk->keydata)->payload; }

// The input types of a context's instances named name, in list order.
std::vector<std::string> input_types(VNR_DECODER_CTX *ctx, const char *name) {
    std::vector<std::string> out;
    for (int i = 0; i < VNR_DECODER_CTX_count_decoders(ctx); i++) {
        auto *di = static_cast<VNR_DECODER_INSTANCE *>(VELNOR_sk_get(ctx->decoder_insts, i));
        if (!name || VNR_DECODER_is_a(di->decoder, name)) out.push_back(di->input_type);
    }
    return out;
}

class DecoderTest : public dectest::ProviderTest {
protected:
    VNR_DECODER_CTX *for_toy(EVP_PKEY **pk, const char *type = "DER", const char *structure = nullptr,
                             int selection = 0, const char *propq = nullptr, const char *keytype = "TOY") {
        return VNR_DECODER_CTX_new_for_pkey(pk, type, structure, keytype, selection, libctx, propq);
    }
    // The oldest entry's code and data text, taken; the queue must then be empty.
    uint32_t take(std::string *text) {
        const char *data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_oldest_code_data(&data, &flags);
        *text = data ? data : "";
        ERR_take_oldest_code();
        return code;
    }
};

// ---- methods ----

TEST_F(DecoderTest, FetchSharesTheCacheEntryAndNamesWhatIsMissing) {
    VNR_DECODER *a = VNR_DECODER_fetch(libctx, "TOY", nullptr);
    VNR_DECODER *b = VNR_DECODER_fetch(libctx, "TOY", "");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    EXPECT_STREQ("TOY", VNR_DECODER_get0_name(a));
    EXPECT_EQ(prov, VNR_DECODER_get0_provider(a));
    EXPECT_TRUE(VNR_DECODER_is_a(a, "toy"));
    VNR_DECODER_free(a);
    VNR_DECODER_free(b);

    EXPECT_EQ(nullptr, VNR_DECODER_fetch(libctx, "NO-SUCH-DECODER", nullptr));
    std::string text;
    EXPECT_EQ(decoder_code(ERR_R_UNSUPPORTED), take(&text));
    EXPECT_NE(std::string::npos, text.find("Name (NO-SUCH-DECODER : 0), Properties (<null>)")) << text;
}

TEST_F(DecoderTest, DispatchTableRules) {
    auto nop_free = [](void *) {};
    auto nop_new = [](void *) -> void * { return nullptr; };
    auto decode_a = [](void *, VNR_CORE_BIO *, int, vnr::func::decoder_data_cb, void *, vnr::func::decoder_pw_cb,
                       void *) { return 1; };
    auto decode_b = [](void *, VNR_CORE_BIO *, int, vnr::func::decoder_data_cb, void *, vnr::func::decoder_pw_cb,
                       void *) { return 2; };
    using namespace vnr::func;
    const VNR_DISPATCH new_only[] = {VNR_FN(DECODER_NEWCTX, +nop_new), VNR_FN(DECODER_DECODE, +decode_a), {0, nullptr}};
    const VNR_DISPATCH no_decode[] = {VNR_FN(DECODER_NEWCTX, +nop_new), VNR_FN(DECODER_FREECTX, +nop_free), {0, nullptr}};
    const VNR_DISPATCH twice[] = {VNR_FN(DECODER_DECODE, +decode_a), VNR_FN(DECODER_DECODE, +decode_b), {0, nullptr}};
    struct Case {
        const char *what;
        const VNR_DISPATCH *table;
        bool accepted;
    } cases[] = {{"newctx without freectx", new_only, false},
                 {"no decode", no_decode, false},
                 {"neither context call, decode twice", twice, true}};
    for (const Case &c : cases) {
        VNR_ALGORITHM alg = {"X", "input=der", c.table, nullptr};
        VNR_DECODER *d = vnr_decoder_from_algorithm(0, &alg, nullptr);
        EXPECT_EQ(c.accepted, d != nullptr) << c.what;
        if (!d) {
            std::string text;
            EXPECT_EQ(decoder_code(ERR_R_INVALID_PROVIDER_FUNCTIONS), take(&text)) << c.what;
            continue;
        }
        // The first entry of a number counts; without a provider there are
        // no names.
        EXPECT_EQ(1, d->decode(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(0, VNR_DECODER_is_a(d, "X"));
        int calls = 0;
        EXPECT_EQ(1, VNR_DECODER_names_do_all(d, [](const char *, void *n) { ++*static_cast<int *>(n); }, &calls));
        EXPECT_EQ(0, calls);
        VNR_DECODER_free(d);
    }
}

// ---- contexts and the walk ----

TEST_F(DecoderTest, NullBioAndNoDecoders) {
    VNR_DECODER_CTX *empty = VNR_DECODER_CTX_new();
    ASSERT_NE(nullptr, empty);
    std::string text;
    EXPECT_EQ(0, VNR_DECODER_from_bio(empty, nullptr));
    EXPECT_EQ(decoder_code(ERR_R_PASSED_NULL_PARAMETER), take(&text));
    BIO *bio = BIO_new_mem_buf("x", 1);
    EXPECT_EQ(0, VNR_DECODER_from_bio(empty, bio));
    EXPECT_EQ(decoder_code(102), take(&text));
    EXPECT_EQ(0u, text.find("No decoders were found. For standard decoders you need at least one of the default "
                            "or base providers available. Did you forget to load them?"))
        << text;
    BIO_free(bio);
    VNR_DECODER_CTX_free(empty);

    // A key type no provider knows: a context without decoders.
    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX *ctx = for_toy(&pk, "DER", nullptr, 0, nullptr, "NO-SUCH-KEY");
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(0, VNR_DECODER_CTX_count_decoders(ctx));
    const unsigned char *p = reinterpret_cast<const unsigned char *>("x");
    size_t len = 1;
    EXPECT_EQ(0, VNR_DECODER_from_data(ctx, &p, &len));
    EXPECT_EQ(decoder_code(102), take(&text));
    VNR_DECODER_CTX_free(ctx);
}

TEST_F(DecoderTest, NothingDecodedNamesTypeAndStructure) {
    struct Case {
        const char *type;
        const char *structure;
        const char *text;
    } cases[] = {
        {"DER", nullptr, "No supported data to decode. Input type: DER"},
        {nullptr, "ToyStruct", "No supported data to decode. Input structure: ToyStruct"},
        {"DER", "ToyStruct", "No supported data to decode.  Input type: DER, Input structure: ToyStruct"},
        {nullptr, nullptr, "No supported data to decode. "},
    };
    for (const Case &c : cases) {
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX *ctx = for_toy(&pk, c.type, c.structure);
        ASSERT_NE(nullptr, ctx);
        auto data = toy("abc");
        data[0] = 'X';
        const unsigned char *p = data.data();
        size_t len = data.size();
        EXPECT_EQ(0, VNR_DECODER_from_data(ctx, &p, &len));
        EXPECT_EQ(data.data(), p);
        EXPECT_EQ(nullptr, pk);
        std::string text;
        EXPECT_EQ(decoder_code(ERR_R_UNSUPPORTED), take(&text));
        EXPECT_EQ(c.text, text);
        VNR_DECODER_CTX_free(ctx);
    }
}

TEST_F(DecoderTest, DecodesAKeyAndLeavesTrailingBytes) {
    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX *ctx = for_toy(&pk, "DER", "ToyStruct");
    ASSERT_NE(nullptr, ctx);
    auto data = toy("abc", "XYZ");
    const unsigned char *p = data.data();
    size_t len = data.size();
    ASSERT_EQ(1, VNR_DECODER_from_data(ctx, &p, &len));
    EXPECT_EQ(3u, len);
    EXPECT_EQ(data.data() + 8, p);
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ("abc", payload_of(pk));
    EXPECT_EQ(0, vnr_decoder_ctx_get_harderr(ctx));
    EVP_PKEY_free(pk);
    VNR_DECODER_CTX_free(ctx);
}

// A PEM start keeps the DER-reading key decoders (which the PEM reader
// feeds) and a DER start drops the PEM-reading ones; a type-specific
// structure reaches the DER reader whatever structure it names; the PEM
// reader has no decoder context of its own.
TEST_F(DecoderTest, StartTypeChoosesTheKeyDecoders) {
    struct Case {
        const char *start;
        std::vector<std::string> toy_inputs;
        bool reads_pem;
    } cases[] = {{"PEM", {"der", "pem"}, true}, {"DER", {"der"}, false}, {nullptr, {"der", "pem"}, true}};
    for (const Case &c : cases) {
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX *ctx = for_toy(&pk, c.start);
        ASSERT_NE(nullptr, ctx);
        std::vector<std::string> got = input_types(ctx, "TOY");
        std::multiset<std::string> g(got.begin(), got.end()), w(c.toy_inputs.begin(), c.toy_inputs.end());
        EXPECT_EQ(w, g) << (c.start ? c.start : "any");
        rec().pem_ctx_was_null = -1;
        auto data = toy_pem("hi");
        const unsigned char *p = data.data();
        size_t len = data.size();
        EXPECT_EQ(c.reads_pem ? 1 : 0, VNR_DECODER_from_data(ctx, &p, &len)) << (c.start ? c.start : "any");
        if (c.reads_pem) {
            ASSERT_NE(nullptr, pk);
            EXPECT_EQ("hi", payload_of(pk));
            EXPECT_EQ(1, rec().pem_ctx_was_null);
            EXPECT_EQ(0u, len);
        } else {
            ERR_clear_queue();
        }
        EVP_PKEY_free(pk);
        VNR_DECODER_CTX_free(ctx);
    }
}

// A source that cannot seek: it answers no position, so the walk reads it
// through a read buffer, which lets every decoder start from the same byte.
struct Stream {
    std::vector<unsigned char> data;
    size_t at = 0;
};
int stream_read(BIO *b, char *out, size_t n, size_t *got) {
    auto *s = static_cast<Stream *>(BIO_get_data(b));
    *got = std::min(n, s->data.size() - s->at);
    std::memcpy(out, s->data.data() + s->at, *got);
    s->at += *got;
    return *got > 0 ? 1 : 0;
}
long stream_ctrl(BIO *, int cmd, long, void *) { return cmd == BIO_C_FILE_TELL || cmd == BIO_C_FILE_SEEK ? -1 : 0; }

TEST_F(DecoderTest, SourceThatCannotSeekIsBuffered) {
    BIO_METHOD *m = BIO_METHOD_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "stream");
    ASSERT_NE(nullptr, m);
    BIO_METHOD_set_read_ex(m, stream_read);
    BIO_METHOD_set_ctrl(m, stream_ctrl);
    Stream stream{toy("st", "tail"), 0};
    BIO *bio = BIO_new(m);
    ASSERT_NE(nullptr, bio);
    BIO_set_data(bio, &stream);
    BIO_set_init(bio, 1);
    EVP_PKEY *pk = nullptr;
    // With any start type the PEM reader reads the whole input first and
    // hands nothing on; the key decoders then read it again.
    VNR_DECODER_CTX *ctx = for_toy(&pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, VNR_DECODER_from_bio(ctx, bio));
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ("st", payload_of(pk));
    EVP_PKEY_free(pk);
    VNR_DECODER_CTX_free(ctx);
    BIO_free(bio);
    BIO_METHOD_free(m);
}

TEST_F(DecoderTest, AddExtraOrderAndBound) {
    VNR_DECODER *toyder = VNR_DECODER_fetch(libctx, "TOY", "input=der");
    ASSERT_NE(nullptr, toyder);
    VNR_DECODER_CTX *ctx = VNR_DECODER_CTX_new();
    ASSERT_EQ(1, VNR_DECODER_CTX_add_extra(ctx, libctx, nullptr));  // no list yet: nothing done
    EXPECT_EQ(0, VNR_DECODER_CTX_count_decoders(ctx));
    ASSERT_EQ(1, VNR_DECODER_CTX_add_decoder(ctx, toyder));
    ASSERT_EQ(1, VNR_DECODER_CTX_add_extra(ctx, libctx, nullptr));
    // The reader keeping the encoding before the one changing it.
    EXPECT_EQ((std::vector<std::string>{"der", "der", "pem"}), input_types(ctx, nullptr));
    VNR_DECODER_CTX_free(ctx);
    VNR_DECODER_free(toyder);

    // C0 reads c1, C1 reads c2, ...: eleven iterations add C1 to C11.
    VNR_DECODER *c0 = VNR_DECODER_fetch(libctx, "C0", nullptr);
    ASSERT_NE(nullptr, c0);
    ctx = VNR_DECODER_CTX_new();
    ASSERT_EQ(1, VNR_DECODER_CTX_add_decoder(ctx, c0));
    ASSERT_EQ(1, VNR_DECODER_CTX_add_extra(ctx, libctx, nullptr));
    EXPECT_EQ(12, VNR_DECODER_CTX_count_decoders(ctx));
    EXPECT_EQ("c12", input_types(ctx, nullptr).back());
    VNR_DECODER_CTX_free(ctx);
    VNR_DECODER_free(c0);
}

TEST_F(DecoderTest, SetParamsReachesEveryDecoder) {
    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX *ctx = for_toy(&pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    int with_params = 0;
    for (int i = 0; i < VNR_DECODER_CTX_count_decoders(ctx); i++) {
        auto *di = static_cast<VNR_DECODER_INSTANCE *>(VELNOR_sk_get(ctx->decoder_insts, i));
        if (di->decoderctx && di->decoder->set_ctx_params) with_params++;
    }
    ASSERT_GE(with_params, 2);
    int v = 1;
    VNR_PARAM params[] = {VNR_PARAM_make_int("x", &v), VNR_PARAM_make_end()};
    rec().record_params = true;
    rec().refuse_params = true;
    EXPECT_EQ(0, VNR_DECODER_CTX_set_params(ctx, params));
    EXPECT_EQ(static_cast<size_t>(with_params), rec().params_seen.size());
    rec().refuse_params = false;
    EXPECT_EQ(1, VNR_DECODER_CTX_set_params(ctx, params));
    EXPECT_EQ(0, VNR_DECODER_CTX_set_params(nullptr, params));
    std::string text;
    EXPECT_EQ(decoder_code(ERR_R_PASSED_NULL_PARAMETER), take(&text));
    VNR_DECODER_CTX_free(ctx);
}

TEST_F(DecoderTest, DoesSelectionFilters) {
    struct Case {
        int selection;
        bool has_toy;
    } cases[] = {{0, true}, {EVP_PKEY_KEYPAIR, true}, {EVP_PKEY_KEY_PARAMETERS, false}};
    for (const Case &c : cases) {
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX *ctx = for_toy(&pk, "DER", nullptr, c.selection);
        ASSERT_NE(nullptr, ctx);
        EXPECT_EQ(c.has_toy, !input_types(ctx, "TOY").empty()) << c.selection;
        VNR_DECODER_CTX_free(ctx);
    }
}

// A key the key manager refuses sets the hard-error mark; a fatal decoder
// error keeps its entry and ends the run.
TEST_F(DecoderTest, RefusedKeyAndFatalError) {
    struct Case {
        const char *payload;
        int harderr;
        uint32_t code;
    } cases[] = {{"BAD", 1, decoder_code(ERR_R_UNSUPPORTED)}, {"FAIL", 0, (57u << 23) | ERR_R_INTERNAL_ERROR}};
    for (const Case &c : cases) {
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX *ctx = for_toy(&pk);
        ASSERT_NE(nullptr, ctx);
        auto data = toy(c.payload);
        const unsigned char *p = data.data();
        size_t len = data.size();
        EXPECT_EQ(0, VNR_DECODER_from_data(ctx, &p, &len)) << c.payload;
        EXPECT_EQ(nullptr, pk);
        EXPECT_EQ(c.harderr, vnr_decoder_ctx_get_harderr(ctx)) << c.payload;
        std::string text;
        EXPECT_EQ(c.code, take(&text)) << c.payload << " " << text;
        ERR_clear_queue();
        VNR_DECODER_CTX_free(ctx);
    }
}

// A decoder of a provider without the key manager exports its object to
// the key manager of another, with every component when the context asks
// for none in particular.
TEST_F(DecoderTest, OtherProvidersKeyIsExportedAndImported) {
    ASSERT_TRUE(VNR_PROVIDER_add_builtin(libctx, "decexp", dectest::exp_provider_init));
    VNR_PROVIDER *exp = VNR_PROVIDER_load(libctx, "decexp");
    ASSERT_NE(nullptr, exp);
    struct Case {
        int selection;
        int imported_with;
    } cases[] = {{0, 135}, {EVP_PKEY_PUBLIC_KEY, EVP_PKEY_PUBLIC_KEY}};
    for (const Case &c : cases) {
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX *ctx = for_toy(&pk, "DER", "Exported", c.selection);
        ASSERT_NE(nullptr, ctx);
        std::vector<unsigned char> data = {'T', 'O', 'Y', 'X', 2, 'e', 'x'};
        const unsigned char *p = data.data();
        size_t len = data.size();
        rec().import_selection = -1;
        ASSERT_EQ(1, VNR_DECODER_from_data(ctx, &p, &len)) << c.selection;
        ASSERT_NE(nullptr, pk);
        EXPECT_EQ("ex", payload_of(pk));
        EXPECT_EQ(c.imported_with, rec().import_selection);
        EVP_PKEY_free(pk);
        VNR_DECODER_CTX_free(ctx);
    }
    VNR_PROVIDER_unload(exp);
}

// The EC key type's names collect the SM2 key managers too (SM2 keys come
// in structures naming id-ecPublicKey); "EC" itself does not.
TEST_F(DecoderTest, EcPublicKeyNamesCollectSm2) {
    VNR_LIB_CTX *ctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, ctx);
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(ctx, "default");
    ASSERT_NE(nullptr, deflt);
    ASSERT_TRUE(VNR_PROVIDER_add_builtin(ctx, "decec", dectest::ec_provider_init));
    VNR_PROVIDER *ec = VNR_PROVIDER_load(ctx, "decec");
    ASSERT_NE(nullptr, ec);
    struct Case {
        const char *keytype;
        std::set<std::string> names;
    } cases[] = {{"id-ecPublicKey", {"EC", "SM2"}},
                 {"1.2.840.10045.2.1", {"EC", "SM2"}},
                 {"EC", {"EC"}},
                 {"SM2", {"SM2"}}};
    for (const Case &c : cases) {
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(&pk, "DER", nullptr, c.keytype, 0, ctx, nullptr);
        ASSERT_NE(nullptr, dctx);
        std::set<std::string> names;
        for (int i = 0; i < VNR_DECODER_CTX_count_decoders(dctx); i++) {
            auto *di = static_cast<VNR_DECODER_INSTANCE *>(VELNOR_sk_get(dctx->decoder_insts, i));
            for (const char *n : {"EC", "SM2"})
                if (VNR_DECODER_is_a(di->decoder, n)) names.insert(n);
        }
        EXPECT_EQ(c.names, names) << c.keytype;
        VNR_DECODER_CTX_free(dctx);
    }
    VNR_PROVIDER_unload(ec);
    VNR_PROVIDER_unload(deflt);
    VNR_LIB_CTX_free(ctx);
}

// ---- the cache ----

// A copy outlives its template: flushed from the cache while copies are
// held (they share the template's key managers), each still decodes into
// its own key.
TEST_F(DecoderTest, CopiesDecodeAfterTheirTemplateIsFlushed) {
    ASSERT_EQ(1, vnr_decoder_cache_flush(libctx));
    EVP_PKEY *pk1 = nullptr, *pk2 = nullptr;
    VNR_DECODER_CTX *a = for_toy(&pk1);
    VNR_DECODER_CTX *b = for_toy(&pk2);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(1, vnr_decoder_cache_flush(libctx));
    EXPECT_EQ(0u, vnr_decoder_cache_count(libctx));
    auto data = toy("one");
    for (auto [ctx, pk] : {std::pair{a, &pk1}, std::pair{b, &pk2}}) {
        const unsigned char *p = data.data();
        size_t len = data.size();
        EXPECT_EQ(1, VNR_DECODER_from_data(ctx, &p, &len));
        EXPECT_NE(nullptr, *pk);
        VNR_DECODER_CTX_free(ctx);
        EVP_PKEY_free(*pk);
    }
}

TEST_F(DecoderTest, CacheHandsOutCopiesAndAFlushRebuilds) {
    ASSERT_EQ(1, vnr_decoder_cache_flush(libctx));
    EXPECT_EQ(0u, vnr_decoder_cache_count(libctx));
    EVP_PKEY *pk1 = nullptr, *pk2 = nullptr;
    VNR_DECODER_CTX *a = for_toy(&pk1);
    int built = rec().newctx.load();
    VNR_DECODER_CTX *b = for_toy(&pk2);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(1u, vnr_decoder_cache_count(libctx));
    // A copy makes fresh decoder contexts, and no template.
    int per_copy = rec().newctx.load() - built;
    EXPECT_EQ(per_copy, VNR_DECODER_CTX_count_decoders(b) - 1);  // the PEM reader has none
    // Each copy decodes into its own key pointer.
    auto data = toy("one");
    const unsigned char *p = data.data();
    size_t len = data.size();
    ASSERT_EQ(1, VNR_DECODER_from_data(b, &p, &len));
    EXPECT_EQ(nullptr, pk1);
    ASSERT_NE(nullptr, pk2);
    VNR_DECODER_CTX_free(a);
    VNR_DECODER_CTX_free(b);
    EVP_PKEY_free(pk2);
    pk2 = nullptr;

    // Case matters in the query, not in the key type.
    VNR_DECODER_CTX *c = for_toy(&pk1, "DER", nullptr, 0, nullptr, "toy");
    VNR_DECODER_CTX *d = for_toy(&pk1, "DER", nullptr, 0, "provider=dectest");
    VNR_DECODER_CTX *e = for_toy(&pk1, "DER", nullptr, 0, "PROVIDER=dectest");
    EXPECT_EQ(3u, vnr_decoder_cache_count(libctx));
    VNR_DECODER_CTX_free(c);
    VNR_DECODER_CTX_free(d);
    VNR_DECODER_CTX_free(e);

    ASSERT_EQ(1, vnr_decoder_cache_flush(libctx));
    EXPECT_EQ(0u, vnr_decoder_cache_count(libctx));
    int before = rec().newctx.load();
    VNR_DECODER_CTX *f = for_toy(&pk2);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(1u, vnr_decoder_cache_count(libctx));
    EXPECT_GT(rec().newctx.load() - before, per_copy);  // a template again, then the copy
    p = data.data();
    len = data.size();
    EXPECT_EQ(1, VNR_DECODER_from_data(f, &p, &len));
    EVP_PKEY_free(pk2);
    VNR_DECODER_CTX_free(f);
}

// Algorithm texts from outside (a certificate's key algorithm) must not
// grow the cache: a key type the name map does not know is not kept.
TEST_F(DecoderTest, UnknownKeyTypesLeaveTheCacheAsItWas) {
    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX_free(for_toy(&pk));
    size_t before = vnr_decoder_cache_count(libctx);
    for (int i = 0; i < 10000; i++) {
        std::string type = "1.3.6.1.4.1.99999.1000." + std::to_string(i);
        VNR_DECODER_CTX *ctx = for_toy(&pk, "DER", "SubjectPublicKeyInfo", 0, nullptr, type.c_str());
        ASSERT_NE(nullptr, ctx) << i;
        EXPECT_EQ(0, VNR_DECODER_CTX_count_decoders(ctx));
        VNR_DECODER_CTX_free(ctx);
    }
    EXPECT_EQ(before, vnr_decoder_cache_count(libctx));
}

// The copies' fresh decoder contexts learn the structure and the query the
// caller gave; without either they are handed nothing.
TEST_F(DecoderTest, CopiesLearnStructureAndQuery) {
    struct Case {
        const char *structure;
        const char *propq;
        std::set<std::string> keys;
    } cases[] = {{"ToyStruct", "provider=dectest", {"data-structure", "properties"}},
                 {nullptr, "provider=dectest", {"properties"}},
                 {"ToyStruct", nullptr, {"data-structure"}},
                 {nullptr, nullptr, {}}};
    for (const Case &c : cases) {
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX_free(for_toy(&pk, "DER", c.structure, 0, c.propq));  // the template, built once
        rec().params_seen.clear();
        rec().record_params = true;
        VNR_DECODER_CTX *ctx = for_toy(&pk, "DER", c.structure, 0, c.propq);
        rec().record_params = false;
        ASSERT_NE(nullptr, ctx);
        std::set<std::string> seen(rec().params_seen.begin(), rec().params_seen.end());
        EXPECT_EQ(c.keys, seen);
        auto data = toy("q");
        const unsigned char *p = data.data();
        size_t len = data.size();
        EXPECT_EQ(1, VNR_DECODER_from_data(ctx, &p, &len));
        EVP_PKEY_free(pk);
        VNR_DECODER_CTX_free(ctx);
    }
}

// A cached chain never outlives the decoders or the default query it was
// built under.
TEST_F(DecoderTest, DefaultQueryAndProviderUnloadEmptyTheCache) {
    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX_free(for_toy(&pk));
    EXPECT_EQ(1u, vnr_decoder_cache_count(libctx));
    ASSERT_EQ(1, EVP_set_default_properties(libctx, "provider=dectest"));
    EXPECT_EQ(0u, vnr_decoder_cache_count(libctx));
    VNR_DECODER_CTX_free(for_toy(&pk));
    EXPECT_EQ(1u, vnr_decoder_cache_count(libctx));
    ASSERT_EQ(1, VNR_PROVIDER_unload(prov));
    prov = nullptr;
    EXPECT_EQ(0u, vnr_decoder_cache_count(libctx));
}

// The same through the public-key reader of the default context, whose
// decoders are asked for the key type the algorithm identifier names: ten
// thousand SubjectPublicKeyInfos of distinct unknown algorithms add no
// cache entry.
class DecoderDefaultContextTest : public vnrtest::QueueCheckedTest {};

TEST_F(DecoderDefaultContextTest, UnknownAlgorithmsOfPublicKeysAddNoCacheEntry) {
    auto spki = [](int i) {
        std::string text = "1.3.6.1.4.1.99999.2000." + std::to_string(i);
        ASN1_OBJECT *obj = OBJ_txt2obj(text.c_str(), 1);
        unsigned char *oid = nullptr;
        int n = obj ? i2d_ASN1_OBJECT(obj, &oid) : 0;
        ASN1_OBJECT_free(obj);
        std::vector<unsigned char> alg = {0x30, static_cast<unsigned char>(n)};
        alg.insert(alg.end(), oid, oid + n);
        CRYPTO_dealloc(oid, __FILE__, __LINE__);
        std::vector<unsigned char> der = {0x30, static_cast<unsigned char>(alg.size() + 4)};
        der.insert(der.end(), alg.begin(), alg.end());
        der.insert(der.end(), {0x03, 0x02, 0x00, 0x01});
        return der;
    };
    auto read = [&](int i) {
        std::vector<unsigned char> der = spki(i);
        const unsigned char *p = der.data();
        EVP_PKEY *pk = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
        EXPECT_EQ(nullptr, pk);
        EVP_PKEY_free(pk);
        ERR_clear_queue();
    };
    read(-1);
    size_t before = vnr_decoder_cache_count(nullptr);
    for (int i = 0; i < 10000; i++) read(i);
    EXPECT_EQ(before, vnr_decoder_cache_count(nullptr));
}

// An SM2 PrivateKeyInfo names id-ecPublicKey with the SM2 curve (GM/T
// 0010), and the EncryptedPrivateKeyInfo decoder hands a plain one on under
// that algorithm: a chain for "SM2" still reads it, with a structure given
// or not, as chains for id-ecPublicKey, for EC and for any key type do; an
// SM2 chain refuses a P-256 key.
TEST_F(DecoderDefaultContextTest, Sm2PrivateKeyInfoDecodesThroughEverySm2Chain) {
    auto unhex = [](const char *h) {
        std::vector<unsigned char> out;
        for (; h[0] && h[1]; h += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(h, 2), nullptr, 16)));
        return out;
    };
    const std::vector<unsigned char> sm2 = unhex(
        "308187020100301306072a8648ce3d020106082a811ccf5501822d046d306b0201010420d671cbfcd0b882589ef9f0cc3d2513f9"
        "e6bc756e2eadcd9fdd43121de4895a07a14403420004a8c26ceaacbc1f8cb7f7e8f7cc0aeaf895a34cc18963156a5cf45ee69316"
        "46f0a8c26c2e7a3a27d1815451ff7c6e1d3873e27d535b7915d3f69aac6186e0960d");
    EVP_PKEY *p256key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(nullptr, p256key);
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(p256key);
    EVP_PKEY_free(p256key);
    unsigned char *der = nullptr;
    const int n = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : 0;
    PKCS8_PRIV_KEY_INFO_free(p8);
    ASSERT_GT(n, 0);
    const std::vector<unsigned char> p256(der, der + n);
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    struct Case {
        const std::vector<unsigned char> *der;
        const char *keytype, *structure, *want;  // want: the key's type, or null for none
    } cases[] = {
        {&sm2, "SM2", nullptr, "SM2"},
        {&sm2, "SM2", "PrivateKeyInfo", "SM2"},
        {&sm2, "id-ecPublicKey", nullptr, "SM2"},
        {&sm2, "EC", nullptr, "SM2"},
        {&sm2, nullptr, nullptr, "SM2"},
        {&p256, "SM2", nullptr, nullptr},
        {&p256, nullptr, nullptr, "EC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.der == &sm2 ? "SM2 key" : "P-256 key") + ", key type " +
                     (c.keytype ? c.keytype : "any") + ", structure " + (c.structure ? c.structure : "any"));
        EVP_PKEY *pk = nullptr;
        VNR_DECODER_CTX *dctx =
            VNR_DECODER_CTX_new_for_pkey(&pk, "DER", c.structure, c.keytype, EVP_PKEY_KEYPAIR, nullptr, nullptr);
        ASSERT_NE(nullptr, dctx);
        const unsigned char *p = c.der->data();
        size_t left = c.der->size();
        EXPECT_EQ(c.want ? 1 : 0, VNR_DECODER_from_data(dctx, &p, &left));
        ASSERT_EQ(c.want != nullptr, pk != nullptr);
        if (pk) {
            EXPECT_TRUE(EVP_PKEY_is_a(pk, c.want)) << EVP_PKEY_get0_type_name(pk);
        }
        EVP_PKEY_free(pk);
        VNR_DECODER_CTX_free(dctx);
        ERR_clear_queue();
    }
}

}  // namespace

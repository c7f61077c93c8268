// The MSBLOB and PVK decoders of RSA and DSA keys, run directly through
// their dispatch tables with a capturing data callback that loads a decoded
// key through the key manager by reference: which inputs each decoder takes
// for which selection (the others are not for it: result 1, nothing passed
// on), the keys certtool made coming back equal, the bound on a blob body,
// pass phrases that fail stopping the chain with their error and leaving
// the caller's error marks alone, the selection tests, "properties" and
// export.

#include "unit_fixture.h"

#include "tracking_alloc.h"

#include "decoder_harness.h"
#include "vectors.h"
#include "../../../crypto/pem/pvk_test_util.h"

#include "dravik/bio_transport.h"
#include "dravik/dsa.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/pvk.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/err.h"
#include "internal/rsa.h"
#include "tables/decoders.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;
using vectors::from_hex;
using bytes = std::vector<unsigned char>;
using pvktest::Pass;
using pvktest::pw_cb;
using pvktest::written;

namespace {

// Packs a PEM reason into the form ERR_peek_newest_code returns, so the case tables can hold whole
// error codes beside 0 for "no error".
uint32_t pem(int reason) { return vnr_err_pack(ERR_LIB_PEM, reason); }

// Copies the NUL-terminated phrase in u without its terminator and returns its length, so "decoder
// pass" gives 12. A phrase exactly as long as the buffer still fits; a longer one gives -1 instead
// of a truncated phrase, which would encrypt under a different key.
int pem_cb(char *buf, int size, int, void *u) {
    const int n = static_cast<int>(std::strlen(static_cast<const char *>(u)));
    if (n > size) return -1;
    std::memcpy(buf, u, static_cast<size_t>(n));
    return n;
}

class Ms2KeyTest : public UnitTest {
protected:
    // Writes every input afresh from two fixed keys, so a decoded key can be compared with the
    // very key its file was made from. Both providers are loaded before any key is built or any
    // PVK file is encrypted.
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(nullptr, "default"));
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
        provctx = VNR_PROVIDER_get_ctx(deflt);
        rsa = pvktest::rsa_key(pvktest::kCerttoolRsa1024);
        dsa = pvktest::dsa_key(pvktest::kCerttoolDsa1024);
        ASSERT_TRUE(rsa && dsa);
        char pass[] = "decoder pass";
        rsa_priv = written([&](BIO *b) { return i2b_PrivateKey_bio(b, rsa); });
        rsa_pub = written([&](BIO *b) { return i2b_PublicKey_bio(b, rsa); });
        dsa_priv = written([&](BIO *b) { return i2b_PrivateKey_bio(b, dsa); });
        dsa_pub = written([&](BIO *b) { return i2b_PublicKey_bio(b, dsa); });
        // The argument after the key picks the encryption of the PVK file: 0 writes it in the
        // clear, 1 gives the file the tests call 40-bit, and 2 gives the encrypted file used for
        // the pass phrase failures.
        rsa_pvk = written([&](BIO *b) { return i2b_PVK_bio(b, rsa, 0, pem_cb, pass); });
        rsa_pvk_enc = written([&](BIO *b) { return i2b_PVK_bio(b, rsa, 2, pem_cb, pass); });
        dsa_pvk_weak = written([&](BIO *b) { return i2b_PVK_bio(b, dsa, 1, pem_cb, pass); });
        ASSERT_FALSE(rsa_priv.empty() || dsa_pub.empty() || rsa_pvk_enc.empty() || dsa_pvk_weak.empty());
    }
    // Releases in the reverse order of SetUp: keys first, then the providers that were loaded
    // before them.
    void TearDown() override {
        EVP_PKEY_free(rsa);
        EVP_PKEY_free(dsa);
        VNR_PROVIDER_unload(legacy);
        VNR_PROVIDER_unload(deflt);
        ERR_clear_queue();
        UnitTest::TearDown();
    }
    // Decodes in with the fixture's provider context and collects the result in o. Without a Pass
    // the decoder gets no pass phrase callback at all; with one, the callback counts its calls
    // there, so a test can tell whether the decoder asked.
    void run(d2k::outcome &o, const VNR_DISPATCH *fns, const bytes &in, int selection, Pass *pass = nullptr,
             const VNR_PARAM *settings = nullptr) {
        d2k::run(o, fns, provctx, nullptr, in.data(), in.size(), selection, true, 1, settings,
                 pass ? pw_cb : nullptr, pass);
    }
    // These start out null because googletest runs TearDown even when an assertion in SetUp has
    // failed, and TearDown must not read pointers that were never set.
    VNR_PROVIDER *deflt = nullptr, *legacy = nullptr;
    void *provctx = nullptr;
    EVP_PKEY *rsa = nullptr, *dsa = nullptr;
    bytes rsa_priv, rsa_pub, dsa_priv, dsa_pub, rsa_pvk, rsa_pvk_enc, dsa_pvk_weak;
};

TEST_F(Ms2KeyTest, MsblobInputsAndSelections) {
    // The header of a blob takes 16 bytes, so 15 is the longest input that cannot hold one.
    bytes short_in(rsa_pub.begin(), rsa_pub.begin() + 15);
    // The last four header bytes are the bit length, lowest byte first: 00 00 00 80 reads as
    // 0x80000000. The 64 bytes added below are far fewer than such a key needs, yet the error
    // expected is the one for the header, so the bound has to be checked before the body length.
    bytes huge = {7, 2, 0, 0, 0, 0xA4, 0, 0, 'R', 'S', 'A', '2', 0, 0, 0, 0x80};  // 2^31 bits
    huge.resize(huge.size() + 64);
    // Byte 8 is the first letter of the magic, which turns "RSA2" into "XSA2" and leaves the rest
    // of the blob intact.
    bytes bad_magic = rsa_priv;
    bad_magic[8] = 'X';
    bytes cut(rsa_priv.begin(), rsa_priv.end() - 1);
    struct Case {
        const char *name;
        const VNR_DISPATCH *fns;
        const bytes *in;
        int selection;
        EVP_PKEY *want;  // null: nothing passed on
        uint32_t newest;  // the newest error left, 0 for none
    };
    // Bit 0x01 asks for the private key, 0x02 for the public key, and 0 for whatever is there. A
    // private blob is refused for 0x02 alone and a public one for 0x01 alone, while 0x03 still
    // lets a public blob through. An input of another kind leaves no error; one that is recognised
    // but malformed leaves its reason.
    const Case cases[] = {
        {"RSA private, selection 0", vnr_rsa_msblob2key_functions, &rsa_priv, 0, rsa, 0},
        {"RSA private, private key", vnr_rsa_msblob2key_functions, &rsa_priv, 0x01, rsa, 0},
        {"RSA private, public key only", vnr_rsa_msblob2key_functions, &rsa_priv, 0x02, nullptr, 0},
        {"RSA public, public key", vnr_rsa_msblob2key_functions, &rsa_pub, 0x02, rsa, 0},
        {"RSA public, key pair", vnr_rsa_msblob2key_functions, &rsa_pub, 0x03, rsa, 0},
        {"RSA public, private key only", vnr_rsa_msblob2key_functions, &rsa_pub, 0x01, nullptr, 0},
        {"RSA public to the DSA decoder", vnr_dsa_msblob2key_functions, &rsa_pub, 0, nullptr, 0},
        {"DSA private, selection 0", vnr_dsa_msblob2key_functions, &dsa_priv, 0, dsa, 0},
        {"DSA public, selection 0", vnr_dsa_msblob2key_functions, &dsa_pub, 0, dsa, 0},
        {"DSA private to the RSA decoder", vnr_rsa_msblob2key_functions, &dsa_priv, 0, nullptr, 0},
        {"15 bytes", vnr_rsa_msblob2key_functions, &short_in, 0, nullptr, pem(PEM_R_KEYBLOB_TOO_SHORT)},
        {"2^31 bits", vnr_rsa_msblob2key_functions, &huge, 0, nullptr, pem(PEM_R_HEADER_TOO_LONG)},
        {"unknown magic", vnr_rsa_msblob2key_functions, &bad_magic, 0, nullptr, 0},
        {"body cut short", vnr_rsa_msblob2key_functions, &cut, 0, nullptr, pem(PEM_R_KEYBLOB_TOO_SHORT)},
        {"a PVK file", vnr_rsa_msblob2key_functions, &rsa_pvk, 0, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        d2k::outcome o;
        run(o, c.fns, *c.in, c.selection);
        // The result is 1 even where nothing is decoded, since 0 would stop a chain in which
        // another decoder may still take the input. Only the number of callback calls tells the
        // outcomes apart.
        EXPECT_EQ(1, o.ret);
        EXPECT_EQ(c.want ? 1 : 0, o.calls);
        // Read before the key comparison below can touch the queue, and cleared before the
        // continue, so that no case sees the error of the one before it.
        EXPECT_EQ(c.newest, ERR_peek_newest_code());
        ERR_clear_queue();
        if (!c.want) continue;
        EXPECT_EQ(VNR_OBJECT_PKEY, o.type);
        EXPECT_EQ(c.want == rsa ? "RSA" : "DSA", o.data_type);
        // The reference is the address of a key pointer, not the key itself, hence the size of one
        // pointer.
        EXPECT_EQ(sizeof(void *), o.reference_size);
        ASSERT_NE(nullptr, o.pkey);
        EXPECT_EQ(1, EVP_PKEY_eq(c.want, o.pkey));
    }
}

// The RSA key carries the provider's library context; the DSA key none.
TEST_F(Ms2KeyTest, DecodedKeysLibraryContext) {
    // A context of its own makes the check meaningful: a key that was given no context, or the
    // default one, would not compare equal to this pointer.
    VNR_LIB_CTX *libctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, libctx);
    VNR_PROVIDER *own = VNR_PROVIDER_load(libctx, "default");
    ASSERT_NE(nullptr, own);
    void *own_ctx = VNR_PROVIDER_get_ctx(own);
    struct Seen {
        VNR_LIB_CTX *rsa_ctx = nullptr;
        int calls = 0;
    } seen;
    // A lambda without captures, because it has to convert to a plain callback pointer; what it
    // sees travels through arg. It reads the key only while the callback runs and keeps just the
    // context pointer, which stays valid until the end of the test.
    auto grab = [](const VNR_PARAM params[], void *arg) {
        auto *s = static_cast<Seen *>(arg);
        const VNR_PARAM *r = VNR_PARAM_find_const(params, "reference");
        const VNR_PARAM *t = VNR_PARAM_find_const(params, "data-type");
        ++s->calls;
        // The type is checked before the cast in the next statement, because the reference carries
        // only an address and says nothing of what it points to.
        if (r && t && std::strcmp(static_cast<const char *>(t->data), "RSA") == 0)
            s->rsa_ctx = vnr_rsa_get0_libctx(*static_cast<RSA *const *>(r->data));
        return 1;
    };
    using namespace vnr::func;
    for (const VNR_DISPATCH *fns : {vnr_rsa_msblob2key_functions, vnr_rsa_pvk2key_functions}) {
        auto newctx = d2k::fn_of<DECODER_NEWCTX::pointer>(fns, VNR_FUNC_DECODER_NEWCTX);
        auto freectx = d2k::fn_of<DECODER_FREECTX::pointer>(fns, VNR_FUNC_DECODER_FREECTX);
        auto decode = d2k::fn_of<DECODER_DECODE::pointer>(fns, VNR_FUNC_DECODER_DECODE);
        void *ctx = newctx(own_ctx);
        const bytes &in = fns == vnr_rsa_msblob2key_functions ? rsa_priv : rsa_pvk;
        VNR_CORE_BIO *cb = vnr_prov_bio_new_membuf(in.data(), static_cast<int>(in.size()));
        Pass pass{"unused"};
        // Reset for each decoder, so the second one cannot pass on the context and the count left
        // by the first.
        seen = Seen{};
        EXPECT_EQ(1, decode(ctx, cb, 0, grab, &seen, pw_cb, &pass));
        EXPECT_EQ(1, seen.calls);
        EXPECT_EQ(libctx, seen.rsa_ctx);
        // Both inputs are unencrypted, so the callback is on offer but must not be called.
        EXPECT_EQ(0, pass.calls);
        vnr_prov_bio_free(cb);
        freectx(ctx);
    }
    // The provider lives in this library context and so has to go first.
    VNR_PROVIDER_unload(own);
    VNR_LIB_CTX_free(libctx);
}

TEST_F(Ms2KeyTest, PvkInputsAndPassPhrases) {
    struct Case {
        const char *name;
        const VNR_DISPATCH *fns;
        const bytes *in;
        int selection;
        Pass pass;
        int ret;
        EVP_PKEY *want;
        int pass_calls;
        uint32_t newest;
    };
    // Only a failing pass phrase gives result 0, be it a wrong one or a callback that yields none.
    // The last three cases return 1 without asking for a phrase: a selection of the public key
    // alone, a file of the other key type and a key blob are all turned away first, so a user is
    // not prompted for a file this decoder cannot use.
    const Case cases[] = {
        {"plain RSA file", vnr_rsa_pvk2key_functions, &rsa_pvk, 0, {"decoder pass"}, 1, rsa, 0, 0},
        {"encrypted RSA file", vnr_rsa_pvk2key_functions, &rsa_pvk_enc, 0x01, {"decoder pass"}, 1, rsa, 1, 0},
        {"40-bit DSA file", vnr_dsa_pvk2key_functions, &dsa_pvk_weak, 0, {"decoder pass"}, 1, dsa, 1, 0},
        {"wrong pass phrase", vnr_rsa_pvk2key_functions, &rsa_pvk_enc, 0, {"wrong"}, 0, nullptr, 1,
         pem(PEM_R_BAD_DECRYPT)},
        {"no pass phrase to be had", vnr_rsa_pvk2key_functions, &rsa_pvk_enc, 0, {"x", true}, 0, nullptr, 1,
         pem(PEM_R_BAD_PASSWORD_READ)},
        {"public key only", vnr_rsa_pvk2key_functions, &rsa_pvk_enc, 0x02, {"decoder pass"}, 1, nullptr, 0, 0},
        {"RSA file to the DSA decoder", vnr_dsa_pvk2key_functions, &rsa_pvk_enc, 0, {"decoder pass"}, 1, nullptr,
         0, pem(PEM_R_EXPECTING_DSS_KEY_BLOB)},
        {"a key blob", vnr_rsa_pvk2key_functions, &rsa_priv, 0, {"decoder pass"}, 1, nullptr, 0,
         pem(PEM_R_BAD_MAGIC_NUMBER)},
    };
    // Each case is copied because the callback counts its calls in c.pass, while the table is
    // const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // The caller's own error and mark, below what the decoder leaves.
        VNR_RAISE(ERR_LIB_PEM, PEM_R_READ_KEY);
        ERR_place_mark();
        d2k::outcome o;
        run(o, c.fns, *c.in, c.selection, &c.pass);
        EXPECT_EQ(c.ret, o.ret);
        EXPECT_EQ(c.want ? 1 : 0, o.calls);
        EXPECT_EQ(c.pass_calls, c.pass.calls);
        // Nothing new: the caller's own error is the newest.
        EXPECT_EQ(c.newest ? c.newest : pem(PEM_R_READ_KEY), ERR_peek_newest_code());
        if (c.want) {
            ASSERT_NE(nullptr, o.pkey);
            EXPECT_EQ(1, EVP_PKEY_eq(c.want, o.pkey));
        }
        // The mark is still the caller's: unwinding reaches it and leaves
        // the error below it.
        EXPECT_EQ(1, ERR_unwind_to_mark());
        // Unwinding drops whatever the decoder raised above the mark. Had the decoder left a mark
        // of its own, the unwinding would have stopped there; had it removed the caller's, this
        // error could be gone as well.
        EXPECT_EQ(pem(PEM_R_READ_KEY), ERR_peek_newest_code());
        ERR_clear_queue();
    }
}

// A key that reads is passed on, whatever older error the caller's queue
// holds: an old "bad decrypt" is no pass-phrase failure of this call.
TEST_F(Ms2KeyTest, PvkKeyReadDespiteAnOlderDecryptError) {
    // This is the code that goes with result 0 in the test above. A decoder that looked at the
    // newest error without regard to when it was raised would take it for its own and stop the
    // chain.
    VNR_RAISE(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
    Pass pass{"unused"};
    d2k::outcome o;
    run(o, vnr_rsa_pvk2key_functions, rsa_pvk, 0, &pass);
    EXPECT_EQ(1, o.ret);
    EXPECT_EQ(1, o.calls);
    ASSERT_NE(nullptr, o.pkey);
    EXPECT_EQ(1, EVP_PKEY_eq(rsa, o.pkey));
}

TEST_F(Ms2KeyTest, SelectionTests) {
    using namespace vnr::func;
    struct Case {
        int selection;
        int msblob, pvk;
    };
    // The key bits 0x01 and 0x02 decide, and the others neither help nor hinder. The blob decoders
    // accept 0 or either key bit, the PVK decoders 0 or 0x01. So 0x84 has no key bit and is
    // refused by both, while 0x87 contains 0x01 and is accepted by both.
    const Case cases[] = {{0, 1, 1},    {0x01, 1, 1}, {0x02, 1, 0}, {0x03, 1, 1},
                          {0x04, 0, 0}, {0x80, 0, 0}, {0x84, 0, 0}, {0x87, 1, 1}};
    for (const VNR_DISPATCH *fns : {vnr_rsa_msblob2key_functions, vnr_dsa_msblob2key_functions,
                                    vnr_rsa_pvk2key_functions, vnr_dsa_pvk2key_functions}) {
        const bool is_pvk = fns == vnr_rsa_pvk2key_functions || fns == vnr_dsa_pvk2key_functions;
        auto does = d2k::fn_of<DECODER_DOES_SELECTION::pointer>(fns, VNR_FUNC_DECODER_DOES_SELECTION);
        ASSERT_NE(nullptr, does);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.selection);
            // The question is put to the provider context, with no decoder context made, so the
            // answer can depend on the selection alone.
            EXPECT_EQ(is_pvk ? c.pvk : c.msblob, does(provctx, c.selection));
        }
        // Only the PVK decoders take "properties".
        EXPECT_EQ(is_pvk, d2k::fn_of<DECODER_SET_CTX_PARAMS::pointer>(fns, VNR_FUNC_DECODER_SET_CTX_PARAMS) != nullptr);
    }
}

TEST_F(Ms2KeyTest, PvkProperties) {
    // A query no RC4 meets: the encrypted file cannot be opened, and that is
    // no pass-phrase failure.
    char nowhere[] = "provider=nowhere";
    const VNR_PARAM q[] = {VNR_PARAM_make_utf8_string("properties", nowhere, 0), VNR_PARAM_make_end()};
    Pass pass{"decoder pass"};
    d2k::outcome o;
    // The phrase is the right one, so the failure can only come from the property query. It has to
    // end in result 1, unlike the wrong phrase, which gives 0.
    run(o, vnr_rsa_pvk2key_functions, rsa_pvk_enc, 0, &pass, q);
    EXPECT_EQ(1, o.ret);
    EXPECT_EQ(0, o.calls);
    ERR_clear_queue();
    // 255 characters fit, 256 do not; a number is no text.
    using namespace vnr::func;
    auto newctx = d2k::fn_of<DECODER_NEWCTX::pointer>(vnr_rsa_pvk2key_functions, VNR_FUNC_DECODER_NEWCTX);
    auto freectx = d2k::fn_of<DECODER_FREECTX::pointer>(vnr_rsa_pvk2key_functions, VNR_FUNC_DECODER_FREECTX);
    auto set = d2k::fn_of<DECODER_SET_CTX_PARAMS::pointer>(vnr_rsa_pvk2key_functions, VNR_FUNC_DECODER_SET_CTX_PARAMS);
    void *ctx = newctx(provctx);
    std::string fits(255, 'a'), too_long(256, 'a');
    int number = 1;
    // A size of 0 leaves the length to the terminator, which std::string keeps after its data.
    const VNR_PARAM p1[] = {VNR_PARAM_make_utf8_string("properties", fits.data(), 0), VNR_PARAM_make_end()};
    const VNR_PARAM p2[] = {VNR_PARAM_make_utf8_string("properties", too_long.data(), 0), VNR_PARAM_make_end()};
    const VNR_PARAM p3[] = {VNR_PARAM_make_int("properties", &number), VNR_PARAM_make_end()};
    EXPECT_EQ(1, set(ctx, p1));
    EXPECT_EQ(0, set(ctx, p2));
    EXPECT_EQ(0, set(ctx, p3));
    freectx(ctx);
    ERR_clear_queue();
}

// Keeps the names of the exported parameters and not their values, as the test only asks which
// parts of the key came out.
struct Exported {
    std::vector<std::string> names;
};

// Walks the array up to the entry with a null key that ends it. The names are copied into strings,
// so they can be read after the export has returned.
int collect(const VNR_PARAM params[], void *arg) {
    for (const VNR_PARAM *p = params; p->key; ++p) static_cast<Exported *>(arg)->names.push_back(p->key);
    return 1;
}

bool has(const Exported &e, const char *name) {
    for (const auto &n : e.names)
        if (n == name) return true;
    return false;
}

// Export through the key manager, with the selection of the decode call
// (all parts for 0), of the key the reference points to.
TEST_F(Ms2KeyTest, ExportObject) {
    using namespace vnr::func;
    for (const VNR_DISPATCH *fns : {vnr_rsa_msblob2key_functions, vnr_rsa_pvk2key_functions}) {
        const bool is_pvk = fns == vnr_rsa_pvk2key_functions;
        for (int selection : {0, 0x02}) {
            // Selection 0x02 would give no key here, hence no callback and nothing to export.
            if (is_pvk && selection) continue;  // a PVK file is read for its private key only
            SCOPED_TRACE(std::to_string(is_pvk) + " " + std::to_string(selection));
            auto newctx = d2k::fn_of<DECODER_NEWCTX::pointer>(fns, VNR_FUNC_DECODER_NEWCTX);
            auto freectx = d2k::fn_of<DECODER_FREECTX::pointer>(fns, VNR_FUNC_DECODER_FREECTX);
            auto decode = d2k::fn_of<DECODER_DECODE::pointer>(fns, VNR_FUNC_DECODER_DECODE);
            auto export_fn = d2k::fn_of<DECODER_EXPORT_OBJECT::pointer>(fns, VNR_FUNC_DECODER_EXPORT_OBJECT);
            void *ctx = newctx(provctx);
            // The blob has to suit the selection: a private blob is not passed on for 0x02, so
            // that round reads the public one.
            const bytes &in = is_pvk ? rsa_pvk : (selection ? rsa_pub : rsa_priv);
            VNR_CORE_BIO *cb = vnr_prov_bio_new_membuf(in.data(), static_cast<int>(in.size()));
            // Carries the export function and the decoder context into a callback that cannot
            // capture them. The field wrong starts at -1, so an export that never ran is not
            // mistaken for one that was refused with 0.
            struct Ref {
                DECODER_EXPORT_OBJECT::pointer run_export;
                void *ctx;
                Exported all, wrong_size;
                int wrong = -1;
            } ref{export_fn, ctx, {}, {}};
            // The export has to happen inside the data callback, since the key behind the
            // reference is only there while the decode call is running.
            auto export_now = [](const VNR_PARAM params[], void *arg) {
                auto *r = static_cast<Ref *>(arg);
                const VNR_PARAM *p = VNR_PARAM_find_const(params, "reference");
                r->run_export(r->ctx, p->data, p->data_size, collect, &r->all);
                // One byte less than a pointer, 7 instead of 8 on a 64-bit platform: the size must
                // match exactly, and collect must not be called.
                r->wrong = r->run_export(r->ctx, p->data, p->data_size - 1, collect, &r->wrong_size);
                return 0;  // not taken: the decoder frees the key
            };
            Pass pass{"unused"};
            // The 0 returned by the callback comes back as the result of the decode call.
            EXPECT_EQ(0, decode(ctx, cb, selection, export_now, &ref, pw_cb, &pass));
            EXPECT_TRUE(has(ref.all, "n"));
            // The modulus "n" belongs to both rounds, the private exponent "d" only to the one
            // that asked for all parts.
            EXPECT_EQ(selection == 0, has(ref.all, "d"));
            EXPECT_EQ(0, ref.wrong);
            EXPECT_TRUE(ref.wrong_size.names.empty());
            vnr_prov_bio_free(cb);
            freectx(ctx);
        }
    }
    ERR_clear_queue();
}

// A header claiming 2^31 bits: refused before anything of that size is
// allocated.
TEST(Ms2KeyAlloc, HugeBlobHeaderRefusedWithoutAllocating) {
    // The fixture is not used because its SetUp already loads providers and builds keys, while
    // here the tracking allocator is installed before the provider is loaded.
    TrackingAllocator tracker([](const unsigned char *, size_t) {});
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, tracker.install());
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default");
    ASSERT_NE(nullptr, deflt);
    bytes huge = {7, 2, 0, 0, 0, 0xA4, 0, 0, 'R', 'S', 'A', '2', 0, 0, 0, 0x80};
    huge.resize(huge.size() + 4096, 0x5A);
    // Loading the provider made allocations of its own, which must not count towards the largest
    // one measured below.
    tracker.forget_largest();
    d2k::outcome out;
    d2k::run(out, vnr_rsa_msblob2key_functions, VNR_PROVIDER_get_ctx(deflt), nullptr, huge.data(), huge.size(), 0);
    EXPECT_EQ(1, out.ret);
    EXPECT_EQ(0, out.calls);
    EXPECT_EQ(pem(PEM_R_HEADER_TOO_LONG), ERR_peek_newest_code());
    // 2^31 bits are 268435456 bytes for the modulus alone, so a buffer sized from the header would
    // go far past this limit, while the 4112 bytes of input stay well below it.
    EXPECT_LT(tracker.largest(), 65536u);
    ERR_clear_queue();
    VNR_PROVIDER_unload(deflt);
}

}  // namespace

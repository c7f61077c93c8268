// The encoder framework against the test providers of
// encoder_test_provider.h: method records and their fetch, the chain
// search (output type and structure, the structure count, two-encoder
// chains, failed encoders), to_bio and to_data, key-encoding contexts (the
// own provider's encoders first, export and import for the others), the
// cipher and pass-phrase settings, and the text printers.

#include "encoder_test_provider.h"

#include "implementations/encode_decode/endecoder_common.h"

#include "dravik/bio_transport.h"
#include "dravik/bn.h"
#include "dravik/crypto.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "internal/ffc.h"
#include "internal/mem.h"

#include <string>
#include <vector>

namespace {

using enctest::encoder_code;
using enctest::rec;

// Tests a chain of encoders from the outside: a context is built, run into memory, and the bytes,
// the queued errors and the provider's own record of its calls are compared. Contexts come either
// from fetched encoders and a counting construct callback (manual_ctx with Constructed), or from
// the fixture's key through for_key. The helper take() consumes errors oldest first, so a test
// that leaves one behind disturbs the next comparison. State is shared through rec(), which loops
// clear with enctest::reset(), and through the cache of collected encoders, which the last tests
// flush to tell a fresh collection from a cached one.
class EncoderTest : public enctest::ProviderTest {
protected:
    // The oldest entry's code and data text, taken.
    uint32_t take(std::string *text = nullptr) {
        // Stays null when the entry brings no text; the caller then gets an empty string.
        const char *data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_oldest_code_data(&data, &flags);
        // Copied before the entry is removed, so the string does not depend on storage that
        // belongs to the error queue.
        if (text) *text = data ? data : "";
        ERR_take_oldest_code();
        return code;
    }
    // The caller owns the returned context and frees it. A null result is not checked here, so
    // tests assert on it where they use the context further.
    VNR_ENCODER_CTX *for_key(const char *type, const char *structure, int selection = VNR_KEYMGMT_SELECT_KEYPAIR,
                             const char *propq = nullptr) {
        return VNR_ENCODER_CTX_new_for_pkey(key, selection, type, structure, propq);
    }
    // Runs the context into memory; "" with ok false on failure.
    std::string encode(VNR_ENCODER_CTX *ctx, bool *ok = nullptr) {
        // A null buffer asks VNR_ENCODER_to_data to allocate one, which is why it is released with
        // VNR_free below.
        unsigned char *buf = nullptr;
        size_t len = 0;
        int r = VNR_ENCODER_to_data(ctx, &buf, &len);
        if (ok) *ok = r == 1;
        // After a failed run buf may still be null; the length is then taken as 0 and len is not
        // used.
        std::string out(reinterpret_cast<char *>(buf), buf ? len : 0);
        VNR_free(buf);
        return out;
    }
    // Reports a failed fetch but still returns null, because a gtest ASSERT cannot be used in a
    // function that returns a value. The caller owes one VNR_ENCODER_free for each fetch.
    VNR_ENCODER *fetch(const char *name, const char *props) {
        VNR_ENCODER *e = VNR_ENCODER_fetch(libctx, name, props);
        EXPECT_NE(nullptr, e) << name << " " << props;
        return e;
    }
};

// A construct callback of the test's own over a fixed key, counting the
// constructions and the cleanups.
struct Constructed {
    // Differs from the "abc" seen in the output for the fixture's key, so the encoded bytes show
    // which object was written.
    enctest::ToyKey key{"xyz"};
    int constructs = 0;
    int cleanups = 0;
};
// The construct data is the address of a heap cell that holds the Constructed pointer, hence the
// double indirection. The key is lent, not copied: it must live as long as the context is run.
const void *construct_fixed(VNR_ENCODER_INSTANCE *, void *arg) {
    auto *c = *static_cast<Constructed **>(arg);
    c->constructs++;
    return &c->key;
}
// Only counts. The construct callback handed out the address of a member, so there is nothing to
// release here.
void cleanup_fixed(void *arg) { (*static_cast<Constructed **>(arg))->cleanups++; }

// A context over the encoders fetched with the queries, added in order, with
// the fixed construct callback.  The construct data is a library allocation
// holding a pointer to c (the context frees it).
VNR_ENCODER_CTX *manual_ctx(VNR_LIB_CTX *libctx, std::initializer_list<std::pair<const char *, const char *>> encs,
                            Constructed *c, const char *type, const char *structure) {
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new();
    for (auto [name, props] : encs) {
        VNR_ENCODER *e = VNR_ENCODER_fetch(libctx, name, props);
        EXPECT_EQ(1, VNR_ENCODER_CTX_add_encoder(ctx, e)) << props;
        // Drops the reference taken by the fetch; the context goes on using the encoder through
        // the one it took when the encoder was added.
        VNR_ENCODER_free(e);
    }
    // The cell is separate from the Constructed record because the context frees its construct
    // data, while the record is a local variable of the test.
    auto **data = static_cast<Constructed **>(VNR_zalloc(sizeof(Constructed *)));
    *data = c;
    EXPECT_EQ(1, VNR_ENCODER_CTX_set_construct(ctx, construct_fixed));
    EXPECT_EQ(1, VNR_ENCODER_CTX_set_cleanup(ctx, cleanup_fixed));
    EXPECT_EQ(1, VNR_ENCODER_CTX_set_construct_data(ctx, data));
    EXPECT_EQ(1, VNR_ENCODER_CTX_set_selection(ctx, EVP_PKEY_KEYPAIR));
    // Null means that the setting is left alone, so a test can run a context that accepts whatever
    // output type comes first.
    if (type) {
        EXPECT_EQ(1, VNR_ENCODER_CTX_set_output_type(ctx, type));
    }
    // Passing null on to the setter would fail and queue an error, as SettingsAndRunsRefused
    // shows, so the call is skipped instead.
    if (structure) {
        EXPECT_EQ(1, VNR_ENCODER_CTX_set_output_structure(ctx, structure));
    }
    return ctx;
}

// ---- methods ----

TEST_F(EncoderTest, DispatchTableRules) {
    auto nop_free = [](void *) {};
    auto nop_new = [](void *) -> void * { return nullptr; };
    auto nop_import = [](void *, int, const VNR_PARAM *) -> void * { return nullptr; };
    // Returns 1 where encode_b returns 2, so that a later call tells which of the two functions
    // the method record kept.
    auto encode_a = [](void *, VNR_CORE_BIO *, const void *, const VNR_PARAM *, int, vnr::func::decoder_pw_cb,
                       void *) { return 1; };
    auto encode_b = [](void *, VNR_CORE_BIO *, const void *, const VNR_PARAM *, int, vnr::func::decoder_pw_cb,
                       void *) { return 2; };
    using namespace vnr::func;
// The unary plus turns a lambda without captures into a plain function pointer, which is what a
// dispatch entry stores.
#define E(id, fn) VNR_FN(ENCODER_##id, +fn)
    // Functions that create something must come with the one that releases it: import_object with
    // free_object, newctx with freectx. An encode function is mandatory. Each refused table breaks
    // exactly one of these rules, so a rejection can be traced to its cause.
    const VNR_DISPATCH import_no_free[] = {E(ENCODE, encode_a), E(IMPORT_OBJECT, nop_import), {0, nullptr}};
    const VNR_DISPATCH import_no_free_ctx[] = {E(NEWCTX, nop_new), E(FREECTX, nop_free), E(ENCODE, encode_a),
                                               E(IMPORT_OBJECT, nop_import), {0, nullptr}};
    const VNR_DISPATCH free_no_import[] = {E(ENCODE, encode_a), E(FREE_OBJECT, nop_free), {0, nullptr}};
    const VNR_DISPATCH new_only[] = {E(NEWCTX, nop_new), E(ENCODE, encode_a), {0, nullptr}};
    const VNR_DISPATCH no_encode[] = {E(NEWCTX, nop_new), E(FREECTX, nop_free), {0, nullptr}};
    const VNR_DISPATCH encode_only[] = {E(ENCODE, encode_a), E(ENCODE, encode_b), {0, nullptr}};
    const VNR_DISPATCH full[] = {E(NEWCTX, nop_new), E(FREECTX, nop_free), E(ENCODE, encode_a),
                                 E(IMPORT_OBJECT, nop_import), E(FREE_OBJECT, nop_free), {0, nullptr}};
#undef E
    struct Case {
        const char *what;
        const VNR_DISPATCH *table;
        bool accepted;
    } cases[] = {{"encode and import without free", import_no_free, false},
                 {"the same with a context pair", import_no_free_ctx, false},
                 {"free without import", free_no_import, false},
                 {"newctx without freectx", new_only, false},
                 {"no encode", no_encode, false},
                 {"encode alone (twice: the first counts)", encode_only, true},
                 {"every pair complete", full, true}};
    for (const Case &c : cases) {
        VNR_ALGORITHM alg = {"X", "output=der", c.table, nullptr};
        // Builds the method record straight from the table, with number 0 and no provider,
        // bypassing the fetch and its name lookup.
        VNR_ENCODER *e = vnr_encoder_from_algorithm(0, &alg, nullptr);
        EXPECT_EQ(c.accepted, e != nullptr) << c.what;
        if (!e) {
            // Checks the reason and also removes the entry, so that the next refused table is
            // compared with its own error.
            EXPECT_EQ(encoder_code(ERR_R_INVALID_PROVIDER_FUNCTIONS), take()) << c.what;
            continue;
        }
        // The value 1 comes from encode_a. In the table with two encode entries, a record that let
        // the later one win would return 2.
        EXPECT_EQ(1, e->encode(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr)) << c.what;
        // Without a provider there are no names.
        EXPECT_EQ(0, VNR_ENCODER_is_a(e, "X"));
        int calls = 0;
        // Having no names is not a failure: the walk succeeds with zero calls. A null encoder, by
        // contrast, gives 0, as FetchAccessorsAndEnumeration checks.
        EXPECT_EQ(1, VNR_ENCODER_names_do_all(e, [](const char *, void *n) { ++*static_cast<int *>(n); }, &calls));
        EXPECT_EQ(0, calls);
        EXPECT_EQ(nullptr, VNR_ENCODER_get0_provider(e));
        VNR_ENCODER_free(e);
    }
}

TEST_F(EncoderTest, FetchAccessorsAndEnumeration) {
    VNR_ENCODER *a = fetch("TOY", "structure=ToyStruct,provider=enctest");
    // Names are matched without regard to case, and the second fetch gives the same object as the
    // first. Both fetches still have to be freed, so the one pointer is released twice below.
    VNR_ENCODER *b = fetch("toy", "structure=ToyStruct,provider=enctest");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    EXPECT_STREQ("TOY", VNR_ENCODER_get0_name(a));
    EXPECT_STREQ("toy to DER", VNR_ENCODER_get0_description(a));
    EXPECT_STREQ("provider=enctest,output=der,structure=ToyStruct", VNR_ENCODER_get0_properties(a));
    EXPECT_EQ(prov, VNR_ENCODER_get0_provider(a));
    EXPECT_GT(vnr_encoder_get_number(a), 0);
    EXPECT_TRUE(VNR_ENCODER_is_a(a, "Toy"));
    // DER is what this encoder writes, not one of its names; the output type is found in the
    // properties.
    EXPECT_FALSE(VNR_ENCODER_is_a(a, "DER"));
    std::vector<std::string> names;
    EXPECT_EQ(1, VNR_ENCODER_names_do_all(
                     a, [](const char *n, void *v) { static_cast<std::vector<std::string> *>(v)->push_back(n); },
                     &names));
    // The key manager's names are the encoder's too.
    EXPECT_EQ((std::vector<std::string>{"TOY", "1.3.6.1.4.1.99999.7"}), names);
    // No get_params or parameter lists in these tables.
    EXPECT_EQ(0, VNR_ENCODER_get_params(a, nullptr));
    EXPECT_EQ(nullptr, VNR_ENCODER_gettable_params(a));
    EXPECT_EQ(nullptr, VNR_ENCODER_settable_ctx_params(a));
    VNR_ENCODER_free(a);
    VNR_ENCODER_free(b);

    std::string text;
    EXPECT_EQ(nullptr, VNR_ENCODER_fetch(libctx, "NO-SUCH-ENCODER", nullptr));
    EXPECT_EQ(encoder_code(ERR_R_UNSUPPORTED), take(&text));
    EXPECT_NE(std::string::npos, text.find("Name (NO-SUCH-ENCODER : 0), Properties (<null>)")) << text;
    // Here the name exists but no encoder of that name has the structure. The error code is the
    // same as for an unknown name, so only the text tells the two cases apart.
    EXPECT_EQ(nullptr, VNR_ENCODER_fetch(libctx, "TOY", "structure=Nowhere"));
    EXPECT_EQ(encoder_code(ERR_R_UNSUPPORTED), take(&text));
    EXPECT_NE(std::string::npos, text.find("Properties (structure=Nowhere)")) << text;

    // Every encoder of both providers, once each.
    std::vector<std::string> all;
    VNR_ENCODER_do_all_provided(
        libctx,
        [](VNR_ENCODER *e, void *v) {
            static_cast<std::vector<std::string> *>(v)->push_back(VNR_ENCODER_get0_properties(e));
        },
        &all);
    // The order of the enumeration is not under test, so both lists are sorted. An encoder
    // reported twice would still show, as an extra element.
    std::sort(all.begin(), all.end());
    std::vector<std::string> want;
    // The tables end with an entry whose algorithm_names is null. The loop advances its own copy
    // of the pointer, so the tables can be walked again.
    for (const VNR_ALGORITHM *t : {enctest::kEncoders, enctest::kOtherEncoders})
        for (; t->algorithm_names; ++t) want.push_back(t->property_definition);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, all);

    // The accessors' NULL checks.
    EXPECT_EQ(nullptr, VNR_ENCODER_get0_provider(nullptr));
    EXPECT_EQ(encoder_code(ERR_R_PASSED_NULL_PARAMETER), take());
    EXPECT_EQ(nullptr, VNR_ENCODER_get0_properties(nullptr));
    EXPECT_EQ(encoder_code(ERR_R_PASSED_NULL_PARAMETER), take());
    EXPECT_EQ(0, vnr_encoder_get_number(nullptr));
    EXPECT_EQ(encoder_code(ERR_R_PASSED_NULL_PARAMETER), take());
    EXPECT_EQ(0, VNR_ENCODER_names_do_all(nullptr, nullptr, nullptr));
}

// ---- context settings and the chain ----

TEST_F(EncoderTest, SettingsAndRunsRefused) {
    // The calls run while the array is initialised, in the order of its elements, so five errors
    // are already queued when the loop starts. Since take() reads the oldest first, error and row
    // stay paired only if each call queues exactly one error; none or two would shift the rows
    // after it.
    struct Case {
        const char *what;
        int result;
        uint32_t code;
    } cases[] = {
        {"selection on NULL", VNR_ENCODER_CTX_set_selection(nullptr, 1), encoder_code(ERR_R_PASSED_NULL_PARAMETER)},
        {"output type on NULL", VNR_ENCODER_CTX_set_output_type(nullptr, "DER"),
         encoder_code(ERR_R_PASSED_NULL_PARAMETER)},
        {"parameters on NULL", VNR_ENCODER_CTX_set_params(nullptr, nullptr),
         encoder_code(ERR_R_PASSED_NULL_PARAMETER)},
        {"add to NULL", VNR_ENCODER_CTX_add_encoder(nullptr, nullptr), encoder_code(ERR_R_PASSED_NULL_PARAMETER)},
        {"to_data without a length", VNR_ENCODER_to_data(nullptr, nullptr, nullptr),
         encoder_code(ERR_R_PASSED_NULL_PARAMETER)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(0, c.result) << c.what;
        EXPECT_EQ(c.code, take()) << c.what;
    }
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new();
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(0, VNR_ENCODER_CTX_set_selection(ctx, 0));
    EXPECT_EQ(encoder_code(ERR_R_PASSED_INVALID_ARGUMENT), take());
    EXPECT_EQ(0, VNR_ENCODER_CTX_set_output_structure(ctx, nullptr));
    EXPECT_EQ(encoder_code(ERR_R_PASSED_NULL_PARAMETER), take());
    // No encoders: parameters are accepted, a run names what is missing.
    EXPECT_EQ(1, VNR_ENCODER_CTX_set_params(ctx, nullptr));
    EXPECT_EQ(0, VNR_ENCODER_CTX_count_encoders(ctx));
    std::string text;
    // One memory BIO serves the three refused runs below, so that a single check at the end covers
    // them together.
    BIO *mem = BIO_new(BIO_mem_method());
    EXPECT_EQ(0, VNR_ENCODER_to_bio(ctx, mem));
    EXPECT_EQ(encoder_code(101), take(&text));
    EXPECT_EQ("No encoders were found. For standard encoders you need at least one of the default or base "
              "providers available. Did you forget to load them?",
              text);
    // Encoders, but no construct or cleanup callback.
    VNR_ENCODER *e = fetch("TOY", "structure=ToyStruct,provider=enctest");
    // From here on the run gets past the missing-encoder error and is refused for its missing
    // callbacks instead.
    ASSERT_EQ(1, VNR_ENCODER_CTX_add_encoder(ctx, e));
    VNR_ENCODER_free(e);
    EXPECT_EQ(0, VNR_ENCODER_to_bio(ctx, mem));
    EXPECT_EQ(encoder_code(ERR_R_INIT_FAIL), take());
    // The construct callback alone is not enough: without a cleanup callback the run is refused
    // with the same code as before.
    EXPECT_EQ(1, VNR_ENCODER_CTX_set_construct(ctx, construct_fixed));
    EXPECT_EQ(0, VNR_ENCODER_to_bio(ctx, mem));
    EXPECT_EQ(encoder_code(ERR_R_INIT_FAIL), take());
    // No bytes are pending, so none of the refused runs wrote anything before it failed.
    EXPECT_EQ(0, BIO_ctrl(mem, BIO_CTRL_PENDING, 0, nullptr));
    BIO_free(mem);
    VNR_ENCODER_CTX_free(ctx);
}

TEST_F(EncoderTest, AnEncoderWithoutAnOutputPropertyIsNotAdded) {
    static const VNR_DISPATCH table[] = {VNR_FN(ENCODER_ENCODE, enctest::der_encode), {0, nullptr}};
    VNR_ALGORITHM alg = {"X", "structure=ToyStruct", table, nullptr};
    VNR_ENCODER *e = vnr_encoder_from_algorithm(0, &alg, nullptr);
    // The missing property does not stop the method record from being made. It is noticed only
    // when the encoder is added to a context, where the output type is needed for the chain
    // search.
    ASSERT_NE(nullptr, e);
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new();
    std::string text;
    EXPECT_EQ(0, VNR_ENCODER_CTX_add_encoder(ctx, e));
    EXPECT_EQ(encoder_code(ERR_R_INVALID_PROPERTY_DEFINITION), take(&text));
    EXPECT_EQ("the mandatory 'output' property is missing for encoder X (properties: structure=ToyStruct)", text);
    // The refusal leaves the context as it was, with no half-added instance.
    EXPECT_EQ(0, VNR_ENCODER_CTX_count_encoders(ctx));
    VNR_ENCODER_CTX_free(ctx);
    VNR_ENCODER_free(e);
}

// The chain search over a context of the test's own: which encoders make
// the chain, what the output is, and how often the object is constructed.
TEST_F(EncoderTest, ChainSearch) {
    // Each pair is a name and a property query. A TOY encoder takes the key object itself, while
    // the one named DER takes DER bytes and writes PEM, so it needs another encoder below it in
    // the list.
    const std::pair<const char *, const char *> der = {"TOY", "structure=ToyStruct,provider=enctest"},
                                                pki = {"TOY", "structure=PrivateKeyInfo"},
                                                other = {"TOY", "structure=Other"},
                                                pem = {"DER", "output=pem"},
                                                failing = {"TOY", "structure=Failing,provider=enctest"};
    // The encoders of a row are added left to right and searched from the highest index down. With
    // {der, pki} and no output type, pki at index 1 is tried first and gives "PKI:xyz". With {pem,
    // der} and PEM wanted, pem sits at index 0 with nothing below it; der above it cannot feed it,
    // so the run fails after one construction.
    struct Case {
        const char *what;
        std::initializer_list<std::pair<const char *, const char *>> encs;
        const char *type, *structure;
        bool ok;
        std::string out;
        // The object is constructed at the bottom of each attempted chain. In {failing, der, pem,
        // failing, pem} the pem at index 4 goes down to failing at index 3: one construction, one
        // error. The next pem, at index 2, then reaches der at index 1: a second construction, and
        // output. In {der, failing, pem, pem} both pem instances stop at failing in index 1, so
        // there are two constructions, two errors, and der is never reached.
        int constructs;
        int failures;  // PROV errors of failed encoders left on the queue
    } cases[] = {
        {"PEM PrivateKeyInfo: a chain of one, never the other structure", {other, pki, other}, "PEM",
         "PrivateKeyInfo", true, "PKI:xyz", 1, 0},
        {"the other structure alone is never used", {other}, "PEM", "PrivateKeyInfo", false, "", 0, 0},
        {"DER then DER-to-PEM", {der, pem}, "PEM", "ToyStruct", true, "-----TOY-----\nTOYK\x03xyz", 1, 0},
        {"a consumer reads only what instances below it write", {pem, der}, "PEM", nullptr, false, "", 1, 0},
        {"any output type: the highest instance alone", {der, pki}, nullptr, nullptr, true, "PKI:xyz", 1, 0},
        {"no instance offers the structure: nothing constructed", {der, pem}, "PEM", "Nowhere", false, "", 0, 0},
        {"a failed top encoder fails the run: nothing else at its level is tried", {der, failing}, "DER", nullptr,
         false, "", 1, 1},
        {"a failed sub-chain: the level above tries its next instance", {der, failing, pem, pem}, "PEM", nullptr,
         false, "", 2, 2},
        {"... which may find one that works", {failing, der, pem, failing, pem}, "PEM", nullptr, true,
         "-----TOY-----\nTOYK\x03xyz", 2, 1},
        {"a failed first encoder fails the chain above", {failing, pem}, "PEM", nullptr, false, "", 1, 1},
        {"output type without an encoder", {der}, "text", nullptr, false, "", 0, 0},
    };
    for (const Case &c : cases) {
        Constructed k;
        // The context keeps the address of k, so k is declared before it and outlives it within
        // the iteration.
        VNR_ENCODER_CTX *ctx = manual_ctx(libctx, c.encs, &k, c.type, c.structure);
        bool ok = false;
        EXPECT_EQ(c.out, encode(ctx, &ok)) << c.what;
        EXPECT_EQ(c.ok, ok) << c.what;
        EXPECT_EQ(c.constructs, k.constructs) << c.what;
        // A construction is matched by one cleanup even when the encoder fails, otherwise a real
        // callback would leak its object.
        EXPECT_EQ(k.constructs, k.cleanups) << c.what;
        // Takes exactly as many provider errors as encoders failed. An error left over from an
        // earlier row would surface here as a wrong code or count.
        for (int i = 0; i < c.failures; i++)
            EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR), take()) << c.what;
        VNR_ENCODER_CTX_free(ctx);
    }
}

TEST_F(EncoderTest, SecondEncoderGetsTheFirstOnesOutputAsAbstraction) {
    Constructed k;
    // The DER encoder is fetched without a property query. It lies above the TOY encoder in the
    // list, so it becomes the second step of the chain.
    VNR_ENCODER_CTX *ctx = manual_ctx(libctx, {{"TOY", "structure=ToyStruct,provider=enctest"}, {"DER", nullptr}},
                                      &k, "PEM", nullptr);
    // The output is not looked at; the run serves to fill rec() with what the second encoder was
    // given.
    encode(ctx);
    // The data type is the name of the first encoder, not its output type, which would be DER.
    EXPECT_EQ("TOY", rec().data_type);
    // The encoder's "structure" property as the property store keeps it.
    EXPECT_EQ("toystruct", rec().data_structure);
    EXPECT_EQ(std::string("TOYK\x03xyz"), rec().data);
    // Freed before the count is checked, so that a cleanup call made by the free itself would also
    // be noticed.
    VNR_ENCODER_CTX_free(ctx);
    // The context frees the construct data itself and never calls cleanup
    // for it.
    EXPECT_EQ(1, k.cleanups);
}

TEST_F(EncoderTest, ToData) {
    Constructed k;
    VNR_ENCODER_CTX *ctx = manual_ctx(libctx, {{"TOY", "structure=PrivateKeyInfo"}}, &k, "PEM", nullptr);
    const std::string want = "PKI:xyz";
    // Measuring.
    size_t len = 0;
    // A null buffer argument gives the length alone, 7 for "PKI:xyz", and leaves nothing to free.
    ASSERT_EQ(1, VNR_ENCODER_to_data(ctx, nullptr, &len));
    EXPECT_EQ(want.size(), len);
    // Writing in place: the pointer advances, the length shrinks.
    struct Case {
        // The rooms come to 12, 7 and 6 bytes for an output of 7. The first leaves a length of 5,
        // the second fits exactly and leaves 0, and the third is one byte short and is refused.
        size_t room;
        int result;
    } cases[] = {{want.size() + 5, 1}, {want.size(), 1}, {want.size() - 1, 0}};
    for (const Case &c : cases) {
        // One marked byte more than the room that is announced, so the refused case can also show
        // that nothing was written just past the end.
        std::vector<unsigned char> buf(c.room + 1, '#');
        // The call moves this pointer, so the start of the buffer has to be kept elsewhere, here
        // in the vector.
        unsigned char *p = buf.data();
        len = c.room;
        EXPECT_EQ(c.result, VNR_ENCODER_to_data(ctx, &p, &len)) << c.room;
        if (c.result) {
            EXPECT_EQ(buf.data() + want.size(), p);
            EXPECT_EQ(c.room - want.size(), len);
            EXPECT_EQ(want, std::string(buf.begin(), buf.begin() + static_cast<long>(want.size())));
        } else {
            // Too small: nothing written, nothing moved, and the reason left.
            EXPECT_EQ(buf.data(), p);
            EXPECT_EQ(c.room, len);
            EXPECT_EQ(std::string(c.room + 1, '#'), std::string(buf.begin(), buf.end()));
            EXPECT_EQ(encoder_code(ERR_R_PASSED_INVALID_ARGUMENT), take());
        }
    }
    VNR_ENCODER_CTX_free(ctx);
}

// ---- encoding keys ----

TEST_F(EncoderTest, NewForPkeyRefusals) {
    EVP_PKEY *empty = EVP_PKEY_new();
    std::string text;
    // Each row has a single bad argument, so the error code can be tied to it. The null structure
    // and property query passed in the loop are not among them: other tests create contexts with
    // both left null.
    struct Case {
        const char *what;
        const EVP_PKEY *pk;
        int selection;
        const char *type;
        uint32_t code;
        const char *text;
    } cases[] = {
        {"NULL key", nullptr, 1, "DER", encoder_code(ERR_R_PASSED_NULL_PARAMETER), ""},
        {"a key object without a key", empty, 1, "DER", encoder_code(ERR_R_PASSED_INVALID_ARGUMENT),
         "The passed EVP_PKEY must be assigned a key"},
        {"selection 0", key, 0, "DER", encoder_code(ERR_R_PASSED_INVALID_ARGUMENT), ""},
        {"no output type", key, 1, nullptr, encoder_code(ERR_R_PASSED_NULL_PARAMETER), ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nullptr, VNR_ENCODER_CTX_new_for_pkey(c.pk, c.selection, c.type, nullptr, nullptr)) << c.what;
        EXPECT_EQ(c.code, take(&text)) << c.what;
        EXPECT_EQ(c.text, text) << c.what;
    }
    EVP_PKEY_free(empty);
}

TEST_F(EncoderTest, OwnProviderFirstOthersThroughExportAndImport) {
    // The expected "TOYK\x03" "abc" is written as two literals because a, b and c are hex digits
    // and would be read as part of the escape. The "\x03xyz" used elsewhere needs no such split.
    struct Case {
        const char *structure;
        int selection;
        std::string out;
        int exports;  // = imports = frees over two runs
        // The value -1 is what the record holds after a reset, so it means that no export or
        // import took place. For selection 1 the row expects 3 on export, the private bit 1 with
        // the public bit 2, but 1 on import.
        int export_selection, import_selection;
    } cases[] = {
        {"ToyStruct", 3, "TOYK\x03" "abc", 0, -1, -1},
        {"OtherOnly", 3, "TOYOabc", 2, 3, 3},
        // A private key is exported with its public half, imported as asked.
        {"OtherOnly", 1, "TOYOabc", 2, 3, 1},
        {"OtherOnly", 2, "TOYOabc", 2, 2, 2},
        {"OtherOnly", 4, "TOYOabc", 2, 4, 4},
        {"OtherOnly", EVP_PKEY_PRIVATE_KEY, "TOYOabc", 2, EVP_PKEY_KEYPAIR, EVP_PKEY_PRIVATE_KEY},
    };
    for (const Case &c : cases) {
        // The counts are compared exactly and rec() is shared by all rows, so it has to be cleared
        // before each context is made.
        enctest::reset();
        VNR_ENCODER_CTX *ctx = for_key("DER", c.structure, c.selection);
        ASSERT_NE(nullptr, ctx);
        EXPECT_EQ(c.out, encode(ctx)) << c.structure;
        // The second run on the same context must export and import again: 2 exports over two runs
        // is one per run. An imported copy is therefore freed at the end of its run and not kept
        // for the next.
        EXPECT_EQ(c.out, encode(ctx)) << c.structure;
        EXPECT_EQ(c.exports, rec().exports) << c.structure;
        EXPECT_EQ(c.exports, rec().imports) << c.structure;
        EXPECT_EQ(c.exports, rec().frees) << c.structure;
        EXPECT_EQ(c.export_selection, rec().export_selection) << c.structure;
        EXPECT_EQ(c.import_selection, rec().import_selection) << c.structure;
        VNR_ENCODER_CTX_free(ctx);
    }
}

TEST_F(EncoderTest, WhichEncodersAKeyGets) {
    // Reads the instance list of the context directly, in index order, since the order itself is
    // checked below. A missing structure shows as "-".
    auto structures = [](VNR_ENCODER_CTX *ctx) {
        std::vector<std::string> out;
        for (int i = 0; i < VNR_ENCODER_CTX_count_encoders(ctx); i++) {
            auto *ei = static_cast<VNR_ENCODER_INSTANCE *>(VELNOR_sk_get(ctx->encoder_insts, i));
            const char *s = VNR_ENCODER_INSTANCE_get_output_structure(ei);
            out.push_back(std::string(VNR_PROVIDER_get0_name(VNR_ENCODER_get0_provider(ei->encoder))) + ":" +
                          (s ? s : "-"));
        }
        return out;
    };
    VNR_ENCODER_CTX *plain = for_key("DER", nullptr);
    // Differs from the plain context only in its property query, which names the other provider;
    // the lists are expected to be equal all the same.
    VNR_ENCODER_CTX *queried = for_key("DER", nullptr, VNR_KEYMGMT_SELECT_KEYPAIR, "provider=encother");
    VNR_ENCODER_CTX *params = for_key("DER", nullptr, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, queried);
    ASSERT_NE(nullptr, params);
    std::vector<std::string> got = structures(plain);
    // The other provider's encoders first (lower indexes), its encoder
    // without import_object never (structures as the property store keeps
    // them); the DER-to-PEM encoder is not named
    // after the key; the parameters encoder only for parameters.
    EXPECT_EQ(12u, got.size()) << ::testing::PrintToString(got);
    // Indexes 0 to 2 belong to the other provider and 3 to 11 to the key's own. As the search
    // starts at the highest index, the own provider is tried first. A result of 0 from find means
    // that the string starts with the provider's name.
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(0u, got[i].find(i < 3 ? "encother:" : "enctest:")) << got[i];
    for (const std::string &s : got) EXPECT_EQ(std::string::npos, s.find("noimport")) << s;
    for (const std::string &s : got) EXPECT_EQ(std::string::npos, s.find("params")) << s;
    // The property query chooses nothing.
    EXPECT_EQ(got, structures(queried));
    std::vector<std::string> p = structures(params);
    EXPECT_NE(p.end(), std::find(p.begin(), p.end(), "enctest:params"));
    for (VNR_ENCODER_CTX *ctx : {plain, queried, params}) VNR_ENCODER_CTX_free(ctx);
}

// The key's own key data, which its provider's encoder took in an earlier
// run, is never handed to another provider's encoder when the context is
// set to another structure: that encoder gets an imported copy of its own.
TEST_F(EncoderTest, AnotherProvidersEncoderNeverGetsTheOwnKeyData) {
    VNR_ENCODER_CTX *ctx = for_key("DER", "ToyStruct");
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ("TOYK\x03" "abc", encode(ctx));
    // Only the structure changes; the context and whatever it kept from the first run stay in use,
    // which is the situation under test.
    ASSERT_EQ(1, VNR_ENCODER_CTX_set_output_structure(ctx, "OtherOnly"));
    bool ok = false;
    EXPECT_EQ("TOYOabc", encode(ctx, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(1, rec().imports);
    EXPECT_EQ(1, rec().frees);
    ASSERT_EQ(1, VNR_ENCODER_CTX_set_output_structure(ctx, "ToyStruct"));
    EXPECT_EQ("TOYK\x03" "abc", encode(ctx));
    // Still 1: going back to the key's own provider uses the key data directly and needs no second
    // import.
    EXPECT_EQ(1, rec().imports);
    VNR_ENCODER_CTX_free(ctx);
}

TEST_F(EncoderTest, LegacyKeyGetsNoEncoders) {
    EVP_PKEY *legacy = EVP_PKEY_new();
    ASSERT_NE(nullptr, legacy);
    // Sets the fields by hand to get a key that has a type and a record but no key manager.
    legacy->type = EVP_PKEY_RSA;
    legacy->pkey = legacy;  // stands for a legacy record; never read
    // Creation succeeds although nothing can encode the key. The lack of encoders is reported
    // later, by the run, so a caller has to check the result of both.
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(legacy, EVP_PKEY_KEYPAIR, "DER", nullptr, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(0, VNR_ENCODER_CTX_count_encoders(ctx));
    size_t len = 0;
    EXPECT_EQ(0, VNR_ENCODER_to_data(ctx, nullptr, &len));
    EXPECT_EQ(encoder_code(101), take());
    VNR_ENCODER_CTX_free(ctx);
    // The record is the EVP_PKEY itself, so it is detached before the free; EVP_PKEY_free must not
    // take the object for an RSA key to release.
    legacy->pkey = nullptr;
    legacy->type = EVP_PKEY_NONE;
    EVP_PKEY_free(legacy);
}

// Follows the PEM callback convention: the result is the length of the pass phrase, or -1 on
// failure. The verify flag is stored in rec() because the caller of the encoder has no other way
// to see it.
int pem_cb(char *buf, int size, int verify, void *arg) {
    rec().pw_verify = verify;
    const char *pass = static_cast<const char *>(arg);
    int n = static_cast<int>(std::strlen(pass));
    // A phrase that fills the buffer exactly is accepted, since only the bytes are copied and no
    // terminator is added.
    if (n > size) return -1;
    std::memcpy(buf, pass, static_cast<size_t>(n));
    return n;
}

// The library's form of the callback returns success or failure and hands the length back through
// len, unlike pem_cb, where one value carries both.
int lib_cb(char *pass, size_t size, size_t *len, const VNR_PARAM[], void *arg) {
    const char *p = static_cast<const char *>(arg);
    *len = std::strlen(p);
    if (*len > size) return 0;
    std::memcpy(pass, p, *len);
    return 1;
}

TEST_F(EncoderTest, CipherAndPassPhraseReachTheEncoders) {
    enum Source { kPhrase, kPemCallback, kLibCallback };
    // The expected text names the cipher, then the pass phrase, then the key, so a setting that
    // got lost on the way leaves a gap. The last row sets no cipher, and its text has nothing
    // before the comma.
    struct Case {
        Source source;
        const char *cipher;
        std::string out;
    } cases[] = {
        {kPhrase, "AES-256-CBC", "ENC(AES-256-CBC,fixed):abc"},
        {kPemCallback, "DES-EDE3-CBC", "ENC(DES-EDE3-CBC,from pem cb):abc"},
        {kLibCallback, nullptr, "ENC(,from lib cb):abc"},
    };
    for (const Case &c : cases) {
        // Parameters seen by the encoders pile up in rec(), so a value left by an earlier row
        // could satisfy the searches below.
        enctest::reset();
        VNR_ENCODER_CTX *ctx = for_key("DER", "Encrypted");
        ASSERT_NE(nullptr, ctx);
        // The key's save-parameters flag reached every encoder at creation.
        EXPECT_NE(rec().params_seen.end(),
                  std::find(rec().params_seen.begin(), rec().params_seen.end(), "save-parameters=1"));
        if (c.cipher) {
            // The property query travels beside the cipher name and is looked for further down as
            // its own recorded entry, "properties=fips=no".
            EXPECT_EQ(1, VNR_ENCODER_CTX_set_cipher(ctx, c.cipher, "fips=no"));
        }
        switch (c.source) {
        case kPhrase:
            // The phrase goes in with an explicit length, 5 for "fixed", and not as a terminated
            // string.
            EXPECT_EQ(1, VNR_ENCODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char *>("fixed"), 5));
            break;
        case kPemCallback:
            // The callback argument is a void pointer, so const is cast away; pem_cb only reads
            // through it, and lib_cb does the same below.
            EXPECT_EQ(1, VNR_ENCODER_CTX_set_pem_password_cb(ctx, pem_cb, const_cast<char *>("from pem cb")));
            break;
        case kLibCallback:
            EXPECT_EQ(1, VNR_ENCODER_CTX_set_passphrase_cb(ctx, lib_cb, const_cast<char *>("from lib cb")));
            break;
        }
        EXPECT_EQ(c.out, encode(ctx)) << c.out;
        if (c.cipher) {
            EXPECT_NE(rec().params_seen.end(),
                      std::find(rec().params_seen.begin(), rec().params_seen.end(), "properties=fips=no"));
        }
        // An encrypting writer asks with verification.
        if (c.source == kPemCallback) {
            EXPECT_EQ(1, rec().pw_verify);
        }
        VNR_ENCODER_CTX_free(ctx);
    }
}

// ---- the key writers of the front end ----

// The writers of a provider key go through its encoders: the bytes are
// the encoders', in each of the three forms of the output address.
TEST_F(EncoderTest, KeyWritersUseTheEncoders) {
    // The string p8 is not in the table: it is compared at the end of the test, through the PKCS#8
    // conversion.
    const std::string type_specific = std::string("TOYK\x03" "abc"), p8 = enctest::toy_pkcs8("abc"),
                      spki = enctest::toy_spki("abc");
    struct Case {
        const char *what;
        int (*writer)(const EVP_PKEY *, unsigned char **);
        // A reference to one of the strings above, which therefore have to outlive the table.
        const std::string &out;
    } cases[] = {
        {"i2d_PrivateKey: type-specific first", i2d_PrivateKey, type_specific},
        {"i2d_PublicKey", i2d_PublicKey, type_specific},
        {"i2d_KeyParams: no selection filter in that encoder", i2d_KeyParams, type_specific},
        {"i2d_PUBKEY", i2d_PUBKEY, spki},
    };
    for (const Case &c : cases) {
        // With a null address the writer only returns the length.
        EXPECT_EQ(static_cast<int>(c.out.size()), c.writer(key, nullptr)) << c.what;
        // A null pointer behind the address makes the writer allocate the buffer, which the test
        // then frees. The length is asserted first, because the comparison reads that many bytes
        // from it.
        unsigned char *out = nullptr;
        ASSERT_EQ(static_cast<int>(c.out.size()), c.writer(key, &out)) << c.what;
        EXPECT_EQ(c.out, std::string(reinterpret_cast<char *>(out), c.out.size())) << c.what;
        VNR_free(out);
        std::vector<unsigned char> buf(c.out.size() + 2);
        // With a buffer of the caller's the pointer is moved past the output. The two spare bytes
        // make the end of the output differ from the end of the buffer.
        unsigned char *p = buf.data();
        ASSERT_EQ(static_cast<int>(c.out.size()), c.writer(key, &p)) << c.what;
        EXPECT_EQ(buf.data() + c.out.size(), p) << c.what;
    }
    // The public-key info set from the key holds the encoder's bytes and
    // the caller's key.
    X509_PUBKEY *xpk = nullptr;
    ASSERT_EQ(1, X509_PUBKEY_set(&xpk, key));
    // The very same key object comes back. It is borrowed from xpk and not freed here.
    EXPECT_EQ(key, X509_PUBKEY_get0(xpk));
    unsigned char *xder = nullptr;
    int xn = i2d_X509_PUBKEY(xpk, &xder);
    // A negative result is turned into length 0, so a failed writer gives a failed comparison and
    // not a huge string length.
    EXPECT_EQ(spki, std::string(reinterpret_cast<char *>(xder), xn > 0 ? static_cast<size_t>(xn) : 0));
    VNR_free(xder);
    X509_PUBKEY_free(xpk);

    // The PKCS#8 bridge reads back what the PrivateKeyInfo encoder wrote.
    PKCS8_PRIV_KEY_INFO *rec8 = EVP_PKEY2PKCS8(key);
    ASSERT_NE(nullptr, rec8);
    unsigned char *der = nullptr;
    int n = i2d_PKCS8_PRIV_KEY_INFO(rec8, &der);
    EXPECT_EQ(p8, std::string(reinterpret_cast<char *>(der), n > 0 ? static_cast<size_t>(n) : 0));
    VNR_free(der);
    PKCS8_PRIV_KEY_INFO_free(rec8);
}

TEST_F(EncoderTest, PrintingUsesATextEncoder) {
    struct Case {
        // The selection that reaches the encoder can be read from the text. All three values
        // contain 132; printing the public key adds the public bit 2 for 134, printing the private
        // key adds the private bit 1 for 133, and printing the parameters adds neither.
        int (*print)(BIO *, const EVP_PKEY *, int, ASN1_PCTX *);
        // The number of spaces expected before the text, so the row with 2 starts with two blanks.
        int indent;
        const char *out;
    } cases[] = {
        {EVP_PKEY_print_public, 0, "toy key abc, selection 134\n"},
        {EVP_PKEY_print_private, 2, "  toy key abc, selection 133\n"},
        {EVP_PKEY_print_params, 0, "toy key abc, selection 132\n"},
    };
    for (const Case &c : cases) {
        BIO *mem = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, c.print(mem, key, c.indent, nullptr)) << c.out;
        char *p = nullptr;
        // Gives a pointer into the BIO's own buffer, so the text is copied into a string before
        // the BIO is freed.
        long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
        EXPECT_EQ(c.out, std::string(p, static_cast<size_t>(n)));
        BIO_free(mem);
    }
}

// ---- text printers ----

// The labelled printers the key-to-text encoders share.
TEST_F(EncoderTest, LabeledPrinters) {
    auto print_bn = [](const char *label, const char *hex, bool negative) {
        BIGNUM *bn = nullptr;
        // Starting from a null bn, the call allocates the number; the lambda frees it after
        // printing.
        EXPECT_GT(BN_hex2bn(&bn, hex), 0);
        // The sign is set apart from the digits, so the same hex text can serve for a positive or
        // a negative number.
        BN_set_negative(bn, negative);
        BIO *mem = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, vnr_bio_print_labeled_bignum(mem, label, bn));
        char *p = nullptr;
        long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
        std::string out(p, static_cast<size_t>(n));
        BIO_free(mem);
        BN_free(bn);
        return out;
    };
    // The 4-byte FFFFFFFF is printed on one line in decimal and hex, while the 8-byte values
    // become a byte dump. The dump puts 00 in front when the top bit is set, as for 80 but not for
    // 11, and breaks after 15 bytes. F1 to 0F is 15 bytes; with the leading 00 it is 16, so the
    // last one moves to a second line.
    struct Case {
        const char *label, *hex;
        bool negative;
        const char *out;
    } cases[] = {
        {"e:", "10001", false, "e: 65537 (0x10001)\n"},
        {nullptr, "10001", false, "65537 (0x10001)\n"},
        {"x:", "0", false, "x: 0\n"},
        {"x:", "FFFFFFFF", true, "x: -4294967295 (-0xffffffff)\n"},
        {"n:", "8000000000000001", false, "n:\n    00:80:00:00:00:00:00:00:01\n"},
        {"n:", "1122334455667788", true, "n: (Negative)\n    11:22:33:44:55:66:77:88\n"},
        {"m:", "0102030405060708090A0B0C0D0E0F10", false,
         "m:\n    01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:\n    10\n"},
        {"m:", "F102030405060708090A0B0C0D0E0F", false,
         "m:\n    00:f1:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:\n    0f\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.out, print_bn(c.label, c.hex, c.negative)) << c.hex;

    // The calls below write to one BIO and are compared as a single text. It starts with "pub:",
    // so the refused null number must have written nothing, not even its label.
    BIO *mem = BIO_new(BIO_mem_method());
    EXPECT_EQ(0, vnr_bio_print_labeled_bignum(mem, "x:", nullptr));
    unsigned char bytes[16];
    // The bytes run from a0 to af. Their top bit is set, yet the buffer printer adds no 00 in
    // front, unlike the number printer, and it breaks the line after 15 bytes in the same way.
    for (int i = 0; i < 16; i++) bytes[i] = static_cast<unsigned char>(0xa0 + i);
    EXPECT_EQ(1, vnr_bio_print_labeled_buf(mem, "pub:", bytes, sizeof bytes));
    FFC_PARAMS ffc;
    // The structure is an uninitialised local; this has to come before any field is set or
    // printed.
    vnr_ffc_params_init(&ffc);
    // A named group prints as its name alone. Once the identifier is back at 0, the numbers
    // themselves are printed, and values that were not set, such as q, get no line.
    ffc.nid = OBJ_sn2nid("ffdhe2048");
    EXPECT_EQ(1, vnr_bio_print_ffc_params(mem, &ffc));
    ffc.nid = 0;
    BN_hex2bn(&ffc.p, "17");
    BN_hex2bn(&ffc.g, "5");
    // Hex 17 is 23 in decimal, so the output shows "23 (0x17)"; the generator index 3 gets a line
    // of its own after the numbers.
    vnr_ffc_params_set_gindex(&ffc, 3);
    EXPECT_EQ(1, vnr_bio_print_ffc_params(mem, &ffc));
    // Releases the numbers that BN_hex2bn allocated into p and g.
    vnr_ffc_params_cleanup(&ffc);
    char *p = nullptr;
    long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
    EXPECT_EQ("pub:\n    a0:a1:a2:a3:a4:a5:a6:a7:a8:a9:aa:ab:ac:ad:ae:\n    af\n"
              "GROUP: ffdhe2048\n"
              "P:    23 (0x17)\nG:    5 (0x5)\ngindex: 3\n",
              std::string(p, static_cast<size_t>(n)));
    BIO_free(mem);
}

}  // namespace

// ---- the cache of collected encoders ----

namespace {

// The encoders of a context as "provider:structure", in order, with the
// provider-side contexts they hold.
std::vector<std::string> encoder_list(VNR_ENCODER_CTX *ctx, std::vector<void *> *provctxs = nullptr) {
    std::vector<std::string> out;
    for (int i = 0; i < VNR_ENCODER_CTX_count_encoders(ctx); i++) {
        auto *ei = static_cast<VNR_ENCODER_INSTANCE *>(VELNOR_sk_get(ctx->encoder_insts, i));
        const char *s = VNR_ENCODER_INSTANCE_get_output_structure(ei);
        // Each entry reads provider, output type, structure, for example "enctest:der:params",
        // with "-" for a missing structure.
        out.push_back(std::string(VNR_PROVIDER_get0_name(VNR_ENCODER_get0_provider(ei->encoder))) + ":" +
                      VNR_ENCODER_INSTANCE_get_output_type(ei) + ":" + (s ? s : "-"));
        // Borrowed pointers, valid only until the encoder context is freed. They are appended, so
        // the caller passes an empty vector.
        if (provctxs) provctxs->push_back(VNR_ENCODER_INSTANCE_get_encoder_ctx(ei));
    }
    return out;
}

}  // namespace

// A hit makes the same instances, in the same order, as the walk of the
// store did, each with a provider-side context of its own: a setting on
// one context never reaches another.  One entry serves every output type
// and structure of a selection.
TEST_F(EncoderTest, CacheHitGivesTheColdListWithFreshContexts) {
    // Starts from an empty cache so that the first context below is collected from the store and
    // the count of entries is exact.
    ASSERT_EQ(1, vnr_encoder_cache_flush(libctx));
    EXPECT_EQ(0u, vnr_encoder_cache_count(libctx));
    std::vector<void *> cold_ctxs, hit_ctxs;
    VNR_ENCODER_CTX *cold = for_key("DER", "ToyStruct");
    ASSERT_NE(nullptr, cold);
    EXPECT_EQ(1u, vnr_encoder_cache_count(libctx));
    // Same key and selection while the first context is still alive: the count stays at 1, so this
    // one was served by the existing entry.
    VNR_ENCODER_CTX *hit = for_key("DER", "ToyStruct");
    ASSERT_NE(nullptr, hit);
    EXPECT_EQ(1u, vnr_encoder_cache_count(libctx));
    std::vector<std::string> list = encoder_list(cold, &cold_ctxs);
    EXPECT_EQ(12u, list.size());
    EXPECT_EQ(list, encoder_list(hit, &hit_ctxs));
    for (size_t i = 0; i < cold_ctxs.size(); i++) {
        EXPECT_NE(nullptr, hit_ctxs[i]) << list[i];
        // Both encoder contexts are alive here, so different addresses do prove separate
        // provider-side contexts and not reused memory.
        EXPECT_NE(cold_ctxs[i], hit_ctxs[i]) << list[i];
    }
    ASSERT_EQ(1, VNR_ENCODER_CTX_set_cipher(cold, "AES-128-CBC", "fips=no"));
    int set = 0;
    // Adds one for each provider-side context that took the cipher. At least one has to, otherwise
    // the check that the other context is untouched would prove nothing.
    for (void *c : cold_ctxs) set += static_cast<enctest::EncCtx *>(c)->cipher == "AES-128-CBC";
    EXPECT_GT(set, 0);
    for (void *c : hit_ctxs) EXPECT_EQ("", static_cast<enctest::EncCtx *>(c)->cipher);
    VNR_ENCODER_CTX_free(cold);
    VNR_ENCODER_CTX_free(hit);

    // Cold and hit write the same bytes for every structure; the other
    // provider's encoders still get imported copies.
    for (const char *structure : {"ToyStruct", "OtherOnly", "PrivateKeyInfo", "SubjectPublicKeyInfo"}) {
        std::string out[2];
        for (int pass = 0; pass < 2; pass++) {
            // Only the first pass flushes, so it collects afresh, and the second finds the entry
            // the first one left.
            if (pass == 0) {
                ASSERT_EQ(1, vnr_encoder_cache_flush(libctx));
            }
            VNR_ENCODER_CTX *ctx = for_key("DER", structure);
            ASSERT_NE(nullptr, ctx) << structure;
            bool ok = false;
            out[pass] = encode(ctx, &ok);
            EXPECT_TRUE(ok) << structure;
            VNR_ENCODER_CTX_free(ctx);
        }
        EXPECT_EQ(out[0], out[1]) << structure;
    }
    // The selection decides the collection (the parameters encoder).
    VNR_ENCODER_CTX *params = for_key("DER", nullptr, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    // The last loop above ends with one entry, for the key pair selection. The parameters
    // selection adds the second.
    EXPECT_EQ(2u, vnr_encoder_cache_count(libctx));
    std::vector<std::string> p = encoder_list(params);
    EXPECT_NE(p.end(), std::find(p.begin(), p.end(), "enctest:der:params"));
    VNR_ENCODER_CTX_free(params);
}

// Loading a provider empties the cache, and the next context is collected
// afresh with the new provider's encoders; unloading one empties it again.
TEST_F(EncoderTest, LoadingOrUnloadingAProviderRebuilds) {
    // Kept alive over the loading and the unloading, so that its list can be compared with one
    // collected afterwards.
    VNR_ENCODER_CTX *before = for_key("DER", nullptr);
    ASSERT_NE(nullptr, before);
    EXPECT_EQ(1u, vnr_encoder_cache_count(libctx));
    // Registers the init function of the other provider under a second name, which yields the same
    // set of encoders once more.
    ASSERT_TRUE(VNR_PROVIDER_add_builtin(libctx, "encother2", enctest::other_provider_init));
    VNR_PROVIDER *third = VNR_PROVIDER_load(libctx, "encother2");
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(0u, vnr_encoder_cache_count(libctx));
    VNR_ENCODER_CTX *after = for_key("DER", nullptr);
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(1u, vnr_encoder_cache_count(libctx));
    // The other provider contributes 3 encoders to such a list, as WhichEncodersAKeyGets shows, so
    // 12 becomes 15.
    EXPECT_EQ(VNR_ENCODER_CTX_count_encoders(before) + 3, VNR_ENCODER_CTX_count_encoders(after));
    std::vector<std::string> got = encoder_list(after);
    EXPECT_NE(got.end(), std::find_if(got.begin(), got.end(), [](const std::string &s) {
                  return s.rfind("encother2:", 0) == 0;
              }));
    // Freed before the unload, so no context of the test still holds encoders of the third
    // provider when it goes.
    VNR_ENCODER_CTX_free(after);
    ASSERT_EQ(1, VNR_PROVIDER_unload(third));
    EXPECT_EQ(0u, vnr_encoder_cache_count(libctx));
    after = for_key("DER", nullptr);
    ASSERT_NE(nullptr, after);
    // With the third provider gone, a fresh collection equals the one made before it was loaded,
    // in order as well as in content.
    EXPECT_EQ(encoder_list(before), encoder_list(after));
    VNR_ENCODER_CTX_free(after);
    VNR_ENCODER_CTX_free(before);
}

// Keys of no key manager (types the name map cannot key on) leave no entry.
TEST_F(EncoderTest, KeysWithoutAKeyManagerLeaveNoEntry) {
    ASSERT_EQ(1, vnr_encoder_cache_flush(libctx));
    ASSERT_EQ(1, vnr_encoder_cache_flush(nullptr));
    // The keys below are created without a library context, so an entry could land in the default
    // one. Both caches are watched for that reason.
    size_t global_before = vnr_encoder_cache_count(nullptr);
    for (int type : {EVP_PKEY_RSA, EVP_PKEY_EC, EVP_PKEY_ED25519, EVP_PKEY_X25519}) {
        EVP_PKEY *legacy = EVP_PKEY_new();
        ASSERT_NE(nullptr, legacy);
        legacy->type = type;
        legacy->pkey = legacy;  // stands for a legacy record; never read
        VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(legacy, EVP_PKEY_KEYPAIR, "DER", nullptr, nullptr);
        ASSERT_NE(nullptr, ctx) << type;
        EXPECT_EQ(0, VNR_ENCODER_CTX_count_encoders(ctx)) << type;
        VNR_ENCODER_CTX_free(ctx);
        // Detaches the self-reference before the free, as in LegacyKeyGetsNoEncoders.
        legacy->pkey = nullptr;
        legacy->type = EVP_PKEY_NONE;
        EVP_PKEY_free(legacy);
    }
    EXPECT_EQ(0u, vnr_encoder_cache_count(libctx));
    EXPECT_EQ(global_before, vnr_encoder_cache_count(nullptr));
}

// The library's own encoders: for each key type, selection and structure a
// context from the cache writes the bytes a freshly collected one does.
TEST_F(EncoderTest, RealKeysWriteTheSameBytesFromTheCache) {
    struct KeyCase {
        const char *type;
        const char *param;
    } keys[] = {{"EC", "P-256"}, {"ED25519", nullptr}, {"X25519", nullptr}, {"RSA", nullptr}};
    struct Out {
        int selection;
        const char *type;
        const char *structure;
    } outs[] = {
        {EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo"},
        {EVP_PKEY_KEYPAIR, "PEM", "PrivateKeyInfo"},
        {EVP_PKEY_PUBLIC_KEY, "DER", "SubjectPublicKeyInfo"},
        {EVP_PKEY_PUBLIC_KEY, "PEM", "SubjectPublicKeyInfo"},
        {EVP_PKEY_KEYPAIR, "DER", "type-specific"},
        {EVP_PKEY_PUBLIC_KEY, "TEXT", nullptr},
    };
    for (const KeyCase &k : keys) {
        // The key generator takes variable arguments that depend on the type: a curve name for EC,
        // a bit count for RSA, nothing for the others. The bit count must really be a size_t,
        // since a plain int would not be converted on the way.
        EVP_PKEY *pk = k.param ? EVP_PKEY_Q_keygen(nullptr, nullptr, k.type, k.param)
                               : std::strcmp(k.type, "RSA") == 0 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024})
                                                                 : EVP_PKEY_Q_keygen(nullptr, nullptr, k.type);
        ASSERT_NE(nullptr, pk) << k.type;
        for (const Out &o : outs) {
            std::string bytes[2];
            std::vector<std::string> lists[2];
            // Not every type has an encoder for every row, so success is not demanded; a fresh and
            // a cached context just have to agree.
            int ok[2] = {};
            for (int pass = 0; pass < 2; pass++) {
                if (pass == 0) {
                    // These keys belong to the default library context, so it is that cache which
                    // is emptied before the first pass.
                    ASSERT_EQ(1, vnr_encoder_cache_flush(nullptr));
                }
                VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(pk, o.selection, o.type, o.structure, nullptr);
                ASSERT_NE(nullptr, ctx) << k.type << " " << o.type;
                lists[pass] = encoder_list(ctx);
                unsigned char *buf = nullptr;
                size_t len = 0;
                ok[pass] = VNR_ENCODER_to_data(ctx, &buf, &len);
                if (ok[pass]) bytes[pass].assign(reinterpret_cast<char *>(buf), len);
                // The output may be a private key, so the buffer is wiped before it is released.
                VNR_clear_free(buf, len);
                VNR_ENCODER_CTX_free(ctx);
            }
            const std::string what = std::string(k.type) + " " + o.type + " " + (o.structure ? o.structure : "-");
            // One entry after both passes: the first pass made it and the second added none.
            EXPECT_EQ(1u, vnr_encoder_cache_count(nullptr)) << what;
            EXPECT_FALSE(lists[0].empty()) << what;
            EXPECT_EQ(lists[0], lists[1]) << what;
            EXPECT_EQ(ok[0], ok[1]) << what;
            EXPECT_EQ(bytes[0], bytes[1]) << what;
            // With the list cached, the context of only the encoder the
            // search runs first writes the same bytes (the key writers'
            // short way); there is one wherever the whole context writes.
            VNR_ENCODER_CTX *first = vnr_encoder_ctx_new_first_for_pkey(pk, o.selection, o.type, o.structure);
            // No such context is acceptable only where the whole one could not write either. The
            // rest of the row is then skipped, and the loop goes on with the next output form.
            if (!first) {
                EXPECT_EQ(0, ok[0]) << what;
                continue;
            }
            EXPECT_EQ(1, VNR_ENCODER_CTX_count_encoders(first)) << what;
            unsigned char *buf = nullptr;
            size_t len = 0;
            EXPECT_EQ(ok[0], VNR_ENCODER_to_data(first, &buf, &len)) << what;
            EXPECT_EQ(bytes[0], std::string(reinterpret_cast<char *>(buf), buf ? len : 0)) << what;
            VNR_clear_free(buf, len);
            VNR_ENCODER_CTX_free(first);
        }
        EVP_PKEY_free(pk);
    }
    // Rows that could not be encoded may have left errors behind; they are dropped so that they do
    // not reach a later test.
    ERR_clear_queue();
}

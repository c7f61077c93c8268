// The default provider's BLAKE2BMAC, BLAKE2SMAC, POLY1305 and SIPHASH: the
// published vectors fed every way through the MAC front end, and, driven
// through their dispatch tables as the front end drives them, the
// parameters, the refusals and the one-time use of a Poly1305 key.

#include "digest_check.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/core.h"
#include "dravik/evp_mac.h"
#include "dravik/provider.h"

#include <cstring>
#include <memory>
#include <vector>
#include <string>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

// Places 57 above bit 23 and the reason below it, so a comparison with take_error() checks both
// halves of the code at once. For kInvalidKeyLength the value is 57 * 2^23 + 105 = 478150761. The
// reason has to stay below 2^23 or it would run into the upper part.
constexpr uint32_t prov_code(int reason) { return (57u << 23) | static_cast<uint32_t>(reason); }
constexpr int kInvalidKeyLength = 105;
constexpr int kInvalidCustomLength = 111;
constexpr int kInvalidSaltLength = 112;
constexpr int kNotXofOrInvalidLength = 113;
constexpr int kNoKeySet = 114;

// MAC function numbers.
enum : int {
    // The values count up from 1, so kSetCtxParams is 9. functions() matches them against
    // function_id in the provider's dispatch tables, so inserting or reordering an entry would put
    // functions into slots of the wrong type.
    kNew = 1, kDup, kFree, kInit, kUpdate, kFinal, kGetParams, kGetCtxParams, kSetCtxParams,
};

// Typed slots filled by functions(). A slot whose id does not occur in the table stays null, and
// take() relies on that initial null to tell whether a slot is still free.
struct MacFns {
    void *(*newctx)(void *) = nullptr;
    void *(*dupctx)(void *) = nullptr;
    void (*freectx)(void *) = nullptr;
    int (*init)(void *, const unsigned char *, size_t, const VNR_PARAM *) = nullptr;
    int (*update)(void *, const unsigned char *, size_t) = nullptr;
    int (*final)(void *, unsigned char *, size_t *, size_t) = nullptr;
    int (*get_params)(VNR_PARAM *) = nullptr;
    int (*get_ctx_params)(void *, VNR_PARAM *) = nullptr;
    int (*set_ctx_params)(void *, const VNR_PARAM *) = nullptr;
};

// The first function offered for a slot wins; later ones are ignored. The cast restores the
// signature declared in MacFns, and it must be the function's real one, because calling through a
// mismatched pointer type is undefined.
template <class F>
void take(F &slot, void (*fn)(void)) {
    if (!slot) slot = reinterpret_cast<F>(fn);
}

// One context, freed with its scope.
struct Mac {
    MacFns f;
    void *ctx;
    // The null argument stands where a provider context would be passed, so contexts here are made
    // without one.
    explicit Mac(const MacFns &fns) : f(fns), ctx(fns.newctx(nullptr)) {}
    // Takes ownership of a context made elsewhere, such as the result of dupctx; the caller must
    // not free it as well.
    Mac(const MacFns &fns, void *c) : f(fns), ctx(c) {}
    // Runs also when a failed ASSERT leaves the test early, so no path needs its own cleanup.
    ~Mac() { f.freectx(ctx); }
    // A copy would hold the same ctx and free it a second time.
    Mac(const Mac &) = delete;
};

class ProvMacTest : public QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        // The assignment sits inside the assertion, so a failed load stops the set-up and the test
        // body does not run.
        ASSERT_NE(nullptr, prov_ = VNR_PROVIDER_load(nullptr, "default"));
    }
    void TearDown() override {
        // The provider goes before the base class finishes, the reverse of the order in SetUp.
        VNR_PROVIDER_unload(prov_);
        QueueCheckedTest::TearDown();
    }

    // Collects the functions of one MAC from the provider's algorithm list for operation 3. If the
    // name is not found, the expectation at the end fails and the returned slots are all null, so
    // a Mac built from them would call a null newctx.
    MacFns functions(const char *name) {
        MacFns f;
        int no_cache = 0;
        const VNR_ALGORITHM *algs = VNR_PROVIDER_query_operation(prov_, 3, &no_cache);
        for (const VNR_ALGORITHM *a = algs; a && a->algorithm_names; ++a) {
            const std::string names = a->algorithm_names;
            // Only the first of the colon-separated names counts: an entry "A:B" is found as "A"
            // and not as "B". Without a colon, find returns npos and substr keeps the whole
            // string.
            if (names.substr(0, names.find(':')) != name) continue;
            EXPECT_STREQ("provider=default", a->property_definition);
            // A function_id of 0 ends the table, which is why the numbering of the enum starts at
            // 1.
            for (const VNR_DISPATCH *d = a->implementation; d->function_id != 0; ++d) {
                switch (d->function_id) {
                    case kNew: take(f.newctx, d->function); break;
                    case kDup: take(f.dupctx, d->function); break;
                    case kFree: take(f.freectx, d->function); break;
                    case kInit: take(f.init, d->function); break;
                    case kUpdate: take(f.update, d->function); break;
                    case kFinal: take(f.final, d->function); break;
                    case kGetParams: take(f.get_params, d->function); break;
                    case kGetCtxParams: take(f.get_ctx_params, d->function); break;
                    case kSetCtxParams: take(f.set_ctx_params, d->function); break;
                    default: break;
                }
            }
        }
        // The list is handed back only after the pointers were copied out. They are called later,
        // while prov_ keeps the provider loaded.
        VNR_PROVIDER_unquery_operation(prov_, 3, algs);
        EXPECT_NE(nullptr, f.newctx) << name;
        return f;
    }

    // The MAC keyed with `key` (and the parameters, when given) as a digest
    // under test producing `outlen` bytes.
    static digest_fn keyed(const MacFns &f, const byte_vec &key, size_t outlen, const VNR_PARAM *params = nullptr) {
        // The capture copies f and key, but of params only the pointer. The caller's array, and
        // the values it points to, must still exist whenever the returned function is called.
        return [=](const piece_list &pieces) {
            // Each call gets a fresh context, so one run over a message cannot influence the next.
            Mac m(f);
            // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and
            // this lambda returns the tag.
            EXPECT_EQ(1, m.f.init(m.ctx, key.data(), key.size(), params));
            for (auto p : pieces) EXPECT_EQ(1, m.f.update(m.ctx, p.data(), p.size()));
            byte_vec out(outlen);
            size_t outl = 0;
            EXPECT_EQ(1, m.f.final(m.ctx, out.data(), &outl, out.size()));
            EXPECT_EQ(outlen, outl);
            return out;
        };
    }

    // Set in SetUp and held until TearDown; tests also compare it with the provider of a fetched
    // MAC.
    VNR_PROVIDER *prov_ = nullptr;
};

using mac_ptr = std::shared_ptr<EVP_MAC>;

// Shared ownership lets the functions built by through_front_end copy the handle and keep the MAC
// alive for as long as they exist.
mac_ptr fetch_mac(const char *name) { return mac_ptr(EVP_MAC_fetch(nullptr, name, nullptr), EVP_MAC_free); }

// A fetched MAC keyed with `key` (and the parameters, when given) through
// the front end, as a digest under test producing `outlen` bytes.
digest_fn through_front_end(const mac_ptr &mac, const byte_vec &key, size_t outlen,
                            const std::vector<VNR_PARAM> &params = {}) {
    // The vector is copied, but its elements still point at the caller's values, which therefore
    // must outlive the returned function.
    return [=](const piece_list &pieces) {
        std::vector<VNR_PARAM> p = params;
        // Callers pass the list without its end marker, so the empty default becomes an array
        // holding the marker alone.
        p.push_back(VNR_PARAM_make_end());
        EVP_MAC_CTX *c = EVP_MAC_CTX_new(mac.get());
        EXPECT_EQ(1, EVP_MAC_init(c, key.data(), key.size(), p.data()));
        // Asked after init, because a "size" among the parameters takes effect there.
        EXPECT_EQ(outlen, EVP_MAC_CTX_get_mac_size(c));
        for (auto piece : pieces) EXPECT_EQ(1, EVP_MAC_update(c, piece.data(), piece.size()));
        byte_vec out(outlen);
        size_t outl = 0;
        EXPECT_EQ(1, EVP_MAC_final(c, out.data(), &outl, out.size()));
        EXPECT_EQ(outlen, outl);
        EVP_MAC_CTX_free(c);
        return out;
    };
}

// The output length of a "BLAKE2b(n)" group in bytes.
size_t group_bytes(const std::string &group) {
    // stoul stops at the closing parenthesis, and the number is in bits: "BLAKE2b(224)" gives 224
    // / 8 = 28 and "BLAKE2b(8)" gives 1.
    return std::stoul(group.substr(group.find('(') + 1)) / 8;
}

// Every name fetches; the vectors pass through the front end.
TEST_F(ProvMacTest, PublishedVectorsThroughTheFrontEnd) {
    // Comparing provider pointers shows that the fetch, by name or by object identifier, ended at
    // the instance loaded in SetUp. The temporary handle lives until the end of the whole
    // expression.
    for (const char *name : {"BLAKE2BMAC", "1.3.6.1.4.1.1722.12.2.1", "BLAKE2SMAC", "1.3.6.1.4.1.1722.12.2.2",
                             "POLY1305", "SIPHASH"})
        EXPECT_EQ(prov_, EVP_MAC_get0_provider(fetch_mac(name).get())) << name;
    const mac_ptr poly = fetch_mac("POLY1305"), sip = fetch_mac("SIPHASH"), b2b = fetch_mac("BLAKE2BMAC");
    ASSERT_TRUE(poly && sip && b2b);
    run_botan_macs("botan/mac/poly1305.vec", {"Poly1305"},
                   [&](const byte_vec &key, const std::string &) { return through_front_end(poly, key, 16); });
    // size8 stores the address of this variable, not its value, so it has to stay alive and
    // unchanged while the digests run.
    static size_t eight = 8;
    const std::vector<VNR_PARAM> size8{VNR_PARAM_make_size_t("size", &eight)};
    run_botan_macs("botan/mac/siphash.vec", {"SipHash(2,4)"},
                   [&](const byte_vec &key, const std::string &) { return through_front_end(sip, key, 8, size8); });
    const vectors::wycheproof_use use{.algorithm = "SipHash-2-4", .test_keys = {"key", "msg", "tag"}};
    vectors::run_wycheproof(
        "wycheproof/siphash_2_4_test.json", use,
        [&](const vectors::wycheproof_case &t) {
            // The lambda returns nothing, so a fatal assertion is allowed here; it abandons this
            // case alone, before its tag is compared.
            ASSERT_EQ(vectors::expected::valid, t.result());
            check_every_split(t.bytes("msg"), t.bytes("tag"), through_front_end(sip, t.bytes("key"), 8, size8));
        },
        kSinglePath);
    // One slot for each output length up to 64 bytes, indexed by the length itself. Each group's
    // parameter points at its own slot, so a function made for 28 bytes is not disturbed when one
    // for 64 is made.
    static size_t sizes[65];
    run_botan_macs("botan/mac/blake2bmac.vec",
                   {"BLAKE2b(8)", "BLAKE2b(224)", "BLAKE2b(256)", "BLAKE2b(384)", "BLAKE2b(512)"},
                   [&](const byte_vec &key, const std::string &group) {
                       const size_t n = group_bytes(group);
                       sizes[n] = n;
                       return through_front_end(b2b, key, n, {VNR_PARAM_make_size_t("size", &sizes[n])});
                   });
}

// RFC 8439 section 2.5.2; a key of 31 bytes; no second message under one
// key; a context never keyed is refused, not run.
TEST_F(ProvMacTest, Poly1305OneTimeKey) {
    const MacFns f = functions("POLY1305");
    const byte_vec key = vectors::from_hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    const std::string msg = "Cryptographic Forum Research Group";
    const byte_vec tag = vectors::from_hex("a8061dc1305136c6c22b8baf0c0127a9");
    const byte_vec m(msg.begin(), msg.end());
    EXPECT_EQ(tag, keyed(f, key, 16)(piece_list{m}));

    Mac mac(f);
    unsigned char out[16];
    size_t outl = 0;
    // The refusals come before any key is set, and each error is taken right after its call so
    // that the next comparison sees its own.
    EXPECT_EQ(0, mac.f.init(mac.ctx, nullptr, 0, nullptr));
    EXPECT_EQ(prov_code(kNoKeySet), take_error());
    EXPECT_EQ(0, mac.f.update(mac.ctx, m.data(), m.size()));
    EXPECT_EQ(prov_code(kNoKeySet), take_error());
    EXPECT_EQ(0, mac.f.final(mac.ctx, out, &outl, sizeof out));
    EXPECT_EQ(prov_code(kNoKeySet), take_error());
    EXPECT_EQ(0, mac.f.init(mac.ctx, key.data(), 31, nullptr));
    EXPECT_EQ(prov_code(kInvalidKeyLength), take_error());

    // A key set through the parameters; init without a key is allowed while
    // nothing was fed.
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("key", const_cast<uint8_t *>(key.data()), key.size()),
                          VNR_PARAM_make_end()};
    // The key arrives in the parameters while the key argument is null; the tag compared further
    // down proves that this key was used.
    ASSERT_EQ(1, mac.f.init(mac.ctx, nullptr, 0, params));
    ASSERT_EQ(1, mac.f.init(mac.ctx, nullptr, 0, nullptr));
    ASSERT_EQ(1, mac.f.update(mac.ctx, m.data(), m.size()));
    // Once data was fed, an init without a key is refused, yet the message must survive: the final
    // that succeeds below still gives the published tag.
    EXPECT_EQ(0, mac.f.init(mac.ctx, nullptr, 0, nullptr));
    // One byte short of the 16-byte tag. This refusal must not use up the key, since the same
    // context is finished right after.
    EXPECT_EQ(0, mac.f.final(mac.ctx, out, &outl, 15));
    ERR_clear_queue();
    ASSERT_EQ(1, mac.f.final(mac.ctx, out, &outl, sizeof out));
    EXPECT_EQ(16u, outl);
    EXPECT_EQ(0, std::memcmp(tag.data(), out, 16));
    // After the tag the key is gone: neither more data nor a second tag.
    EXPECT_EQ(0, mac.f.update(mac.ctx, m.data(), 1));
    EXPECT_EQ(prov_code(kNoKeySet), take_error());
    EXPECT_EQ(0, mac.f.final(mac.ctx, out, &outl, sizeof out));
    EXPECT_EQ(prov_code(kNoKeySet), take_error());

    size_t size = 0;
    VNR_PARAM get[] = {VNR_PARAM_make_size_t("size", &size), VNR_PARAM_make_end()};
    // get_params takes no context: the tag size is fixed for the algorithm and can be read without
    // one.
    ASSERT_EQ(1, f.get_params(get));
    EXPECT_EQ(16u, size);
}

// RFC 7693 appendix A with a key; "size" is part of the parameter block;
// lengths out of range are refused with their reasons; init without a key
// starts over with the key already set.
TEST_F(ProvMacTest, Blake2MacParameters) {
    const MacFns b = functions("BLAKE2BMAC"), s = functions("BLAKE2SMAC");
    // key33 is one byte over the 32-byte limit of BLAKE2s; key64 is the full length for BLAKE2b.
    byte_vec key64(64), key33(33);
    for (size_t i = 0; i < 64; i++) key64[i] = static_cast<uint8_t>(i);
    const byte_vec empty;
    // The keyed BLAKE2b-512 of the empty message with key 00..3f (the
    // reference implementation's KAT, also in Botan's file).
    const byte_vec kat = vectors::from_hex(
        "10ebb67700b1868efb4417987acf4690ae9d972fb7a590c2f02871799aaa4786"
        "b5e996e8f0f4eb981fc214b005f42d2ff4233499391653df7aefcbc13fc51568");
    // An empty piece list means final directly after init, with no update call in between.
    EXPECT_EQ(kat, keyed(b, key64, 64)(piece_list{}));
    size_t size = 32;
    VNR_PARAM size32[] = {VNR_PARAM_make_size_t("size", &size), VNR_PARAM_make_end()};
    // If the shorter tag were the long one cut off, its 32 bytes would equal the start of kat.
    // They must differ because the output length is hashed in with the parameter block.
    const byte_vec short_mac = keyed(b, key64, 32, size32)(piece_list{});
    EXPECT_FALSE(std::equal(short_mac.begin(), short_mac.end(), kat.begin()));

    Mac mac(s);
    EXPECT_EQ(0, mac.f.init(mac.ctx, nullptr, 0, nullptr));
    EXPECT_EQ(prov_code(kNoKeySet), take_error());
    EXPECT_EQ(0, mac.f.init(mac.ctx, key33.data(), 33, nullptr));
    EXPECT_EQ(prov_code(kInvalidKeyLength), take_error());
    // One byte more than the 8 that BLAKE2s takes for its salt and its personalisation.
    uint8_t nine[9] = {};
    // The first row assigns 33 to the variable size and takes its address in one expression.
    // size32 points at the same variable, so it no longer asks for 32 bytes from here on.
    const struct {
        VNR_PARAM param;
        int reason;
    } refused[] = {
        {VNR_PARAM_make_size_t("size", &(size = 33)), kNotXofOrInvalidLength},
        {VNR_PARAM_make_octet_string("custom", nine, 9), kInvalidCustomLength},
        {VNR_PARAM_make_octet_string("salt", nine, 9), kInvalidSaltLength},
        {VNR_PARAM_make_octet_string("key", key33.data(), 33), kInvalidKeyLength},
    };
    // The context has no key yet, which shows that these lengths are checked when set and not put
    // off until init.
    for (const auto &r : refused) {
        SCOPED_TRACE(r.param.key);
        VNR_PARAM params[] = {r.param, VNR_PARAM_make_end()};
        EXPECT_EQ(0, mac.f.set_ctx_params(mac.ctx, params));
        EXPECT_EQ(prov_code(r.reason), take_error());
    }
    // Salt and personalisation of their full lengths change the result.
    uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first half of key64, since 32 bytes is the longest key BLAKE2s accepts.
    const byte_vec k32(key64.begin(), key64.begin() + 32);
    const byte_vec plain = keyed(s, k32, 32)(piece_list{});
    VNR_PARAM salted[] = {VNR_PARAM_make_octet_string("salt", eight, 8), VNR_PARAM_make_end()};
    VNR_PARAM custom[] = {VNR_PARAM_make_octet_string("custom", eight, 8), VNR_PARAM_make_end()};
    const byte_vec with_salt = keyed(s, k32, 32, salted)(piece_list{});
    const byte_vec with_custom = keyed(s, k32, 32, custom)(piece_list{});
    EXPECT_NE(plain, with_salt);
    EXPECT_NE(plain, with_custom);
    EXPECT_NE(with_salt, with_custom);

    // Restart without a key; a buffer too small is refused.
    const byte_vec abc{'a', 'b', 'c'};
    ASSERT_EQ(1, mac.f.init(mac.ctx, k32.data(), k32.size(), nullptr));
    // These eight bytes must be dropped by the init that follows; the expected tag covers "abc"
    // alone.
    ASSERT_EQ(1, mac.f.update(mac.ctx, eight, 8));
    ASSERT_EQ(1, mac.f.init(mac.ctx, nullptr, 0, nullptr));
    ASSERT_EQ(1, mac.f.update(mac.ctx, abc.data(), 3));
    unsigned char out[32];
    size_t outl = 0;
    // 31 bytes are too few for the 32-byte tag. The failed call must leave the state intact, as
    // the next one finishes the same message.
    EXPECT_EQ(0, mac.f.final(mac.ctx, out, &outl, 31));
    ERR_clear_queue();
    ASSERT_EQ(1, mac.f.final(mac.ctx, out, &outl, 32));
    EXPECT_EQ(keyed(s, k32, 32)(piece_list{abc}), byte_vec(out, out + 32));
    size_t got_size = 0, block = 0;
    VNR_PARAM get[] = {VNR_PARAM_make_size_t("size", &got_size), VNR_PARAM_make_size_t("block-size", &block),
                       VNR_PARAM_make_end()};
    // Read after final: the sizes remain available from a finished context.
    ASSERT_EQ(1, mac.f.get_ctx_params(mac.ctx, get));
    EXPECT_EQ(32u, got_size);
    EXPECT_EQ(64u, block);
}

// SipHash's sizes and rounds: 16 bytes by default, 8 on request, 12 refused;
// the rounds read 2 and 4 until set; init without a key restarts from the
// keyed state; a duplicate continues the message.
TEST_F(ProvMacTest, SipHashParameters) {
    const MacFns f = functions("SIPHASH");
    byte_vec key(16);
    for (size_t i = 0; i < 16; i++) key[i] = static_cast<uint8_t>(i);
    byte_vec msg(15);
    for (size_t i = 0; i < 15; i++) msg[i] = static_cast<uint8_t>(i);
    // The reference implementation's 128-bit output for 15 bytes.
    EXPECT_EQ(vectors::from_hex("5493e99933b0a8117e08ec0f97cfc3d9"), keyed(f, key, 16)(piece_list{msg}));

    Mac mac(f);
    size_t size = 0;
    unsigned int c = 0, d = 0;
    VNR_PARAM get[] = {VNR_PARAM_make_size_t("size", &size), VNR_PARAM_make_uint("c-rounds", &c),
                       VNR_PARAM_make_uint("d-rounds", &d), VNR_PARAM_make_end()};
    // Read before a key is set, so the rounds reported are the defaults.
    ASSERT_EQ(1, mac.f.get_ctx_params(mac.ctx, get));
    EXPECT_EQ(2u, c);
    EXPECT_EQ(4u, d);
    size_t twelve = 12;
    VNR_PARAM bad_size[] = {VNR_PARAM_make_size_t("size", &twelve), VNR_PARAM_make_end()};
    EXPECT_EQ(0, mac.f.set_ctx_params(mac.ctx, bad_size));
    // One byte short of the 16-byte key. Neither this refusal nor the one for the size stops the
    // context from being keyed below.
    EXPECT_EQ(0, mac.f.init(mac.ctx, key.data(), 15, nullptr));
    size_t eight = 8;
    VNR_PARAM size8[] = {VNR_PARAM_make_size_t("size", &eight), VNR_PARAM_make_end()};
    ASSERT_EQ(1, mac.f.init(mac.ctx, key.data(), key.size(), size8));
    // Seven bytes do not fill SipHash's 8-byte word, so the duplicate must carry over buffered
    // input as well as the hash state.
    ASSERT_EQ(1, mac.f.update(mac.ctx, msg.data(), 7));
    // Duplicated before the restart below, so that it keeps the seven bytes that mac is about to
    // drop. The Mac takes ownership of the new context.
    Mac dup(f, mac.f.dupctx(mac.ctx));
    // Drops the seven bytes but keeps the key and the size of 8, so the whole message can be fed
    // from its start.
    ASSERT_EQ(1, mac.f.init(mac.ctx, nullptr, 0, nullptr));
    ASSERT_EQ(1, mac.f.update(mac.ctx, msg.data(), msg.size()));
    // The remaining 15 - 7 = 8 bytes. Both contexts have now seen the same message, one in a
    // single piece and one in two, and must agree on the tag.
    ASSERT_EQ(1, dup.f.update(dup.ctx, msg.data() + 7, msg.size() - 7));
    unsigned char out[16], out2[16];
    size_t outl = 0;
    EXPECT_EQ(0, mac.f.final(mac.ctx, out, &outl, 7));
    ASSERT_EQ(1, mac.f.final(mac.ctx, out, &outl, 8));
    EXPECT_EQ(8u, outl);
    ASSERT_EQ(1, dup.f.final(dup.ctx, out2, &outl, 8));
    EXPECT_EQ(0, std::memcmp(out, out2, 8));
    EXPECT_EQ(keyed(f, key, 8, size8)(piece_list{msg}), byte_vec(out, out + 8));
    // The array from above is reused: its entries still point at size, c and d, so this call
    // overwrites them with the current settings.
    ASSERT_EQ(1, mac.f.get_ctx_params(mac.ctx, get));
    EXPECT_EQ(8u, size);

    // SipHash-1-3 differs from SipHash-2-4.
    unsigned int one = 1, three = 3;
    VNR_PARAM rounds[] = {VNR_PARAM_make_uint("c-rounds", &one), VNR_PARAM_make_uint("d-rounds", &three),
                          VNR_PARAM_make_end()};
    // Both sides use the default 16-byte output, so the rounds are the only difference between
    // them.
    EXPECT_NE(keyed(f, key, 16)(piece_list{msg}), keyed(f, key, 16, rounds)(piece_list{msg}));
}

}  // namespace

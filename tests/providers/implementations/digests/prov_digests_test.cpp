// The built-in providers' digests, end to end: every name and alias of the
// digest tables fetches, the published vectors pass through the digest
// front end fed every way, and the implementations' parameters, output
// lengths, extendable output and refusals behave as callers rely on.

#include "digest_check.h"
#include "md2_examples.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/core.h"
#include "dravik/evp.h"
#include "dravik/provider.h"
#include "dravik/sha.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

// The value 57 sits from bit 23 upwards and the reason fills the bits below, so a reason has to
// stay under 2^23 or it would spill into the upper part. For reason 166 the result is 478150656 +
// 166 = 478150822. Comparing against the packed value checks both halves of an error entry at
// once.
constexpr uint32_t prov_code(int reason) { return (57u << 23) | static_cast<uint32_t>(reason); }
constexpr int kFailedToGetParameter = 103;
constexpr int kFailedToSetParameter = 104;
constexpr int kInvalidDigestLength = 166;
constexpr int kInvalidDigestSize = 218;
constexpr int kUpdateCallOutOfOrder = 240;

using md_ptr = std::shared_ptr<EVP_MD>;
using ctx_ptr = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)>;

ctx_ptr new_ctx() { return ctx_ptr(EVP_MD_CTX_new(), EVP_MD_CTX_free); }

// A failed fetch comes back as a pointer equal to nullptr, which is why the tests check the result
// before using it. Ownership is shared because the closures made by through_front_end keep their
// own copy of the digest.
md_ptr fetch(const char *name, const char *propq = nullptr) {
    return md_ptr(EVP_MD_fetch(nullptr, name, propq), EVP_MD_free);
}

// A fetched digest as a digest under test: init (with a "size" parameter
// when one is given), the pieces, then the output: final, or with `xof` an
// extendable-output final of `outlen` bytes.
digest_fn through_front_end(const md_ptr &md, size_t outlen, bool xof = false, size_t size_param = 0) {
    // Capturing by value matters: the closure is stored in maps and runs after the caller's loop
    // variable is gone, so it has to hold its own reference to the digest.
    return [=](const piece_list &pieces) {
        // EVP_DigestFinal_ex is not told how large the buffer is, so the fixed-length path
        // allocates the maximum and trims to the reported length afterwards. The extendable path
        // asks for exactly `outlen` bytes.
        byte_vec out(xof ? outlen : EVP_MAX_MD_SIZE);
        ctx_ptr c = new_ctx();
        // The captured size_param is const inside the lambda, while the parameter record needs the
        // address of a writable value that lives until init has read it.
        size_t sz = size_param;
        VNR_PARAM params[2] = {VNR_PARAM_make_size_t("size", &sz), VNR_PARAM_make_end()};
        // A size_param of 0 stands for "no parameter", so init gets a null pointer and the digest
        // keeps its default length. A real size of 0 can't be tested through this helper.
        EXPECT_EQ(1, EVP_DigestInit_ex2(c.get(), md.get(), size_param ? params : nullptr));
        // An empty piece list makes no update call, which hashes the empty message. The checks
        // here are EXPECT, not ASSERT, because ASSERT returns without a value and the lambda has
        // to return one.
        for (auto p : pieces) EXPECT_EQ(1, EVP_DigestUpdate(c.get(), p.data(), p.size()));
        if (xof) {
            EXPECT_EQ(1, EVP_DigestFinalXOF(c.get(), out.data(), outlen));
        } else {
            unsigned int len = 0;
            EXPECT_EQ(1, EVP_DigestFinal_ex(c.get(), out.data(), &len));
            // Without `xof`, `outlen` does not steer the digest; it is just the length the final
            // call is expected to report.
            EXPECT_EQ(outlen, len);
            out.resize(len);
        }
        return out;
    };
}

// One implementation's functions, taken from its dispatch table as the
// front end takes them (the first entry of a number wins).
struct DigestFns {
    void *(*newctx)(void *) = nullptr;
    int (*init)(void *, const VNR_PARAM *) = nullptr;
    int (*update)(void *, const unsigned char *, size_t) = nullptr;
    int (*final)(void *, unsigned char *, size_t *, size_t) = nullptr;
    // Stays null when the table has no squeeze entry, so a caller that handles digests of both
    // kinds has to test it before the call.
    int (*squeeze)(void *, unsigned char *, size_t *, size_t) = nullptr;
    void (*freectx)(void *) = nullptr;
    void *(*dupctx)(const void *) = nullptr;
    void (*copyctx)(void *, const void *) = nullptr;
    int (*get_params)(VNR_PARAM *) = nullptr;
    int (*set_ctx_params)(void *, const VNR_PARAM *) = nullptr;
    int (*get_ctx_params)(void *, VNR_PARAM *) = nullptr;
};

// F is deduced from the field passed in, so the cast always targets that field's own signature. A
// slot that is already filled is left alone, which gives the first-entry-wins rule. The compiler
// can't check that the table's function really has that signature; the function id chosen in the
// switch has to guarantee it.
template <class F>
void take(F &slot, void (*fn)(void)) {
    if (!slot) slot = reinterpret_cast<F>(fn);
}

// Gives the tests direct access to an implementation's functions, for cases where the front end
// would stand between the test and a buffer size or return value. The provider handles come from
// the base fixture.
class ProvDigestTest : public BuiltinProvidersTest {
protected:
    // The functions of the row of `prov`'s digest table whose first name is
    // `name`.
    DigestFns functions(const char *name, bool legacy = false) {
        // Starts with null fields and fills them from the matching row. If no row matches, the
        // caller gets the empty set back along with a failed expectation.
        DigestFns f;
        VNR_PROVIDER *prov = legacy ? legacy_ : deflt_;
        int no_cache = 0;
        const VNR_ALGORITHM *algs = VNR_PROVIDER_query_operation(prov, 1, &no_cache);
        // The null check on `algs` turns a provider without a table into an empty result instead
        // of a crash; a null name ends the table.
        for (const VNR_ALGORITHM *a = algs; a && a->algorithm_names; ++a) {
            const std::string names = a->algorithm_names;
            // The match is against the first name alone: for a row "A:B:C", "A" is found and "B"
            // is not. In a row with a single name, find returns npos and substr takes the whole
            // string.
            if (names.substr(0, names.find(':')) != name) continue;
            for (const VNR_DISPATCH *d = a->implementation; d->function_id != 0; ++d) {
                switch (d->function_id) {
                    case VNR_FUNC_DIGEST_NEWCTX: take(f.newctx, d->function); break;
                    case VNR_FUNC_DIGEST_INIT: take(f.init, d->function); break;
                    case VNR_FUNC_DIGEST_UPDATE: take(f.update, d->function); break;
                    case VNR_FUNC_DIGEST_FINAL: take(f.final, d->function); break;
                    case VNR_FUNC_DIGEST_SQUEEZE: take(f.squeeze, d->function); break;
                    case VNR_FUNC_DIGEST_FREECTX: take(f.freectx, d->function); break;
                    case VNR_FUNC_DIGEST_DUPCTX: take(f.dupctx, d->function); break;
                    case VNR_FUNC_DIGEST_COPYCTX: take(f.copyctx, d->function); break;
                    case VNR_FUNC_DIGEST_GET_PARAMS: take(f.get_params, d->function); break;
                    case VNR_FUNC_DIGEST_SET_CTX_PARAMS: take(f.set_ctx_params, d->function); break;
                    case VNR_FUNC_DIGEST_GET_CTX_PARAMS: take(f.get_ctx_params, d->function); break;
                    default: break;
                }
            }
        }
        // The function pointers were copied into `f` before the table is handed back, so nothing
        // in the result refers to the rows.
        VNR_PROVIDER_unquery_operation(prov, 1, algs);
        // A missing row is reported here under its name, but the function still returns, since a
        // value-returning function can't use ASSERT.
        EXPECT_NE(nullptr, f.newctx) << name;
        return f;
    }
};

// Every name and alias of both providers' digest rows fetches the
// implementation of that provider.
TEST_F(ProvDigestTest, EveryNameAndAliasFetches) {
    for (VNR_PROVIDER *prov : {deflt_, legacy_}) {
        // The property query ties the fetch to one provider. Without it, a name that both offered
        // could be answered by the other one and the provider comparison below would be
        // meaningless.
        const std::string propq = std::string("provider=") + VNR_PROVIDER_get0_name(prov);
        int no_cache = 0;
        const VNR_ALGORITHM *algs = VNR_PROVIDER_query_operation(prov, 1, &no_cache);
        ASSERT_NE(nullptr, algs);
        size_t rows = 0;
        for (const VNR_ALGORITHM *a = algs; a->algorithm_names; ++a, ++rows) {
            std::stringstream names(a->algorithm_names);
            std::string first, name;
            while (std::getline(names, name, ':')) {
                // The first name of the row is the reference for its aliases. EVP_MD_is_a then
                // shows that an alias leads to the same algorithm, not merely to some digest of
                // the right provider.
                if (first.empty()) first = name;
                md_ptr md = fetch(name.c_str(), propq.c_str());
                ASSERT_NE(nullptr, md) << name << " of " << propq;
                EXPECT_EQ(prov, EVP_MD_get0_provider(md.get())) << name;
                EXPECT_TRUE(EVP_MD_is_a(md.get(), first.c_str())) << name;
            }
        }
        // Guards against a nearly empty table, with which the loop would pass after checking next
        // to nothing.
        EXPECT_GT(rows, 3u);
        VNR_PROVIDER_unquery_operation(prov, 1, algs);
    }
}

TEST_F(ProvDigestTest, PublishedVectorsThroughTheFrontEnd) {
    // `group` is the heading the vector file uses and `name` is what gets fetched. The two differ
    // on purpose in many rows, so several spellings of the names are exercised along the way.
    struct Named {
        const char *group, *name;
        size_t outlen;
    };
    const struct {
        const char *file;
        std::vector<Named> digests;
    } files[] = {
        {"botan/hash/sha1.vec", {{"SHA-1", "SHA1", 20}}},
        {"botan/hash/sha2_32.vec", {{"SHA-224", "SHA2-224", 28}, {"SHA-256", "SHA256", 32}}},
        {"botan/hash/sha2_64.vec",
         {{"SHA-384", "SHA-384", 48}, {"SHA-512", "SHA512", 64}, {"SHA-512-256", "SHA2-512/256", 32}}},
        {"botan/hash/sha3.vec",
         {{"SHA-3(224)", "SHA3-224", 28},
          {"SHA-3(256)", "SHA3-256", 32},
          {"SHA-3(384)", "SHA3-384", 48},
          {"SHA-3(512)", "SHA3-512", 64}}},
        {"botan/hash/keccak.vec",
         {{"Keccak-1600(224)", "KECCAK-224", 28},
          {"Keccak-1600(256)", "KECCAK-256", 32},
          {"Keccak-1600(384)", "KECCAK-384", 48},
          {"Keccak-1600(512)", "KECCAK-512", 64}}},
        {"botan/hash/md4.vec", {{"MD4", "MD4", 16}}},
        {"botan/hash/md5.vec", {{"MD5", "MD5", 16}}},
        {"botan/hash/ripemd160.vec", {{"RIPEMD-160", "RMD160", 20}}},
        {"botan/hash/sm3.vec", {{"SM3", "SM3", 32}}},
        {"botan/hash/whirlpool.vec", {{"Whirlpool", "WHIRLPOOL", 64}}},
        {"botan/hash/blake2s.vec", {{"BLAKE2s(256)", "BLAKE2s256", 32}}},
    };
    for (const auto &f : files) {
        std::map<std::string, digest_fn> digests;
        for (const Named &d : f.digests) {
            md_ptr md = fetch(d.name);
            ASSERT_NE(nullptr, md) << d.name;
            // The closure takes its own reference to `md`, which goes out of scope at the end of
            // this iteration, before run_botan_digests uses the map.
            digests[d.group] = through_front_end(md, d.outlen);
        }
        run_botan_digests(f.file, digests);
    }
    // BLAKE2b's shorter outputs through the "size" parameter, and the
    // extendable-output functions through their output length.
    md_ptr b2b = fetch("BLAKE2B-512"), shake128 = fetch("SHAKE-128"), shake256 = fetch("SHAKE256");
    ASSERT_TRUE(b2b && shake128 && shake256);
    // The number in a group name counts bits and the arguments count bytes: 256 / 8 = 32, 384 / 8
    // = 48. The fixed-length final has no length argument, so the two shorter outputs need the
    // "size" parameter as well; 64 is the default and needs none.
    run_botan_digests("botan/hash/blake2b.vec", {{"BLAKE2b(256)", through_front_end(b2b, 32, false, 32)},
                                                 {"BLAKE2b(384)", through_front_end(b2b, 48, false, 48)},
                                                 {"BLAKE2b(512)", through_front_end(b2b, 64)}});
    // These take their length from the extendable-output final, again bits against bytes: 1120 / 8
    // = 140 and 2000 / 8 = 250.
    run_botan_digests("botan/hash/shake.vec", {{"SHAKE-128(128)", through_front_end(shake128, 16, true)},
                                               {"SHAKE-128(1120)", through_front_end(shake128, 140, true)},
                                               {"SHAKE-256(256)", through_front_end(shake256, 32, true)},
                                               {"SHAKE-256(2000)", through_front_end(shake256, 250, true)}});
    const vectors::botan_use use{.keys = {{"In"}, {"Out"}}, .groups = {"SHAKE-128", "SHAKE-256"}};
    // The output length varies from record to record, so the digest function is built anew for
    // each one from the length of its "Out" value.
    vectors::run_botan("botan/xof/shake.vec", use, [&](const vectors::botan_record &r) {
        const byte_vec out = r.bytes("Out");
        check_every_split(r.bytes("In"), out,
                          through_front_end(r.group() == "SHAKE-128" ? shake128 : shake256, out.size(), true));
    });
}

// RFC 1319, appendix A.5.
TEST_F(ProvDigestTest, Md2PublishedExamples) {
    md_ptr md = fetch("MD2", "provider=legacy");
    ASSERT_NE(nullptr, md);
    for (const auto &c : kMd2Rfc1319Examples) {
        const std::string msg(c.in);
        check_every_split(byte_vec(msg.begin(), msg.end()), vectors::from_hex(c.out), through_front_end(md, 16));
    }
}

// The sizes, block sizes and flags each digest reports, and the failure of
// a parameter that cannot take its value.
TEST_F(ProvDigestTest, DigestParameters) {
    // For the Keccak family the block size is the 200-byte state less twice the security strength
    // in bytes: SHA3-384 gives 200 - 2 * 48 = 104, SHAKE-256 gives 200 - 2 * 32 = 136. SHAKE-256
    // reports size 0 because it has no fixed output length.
    const struct {
        const char *name;
        size_t blocksize, size;
        int xof, algid_absent;
    } cases[] = {
        {"SHA1", 64, 20, 0, 1},        {"SHA2-256/192", 64, 24, 0, 1}, {"SHA2-512/224", 128, 28, 0, 1},
        {"MD5-SHA1", 64, 36, 0, 0},    {"NULL", 0, 0, 0, 0},           {"SHA3-384", 104, 48, 0, 1},
        {"SHAKE-256", 136, 0, 1, 0},   {"KECCAK-KMAC-128", 168, 32, 1, 0}, {"KECCAK-KMAC-256", 136, 64, 1, 0},
        {"BLAKE2S-256", 64, 32, 0, 0}, {"BLAKE2B-512", 128, 64, 0, 0}, {"MD2", 16, 16, 0, 0},
        {"WHIRLPOOL", 64, 64, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        md_ptr md = fetch(c.name);
        ASSERT_NE(nullptr, md);
        // No row expects 99, so a record that was left unwritten shows up as a mismatch. Starting
        // from 0 would hide that for the rows whose expected value is 0.
        size_t blocksize = 99, size = 99;
        int xof = 99, absent = 99;
        VNR_PARAM params[] = {VNR_PARAM_make_size_t("blocksize", &blocksize), VNR_PARAM_make_size_t("size", &size),
                              VNR_PARAM_make_int("xof", &xof), VNR_PARAM_make_int("algid-absent", &absent),
                              VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_MD_get_params(md.get(), params));
        EXPECT_EQ(c.blocksize, blocksize);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.xof, xof);
        EXPECT_EQ(c.algid_absent, absent);
    }
    // Only the records asked for are written; a record of the wrong type
    // fails after the ones before it were stored.
    DigestFns f = functions("SHA2-256");
    // 7 differs from the expected 64, so the check after the failed call can tell a stored block
    // size from an untouched one.
    size_t size = 0, blocksize = 7;
    VNR_PARAM only_size[] = {VNR_PARAM_make_size_t("size", &size), VNR_PARAM_make_end()};
    EXPECT_EQ(1, f.get_params(only_size));
    EXPECT_EQ(32u, size);
    char text[8];
    VNR_PARAM bad[] = {VNR_PARAM_make_size_t("blocksize", &blocksize), VNR_PARAM_make_utf8_string("xof", text, 8),
                       VNR_PARAM_make_end()};
    EXPECT_EQ(0, f.get_params(bad));
    EXPECT_EQ(64u, blocksize);
    // The parameter layer raises its own entry first; the digest's reason is
    // the newest.
    EXPECT_EQ(prov_code(kFailedToSetParameter), ERR_peek_newest_code());
    // Entries left in the queue would be seen by later checks that read the error queue.
    ERR_clear_queue();
}

// final refuses a buffer smaller than the digest without an error; the
// NULL digest reports 0 bytes for any buffer.
TEST_F(ProvDigestTest, FinalBufferSizes) {
    const struct {
        const char *name;
        size_t size;
        // Selects which provider's table functions() searches. The names have to be the first of
        // their rows, because aliases are not matched there.
        bool legacy;
    } cases[] = {{"SHA2-256/192", 24, false}, {"MD5-SHA1", 36, false}, {"SHA2-512", 64, false},
                 {"RIPEMD-160", 20, true},    {"MD4", 16, true},       {"WHIRLPOOL", 64, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DigestFns f = functions(c.name, c.legacy);
        void *ctx = f.newctx(nullptr);
        ASSERT_NE(nullptr, ctx);
        unsigned char out[64];
        // An arbitrary starting value: the refused final has to leave it as it is, so a caller
        // can't mistake a stale or partial length for a result.
        size_t outl = 12345;
        ASSERT_EQ(1, f.init(ctx, nullptr));
        // One byte short is the tightest refusal, for example 23 for the 24-byte SHA2-256/192; the
        // exact size is then accepted below.
        EXPECT_EQ(0, f.final(ctx, out, &outl, c.size - 1));
        EXPECT_EQ(12345u, outl);
        // A fresh init makes the accepted call independent of whatever the refused final did to
        // the context.
        ASSERT_EQ(1, f.init(ctx, nullptr));
        EXPECT_EQ(1, f.final(ctx, out, &outl, c.size));
        EXPECT_EQ(c.size, outl);
        f.freectx(ctx);
    }
    DigestFns null = functions("NULL");
    void *ctx = null.newctx(nullptr);
    size_t outl = 99;
    EXPECT_EQ(1, null.init(ctx, nullptr));
    EXPECT_EQ(1, null.update(ctx, reinterpret_cast<const unsigned char *>("x"), 1));
    // With no output to write, a null buffer of size 0 is a valid destination, even though a byte
    // was fed in.
    EXPECT_EQ(1, null.final(ctx, nullptr, &outl, 0));
    EXPECT_EQ(0u, outl);
    null.freectx(ctx);
}

// A duplicated or copied context carries the partial block with it.
TEST_F(ProvDigestTest, DuplicatesContinueTheMessage) {
    md_ptr md = fetch("SHA2-512");
    ASSERT_NE(nullptr, md);
    // SHA-512 works on 128-byte blocks, so 200 bytes leave one block processed and 72 bytes
    // buffered. Both the chaining state and the buffer therefore have to reach the copies. The
    // 23-byte tail brings the buffer to 95 bytes, still in the same block.
    const std::string head(200, 'h'), tail = "the rest of the message";
    ctx_ptr a = new_ctx(), b = new_ctx();
    ASSERT_EQ(1, EVP_DigestInit_ex(a.get(), md.get(), nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(a.get(), head.data(), head.size()));
    ctx_ptr dup(EVP_MD_CTX_dup(a.get()), EVP_MD_CTX_free);
    ASSERT_NE(nullptr, dup);
    ASSERT_EQ(1, EVP_MD_CTX_copy_ex(b.get(), a.get()));
    unsigned char out[3][64];
    int i = 0;
    // The source is finished first. If a copy shared state with it, the later updates would run on
    // a context already used up and the outputs would differ.
    for (EVP_MD_CTX *c : {a.get(), dup.get(), b.get()}) {
        ASSERT_EQ(1, EVP_DigestUpdate(c, tail.data(), tail.size()));
        ASSERT_EQ(1, EVP_DigestFinal_ex(c, out[i++], nullptr));
    }
    EXPECT_EQ(0, std::memcmp(out[0], out[1], 64));
    EXPECT_EQ(0, std::memcmp(out[0], out[2], 64));
    // Three equal outputs could still be equally wrong, so the one-shot over the joined message
    // supplies an independent value.
    unsigned char one_shot[64];
    const std::string whole = head + tail;
    ASSERT_NE(nullptr, SHA512(reinterpret_cast<const unsigned char *>(whole.data()), whole.size(), one_shot));
    EXPECT_EQ(0, std::memcmp(out[0], one_shot, 64));
}

// The SHA one-shots run through the front end; without an output buffer
// each returns its own static buffer, the same on every call.
TEST_F(ProvDigestTest, ShaOneShots) {
    const unsigned char abc[] = {'a', 'b', 'c'};
    const struct {
        unsigned char *(*fn)(const unsigned char *, size_t, unsigned char *);
        const char *name;
    } cases[] = {{SHA1, "SHA1"}, {SHA224, "SHA224"}, {SHA256, "SHA256"}, {SHA384, "SHA384"}, {SHA512, "SHA512"}};
    std::vector<unsigned char *> buffers;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        md_ptr md = fetch(c.name);
        // The expected digest comes from the front end; its length also sets how many bytes of the
        // 64-byte buffers are compared.
        const byte_vec expected = through_front_end(md, EVP_MD_get_size(md.get()))(piece_list{{abc, 3}});
        unsigned char out[64];
        ASSERT_EQ(out, c.fn(abc, 3, out));
        EXPECT_EQ(0, std::memcmp(expected.data(), out, expected.size()));
        unsigned char *st = c.fn(abc, 3, nullptr);
        ASSERT_NE(nullptr, st);
        // This call hashes "ab" and overwrites the static buffer, whose address must not change.
        // The next line hashes "abc" again, showing that the content is recomputed and not left
        // over from the first call.
        EXPECT_EQ(st, c.fn(abc, 2, nullptr));
        EXPECT_EQ(0, std::memcmp(expected.data(), c.fn(abc, 3, nullptr), expected.size()));
        buffers.push_back(st);
    }
    std::sort(buffers.begin(), buffers.end());
    // std::unique finds neighbours only, hence the sort before it. Getting the end iterator back
    // means that no two of the five functions share a buffer.
    EXPECT_EQ(buffers.end(), std::unique(buffers.begin(), buffers.end()));
}

// "ssl3-ms" carries the SSL 3.0 master secret into the running handshake
// hash: the result is SHA-1(secret || pad2 || SHA-1(messages || secret ||
// pad1)), for MD5-SHA1 the same for each half.  A text value is ignored.
TEST_F(ProvDigestTest, Ssl3MasterSecretParameter) {
    unsigned char secret[48];
    for (int i = 0; i < 48; i++) secret[i] = static_cast<unsigned char>(0xa0 + i);
    const std::string msgs = "client hello, server hello, certificate";
    // Hashes the parts joined in order and returns the raw bytes as a string, so that an inner
    // digest can be passed on as a part of the outer one.
    auto hash = [](const char *name, const std::vector<std::string> &parts) {
        md_ptr md = fetch(name);
        ctx_ptr c = new_ctx();
        EXPECT_EQ(1, EVP_DigestInit_ex(c.get(), md.get(), nullptr));
        for (const auto &p : parts) EXPECT_EQ(1, EVP_DigestUpdate(c.get(), p.data(), p.size()));
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EXPECT_EQ(1, EVP_DigestFinal_ex(c.get(), out, &len));
        return std::string(reinterpret_cast<char *>(out), len);
    };
    const std::string ms(reinterpret_cast<char *>(secret), 48);
    // The pad length depends on the hash: 40 bytes for SHA-1 and 48 for MD5. This is why the two
    // halves of MD5-SHA1 can't share one inner computation.
    const std::string inner = hash("SHA1", {msgs, ms, std::string(40, '\x36')});
    const std::string expected_sha1 = hash("SHA1", {ms, std::string(40, '\x5c'), inner});
    const std::string md5_inner = hash("MD5", {msgs, ms, std::string(48, '\x36')});
    const std::string expected_md5 = hash("MD5", {ms, std::string(48, '\x5c'), md5_inner});

    for (const char *name : {"SHA1", "MD5-SHA1"}) {
        SCOPED_TRACE(name);
        md_ptr md = fetch(name);
        ASSERT_NE(nullptr, md);
        ctx_ptr c = new_ctx();
        ASSERT_EQ(1, EVP_DigestInit_ex(c.get(), md.get(), nullptr));
        ASSERT_EQ(1, EVP_DigestUpdate(c.get(), msgs.data(), msgs.size()));
        char text[] = "not a secret";
        VNR_PARAM as_text[] = {VNR_PARAM_make_utf8_string("ssl3-ms", text, sizeof text - 1), VNR_PARAM_make_end()};
        // The call succeeds although the value has the wrong type. Had the text been hashed in,
        // the final comparison would fail, since the expected value contains the messages and one
        // secret.
        EXPECT_EQ(1, EVP_MD_CTX_set_params(c.get(), as_text));
        VNR_PARAM short_secret[] = {VNR_PARAM_make_octet_string("ssl3-ms", secret, 47), VNR_PARAM_make_end()};
        // 47 bytes is one short of the required length. The refusal must also leave the running
        // hash unchanged, because the same context goes on to the valid call.
        EXPECT_EQ(0, EVP_MD_CTX_set_params(c.get(), short_secret));
        ERR_clear_queue();
        VNR_PARAM params[] = {VNR_PARAM_make_octet_string("ssl3-ms", secret, 48), VNR_PARAM_make_end()};
        // The secret has to be given after the last message and before final, since the inner hash
        // ends with secret and pad1.
        ASSERT_EQ(1, EVP_MD_CTX_set_params(c.get(), params));
        unsigned char out[36];
        unsigned int len = 0;
        ASSERT_EQ(1, EVP_DigestFinal_ex(c.get(), out, &len));
        const std::string got(reinterpret_cast<char *>(out), len);
        // The combined digest is 36 bytes, the 16 of MD5 followed by the 20 of SHA-1, so the order
        // of the concatenation matters.
        EXPECT_EQ(std::string(name) == "SHA1" ? expected_sha1 : expected_md5 + expected_sha1, got);
    }
}

// SHAKE's output length: set once it holds for later inits; two squeezes
// continue one stream; no length is an error; the Keccak of KMAC has no
// squeeze.
TEST_F(ProvDigestTest, ExtendableOutput) {
    md_ptr md = fetch("SHAKE-128");
    ASSERT_NE(nullptr, md);
    const std::string m1 = "first message", m2 = "second";
    // Computes the reference on a new context with the length given to the final call, so it
    // doesn't depend on the "xoflen" handling under test.
    auto expected = [&](const std::string &m, size_t n) {
        byte_vec out(n);
        ctx_ptr c = new_ctx();
        EXPECT_EQ(1, EVP_DigestInit_ex(c.get(), md.get(), nullptr));
        EXPECT_EQ(1, EVP_DigestUpdate(c.get(), m.data(), m.size()));
        EXPECT_EQ(1, EVP_DigestFinalXOF(c.get(), out.data(), n));
        return out;
    };
    size_t xoflen = 100;
    VNR_PARAM params[] = {VNR_PARAM_make_size_t("xoflen", &xoflen), VNR_PARAM_make_end()};
    ctx_ptr c = new_ctx();
    ASSERT_EQ(1, EVP_DigestInit_ex2(c.get(), md.get(), params));
    ASSERT_EQ(1, EVP_DigestUpdate(c.get(), m1.data(), m1.size()));
    byte_vec out(100);
    unsigned int len = 0;
    ASSERT_EQ(1, EVP_DigestFinal_ex(c.get(), out.data(), &len));
    EXPECT_EQ(100u, len);
    EXPECT_EQ(expected(m1, 100), out);
    // Neither a digest nor parameters are passed: the context reuses its digest, and the length of
    // 100 has to survive from the first init.
    ASSERT_EQ(1, EVP_DigestInit_ex2(c.get(), nullptr, nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(c.get(), m2.data(), m2.size()));
    ASSERT_EQ(1, EVP_DigestFinal_ex(c.get(), out.data(), &len));
    EXPECT_EQ(100u, len);
    EXPECT_EQ(expected(m2, 100), out);

    // Squeezes of 16 and 16, 1 and 31, continue one stream.
    for (size_t first : {16u, 1u}) {
        byte_vec stream(32);
        ASSERT_EQ(1, EVP_DigestInit_ex2(c.get(), md.get(), nullptr));
        ASSERT_EQ(1, EVP_DigestUpdate(c.get(), m1.data(), m1.size()));
        ASSERT_EQ(1, EVP_DigestSqueeze(c.get(), stream.data(), first));
        ASSERT_EQ(1, EVP_DigestSqueeze(c.get(), stream.data() + first, 32 - first));
        EXPECT_EQ(expected(m1, 32), stream);
    }

    // Through the functions: "xoflen" wins over "size"; a buffer size of 0
    // reports the length and writes nothing; no length at all is refused.
    DigestFns f = functions("SHAKE-256");
    void *ctx = f.newctx(nullptr);
    size_t a = 40, b = 12, got_x = 0, got_s = 0;
    // "size" stands first in the array with 12, so taking the first record would give 12 where 40
    // is expected.
    VNR_PARAM both[] = {VNR_PARAM_make_size_t("size", &b), VNR_PARAM_make_size_t("xoflen", &a),
                        VNR_PARAM_make_end()};
    size_t outl = 0;
    ASSERT_EQ(1, f.init(ctx, nullptr));
    // This must run before set_ctx_params: SHAKE-256 has no length by default, and the refusal can
    // be seen only while none has been set. The buffer itself is large enough.
    EXPECT_EQ(0, f.final(ctx, out.data(), &outl, out.size()));
    EXPECT_EQ(prov_code(kInvalidDigestLength), take_error());
    ASSERT_EQ(1, f.set_ctx_params(ctx, both));
    VNR_PARAM get[] = {VNR_PARAM_make_size_t("xoflen", &got_x), VNR_PARAM_make_size_t("size", &got_s),
                       VNR_PARAM_make_end()};
    ASSERT_EQ(1, f.get_ctx_params(ctx, get));
    EXPECT_EQ(40u, got_x);
    EXPECT_EQ(40u, got_s);
    // The length query does not finish the context, as the call after it still gets as far as
    // checking the buffer size.
    EXPECT_EQ(1, f.final(ctx, nullptr, &outl, 0));
    EXPECT_EQ(40u, outl);
    // A buffer that cannot take the output is refused, not overrun.
    EXPECT_EQ(0, f.final(ctx, out.data(), &outl, 39));
    ERR_clear_queue();
    char text[4];
    VNR_PARAM bad[] = {VNR_PARAM_make_utf8_string("xoflen", text, 4), VNR_PARAM_make_end()};
    EXPECT_EQ(0, f.set_ctx_params(ctx, bad));
    EXPECT_EQ(prov_code(kFailedToGetParameter), ERR_peek_newest_code());
    ERR_clear_queue();
    f.freectx(ctx);

    DigestFns kmac = functions("KECCAK-KMAC-128");
    ctx = kmac.newctx(nullptr);
    ASSERT_EQ(1, kmac.init(ctx, nullptr));
    // The table does have a squeeze entry here, but calling it fails. The final call after it
    // still delivers the fixed 32 bytes, so the refused squeeze does not spoil the context.
    EXPECT_EQ(0, kmac.squeeze(ctx, out.data(), &outl, 16));
    EXPECT_EQ(1, kmac.final(ctx, out.data(), &outl, 32));
    EXPECT_EQ(32u, outl);
    kmac.freectx(ctx);
}

// Data given after the output was taken is refused with an error, never
// dropped while reporting success.
TEST_F(ProvDigestTest, UpdateAfterOutputIsRefused) {
    const unsigned char data[200] = {1, 2, 3};
    for (const char *name : {"SHA3-256", "KECCAK-512", "SHAKE-128"}) {
        SCOPED_TRACE(name);
        DigestFns f = functions(name);
        void *ctx = f.newctx(nullptr);
        size_t xoflen = 32, outl = 0;
        // "xoflen" matters to SHAKE-128, which would otherwise have no length for final. The other
        // two get the same record and init is expected to succeed with it.
        VNR_PARAM params[] = {VNR_PARAM_make_size_t("xoflen", &xoflen), VNR_PARAM_make_end()};
        unsigned char out[64];
        for (bool squeeze : {false, true}) {
            // The first pass takes the output with final, the second with squeeze; digests without
            // a squeeze function do just the first.
            if (squeeze && !f.squeeze) continue;
            // Starting again with init has to lift the refusal left by the previous pass, or the
            // update that follows would fail.
            ASSERT_EQ(1, f.init(ctx, params));
            ASSERT_EQ(1, f.update(ctx, data, 3));
            if (squeeze)
                ASSERT_EQ(1, f.squeeze(ctx, out, &outl, 16));
            else
                ASSERT_EQ(1, f.final(ctx, out, &outl, sizeof out));
            // 1 and 3 bytes fit in a partial block, while 200 exceeds the block size of all three
            // digests (136, 72 and 168), so both the buffering and the whole-block path have to
            // refuse.
            for (size_t n : {1u, 3u, 200u}) {
                EXPECT_EQ(0, f.update(ctx, data, n));
                EXPECT_EQ(prov_code(kUpdateCallOutOfOrder), take_error());
            }
            // An empty update loses no data, so it succeeds even after the output was taken.
            EXPECT_EQ(1, f.update(ctx, data, 0));
        }
        f.freectx(ctx);
    }
}

// BLAKE2's "size": part of the parameter block (so not a truncation), kept
// by later inits, refused outside 1 to the maximum; final checks the buffer.
TEST_F(ProvDigestTest, Blake2OutputSize) {
    md_ptr b2b = fetch("BLAKE2B-512");
    ASSERT_NE(nullptr, b2b);
    const byte_vec abc{'a', 'b', 'c'};
    const byte_vec full = through_front_end(b2b, 64)(piece_list{abc});
    const byte_vec short32 = through_front_end(b2b, 32, false, 32)(piece_list{abc});
    // If the shorter output were a plain truncation, it would equal the first 32 bytes of the full
    // one.
    EXPECT_FALSE(std::equal(short32.begin(), short32.end(), full.begin()));

    DigestFns f = functions("BLAKE2S-256");
    void *ctx = f.newctx(nullptr);
    unsigned int got = 99;
    // Reads the size as an unsigned int, while it is set as a size_t below; the parameter layer
    // converts between the two widths.
    VNR_PARAM get[] = {VNR_PARAM_make_uint("size", &got), VNR_PARAM_make_end()};
    ASSERT_EQ(1, f.get_ctx_params(ctx, get));
    EXPECT_EQ(0u, got);  // nothing set before the first init
    size_t outl = 0;
    ASSERT_EQ(1, f.init(ctx, nullptr));
    EXPECT_EQ(1, f.final(ctx, nullptr, &outl, 0));
    EXPECT_EQ(32u, outl);
    // The values just outside the range on either side, as BLAKE2s accepts 1 to 32 bytes.
    for (size_t bad : {0u, 33u}) {
        size_t size = bad;
        VNR_PARAM params[] = {VNR_PARAM_make_size_t("size", &size), VNR_PARAM_make_end()};
        EXPECT_EQ(0, f.init(ctx, params));
        EXPECT_EQ(prov_code(kInvalidDigestSize), take_error());
    }
    size_t size = 16;
    VNR_PARAM params[] = {VNR_PARAM_make_size_t("size", &size), VNR_PARAM_make_end()};
    ASSERT_EQ(1, f.init(ctx, params));
    // The second init passes no parameters, so the 16 checked below can come only from the one
    // before it.
    ASSERT_EQ(1, f.init(ctx, nullptr));
    unsigned char out[32];
    EXPECT_EQ(0, f.final(ctx, out, &outl, 15));
    EXPECT_EQ(prov_code(kInvalidDigestSize), take_error());
    // The same message state is finished here after the refusal at 15 bytes, so a refused final
    // must not use up the context.
    EXPECT_EQ(1, f.final(ctx, out, &outl, sizeof out));
    EXPECT_EQ(16u, outl);
    ASSERT_EQ(1, f.get_ctx_params(ctx, get));
    EXPECT_EQ(16u, got);

    // Restarts of a used context: a "size" set between two of them is the
    // next one's, and a duplicate restarts as its source; each output is a
    // fresh context's at that size ("abc").
    const auto digest_abc = [&f](void *c, const VNR_PARAM *at_init) {
        unsigned char buf[32];
        size_t n = 0;
        EXPECT_EQ(1, f.init(c, at_init));
        EXPECT_EQ(1, f.update(c, reinterpret_cast<const unsigned char *>("abc"), 3));
        EXPECT_EQ(1, f.final(c, buf, &n, sizeof buf));
        return byte_vec(buf, buf + n);
    };
    // The reference value: a new context told its size at init, with no earlier use that could
    // influence the result.
    const auto fresh_abc = [&](size_t want) {
        void *c = f.newctx(nullptr);
        size_t s = want;
        VNR_PARAM p[] = {VNR_PARAM_make_size_t("size", &s), VNR_PARAM_make_end()};
        byte_vec out = digest_abc(c, p);
        f.freectx(c);
        return out;
    };
    // `ctx` still carries the 16 set earlier, although it has been finished since.
    EXPECT_EQ(fresh_abc(16), digest_abc(ctx, nullptr));
    size_t size24 = 24;
    VNR_PARAM p24[] = {VNR_PARAM_make_size_t("size", &size24), VNR_PARAM_make_end()};
    // Set after a completed digest and before the next init, so the value has to wait in the
    // context until that init builds its parameter block.
    ASSERT_EQ(1, f.set_ctx_params(ctx, p24));
    EXPECT_EQ(fresh_abc(24), digest_abc(ctx, nullptr));
    // The duplicate is taken from a finished context, so it is the remembered size of 24 that has
    // to be copied, not a message in progress.
    void *dup = f.dupctx(ctx);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(fresh_abc(24), digest_abc(dup, nullptr));
    f.freectx(dup);
    f.freectx(ctx);
}

}  // namespace

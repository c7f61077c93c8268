// The static digest records' own functions, run on the front end's legacy
// path through method-built copies that declare their core's state: every
// record hashes as the implementation fetched under its name (fed every
// way), MDC-2's published examples, SHAKE's output-length control, a SHA-3
// copy resized to another output, and the SSL 3.0 master-secret control of
// SHA-1 and MD5+SHA-1.

#include "digest_check.h"
#include "test_helpers.h"

#include "dravik/evp.h"
#include "dravik/md2.h"
#include "dravik/md4.h"
#include "dravik/md5.h"
#include "dravik/mdc2.h"
#include "dravik/provider.h"
#include "dravik/ripemd.h"
#include "dravik/sha.h"
#include "internal/err.h"
#include "dravik/whirlpool.h"
#include "internal/blake2.h"
#include "internal/md5.h"
#include "internal/sha3.h"
#include "internal/sm3.h"

#include <cstring>
#include <memory>
#include <random>

using namespace vnrtest;

namespace {

using md_ptr = std::unique_ptr<EVP_MD, void (*)(EVP_MD *)>;
using ctx_ptr = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)>;

ctx_ptr new_ctx() { return ctx_ptr(EVP_MD_CTX_new(), EVP_MD_CTX_free); }

// A copy of a static record that declares `state` bytes of core state, so
// that the front end runs the record's functions.
md_ptr legacy_copy(const EVP_MD *record, size_t state) {
    EVP_MD *md = EVP_MD_meth_dup(record);
    EXPECT_NE(nullptr, md);
    if (md) {
        EXPECT_EQ(1, EVP_MD_meth_set_app_datasize(md, static_cast<int>(state)));
    }
    return md_ptr(md, EVP_MD_meth_free);
}

// A method-built record with a static record's functions, sizes and flags
// but another output size (the setters of a built record set a field only
// once, so a copy of the record cannot be resized).
md_ptr resized_copy(const EVP_MD *record, size_t state, int size) {
    EVP_MD *md = EVP_MD_meth_new(EVP_MD_get_type(record), EVP_MD_get_pkey_type(record));
    EXPECT_NE(nullptr, md);
    if (md) {
        EXPECT_EQ(1, EVP_MD_meth_set_result_size(md, size));
        EXPECT_EQ(1, EVP_MD_meth_set_input_blocksize(md, EVP_MD_meth_get_input_blocksize(record)));
        EXPECT_EQ(1, EVP_MD_meth_set_app_datasize(md, static_cast<int>(state)));
        EXPECT_EQ(1, EVP_MD_meth_set_flags(md, EVP_MD_meth_get_flags(record)));
        EXPECT_EQ(1, EVP_MD_meth_set_init(md, EVP_MD_meth_get_init(record)));
        EXPECT_EQ(1, EVP_MD_meth_set_update(md, EVP_MD_meth_get_update(record)));
        EXPECT_EQ(1, EVP_MD_meth_set_final(md, EVP_MD_meth_get_final(record)));
        EXPECT_EQ(1, EVP_MD_meth_set_ctrl(md, EVP_MD_meth_get_ctrl(record)));
    }
    return md_ptr(md, EVP_MD_meth_free);
}

struct Row {
    const EVP_MD *(*record)();
    const char *name;  // fetched for the expected output
    size_t state;
};
const Row kRows[] = {
    {EVP_blake2b512, "BLAKE2B-512", sizeof(BLAKE2B_CTX)},
    {EVP_blake2s256, "BLAKE2S-256", sizeof(BLAKE2S_CTX)},
    {EVP_md2, "MD2", sizeof(MD2_CTX)},
    {EVP_md4, "MD4", sizeof(MD4_CTX)},
    {EVP_md5, "MD5", sizeof(MD5_CTX)},
    {EVP_md5_sha1, "MD5-SHA1", sizeof(MD5_SHA1_CTX)},
    {EVP_mdc2, "MDC2", sizeof(MDC2_CTX)},
    {EVP_ripemd160, "RIPEMD-160", sizeof(RIPEMD160_CTX)},
    {EVP_sha1, "SHA1", sizeof(SHA_CTX)},
    {EVP_sha224, "SHA224", sizeof(SHA256_CTX)},
    {EVP_sha256, "SHA256", sizeof(SHA256_CTX)},
    {EVP_sha384, "SHA384", sizeof(SHA512_CTX)},
    {EVP_sha512, "SHA512", sizeof(SHA512_CTX)},
    {EVP_sha512_224, "SHA512-224", sizeof(SHA512_CTX)},
    {EVP_sha512_256, "SHA512-256", sizeof(SHA512_CTX)},
    {EVP_sha3_224, "SHA3-224", sizeof(KECCAK1600_CTX)},
    {EVP_sha3_256, "SHA3-256", sizeof(KECCAK1600_CTX)},
    {EVP_sha3_384, "SHA3-384", sizeof(KECCAK1600_CTX)},
    {EVP_sha3_512, "SHA3-512", sizeof(KECCAK1600_CTX)},
    {EVP_shake128, "SHAKE128", sizeof(KECCAK1600_CTX)},
    {EVP_shake256, "SHAKE256", sizeof(KECCAK1600_CTX)},
    {EVP_whirlpool, "WHIRLPOOL", sizeof(WHIRLPOOL_CTX)},
    {EVP_sm3, "SM3", sizeof(SM3_CTX)},
};

byte_vec fetched_digest(const char *name, const byte_vec &in, size_t xoflen = 0) {
    md_ptr md(EVP_MD_fetch(nullptr, name, nullptr), EVP_MD_free);
    EXPECT_NE(nullptr, md) << name;
    if (!md) return {};
    byte_vec out(xoflen ? xoflen : EVP_MAX_MD_SIZE);
    ctx_ptr c = new_ctx();
    EXPECT_EQ(1, EVP_DigestInit_ex2(c.get(), md.get(), nullptr));
    EXPECT_EQ(1, EVP_DigestUpdate(c.get(), in.data(), in.size()));
    if (xoflen) {
        EXPECT_EQ(1, EVP_DigestFinalXOF(c.get(), out.data(), xoflen));
    } else {
        unsigned int len = 0;
        EXPECT_EQ(1, EVP_DigestFinal_ex(c.get(), out.data(), &len));
        out.resize(len);
    }
    return out;
}

// The legacy copy as a digest under test.
digest_fn through_legacy_path(const EVP_MD *md) {
    return [md](const piece_list &pieces) {
        byte_vec out(EVP_MAX_MD_SIZE);
        ctx_ptr c = new_ctx();
        unsigned int len = 0;
        EXPECT_EQ(1, EVP_DigestInit_ex(c.get(), md, nullptr));
        for (auto p : pieces) EXPECT_EQ(1, EVP_DigestUpdate(c.get(), p.data(), p.size()));
        EXPECT_EQ(1, EVP_DigestFinal_ex(c.get(), out.data(), &len));
        out.resize(len);
        return out;
    };
}

byte_vec random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    byte_vec v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

using LegacyDigestGlueTest = BuiltinProvidersTest;

TEST_F(LegacyDigestGlueTest, EveryRecordHashesAsTheImplementationUnderItsName) {
    // Empty, short, a block and a half of every rate, and several blocks.
    const size_t lengths[] = {0, 3, 200, 1000};
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        md_ptr md = legacy_copy(r.record(), r.state);
        ASSERT_NE(nullptr, md);
        for (size_t n : lengths) {
            const byte_vec in = random_bytes(n, static_cast<uint32_t>(n) + 7);
            // A fetched SHAKE has no default length: ask for the record's.
            const bool xof = (EVP_MD_get_flags(r.record()) & EVP_MD_FLAG_XOF) != 0;
            const byte_vec expected =
                fetched_digest(r.name, in, xof ? static_cast<size_t>(EVP_MD_get_size(r.record())) : 0);
            ASSERT_EQ(static_cast<size_t>(EVP_MD_get_size(r.record())), expected.size());
            check_every_split(in, expected, through_legacy_path(md.get()));
        }
    }
}

TEST_F(LegacyDigestGlueTest, Mdc2RecordGivesThePublishedExamples) {
    // MDC-2 over DES with padding type 1 (the record's), as published with
    // the algorithm, fed every way through the record's own functions.
    md_ptr md = legacy_copy(EVP_mdc2(), sizeof(MDC2_CTX));
    ASSERT_NE(nullptr, md);
    struct Case {
        const char *in;
        const char *out;
    };
    for (const Case &k : {Case{"", "52525252525252522525252525252525"},
                          Case{"The quick brown fox jumps over the lazy dog", "000ed54e093d61679aefbeae05bfe33a"},
                          Case{"The quick brown fox jumps over the lazy cog", "775f59f8e51aec29c57ac6ab850d58e8"},
                          Case{"Now is the time for all ", "42e50cd224baceba760bdd2bd409281a"}}) {
        SCOPED_TRACE(k.in);
        const byte_vec in(k.in, k.in + std::strlen(k.in));
        check_every_split(in, vectors::from_hex(k.out), through_legacy_path(md.get()));
    }
}

TEST_F(LegacyDigestGlueTest, ShakeOutputLengthControl) {
    md_ptr md = legacy_copy(EVP_shake128(), sizeof(KECCAK1600_CTX));
    ASSERT_NE(nullptr, md);
    EXPECT_EQ(16, EVP_MD_get_size(md.get()));
    EXPECT_NE(0u, EVP_MD_get_flags(md.get()) & EVP_MD_FLAG_XOF);
    const byte_vec in = random_bytes(300, 1);
    for (size_t outlen : {size_t{100}, size_t{1}, size_t{168}, size_t{500}}) {
        SCOPED_TRACE(outlen);
        ctx_ptr c = new_ctx();
        ASSERT_EQ(1, EVP_DigestInit_ex(c.get(), md.get(), nullptr));
        ASSERT_EQ(1, EVP_DigestUpdate(c.get(), in.data(), in.size()));
        byte_vec out(outlen);
        ASSERT_EQ(1, EVP_DigestFinalXOF(c.get(), out.data(), outlen));
        EXPECT_EQ(fetched_digest("SHAKE128", in, outlen), out);
    }
    // Control 3 on the context directly, then the default-length final.
    ctx_ptr c = new_ctx();
    ASSERT_EQ(1, EVP_DigestInit_ex(c.get(), md.get(), nullptr));
    EXPECT_EQ(1, EVP_MD_CTX_ctrl(c.get(), EVP_MD_CTRL_XOF_LEN, 40, nullptr));
    byte_vec out(40);
    unsigned int len = 0;
    ASSERT_EQ(1, EVP_DigestFinal_ex(c.get(), out.data(), &len));
    EXPECT_EQ(fetched_digest("SHAKE128", {}, 40), out);
    // The record's control without a context, and with another code.
    EVP_MD_ctrl_fn ctrl = EVP_MD_meth_get_ctrl(EVP_shake256());
    ASSERT_NE(nullptr, ctrl);
    EXPECT_EQ(0, ctrl(nullptr, EVP_MD_CTRL_XOF_LEN, 100, nullptr));
    ctx_ptr c2 = new_ctx();
    ASSERT_EQ(1, EVP_DigestInit_ex(c2.get(), md.get(), nullptr));
    EXPECT_EQ(0, EVP_MD_CTX_ctrl(c2.get(), EVP_CTRL_SSL3_MASTER_SECRET, 48, out.data()));
}

// The plain final of a SHAKE copy writes the length control 3 set and
// reports that length; a length above the largest digest is refused there
// without a byte written (EVP_DigestFinalXOF gives longer output).
TEST_F(LegacyDigestGlueTest, ShakePlainFinalWritesWhatItReports) {
    md_ptr md = legacy_copy(EVP_shake128(), sizeof(KECCAK1600_CTX));
    ASSERT_NE(nullptr, md);
    const byte_vec in = random_bytes(77, 3);
    for (int xoflen : {-1, 1, 40, EVP_MAX_MD_SIZE, EVP_MAX_MD_SIZE + 1, 100}) {
        SCOPED_TRACE(xoflen);
        ctx_ptr c = new_ctx();
        ASSERT_EQ(1, EVP_DigestInit_ex(c.get(), md.get(), nullptr));
        ASSERT_EQ(1, EVP_DigestUpdate(c.get(), in.data(), in.size()));
        if (xoflen >= 0) {
            ASSERT_EQ(1, EVP_MD_CTX_ctrl(c.get(), EVP_MD_CTRL_XOF_LEN, xoflen, nullptr));
        }
        byte_vec out(EVP_MAX_MD_SIZE + 64, 0xEE);
        unsigned int len = 12345;
        if (xoflen > EVP_MAX_MD_SIZE) {
            // (A final that went through has wiped the state the
            // extendable-output final below would run on.)
            ASSERT_EQ(0, EVP_DigestFinal_ex(c.get(), out.data(), &len));
            EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_NOT_XOF_OR_INVALID_LENGTH), ERR_peek_oldest_code());
            ERR_clear_queue();
            EXPECT_EQ(byte_vec(EVP_MAX_MD_SIZE + 64, 0xEE), out);
            // The longer output is the extendable-output final's.
            byte_vec xof(static_cast<size_t>(xoflen));
            ASSERT_EQ(1, EVP_DigestFinalXOF(c.get(), xof.data(), xof.size()));
            EXPECT_EQ(fetched_digest("SHAKE128", in, xof.size()), xof);
            continue;
        }
        const size_t want = xoflen < 0 ? 16 : static_cast<size_t>(xoflen);
        ASSERT_EQ(1, EVP_DigestFinal_ex(c.get(), out.data(), &len));
        EXPECT_EQ(want, len);
        EXPECT_EQ(fetched_digest("SHAKE128", in, want), byte_vec(out.begin(), out.begin() + want));
        EXPECT_EQ(byte_vec(out.size() - want, 0xEE), byte_vec(out.begin() + want, out.end()));
    }
}

TEST_F(LegacyDigestGlueTest, AResizedSha3CopyHashesToItsSize) {
    // SHA3-256's record with a 28-byte output: rate and length follow the
    // copy, so it computes SHA3-224; likewise SHAKE256 resized to 16 is
    // SHAKE128 with its default length.
    const byte_vec in = random_bytes(500, 2);
    struct Case {
        const EVP_MD *(*record)();
        int size;
        const char *as;
    };
    for (const Case &k : {Case{EVP_sha3_256, 28, "SHA3-224"}, Case{EVP_sha3_224, 64, "SHA3-512"},
                          Case{EVP_shake256, 16, "SHAKE128"}}) {
        SCOPED_TRACE(k.as);
        md_ptr md = resized_copy(k.record(), sizeof(KECCAK1600_CTX), k.size);
        ASSERT_NE(nullptr, md);
        const bool xof = (EVP_MD_get_flags(md.get()) & EVP_MD_FLAG_XOF) != 0;
        EXPECT_EQ(fetched_digest(k.as, in, xof ? static_cast<size_t>(k.size) : 0),
                  through_legacy_path(md.get())(piece_list{in}));
    }
}

TEST_F(LegacyDigestGlueTest, Ssl3MasterSecretControl) {
    // The same control on a legacy copy and on the fetched implementation
    // (where the front end turns it into "ssl3-ms") gives the same digest.
    const byte_vec ms = random_bytes(48, 3);
    const byte_vec in = random_bytes(100, 4);
    struct Case {
        const EVP_MD *(*record)();
        const char *name;
        size_t state;
    };
    for (const Case &k : {Case{EVP_sha1, "SHA1", sizeof(SHA_CTX)}, Case{EVP_md5_sha1, "MD5-SHA1", sizeof(MD5_SHA1_CTX)}}) {
        SCOPED_TRACE(k.name);
        md_ptr legacy = legacy_copy(k.record(), k.state);
        md_ptr fetched(EVP_MD_fetch(nullptr, k.name, nullptr), EVP_MD_free);
        ASSERT_NE(nullptr, legacy);
        ASSERT_NE(nullptr, fetched);
        byte_vec out[2];
        int i = 0;
        for (const EVP_MD *md : {static_cast<const EVP_MD *>(legacy.get()), static_cast<const EVP_MD *>(fetched.get())}) {
            ctx_ptr c = new_ctx();
            ASSERT_EQ(1, EVP_DigestInit_ex(c.get(), md, nullptr));
            ASSERT_EQ(1, EVP_DigestUpdate(c.get(), in.data(), in.size()));
            // Only a 48-byte master secret is accepted.
            EXPECT_EQ(0, EVP_MD_CTX_ctrl(c.get(), EVP_CTRL_SSL3_MASTER_SECRET, 47, const_cast<uint8_t *>(ms.data())));
            ERR_clear_queue();
            ASSERT_EQ(1, EVP_MD_CTX_ctrl(c.get(), EVP_CTRL_SSL3_MASTER_SECRET, 48, const_cast<uint8_t *>(ms.data())));
            out[i].resize(EVP_MAX_MD_SIZE);
            unsigned int len = 0;
            ASSERT_EQ(1, EVP_DigestFinal_ex(c.get(), out[i].data(), &len));
            out[i++].resize(len);
        }
        EXPECT_EQ(out[1], out[0]);
        EXPECT_NE(fetched_digest(k.name, in), out[0]);
    }
}

TEST_F(LegacyDigestGlueTest, RecordsOnlyTheLegacyProviderOffersNeedIt) {
    // Unloading the legacy provider leaves MD2, MD4 and Whirlpool without an
    // implementation: starting a context with their static records fails,
    // while MD5's still runs on the default provider.
    VNR_PROVIDER_unload(legacy_);
    legacy_ = nullptr;
    for (const EVP_MD *md : {EVP_md2(), EVP_md4(), EVP_whirlpool(), EVP_mdc2()}) {
        ctx_ptr c = new_ctx();
        EXPECT_EQ(0, EVP_DigestInit_ex(c.get(), md, nullptr)) << EVP_MD_get_type(md);
        EXPECT_NE(0u, ERR_peek_oldest_code());
        ERR_clear_queue();
    }
    ctx_ptr c = new_ctx();
    EXPECT_EQ(1, EVP_DigestInit_ex(c.get(), EVP_md5(), nullptr));
}

}  // namespace

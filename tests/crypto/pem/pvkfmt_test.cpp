// Microsoft key blobs and PVK files: the header parsers' refusals with their
// reasons, the length rule, certtool's keys laid out field by field as the
// format gives (built here, independently of the writer) and read back to
// the same keys, the writer's refusals, transports that stop short, a
// header claiming 2^31 bits, and PVK files with and without RC4 under a
// pass phrase (strong and 40-bit keys, checked by decrypting here), wrong
// and failing pass phrases, wipes, and the caller's library context.
//
// No independent tool here writes key blobs or PVK files (GnuTLS, Botan, Go
// and nettle have neither), and the shared vectors hold none: the layouts
// are checked against keys certtool made, laid out by the test.

#include "bio_helpers.h"
#include "pvk_test_util.h"
#include "test_helpers.h"
#include "tracking_alloc.h"
#include "vectors.h"

#include "dravik/bio_transport.h"
#include "dravik/bn.h"
#include "dravik/dsa.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/provider.h"
#include "dravik/pvk.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/err.h"
#include "internal/pvkfmt.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vnrtest;
using vnrtest::vectors::from_hex;
using bytes = std::vector<unsigned char>;
using pvktest::dsa_key;
using pvktest::rsa_key;
using pvktest::write_budget;
using pvktest::written;

namespace {

uint32_t pem(int reason) { return vnr_err_pack(ERR_LIB_PEM, reason); }

void put_le32(bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A number little-endian, zero-padded to len bytes.
void put_num(bytes &b, const BIGNUM *bn, size_t len) {
    bytes be(len);
    ASSERT_EQ(static_cast<int>(len), BN_bn2binpad(bn, be.data(), static_cast<int>(len)));
    b.insert(b.end(), be.rbegin(), be.rend());
}

bytes header(unsigned char type, uint32_t alg, const char magic[4], uint32_t bitlen) {
    bytes b = {type, 2, 0, 0};
    put_le32(b, alg);
    b.insert(b.end(), magic, magic + 4);
    put_le32(b, bitlen);
    return b;
}

// The blobs of a key as the format lays them out.
bytes rsa_blob(const RSA *rsa, bool pub) {
    const int bits = RSA_bits(rsa);
    const size_t nbyte = static_cast<size_t>((bits + 7) / 8), hnbyte = static_cast<size_t>((bits + 15) / 16);
    bytes b = header(pub ? 6 : 7, 0xA400, pub ? "RSA1" : "RSA2", static_cast<uint32_t>(bits));
    put_le32(b, static_cast<uint32_t>(BN_get_word(RSA_get0_e(rsa))));
    put_num(b, RSA_get0_n(rsa), nbyte);
    if (pub) return b;
    const BIGNUM *dmp1, *dmq1, *iqmp;
    RSA_get0_crt_params(rsa, &dmp1, &dmq1, &iqmp);
    for (const BIGNUM *h : {RSA_get0_p(rsa), RSA_get0_q(rsa), dmp1, dmq1, iqmp}) put_num(b, h, hnbyte);
    put_num(b, RSA_get0_d(rsa), nbyte);
    return b;
}

bytes dsa_blob(const DSA *dsa, bool pub) {
    const int bits = BN_num_bits(DSA_get0_p(dsa));
    const size_t nbyte = static_cast<size_t>((bits + 7) / 8);
    bytes b = header(pub ? 6 : 7, 0x2200, pub ? "DSS1" : "DSS2", static_cast<uint32_t>(bits));
    put_num(b, DSA_get0_p(dsa), nbyte);
    put_num(b, DSA_get0_q(dsa), 20);
    put_num(b, DSA_get0_g(dsa), nbyte);
    if (pub)
        put_num(b, DSA_get0_pub_key(dsa), nbyte);
    else
        put_num(b, DSA_get0_priv_key(dsa), 20);
    b.insert(b.end(), 24, 0xFF);
    return b;
}

EVP_PKEY *read_bio(const bytes &in, EVP_PKEY *(*reader)(BIO *)) {
    BIO *b = BIO_new_mem_buf(in.data(), static_cast<int>(in.size()));
    EVP_PKEY *pk = reader(b);
    BIO_free(b);
    return pk;
}

struct Pass {
    const char *phrase;
    int result = -2;  // -2: give the phrase's length
    int calls = 0;
};

int pass_cb(char *buf, int size, int, void *u) {
    auto *p = static_cast<Pass *>(u);
    ++p->calls;
    if (p->result != -2) return p->result;
    const int n = static_cast<int>(std::strlen(p->phrase));
    if (n > size) return -1;
    std::memcpy(buf, p->phrase, static_cast<size_t>(n));
    return n;
}

class PvkFmtTest : public QueueClearedTest {
protected:
    void SetUp() override {
        QueueClearedTest::SetUp();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(nullptr, "default"));
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
        ASSERT_NE(nullptr, rsa1024 = rsa_key(pvktest::kCerttoolRsa1024));
        ASSERT_NE(nullptr, dsa1024 = dsa_key(pvktest::kCerttoolDsa1024));
    }
    void TearDown() override {
        EVP_PKEY_free(rsa1024);
        EVP_PKEY_free(dsa1024);
        VNR_PROVIDER_unload(legacy);
        VNR_PROVIDER_unload(deflt);
        QueueClearedTest::TearDown();
    }
    bytes blob(EVP_PKEY *pk, bool pub) {
        return EVP_PKEY_get_id(pk) == EVP_PKEY_RSA ? rsa_blob(EVP_PKEY_get0_RSA(pk), pub)
                                                   : dsa_blob(EVP_PKEY_get0_DSA(pk), pub);
    }
    VNR_PROVIDER *deflt = nullptr, *legacy = nullptr;
    EVP_PKEY *rsa1024 = nullptr, *dsa1024 = nullptr;
};

// ---- headers ------------------------------------------------------------------------------

TEST_F(PvkFmtTest, BlobHeaderRefusals) {
    struct Case {
        const char *name;
        bytes hdr;
        int isdss, ispub;  // the expectations given
        int result;
        uint32_t reason;  // 0: none
    };
    const bytes rsa_pub = header(6, 0xA400, "RSA1", 1024);
    const bytes rsa_priv = header(7, 0xA400, "RSA2", 1024);
    const bytes dss_priv = header(7, 0x2200, "DSS2", 1024);
    bytes bad_version = rsa_priv;
    bad_version[1] = 3;
    bytes bad_type = rsa_priv;
    bad_type[0] = 8;
    const Case cases[] = {
        {"15 bytes", bytes(rsa_priv.begin(), rsa_priv.end() - 1), -1, -1, 0, 0},
        {"blob type 8", bad_type, -1, -1, 0, 0},
        {"public blob, private demanded", rsa_pub, -1, 0, 0, pem(PEM_R_EXPECTING_PRIVATE_KEY_BLOB)},
        {"private blob, public demanded", rsa_priv, -1, 1, 0, pem(PEM_R_EXPECTING_PUBLIC_KEY_BLOB)},
        {"version 3", bad_version, -1, -1, 0, pem(PEM_R_BAD_VERSION_NUMBER)},
        {"public magic in a private blob", header(7, 0xA400, "RSA1", 1024), -1, -1, 0,
         pem(PEM_R_EXPECTING_PRIVATE_KEY_BLOB)},
        {"private magic in a public blob", header(6, 0x2200, "DSS2", 1024), -1, -1, 0,
         pem(PEM_R_EXPECTING_PUBLIC_KEY_BLOB)},
        {"unknown magic", header(7, 0xA400, "RSA3", 1024), -1, -1, -1, pem(PEM_R_BAD_MAGIC_NUMBER)},
        {"DSS blob, RSA demanded", dss_priv, 0, -1, 0, pem(PEM_R_EXPECTING_RSA_KEY_BLOB)},
        {"RSA blob, DSA demanded", rsa_priv, 1, -1, 0, pem(PEM_R_EXPECTING_DSS_KEY_BLOB)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char *p = c.hdr.data();
        uint32_t magic = 0, bitlen = 0;
        int isdss = c.isdss, ispub = c.ispub;
        EXPECT_EQ(c.result, vnr_do_blob_header(&p, c.hdr.size(), &magic, &bitlen, &isdss, &ispub));
        EXPECT_EQ(c.hdr.data(), p);
        EXPECT_EQ(c.reason, ERR_take_oldest_code());
        EXPECT_EQ(0u, ERR_take_oldest_code());
    }
    // Accepted: the cursor past the header, the kind found written back.
    const unsigned char *p = dss_priv.data();
    uint32_t magic = 0, bitlen = 0;
    int isdss = -1, ispub = -1;
    ASSERT_EQ(1, vnr_do_blob_header(&p, dss_priv.size(), &magic, &bitlen, &isdss, &ispub));
    EXPECT_EQ(dss_priv.data() + 16, p);
    EXPECT_EQ(0x32535344u, magic);
    EXPECT_EQ(1024u, bitlen);
    EXPECT_EQ(1, isdss);
    EXPECT_EQ(0, ispub);
}

TEST_F(PvkFmtTest, PvkHeaderRefusals) {
    auto pvk = [](uint32_t magic, uint32_t keytype, uint32_t enc, uint32_t saltlen, uint32_t keylen) {
        bytes b;
        for (uint32_t v : {magic, 0u, keytype, enc, saltlen, keylen}) put_le32(b, v);
        return b;
    };
    constexpr uint32_t kMagic = 0xB0B5F11E;
    const bytes good = pvk(kMagic, 1, 1, 16, 596);
    struct Case {
        const char *name;
        bytes hdr;
        int skip_magic, isdss;
        uint32_t reason;
    };
    const Case cases[] = {
        {"23 bytes", bytes(good.begin(), good.end() - 1), 0, -1, pem(PEM_R_PVK_TOO_SHORT)},
        {"19 bytes after the magic", bytes(good.begin() + 4, good.end() - 1), 1, -1, pem(PEM_R_PVK_TOO_SHORT)},
        {"bad magic", pvk(0xB0B5F11F, 1, 0, 0, 596), 0, -1, pem(PEM_R_BAD_MAGIC_NUMBER)},
        {"RSA file, DSA demanded", good, 0, 1, pem(PEM_R_EXPECTING_DSS_KEY_BLOB)},
        {"DSA file, RSA demanded", pvk(kMagic, 2, 0, 0, 336), 0, 0, pem(PEM_R_EXPECTING_RSA_KEY_BLOB)},
        {"key type 3", pvk(kMagic, 3, 0, 0, 336), 0, -1, pem(PEM_R_UNSUPPORTED_PVK_KEY_TYPE)},
        {"key length 102401", pvk(kMagic, 1, 0, 0, 102401), 0, -1, 0},
        {"salt length 10241", pvk(kMagic, 1, 1, 10241, 596), 0, -1, 0},
        {"encrypted without a salt", pvk(kMagic, 1, 1, 0, 596), 0, -1, pem(PEM_R_INCONSISTENT_HEADER)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char *p = c.hdr.data();
        int isdss = c.isdss;
        uint32_t saltlen = 7, keylen = 7;
        EXPECT_EQ(0, vnr_do_PVK_header(&p, c.hdr.size(), c.skip_magic, &isdss, &saltlen, &keylen));
        EXPECT_EQ(c.hdr.data(), p);
        EXPECT_EQ(c.reason, ERR_take_oldest_code());
        EXPECT_EQ(0u, ERR_take_oldest_code());
    }
    for (int skip : {0, 1}) {
        const unsigned char *p = good.data() + 4 * skip;
        int isdss = -1;
        uint32_t saltlen = 0, keylen = 0;
        ASSERT_EQ(1, vnr_do_PVK_header(&p, good.size() - 4 * skip, skip, &isdss, &saltlen, &keylen));
        EXPECT_EQ(good.data() + 24, p);
        EXPECT_EQ(0, isdss);
        EXPECT_EQ(16u, saltlen);
        EXPECT_EQ(596u, keylen);
    }
    // At the limits: accepted.
    const bytes limits = pvk(kMagic, 2, 1, 10240, 102400);
    const unsigned char *p = limits.data();
    int isdss = -1;
    uint32_t saltlen = 0, keylen = 0;
    EXPECT_EQ(1, vnr_do_PVK_header(&p, limits.size(), 0, &isdss, &saltlen, &keylen));
    EXPECT_EQ(1, isdss);
}

// The body lengths of the format, and no wrap for any 32-bit bit length.
TEST_F(PvkFmtTest, BodyLengths) {
    struct Case {
        uint32_t bitlen;
        int isdss, ispub;
        uint32_t len;
    };
    const Case cases[] = {
        {2048, 0, 0, 4 + 512 + 640}, {2048, 0, 1, 4 + 256},        {1024, 1, 1, 44 + 384},
        {1024, 1, 0, 64 + 256},      {1025, 0, 0, 4 + 2 * 129 + 5 * 65}, {0, 0, 1, 4},
        // nbyte 2^28 and hnbyte 2^27: the lengths the reader then refuses.
        {0x80000000u, 0, 1, 4 + 0x10000000u},
        {0x80000000u, 0, 0, 4 + 0x20000000u + 5 * 0x08000000u},
        // bitlen + 15 would wrap in 32 bits to a length of a few bytes.
        {0xFFFFFFFFu, 0, 0, 4 + 2 * 0x20000000u + 5 * 0x10000000u},
        {0xFFFFFFFFu, 1, 1, 44 + 3 * 0x20000000u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bitlen);
        EXPECT_EQ(c.len, vnr_blob_length(c.bitlen, c.isdss, c.ispub));
    }
}

// ---- blobs --------------------------------------------------------------------------------

// certtool's keys: the writer gives the layout built here byte for byte, and
// the readers (memory and transport) give back the same keys.
TEST_F(PvkFmtTest, CerttoolKeysRoundTrip) {
    for (EVP_PKEY *pk : {rsa1024, dsa1024}) {
        for (bool pub : {false, true}) {
            SCOPED_TRACE(std::string(EVP_PKEY_get_id(pk) == EVP_PKEY_RSA ? "RSA" : "DSA") + (pub ? " public" : " private"));
            const bytes want = blob(pk, pub);
            int r = 0;
            const bytes got =
                written([&](BIO *b) { return pub ? i2b_PublicKey_bio(b, pk) : i2b_PrivateKey_bio(b, pk); }, &r);
            EXPECT_EQ(static_cast<int>(want.size()), r);
            EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(got));

            const unsigned char *p = want.data();
            EVP_PKEY *m = pub ? b2i_PublicKey(&p, static_cast<long>(want.size()))
                              : b2i_PrivateKey(&p, static_cast<long>(want.size()));
            ASSERT_NE(nullptr, m);
            EXPECT_EQ(want.data(), p);
            EXPECT_EQ(EVP_PKEY_get_id(pk), EVP_PKEY_get_id(m));
            EXPECT_EQ(1, EVP_PKEY_eq(pk, m));
            EVP_PKEY *t = read_bio(want, pub ? b2i_PublicKey_bio : b2i_PrivateKey_bio);
            ASSERT_NE(nullptr, t);
            EXPECT_EQ(1, EVP_PKEY_eq(pk, t));
            if (!pub) {
                // The private numbers came through (the blob written again
                // is the same).
                EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(written([&](BIO *b) { return i2b_PrivateKey_bio(b, t); })));
                if (EVP_PKEY_get_id(pk) == EVP_PKEY_DSA) {
                    EXPECT_EQ(0, BN_cmp(DSA_get0_pub_key(EVP_PKEY_get0_DSA(pk)), DSA_get0_pub_key(EVP_PKEY_get0_DSA(t))));
                }
            }
            EVP_PKEY_free(m);
            EVP_PKEY_free(t);
            // Either kind with the public expectation left open.
            int ispub = -1;
            p = want.data();
            EVP_PKEY *any = vnr_b2i(&p, want.size(), &ispub);
            ASSERT_NE(nullptr, any);
            EXPECT_EQ(pub ? 1 : 0, ispub);
            EVP_PKEY_free(any);
        }
    }
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(PvkFmtTest, BlobSizes) {
    EVP_PKEY *rsa2048 = rsa_key(pvktest::kCerttoolRsa2048);
    ASSERT_NE(nullptr, rsa2048);
    struct Case {
        EVP_PKEY *pk;
        bool pub;
        int len;
    };
    for (const Case &c : {Case{rsa2048, false, 1172}, Case{rsa2048, true, 276}, Case{dsa1024, true, 444},
                          Case{dsa1024, false, 336}}) {
        int r = 0;
        written([&](BIO *b) { return c.pub ? i2b_PublicKey_bio(b, c.pk) : i2b_PrivateKey_bio(b, c.pk); }, &r);
        EXPECT_EQ(c.len, r);
    }
    EVP_PKEY_free(rsa2048);
}

TEST_F(PvkFmtTest, ReadRefusals) {
    const bytes rsa_pub = blob(rsa1024, true), rsa_priv = blob(rsa1024, false);
    struct Case {
        const char *name;
        bytes in;
        bool pub;  // the reader demanding a public blob
        std::vector<uint32_t> mem_reasons, bio_reasons;
    };
    bytes bad_magic = rsa_priv;
    bad_magic[8] = 'X';
    const Case cases[] = {
        {"public blob to the private reader", rsa_pub, false,
         {pem(PEM_R_EXPECTING_PRIVATE_KEY_BLOB), pem(PEM_R_KEYBLOB_HEADER_PARSE_ERROR)},
         {pem(PEM_R_EXPECTING_PRIVATE_KEY_BLOB)}},
        {"body one byte short", bytes(rsa_priv.begin(), rsa_priv.end() - 1), false, {pem(PEM_R_KEYBLOB_TOO_SHORT)},
         {pem(PEM_R_KEYBLOB_TOO_SHORT)}},
        {"10 bytes", bytes(rsa_pub.begin(), rsa_pub.begin() + 10), true, {pem(PEM_R_KEYBLOB_HEADER_PARSE_ERROR)},
         {pem(PEM_R_KEYBLOB_TOO_SHORT)}},
        {"unknown magic", bad_magic, false, {pem(PEM_R_BAD_MAGIC_NUMBER), pem(PEM_R_KEYBLOB_HEADER_PARSE_ERROR)},
         {pem(PEM_R_BAD_MAGIC_NUMBER)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char *p = c.in.data();
        EXPECT_EQ(nullptr, c.pub ? b2i_PublicKey(&p, static_cast<long>(c.in.size()))
                                 : b2i_PrivateKey(&p, static_cast<long>(c.in.size())));
        for (uint32_t r : c.mem_reasons) EXPECT_EQ(r, ERR_take_oldest_code());
        EXPECT_EQ(0u, ERR_take_oldest_code());
        EXPECT_EQ(nullptr, read_bio(c.in, c.pub ? b2i_PublicKey_bio : b2i_PrivateKey_bio));
        for (uint32_t r : c.bio_reasons) EXPECT_EQ(r, ERR_take_oldest_code());
        EXPECT_EQ(0u, ERR_take_oldest_code());
    }
    // A DSA private blob whose modulus is beyond what DSA takes: refused
    // before y = g^x mod p is computed over it.
    bytes big = header(7, 0x2200, "DSS2", 10008);
    big.resize(big.size() + vnr_blob_length(10008, 1, 0), 0x01);
    const unsigned char *q = big.data();
    EXPECT_EQ(nullptr, b2i_PrivateKey(&q, static_cast<long>(big.size())));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PEM, ERR_R_DSA_LIB), ERR_take_oldest_code());
    EXPECT_EQ(pem(PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE), ERR_take_oldest_code());
    EXPECT_EQ(0u, ERR_take_oldest_code());
    // A transport of 10 bytes for a PVK file.
    BIO *b = BIO_new_mem_buf(rsa_priv.data(), 10);
    EXPECT_EQ(nullptr, b2i_PVK_bio(b, nullptr, nullptr));
    EXPECT_EQ(pem(PEM_R_PVK_DATA_TOO_SHORT), ERR_take_oldest_code());
    BIO_free(b);
}

// A header claiming 2^31 bits (a body of 1.6 GB) is refused before anything
// of that size is allocated; so is one just above the bound.
TEST(PvkFmtAlloc, HugeBitLengthRefusedWithoutAllocating) {
    TrackingAllocator tracker([](const unsigned char *, size_t) {});
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, tracker.install());
    ERR_clear_queue();
    struct Case {
        const char *magic;
        unsigned char type;
        uint32_t bitlen;
    };
    // RSA public 4 + nbyte: 102397 bytes of modulus is one byte too many.
    for (const Case &c : {Case{"RSA2", 7, 0x80000000u}, Case{"DSS1", 6, 0x80000000u}, Case{"RSA1", 6, 102397 * 8}}) {
        bytes in = header(c.type, 0, c.magic, c.bitlen);
        in.resize(in.size() + 4096, 0x5A);
        tracker.forget_largest();
        EXPECT_EQ(nullptr, read_bio(in, c.type == 6 ? b2i_PublicKey_bio : b2i_PrivateKey_bio));
        EXPECT_EQ(pem(PEM_R_HEADER_TOO_LONG), ERR_take_oldest_code());
        EXPECT_LT(tracker.largest(), 65536u);
    }
    // At the bound the body is read, and a short transport is refused.
    bytes in = header(6, 0, "RSA1", 102396 * 8);
    in.resize(in.size() + 100);
    EXPECT_EQ(nullptr, read_bio(in, b2i_PublicKey_bio));
    EXPECT_EQ(pem(PEM_R_KEYBLOB_TOO_SHORT), ERR_take_oldest_code());
    ERR_clear_queue();
}

TEST_F(PvkFmtTest, WriterRefusals) {
    // A public exponent of 33 bits.
    RSA *rsa = RSA_new();
    BIGNUM *n = BN_dup(RSA_get0_n(EVP_PKEY_get0_RSA(rsa1024))), *e = BN_new();
    ASSERT_EQ(1, BN_set_word(e, 1));
    ASSERT_EQ(1, BN_lshift(e, e, 32));
    ASSERT_EQ(1, BN_add_word(e, 1));
    ASSERT_EQ(1, RSA_set0_key(rsa, n, e, nullptr));
    EVP_PKEY *big_e = EVP_PKEY_new();
    EVP_PKEY_set1_RSA(big_e, rsa);
    RSA_free(rsa);
    // A DSA key whose q has 256 bits.
    DSA *dsa = DSA_new();
    BIGNUM *q = BN_new();
    ASSERT_EQ(1, BN_set_word(q, 1));
    ASSERT_EQ(1, BN_lshift(q, q, 255));
    ASSERT_EQ(1, DSA_set0_pqg(dsa, BN_dup(DSA_get0_p(EVP_PKEY_get0_DSA(dsa1024))), q,
                              BN_dup(DSA_get0_g(EVP_PKEY_get0_DSA(dsa1024)))));
    ASSERT_EQ(1, DSA_set0_key(dsa, BN_dup(DSA_get0_pub_key(EVP_PKEY_get0_DSA(dsa1024))), nullptr));
    EVP_PKEY *q256 = EVP_PKEY_new();
    EVP_PKEY_set1_DSA(q256, dsa);
    DSA_free(dsa);
    EVP_PKEY *ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_NE(nullptr, ed);

    struct Case {
        const char *name;
        EVP_PKEY *pk;
        uint32_t reason;
    };
    for (const Case &c : {Case{"33-bit exponent", big_e, pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS)},
                          Case{"256-bit q", q256, pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS)},
                          Case{"Ed25519", ed, 0}}) {
        SCOPED_TRACE(c.name);
        int r = 0;
        written([&](BIO *b) { return i2b_PublicKey_bio(b, c.pk); }, &r);
        EXPECT_EQ(-1, r);
        EXPECT_EQ(c.reason, ERR_take_oldest_code());
        ERR_clear_queue();
        written([&](BIO *b) { return i2b_PVK_bio(b, c.pk, 0, nullptr, nullptr); }, &r);
        EXPECT_EQ(-1, r);
        ERR_clear_queue();
    }
    // A public key has no private blob.
    int r = 0;
    written([&](BIO *b) { return i2b_PrivateKey_bio(b, big_e); }, &r);
    EXPECT_EQ(-1, r);
    EXPECT_EQ(pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS), ERR_take_oldest_code());
    // Nor a key of three primes: the private blob holds two, and one
    // written anyway would read back as a key whose factors do not make its
    // modulus (a CRT result computed with it gives the factors away).  Its
    // public blob is written.
    RSA *three = RSA_new();
    BIGNUM *f4 = BN_new();
    ASSERT_EQ(1, BN_set_word(f4, RSA_F4));
    ASSERT_EQ(1, RSA_generate_multi_prime_key(three, 1024, 3, f4, nullptr));
    BN_free(f4);
    ASSERT_EQ(1, RSA_get_multi_prime_extra_count(three));
    EVP_PKEY *pk3 = EVP_PKEY_new();
    EVP_PKEY_set1_RSA(pk3, three);
    RSA_free(three);
    written([&](BIO *b) { return i2b_PrivateKey_bio(b, pk3); }, &r);
    EXPECT_EQ(-1, r);
    EXPECT_EQ(pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS), ERR_take_oldest_code());
    written([&](BIO *b) { return i2b_PVK_bio(b, pk3, 0, nullptr, nullptr); }, &r);
    EXPECT_EQ(-1, r);
    EXPECT_EQ(pem(PEM_R_UNSUPPORTED_KEY_COMPONENTS), ERR_take_oldest_code());
    written([&](BIO *b) { return i2b_PublicKey_bio(b, pk3); }, &r);
    EXPECT_EQ(148, r);
    EVP_PKEY_free(pk3);
    EVP_PKEY_free(big_e);
    EVP_PKEY_free(q256);
    EVP_PKEY_free(ed);
}

// A transport that takes less than the whole blob or file: -1, the blob
// writers without a reason, the PVK writer with "bio write failure".
TEST_F(PvkFmtTest, ShortWritesFail) {
    struct Case {
        const char *name;
        std::function<int(BIO *)> write;
        int len;
        uint32_t reason;
    };
    Pass w{"short"};
    const Case cases[] = {
        {"private blob", [&](BIO *b) { return i2b_PrivateKey_bio(b, rsa1024); }, 596, 0},
        {"public blob", [&](BIO *b) { return i2b_PublicKey_bio(b, dsa1024); }, 444, 0},
        {"PVK level 0", [&](BIO *b) { return i2b_PVK_bio(b, dsa1024, 0, nullptr, nullptr); }, 360,
         pem(PEM_R_BIO_WRITE_FAILURE)},
        {"PVK level 2", [&](BIO *b) { return i2b_PVK_bio(b, rsa1024, 2, pass_cb, &w); }, 636,
         pem(PEM_R_BIO_WRITE_FAILURE)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t budget : {size_t{0}, static_cast<size_t>(c.len - 1)}) {
            EXPECT_EQ(-1, write_budget(budget, c.write));
            EXPECT_EQ(c.reason, ERR_take_oldest_code());
            EXPECT_EQ(0u, ERR_take_oldest_code());
        }
        EXPECT_EQ(c.len, write_budget(static_cast<size_t>(c.len), c.write));
    }
}

// A key the key manager holds (not a record put in by hand) is written by
// its type: an RSA key's PVK file says key exchange (1), and reads back.
TEST_F(PvkFmtTest, ProvidedKeyWritten) {
    EVP_PKEY *pk = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
    ASSERT_NE(nullptr, pk);
    int r = 0;
    const bytes file = written([&](BIO *b) { return i2b_PVK_bio(b, pk, 0, nullptr, nullptr); }, &r);
    ASSERT_EQ(24 + 596, r);
    EXPECT_EQ(1u, file[8]);
    EXPECT_EQ(0, std::memcmp(file.data() + 24 + 8, "RSA2", 4));
    BIO *b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
    EVP_PKEY *back = b2i_PVK_bio(b, nullptr, nullptr);
    BIO_free(b);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1, EVP_PKEY_eq(pk, back));
    EVP_PKEY_free(back);
    EVP_PKEY_free(pk);
}

// ---- PVK ----------------------------------------------------------------------------------

TEST_F(PvkFmtTest, PvkRoundTrips) {
    for (EVP_PKEY *pk : {rsa1024, dsa1024}) {
        const bool is_rsa = EVP_PKEY_get_id(pk) == EVP_PKEY_RSA;
        const bytes priv = blob(pk, false);
        for (int level : {0, 1, 2}) {
            SCOPED_TRACE(std::string(is_rsa ? "RSA" : "DSA") + " level " + std::to_string(level));
            Pass w{"correct horse"};
            int r = 0;
            const bytes file = written([&](BIO *b) { return i2b_PVK_bio(b, pk, level, pass_cb, &w); }, &r);
            ASSERT_EQ(static_cast<int>(file.size()), r);
            ASSERT_EQ(24 + (level ? 16u : 0u) + priv.size(), file.size());
            EXPECT_EQ(level ? 1 : 0, w.calls);
            bytes hdr;
            for (uint32_t v : {0xB0B5F11Eu, 0u, is_rsa ? 1u : 2u, level ? 1u : 0u, level ? 16u : 0u,
                               static_cast<uint32_t>(priv.size())})
                put_le32(hdr, v);
            EXPECT_EQ(vectors::to_hex(hdr), vectors::to_hex(bytes(file.begin(), file.begin() + 24)));
            if (level == 0) {
                EXPECT_EQ(vectors::to_hex(priv), vectors::to_hex(bytes(file.begin() + 24, file.end())));
            } else {
                // The first 8 bytes of the blob stay in the clear; the rest
                // opens under the key of the level only.
                EXPECT_EQ(0, std::memcmp(priv.data(), file.data() + 40, 8));
                EXPECT_EQ(vectors::to_hex(priv), vectors::to_hex(pvktest::open_pvk(file, "correct horse", level == 1)));
                EXPECT_NE(vectors::to_hex(priv), vectors::to_hex(pvktest::open_pvk(file, "correct horse", level != 1)));
            }
            Pass rd{"correct horse"};
            BIO *b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
            EVP_PKEY *back = b2i_PVK_bio(b, pass_cb, &rd);
            BIO_free(b);
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(level ? 1 : 0, rd.calls);
            EXPECT_EQ(EVP_PKEY_get_id(pk), EVP_PKEY_get_id(back));
            EXPECT_EQ(1, EVP_PKEY_eq(pk, back));
            EXPECT_EQ(vectors::to_hex(priv), vectors::to_hex(written([&](BIO *o) { return i2b_PrivateKey_bio(o, back); })));
            EVP_PKEY_free(back);
            // The typed readers demand their own kind.
            b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
            rd.calls = 0;
            if (is_rsa) {
                RSA *k = b2i_RSA_PVK_bio(b, pass_cb, &rd);
                EXPECT_NE(nullptr, k);
                RSA_free(k);
            } else {
                EXPECT_EQ(nullptr, b2i_RSA_PVK_bio(b, pass_cb, &rd));
                EXPECT_EQ(pem(PEM_R_EXPECTING_RSA_KEY_BLOB), ERR_take_oldest_code());
            }
            BIO_free(b);
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        }
    }
}

TEST_F(PvkFmtTest, PvkPassPhraseFailures) {
    Pass w{"right"};
    const bytes file = written([&](BIO *b) { return i2b_PVK_bio(b, rsa1024, 2, pass_cb, &w); });
    ASSERT_FALSE(file.empty());
    struct Case {
        const char *name;
        Pass pass;
        uint32_t reason;
    };
    const Case cases[] = {
        {"wrong pass phrase", {"wrong"}, pem(PEM_R_BAD_DECRYPT)},
        {"empty pass phrase", {""}, pem(PEM_R_BAD_DECRYPT)},
        {"callback fails", {"right", -1}, pem(PEM_R_BAD_PASSWORD_READ)},
        {"callback claims more than the buffer", {"right", 1025}, pem(PEM_R_BAD_PASSWORD_READ)},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        BIO *b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
        EXPECT_EQ(nullptr, b2i_PVK_bio(b, pass_cb, &c.pass));
        BIO_free(b);
        EXPECT_EQ(1, c.pass.calls);
        EXPECT_EQ(c.reason, ERR_take_oldest_code());
        EXPECT_EQ(0u, ERR_take_oldest_code());
    }
    // Writing: a pass phrase of length 0 is refused.
    for (int len : {0, -1}) {
        Pass z{"x", len};
        int r = 0;
        written([&](BIO *b) { return i2b_PVK_bio(b, rsa1024, 1, pass_cb, &z); }, &r);
        EXPECT_EQ(-1, r);
        EXPECT_EQ(pem(PEM_R_BAD_PASSWORD_READ), ERR_take_oldest_code());
        EXPECT_EQ(0u, ERR_take_oldest_code());
    }
    // A truncated encrypted file, and one whose key is shorter than the
    // clear part.
    BIO *b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size() - 1));
    EXPECT_EQ(nullptr, b2i_PVK_bio(b, pass_cb, &w));
    EXPECT_EQ(pem(PEM_R_PVK_DATA_TOO_SHORT), ERR_take_oldest_code());
    BIO_free(b);
    bytes tiny(file.begin(), file.begin() + 40 + 5);
    tiny[20] = 5;
    tiny[21] = tiny[22] = tiny[23] = 0;
    b = BIO_new_mem_buf(tiny.data(), static_cast<int>(tiny.size()));
    EXPECT_EQ(nullptr, b2i_PVK_bio(b, pass_cb, &w));
    EXPECT_EQ(pem(PEM_R_PVK_TOO_SHORT), ERR_take_oldest_code());
    BIO_free(b);
    ERR_clear_queue();
}

// The pass phrase, the derived key and the decrypted blob do not outlive
// the read in freed memory, nor the pass phrase and the private numbers a
// write.
TEST(PvkFmtWipe, ReadAndWriteLeaveNoSecretInFreedBlocks) {
    const std::string phrase = "a pass phrase to look for";
    bytes d_start;
    bool found_phrase = false, found_d = false, watching = false;
    TrackingAllocator tracker([&](const unsigned char *block, size_t size) {
        if (!watching) return;
        const std::string s(reinterpret_cast<const char *>(block), size);
        if (s.find(phrase) != std::string::npos) found_phrase = true;
        if (!d_start.empty() &&
            s.find(std::string(d_start.begin(), d_start.end())) != std::string::npos)
            found_d = true;
    });
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, tracker.install());
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default");
    VNR_PROVIDER *legacy = VNR_PROVIDER_load(nullptr, "legacy");
    ASSERT_NE(nullptr, legacy);
    EVP_PKEY *pk = rsa_key(pvktest::kCerttoolRsa1024);
    ASSERT_NE(nullptr, pk);
    // The low 16 bytes of d as the blob holds them.
    bytes dle(128);
    BN_bn2lebinpad(RSA_get0_d(EVP_PKEY_get0_RSA(pk)), dle.data(), 128);
    d_start.assign(dle.begin(), dle.begin() + 16);
    Pass w{phrase.c_str()};
    const bytes file = written([&](BIO *b) { return i2b_PVK_bio(b, pk, 2, pass_cb, &w); });
    ASSERT_FALSE(file.empty());
    BIO *b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
    watching = true;
    EVP_PKEY *back = b2i_PVK_bio(b, pass_cb, &w);
    watching = false;
    ASSERT_NE(nullptr, back);
    EXPECT_FALSE(found_phrase);
    EXPECT_FALSE(found_d);
    // Writing: the blob buffers and the PVK file are wiped before they are
    // freed (the output goes to a transport that keeps nothing).
    w.calls = 0;
    watching = true;
    EXPECT_EQ(596, write_budget(4096, [&](BIO *o) { return i2b_PrivateKey_bio(o, pk); }));
    EXPECT_EQ(620, write_budget(4096, [&](BIO *o) { return i2b_PVK_bio(o, pk, 0, pass_cb, &w); }));
    EXPECT_EQ(636, write_budget(4096, [&](BIO *o) { return i2b_PVK_bio(o, pk, 2, pass_cb, &w); }));
    watching = false;
    EXPECT_EQ(1, w.calls);
    EXPECT_FALSE(found_phrase);
    EXPECT_FALSE(found_d);
    BIO_free(b);
    EVP_PKEY_free(back);
    EVP_PKEY_free(pk);
    VNR_PROVIDER_unload(legacy);
    VNR_PROVIDER_unload(deflt);
    ERR_clear_queue();
}

// RC4 and PVKKDF come from the library context given: here only a fresh
// context has the legacy provider, and the default one has none.
TEST(PvkFmtContext, ExtendedFormsUseTheCallersContext) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    VNR_LIB_CTX *ctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, ctx);
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(ctx, "default");
    VNR_PROVIDER *legacy = VNR_PROVIDER_load(ctx, "legacy");
    ASSERT_NE(nullptr, legacy);
    EVP_PKEY *pk = rsa_key(pvktest::kCerttoolRsa1024);
    ASSERT_NE(nullptr, pk);
    Pass w{"context"};
    int r = 0;
    written([&](BIO *b) { return i2b_PVK_bio(b, pk, 2, pass_cb, &w); }, &r);
    EXPECT_EQ(-1, r);  // no RC4 in the default context
    ERR_clear_queue();
    const bytes file = written([&](BIO *b) { return i2b_PVK_bio_ex(b, pk, 2, pass_cb, &w, ctx, nullptr); });
    ASSERT_FALSE(file.empty());
    BIO *b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
    EXPECT_EQ(nullptr, b2i_PVK_bio(b, pass_cb, &w));
    BIO_free(b);
    ERR_clear_queue();
    b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
    EVP_PKEY *back = b2i_PVK_bio_ex(b, pass_cb, &w, ctx, nullptr);
    BIO_free(b);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1, EVP_PKEY_eq(pk, back));
    // A query no implementation meets.
    b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
    EXPECT_EQ(nullptr, b2i_PVK_bio_ex(b, pass_cb, &w, ctx, "provider=nowhere"));
    BIO_free(b);
    ERR_clear_queue();
    EVP_PKEY_free(back);
    EVP_PKEY_free(pk);
    VNR_PROVIDER_unload(legacy);
    VNR_PROVIDER_unload(deflt);
    VNR_LIB_CTX_free(ctx);
}

}  // namespace

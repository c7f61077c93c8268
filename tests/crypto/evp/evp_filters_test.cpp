// The filter transports: Base64 (lines, the no-newline form, skipping a PEM
// header line, pending counts, reset), cipher (block behaviour on short
// writes and flush, reading through the output area or straight into the
// caller's buffer, a tampered last block, duplication), digest (bytes pass
// unchanged, the digest read with gets) and reliable (the stream's layout,
// a flipped byte or a wrong signature stopping the stream).

#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_encode.h"
#include "dravik/evp_filters.h"
#include "dravik/rand.h"
#include "dravik/sha.h"
#include "internal/err.h"

#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes out(n);
    for (auto &c : out) c = static_cast<unsigned char>(rng());
    return out;
}

// What a memory transport holds, as text.
std::string contents(BIO *mem) {
    char *p = nullptr;
    long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// Reads everything through the chain in reads of at most `piece` bytes.
bytes read_all(BIO *chain, int piece, int *last = nullptr) {
    bytes out;
    std::vector<char> buf(static_cast<size_t>(piece));
    int n;
    while ((n = BIO_read(chain, buf.data(), piece)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (last) *last = n;
    return out;
}

std::string b64(const bytes &data) {
    std::string t(data.size() / 3 * 4 + 8, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(t.data()), data.data(), static_cast<int>(data.size()));
    t.resize(static_cast<size_t>(n));
    return t;
}

// Base64 in lines of 64 characters.
std::string b64_lines(const bytes &data) {
    std::string all = b64(data), out;
    for (size_t i = 0; i < all.size(); i += 64) out += all.substr(i, 64) + "\n";
    return out;
}

class FilterTest : public vnrtest::UnitTest {
protected:
    void TearDown() override {
        BIO_free_all(chain);
        ERR_clear_queue();
        vnrtest::UnitTest::TearDown();
    }
    // filter -> sink; chain owns both.
    BIO *push(const BIO_METHOD *m, BIO *next) {
        BIO *f = BIO_new(m);
        EXPECT_NE(nullptr, f);
        chain = BIO_push(f, next);
        return f;
    }
    // A read-only memory transport over the text (end of data reads 0),
    // which the fixture keeps alive.
    BIO *source(std::string s) {
        texts.push_back(std::move(s));
        return BIO_new_mem_buf(texts.back().data(), static_cast<int>(texts.back().size()));
    }
    BIO *chain = nullptr;
    std::list<std::string> texts;
};

// ---- Base64 ------------------------------------------------------------------

TEST_F(FilterTest, Base64WritesWholeLinesAndTheRestAtFlush) {
    BIO *sink = BIO_new(BIO_mem_method());
    BIO *f = push(BIO_f_base64(), sink);
    bytes d48 = random_bytes(48, 1), d10 = random_bytes(10, 2);

    EXPECT_EQ(48, BIO_write(f, d48.data(), 48));
    EXPECT_EQ(b64(d48) + "\n", contents(sink));
    EXPECT_EQ(10, BIO_write(f, d10.data(), 10));
    EXPECT_EQ(65u, contents(sink).size());
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_WPENDING, 0, nullptr));  // only the codec holds bytes
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(b64(d48) + "\n" + b64(d10) + "\n", contents(sink));
}

TEST_F(FilterTest, Base64NoNewlineCarriesUpToThreeBytes) {
    BIO *sink = BIO_new(BIO_mem_method());
    BIO *f = push(BIO_f_base64(), sink);
    BIO_set_flags(f, BIO_FLAGS_BASE64_NO_NL);
    const unsigned char a = 0x61, b = 0x62;
    EXPECT_EQ(1, BIO_write(f, &a, 1));
    EXPECT_EQ(1, BIO_write(f, &b, 1));
    EXPECT_EQ("", contents(sink));
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ("YWI=", contents(sink));

    BIO *sink2 = BIO_new(BIO_mem_method());
    BIO_free(BIO_pop(f));
    BIO_push(f, sink2);
    BIO_ctrl(f, BIO_CTRL_RESET, 0, nullptr);
    EXPECT_EQ(4, BIO_write(f, "abcd", 4));
    EXPECT_EQ("YWJj", contents(sink2));
    EXPECT_EQ(5, BIO_write(f, "efghi", 5));  // 2 complete the carry, 3 go whole
    EXPECT_EQ("YWJjZGVmZ2hp", contents(sink2));
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ("YWJjZGVmZ2hp", contents(sink2));
    EXPECT_EQ(1, BIO_write(f, "j", 1));
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ("YWJjZGVmZ2hpag==", contents(sink2));
}

// The PEM body: the header line does not decode and is skipped, the end
// line's '-' ends the text.
TEST_F(FilterTest, Base64ReadsAPemBody) {
    bytes data = random_bytes(3000, 3);
    std::string pem = "-----BEGIN TEST DATA-----\n" + b64_lines(data) + "-----END TEST DATA-----\n";
    for (int piece : {1, 7, 64, 1000, 5000}) {
        SCOPED_TRACE(piece);
        BIO *f = push(BIO_f_base64(), source(pem));
        EXPECT_EQ(data, read_all(f, piece));
        EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_EOF, 0, nullptr));
        BIO_free_all(chain);
        chain = nullptr;
    }
}

// 1024 bytes without a line feed are dropped, then the rest of that line.
TEST_F(FilterTest, Base64SkipsAnOverlongFirstLine) {
    bytes data = random_bytes(200, 4);
    std::string text = std::string(1500, 'Q') + "\n" + b64_lines(data);
    BIO *f = push(BIO_f_base64(), source(text));
    EXPECT_EQ(data, read_all(f, 100));
}

TEST_F(FilterTest, Base64NoNewlineReadsOneUnbrokenText) {
    bytes data = random_bytes(5000, 5);
    BIO *f = push(BIO_f_base64(), source(b64(data)));
    BIO_set_flags(f, BIO_FLAGS_BASE64_NO_NL);
    EXPECT_EQ(data, read_all(f, 333));
}

TEST_F(FilterTest, Base64DecodeErrors) {
    // No-newline form: the read that meets the error returns 0, later reads -1.
    BIO *f = push(BIO_f_base64(), source("QUJD!!!!QUJD"));
    BIO_set_flags(f, BIO_FLAGS_BASE64_NO_NL);
    char buf[64];
    EXPECT_EQ(0, BIO_read(f, buf, sizeof buf));
    EXPECT_EQ(-1, BIO_read(f, buf, sizeof buf));
    BIO_free_all(chain);

    // Once decoding has started a bad character gives -1.
    f = push(BIO_f_base64(), source("QUJD\nQU!D\n"));
    EXPECT_EQ(-1, BIO_read(f, buf, sizeof buf));
    EXPECT_EQ(-1, BIO_read(f, buf, sizeof buf));
    BIO_free_all(chain);

    // The error met in the round after a non-blocking source asked for a
    // retry: that read may ask for one, the later ones must not (nothing
    // more is read, and a caller retrying would retry for ever).
    BIO *mem = BIO_new(BIO_mem_method());
    ASSERT_EQ(9, BIO_write(mem, "QUJD\nQU!D", 9));
    BIO_ctrl(mem, BIO_C_SET_BUF_MEM_EOF_RETURN, -1, nullptr);  // empty: retry
    f = push(BIO_f_base64(), mem);
    EXPECT_EQ(-1, BIO_read(f, buf, sizeof buf));
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(-1, BIO_read(f, buf, sizeof buf));
        EXPECT_EQ(0, BIO_test_flags(f, BIO_FLAGS_SHOULD_RETRY));
    }
    BIO_free_all(chain);

    // An incomplete last group at the end of the data: the codec holds the
    // six characters back until its final step, which refuses them all.
    f = push(BIO_f_base64(), source("QUJDRA\n"));
    int last = 0;
    EXPECT_TRUE(read_all(f, 64, &last).empty());
    EXPECT_EQ(-1, last);
}

TEST_F(FilterTest, Base64EndPendingAndReset) {
    bytes data = random_bytes(48, 6);
    BIO *f = push(BIO_f_base64(), source(b64_lines(data)));
    char buf[64];
    ASSERT_EQ(10, BIO_read(f, buf, 10));
    EXPECT_EQ(0, std::memcmp(buf, data.data(), 10));
    EXPECT_EQ(38, BIO_ctrl(f, BIO_CTRL_PENDING, 0, nullptr));
    // A flush while decoding neither encodes nor drops the decoded bytes.
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    ASSERT_EQ(38, BIO_read(f, buf, sizeof buf));
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 10, 38));
    EXPECT_EQ(0, BIO_read(f, buf, sizeof buf));
    EXPECT_EQ(0, BIO_read(f, buf, sizeof buf));
    // The reset reaches the memory transport, which starts over.
    BIO_ctrl(f, BIO_CTRL_RESET, 0, nullptr);
    EXPECT_EQ(data, read_all(f, 64));
}

// Written in random pieces, read back in random pieces, both forms.
TEST_F(FilterTest, Base64RoundTrip) {
    std::mt19937 rng(7);
    for (int no_nl = 0; no_nl < 2; no_nl++) {
        for (size_t len : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 1023u, 1024u, 1025u, 4000u}) {
            SCOPED_TRACE(len);
            bytes data = random_bytes(len, static_cast<unsigned>(len));
            BIO *sink = BIO_new(BIO_mem_method());
            BIO *f = push(BIO_f_base64(), sink);
            if (no_nl) BIO_set_flags(f, BIO_FLAGS_BASE64_NO_NL);
            for (size_t off = 0; off < len;) {
                int n = static_cast<int>(std::min<size_t>(rng() % 100 + 1, len - off));
                ASSERT_EQ(n, BIO_write(f, data.data() + off, n));
                off += static_cast<size_t>(n);
            }
            ASSERT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
            std::string text = contents(sink);
            EXPECT_EQ(no_nl ? b64(data) : b64_lines(data), text);
            BIO_free_all(chain);
            f = push(BIO_f_base64(), source(text));
            if (no_nl) BIO_set_flags(f, BIO_FLAGS_BASE64_NO_NL);
            EXPECT_EQ(data, read_all(f, static_cast<int>(rng() % 200 + 1)));
            BIO_free_all(chain);
            chain = nullptr;
        }
    }
}

// ---- cipher ------------------------------------------------------------------

// A 16-byte block cipher built from method functions: each block XORed with
// the key, so that the front end's block buffering and padding run.
int toy_init(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    if (key) std::memcpy(EVP_CIPHER_CTX_get_cipher_data(ctx), key, 16);
    return 1;
}
int toy_do(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    auto *k = static_cast<const unsigned char *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    for (size_t i = 0; i < inl; i++) out[i] = in[i] ^ k[i % 16];
    return 1;
}

class CipherFilterTest : public FilterTest {
protected:
    void SetUp() override {
        FilterTest::SetUp();
        toy = EVP_CIPHER_meth_new(0, 16, 16);
        ASSERT_NE(nullptr, toy);
        EVP_CIPHER_meth_set_flags(toy, EVP_CIPH_ECB_MODE);
        EVP_CIPHER_meth_set_impl_ctx_size(toy, 16);
        EVP_CIPHER_meth_set_init(toy, toy_init);
        EVP_CIPHER_meth_set_do_cipher(toy, toy_do);
    }
    void TearDown() override {
        BIO_free_all(chain);
        chain = nullptr;
        EVP_CIPHER_meth_free(toy);
        FilterTest::TearDown();
    }
    // The toy's ciphertext of data with PKCS#7 padding.
    bytes encrypt(const bytes &data) const {
        bytes out = data;
        size_t pad = 16 - data.size() % 16;
        out.insert(out.end(), pad, static_cast<unsigned char>(pad));
        for (size_t i = 0; i < out.size(); i++) out[i] ^= key[i % 16];
        return out;
    }
    BIO *cipher_over(BIO *next, int enc) {
        BIO *f = push(BIO_f_cipher(), next);
        EXPECT_EQ(1, BIO_set_cipher(f, toy, key, nullptr, enc));
        return f;
    }
    EVP_CIPHER *toy = nullptr;
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(CipherFilterTest, ShortWritesAndFlush) {
    BIO *sink = BIO_new(BIO_mem_method());
    BIO *f = cipher_over(sink, 1);
    bytes data = random_bytes(20, 8);
    bytes ct = encrypt(data);
    EXPECT_EQ(20, BIO_write(f, data.data(), 20));
    EXPECT_EQ(std::string(ct.begin(), ct.begin() + 16), contents(sink));
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(std::string(ct.begin(), ct.end()), contents(sink));
    EXPECT_EQ(1, BIO_get_cipher_status(f));
    // A second flush only flushes the next transport.
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(32u, contents(sink).size());
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(CipherFilterTest, DecryptingReads) {
    bytes data = random_bytes(4096, 9);
    bytes ct = encrypt(data);
    std::string cts(ct.begin(), ct.end());

    // A large read goes straight into the caller's buffer; at most one
    // update of 256 bytes waits in the output area.
    BIO *f = cipher_over(source(cts), 0);
    bytes got(1000);
    ASSERT_EQ(1000, BIO_read(f, got.data(), 1000));
    EXPECT_EQ(bytes(data.begin(), data.begin() + 1000), got);
    EXPECT_LE(BIO_ctrl(f, BIO_CTRL_PENDING, 0, nullptr), 256);
    bytes rest = read_all(f, 10);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(data, got);
    EXPECT_EQ(1, BIO_get_cipher_status(f));
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_EOF, 0, nullptr));
    BIO_free_all(chain);
    chain = nullptr;

    // Small reads go entirely through the output area.
    for (int piece : {10, 16, 300, 5000}) {
        SCOPED_TRACE(piece);
        f = cipher_over(source(cts), 0);
        EXPECT_EQ(data, read_all(f, piece));
        BIO_free_all(chain);
        chain = nullptr;
    }
}

// A tampered last block: the bytes before it are delivered, then the
// padding check fails and the status says so.
TEST_F(CipherFilterTest, TamperedLastBlockFailsItsFinalCheck) {
    bytes data = random_bytes(100, 10);
    bytes ct = encrypt(data);
    ct.back() ^= 0x40;  // the padding byte becomes 0x4c
    BIO *f = cipher_over(source(std::string(ct.begin(), ct.end())), 0);
    int last = 1;
    bytes got = read_all(f, 1000, &last);
    EXPECT_EQ(bytes(data.begin(), data.begin() + 96), got);
    EXPECT_EQ(0, last);
    EXPECT_EQ(0, BIO_get_cipher_status(f));
    EXPECT_NE(0u, ERR_peek_oldest_code());  // the cipher front end's "bad decrypt"
}

TEST_F(CipherFilterTest, WithoutCipherReadsNothing) {
    BIO *f = push(BIO_f_cipher(), source("0123456789abcdef"));
    char buf[32];
    EXPECT_EQ(0, BIO_read(f, buf, sizeof buf));
}

TEST_F(CipherFilterTest, DuplicateContinuesTheEncryptionIndependently) {
    BIO *sink = BIO_new(BIO_mem_method());
    BIO *f = cipher_over(sink, 1);
    bytes data = random_bytes(40, 11);
    ASSERT_EQ(20, BIO_write(f, data.data(), 20));
    BIO *dup = BIO_duplicate_chain(f);  // the filter and a new memory sink
    ASSERT_NE(nullptr, dup);
    BIO_ctrl(BIO_next(dup), BIO_CTRL_RESET, 0, nullptr);
    ASSERT_EQ(20, BIO_write(f, data.data() + 20, 20));
    ASSERT_EQ(20, BIO_write(dup, data.data() + 20, 20));
    ASSERT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    ASSERT_EQ(1, BIO_ctrl(dup, BIO_CTRL_FLUSH, 0, nullptr));
    bytes ct = encrypt(data);
    EXPECT_EQ(std::string(ct.begin(), ct.end()), contents(sink));
    EXPECT_EQ(std::string(ct.begin() + 16, ct.end()), contents(BIO_next(dup)));
    BIO_free_all(dup);
}

TEST_F(CipherFilterTest, ResetStartsAnotherMessage) {
    BIO *sink = BIO_new(BIO_mem_method());
    BIO *f = cipher_over(sink, 1);
    bytes data = random_bytes(5, 12);
    ASSERT_EQ(5, BIO_write(f, data.data(), 5));
    ASSERT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    ASSERT_EQ(1, BIO_ctrl(f, BIO_CTRL_RESET, 0, nullptr));  // the memory sink empties too
    ASSERT_EQ(5, BIO_write(f, data.data(), 5));
    ASSERT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    bytes ct = encrypt(data);
    EXPECT_EQ(std::string(ct.begin(), ct.end()), contents(sink));
}

// ---- digest ------------------------------------------------------------------

TEST_F(FilterTest, DigestPassesBytesAndGivesTheDigest) {
    BIO *sink = BIO_new(BIO_mem_method());
    BIO *f = push(BIO_f_md(), sink);
    ASSERT_EQ(1, BIO_set_md(f, EVP_sha256()));
    ASSERT_EQ(3, BIO_write(f, "abc", 3));
    EXPECT_EQ("abc", contents(sink));
    const EVP_MD *md = nullptr;
    EXPECT_EQ(1, BIO_get_md(f, &md));
    EXPECT_EQ(32, EVP_MD_get_size(md));
    unsigned char out[64];
    EXPECT_EQ(0, BIO_gets(f, reinterpret_cast<char *>(out), 31));
    ASSERT_EQ(32, BIO_gets(f, reinterpret_cast<char *>(out), 32));
    // FIPS 180-2, appendix B.1.
    const unsigned char abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                   0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                   0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(0, std::memcmp(out, abc, 32));

    // Reading digests what passes; a reset restarts the digest (and
    // rewinds the memory source).
    BIO_free_all(chain);
    f = push(BIO_f_md(), source("abc"));
    ASSERT_EQ(1, BIO_set_md(f, EVP_sha256()));
    char buf[8];
    ASSERT_EQ(3, BIO_read(f, buf, sizeof buf));
    ASSERT_EQ(1, BIO_ctrl(f, BIO_CTRL_RESET, 0, nullptr));
    ASSERT_EQ(3, BIO_read(f, buf, sizeof buf));
    ASSERT_EQ(32, BIO_gets(f, reinterpret_cast<char *>(out), 64));
    EXPECT_EQ(0, std::memcmp(out, abc, 32));
    ERR_clear_queue();
}

TEST_F(FilterTest, DigestWithoutDigest) {
    BIO *f = push(BIO_f_md(), source("abc"));
    char buf[8];
    EXPECT_EQ(-1, BIO_read(f, buf, sizeof buf));
    BIO_free_all(chain);
    BIO *sink = BIO_new(BIO_mem_method());
    f = push(BIO_f_md(), sink);
    EXPECT_EQ(0, BIO_write(f, "abc", 3));
    EXPECT_EQ("abc", contents(sink));
    ERR_clear_queue();
}

// ---- reliable ----------------------------------------------------------------

// A digest record whose state lives in the context (SHA-256 or SHA-224 over
// the hash cores), as the reliable filter needs: the signature loads the
// state, and every block continues after the previous finalisation.
template <int Bits>
struct ShaRecord {
    static int init(EVP_MD_CTX *ctx) {
        auto *c = static_cast<SHA256_CTX *>(EVP_MD_CTX_get0_md_data(ctx));
        return Bits == 256 ? SHA256_Init(c) : SHA224_Init(c);
    }
    static int update(EVP_MD_CTX *ctx, const void *data, size_t n) {
        auto *c = static_cast<SHA256_CTX *>(EVP_MD_CTX_get0_md_data(ctx));
        c->md_len = Bits / 8;
        return SHA256_Update(c, data, n);
    }
    static int final(EVP_MD_CTX *ctx, unsigned char *md) {
        auto *c = static_cast<SHA256_CTX *>(EVP_MD_CTX_get0_md_data(ctx));
        c->md_len = Bits / 8;
        return SHA256_Final(md, c);
    }
    static EVP_MD *make() {
        EVP_MD *md = EVP_MD_meth_new(0, 0);
        EVP_MD_meth_set_result_size(md, Bits / 8);
        EVP_MD_meth_set_input_blocksize(md, 64);
        EVP_MD_meth_set_app_datasize(md, sizeof(SHA256_CTX));
        EVP_MD_meth_set_init(md, init);
        EVP_MD_meth_set_update(md, update);
        EVP_MD_meth_set_final(md, final);
        return md;
    }
};

// Whether random bytes are to be had (the writer needs them).
bool have_random() {
    unsigned char b[4];
    bool ok = RAND_bytes_ex(nullptr, b, sizeof b, 0) > 0;
    ERR_clear_queue();
    return ok;
}

// The text whose digest from the state S makes the signature's T.
constexpr char kCheckText[] = "Dravik reliable stream: both ends digest alike. v1.0";

// The stream a writer makes of data written at once and flushed, with the
// signature's S given, made here over the hash cores: S || T, then blocks
// of at most 4096 bytes, each digest continuing the previous finalisation
// (which the digest front end leaves wiped).
template <int Bits>
std::string forge(const bytes &data, const std::string &s) {
    constexpr unsigned d = Bits / 8;
    SHA256_CTX c;
    if (Bits == 256)
        SHA256_Init(&c);
    else
        SHA224_Init(&c);
    for (unsigned i = 0; i < d / 4; i++)
        c.h[i] = static_cast<uint32_t>(static_cast<unsigned char>(s[4 * i])) << 24 |
                 static_cast<uint32_t>(static_cast<unsigned char>(s[4 * i + 1])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(s[4 * i + 2])) << 8 |
                 static_cast<unsigned char>(s[4 * i + 3]);
    unsigned char md[32];
    c.md_len = d;
    SHA256_Update(&c, kCheckText, sizeof kCheckText - 1);
    c.md_len = d;
    SHA256_Final(md, &c);
    std::memset(&c, 0, sizeof c);
    std::string out = s.substr(0, d) + std::string(md, md + d);
    for (size_t off = 0; off < data.size(); off += 4096) {
        size_t n = std::min<size_t>(4096, data.size() - off);
        const char hdr[4] = {0, 0, static_cast<char>(n >> 8), static_cast<char>(n)};
        out.append(hdr, 4);
        out.append(data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off + n));
        c.md_len = d;
        SHA256_Update(&c, data.data() + off, n);
        c.md_len = d;
        SHA256_Final(md, &c);
        std::memset(&c, 0, sizeof c);
        out.append(md, md + d);
    }
    return out;
}

const std::string kS = "S0123456789abcdefghijklmnopqrstuvwxyz";

class ReliableTest : public FilterTest {
protected:
    void SetUp() override {
        FilterTest::SetUp();
        sha256 = ShaRecord<256>::make();
        sha224 = ShaRecord<224>::make();
        ASSERT_TRUE(sha256 && sha224);
    }
    void TearDown() override {
        BIO_free_all(chain);
        chain = nullptr;
        EVP_MD_meth_free(sha256);
        EVP_MD_meth_free(sha224);
        FilterTest::TearDown();
    }
    // The stream of writing data in pieces and flushing.
    std::string write_stream(const bytes &data, size_t piece, const EVP_MD *md) {
        BIO *sink = BIO_new(BIO_mem_method());
        BIO *f = push(BIO_f_reliable(), sink);
        EXPECT_EQ(1, BIO_set_md(f, md));
        for (size_t off = 0; off < data.size(); off += piece) {
            int n = static_cast<int>(std::min(piece, data.size() - off));
            EXPECT_EQ(n, BIO_write(f, data.data() + off, n));
        }
        EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
        std::string s = contents(sink);
        BIO_free_all(chain);
        chain = nullptr;
        return s;
    }
    // Reads a stream back; *info is the filter's verdict.
    bytes read_stream(const std::string &s, const EVP_MD *md, long *info, int piece = 1000) {
        BIO *f = push(BIO_f_reliable(), source(s));
        EXPECT_EQ(1, BIO_set_md(f, md));
        bytes out = read_all(f, piece);
        *info = BIO_ctrl(f, BIO_CTRL_INFO, 0, nullptr);
        BIO_free_all(chain);
        chain = nullptr;
        return out;
    }
    EVP_MD *sha256 = nullptr, *sha224 = nullptr;
};

TEST_F(ReliableTest, ReadsAStream) {
    for (size_t len : {0u, 1u, 4095u, 4096u, 4097u, 20000u}) {
        SCOPED_TRACE(len);
        bytes data = random_bytes(len, static_cast<unsigned>(len));
        const std::string stream = forge<256>(data, kS);
        for (int piece : {7, 1000, 8192}) {
            long info = 0;
            EXPECT_EQ(data, read_stream(stream, sha256, &info, piece));
            EXPECT_EQ(1, info);
        }
    }
    // Several small blocks that arrive in one read are all delivered.
    bytes ten(10, '7');
    std::string s = forge<256>(ten, kS);
    for (int i = 0; i < 2; i++) s += forge<256>(ten, kS).substr(64);
    long info = 0;
    EXPECT_EQ(30u, read_stream(s, sha256, &info, 4000).size());
}

// A flipped byte anywhere stops the stream at the block that holds it.
TEST_F(ReliableTest, CorruptionStopsTheStream) {
    bytes data = random_bytes(10000, 15);
    const std::string good = forge<256>(data, kS);
    const size_t block1 = 64, block2 = block1 + 4 + 4096 + 32;
    const struct {
        const char *what;
        size_t at;
        size_t delivered;
    } cases[] = {
        {"signature S", 3, 0},
        {"signature T", 64 - 1, 0},
        {"first block length", block1 + 3, 0},
        {"first block data", block1 + 4 + 100, 0},
        {"first block digest", block2 - 1, 0},
        {"second block data", block2 + 4 + 7, 4096},
        {"last block digest", good.size() - 1, 8192},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        bad[c.at] = static_cast<char>(bad[c.at] ^ 0x01);
        long info = 1;
        bytes got = read_stream(bad, sha256, &info);
        EXPECT_EQ(bytes(data.begin(), data.begin() + static_cast<long>(c.delivered)), got);
        EXPECT_EQ(0, info);
    }
    // A length above 4096 is refused without waiting for the data.
    std::string bad = good;
    bad[block1 + 2] = 0x11;
    long info = 1;
    EXPECT_TRUE(read_stream(bad, sha256, &info).empty());
    EXPECT_EQ(0, info);
    // Made with another digest.
    EXPECT_TRUE(read_stream(forge<224>(data, kS), sha256, &info).empty());
    EXPECT_EQ(0, info);
}

// A reader stopped by a corrupt block holds what it received, more than a
// block's data: flushing it makes no block of that (its digest would land
// past the buffer) and says why.
TEST_F(ReliableTest, FlushAfterReadingMakesNoOversizedBlock) {
    bytes data = random_bytes(12000, 16);
    std::string bad = forge<256>(data, kS);
    bad[64 + 4 + 4096 + 32 + 4 + 7] ^= 0x01;  // the second block's data
    BIO *f = push(BIO_f_reliable(), source(bad));
    ASSERT_EQ(1, BIO_set_md(f, sha256));
    EXPECT_EQ(bytes(data.begin(), data.begin() + 4096), read_all(f, 1000));
    EXPECT_EQ(0, BIO_ctrl(f, BIO_CTRL_INFO, 0, nullptr));
    ERR_clear_queue();
    EXPECT_GE(0, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_BIO, BIO_R_LENGTH_TOO_LONG), ERR_peek_newest_code());
    ERR_clear_queue();
}

// The writer needs the public generator for the signature's S.
TEST_F(ReliableTest, WritesTheStream) {
    if (!have_random()) GTEST_SKIP() << "no random generator in this build";
    // Fewer than 4096 bytes: the signature, then one block at flush.
    bytes data = random_bytes(100, 13);
    std::string s = write_stream(data, 100, sha256);
    ASSERT_EQ(64u + 4 + 100 + 32, s.size());
    EXPECT_EQ(forge<256>(data, s), s);

    // Exactly 4096: the signature at once, the closed block at the flush,
    // no empty block after it; a second flush adds nothing.
    BIO *sink = BIO_new(BIO_mem_method());
    BIO *f = push(BIO_f_reliable(), sink);
    ASSERT_EQ(1, BIO_set_md(f, sha256));
    bytes full = random_bytes(4096, 14);
    ASSERT_EQ(4096, BIO_write(f, full.data(), 4096));
    EXPECT_EQ(64u, contents(sink).size());
    ASSERT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(forge<256>(full, contents(sink)), contents(sink));
    ASSERT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(64u + 4 + 4096 + 32, contents(sink).size());

    // Written in pieces, read back whole.
    for (size_t len : {1u, 4097u, 20000u}) {
        SCOPED_TRACE(len);
        bytes d = random_bytes(len, static_cast<unsigned>(len));
        std::string w = write_stream(d, 333, sha256);
        EXPECT_EQ(forge<256>(d, w), w);
        long info = 0;
        EXPECT_EQ(d, read_stream(w, sha256, &info));
        EXPECT_EQ(1, info);
    }
}

TEST_F(ReliableTest, NeedsADigestWithItsStateInTheContext) {
    BIO *sink = BIO_new(BIO_mem_method());
    BIO *f = push(BIO_f_reliable(), sink);
    char buf[8];
    // No digest set yet: the transport is not initialised, so the
    // transport layer refuses both.
    EXPECT_GE(0, BIO_write(f, "abc", 3));
    EXPECT_GE(0, BIO_read(f, buf, sizeof buf));
    // A fetched digest keeps its state in the provider: nothing moves.
    ASSERT_EQ(1, BIO_set_md(f, EVP_sha256()));
    EXPECT_EQ(0, BIO_write(f, "abc", 3));
    EXPECT_EQ("", contents(sink));
    BIO_free_all(chain);
    long info = 1;
    chain = nullptr;
    EXPECT_TRUE(read_stream(forge<256>(bytes(10, 1), kS), EVP_sha256(), &info).empty());
    ERR_clear_queue();
}

}  // namespace

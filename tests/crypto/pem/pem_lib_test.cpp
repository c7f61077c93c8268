// PEM blocks: the reader's tolerances and refusals in its three line modes,
// the encryption-header parser's every reason, decryption with the right
// and a wrong pass phrase (which leaves no plaintext), Go 1.19's encrypted
// "RSA PRIVATE KEY" vectors, the expected-label search, and writing then
// reading back, plain and encrypted.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/bio_transport.h"
#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/evp_encode.h"
#include "dravik/pem.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

constexpr int kNoReason = -1;  // the step fails with nothing queued

class PemTest : public vnrtest::BuiltinProvidersTest {
protected:
    // The newest entry's PEM reason (or kNoReason for an empty queue), and
    // the queue emptied.
    int take_pem_reason() {
        const uint32_t code = ERR_peek_newest_code();
        ERR_clear_queue();
        if (code == 0) return kNoReason;
        EXPECT_EQ(ERR_LIB_PEM, vnr_err_code_lib(code));
        return vnr_err_code_reason(code);
    }
};

struct Block {
    bool ok = false;
    std::string name, header;
    bytes data;
};

Block read_block(const std::string &text, unsigned int flags) {
    BIO *b = BIO_new_mem_buf(text.data(), int(text.size()));
    Block r;
    char *name = nullptr, *header = nullptr;
    unsigned char *data = nullptr;
    long len = 0;
    r.ok = PEM_read_bio_ex(b, &name, &header, &data, &len, flags) == 1;
    if (r.ok) {
        r.name = name;
        r.header = header;
        r.data.assign(data, data + len);
        VNR_free(name);
        VNR_free(header);
        VNR_free(data);
    } else {
        EXPECT_EQ(nullptr, name);
        EXPECT_EQ(nullptr, header);
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(0, len);
    }
    BIO_free(b);
    return r;
}

std::string file_text(const std::string &relative) {
    std::ifstream f(vnrtest::vectors::path(relative), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bytes b64_decode(const std::string &text) {
    bytes out(text.size());
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    int n = 0, t = 0;
    EXPECT_GE(EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char *>(text.data()),
                               int(text.size())),
              0);
    EXPECT_EQ(1, EVP_DecodeFinal(ctx, out.data() + n, &t));
    EVP_ENCODE_CTX_free(ctx);
    out.resize(size_t(n + t));
    return out;
}

// "AAECAwQF..." for bytes 0, 1, 2, ...: a body of n counting bytes.
bytes counting(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
    return b;
}

std::string b64_lines(const bytes &b) {
    std::string out(b.size() * 2 + 8, '\0');
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_EncodeInit(ctx);
    int n = 0, t = 0;
    EVP_EncodeUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n, b.data(), int(b.size()));
    EVP_EncodeFinal(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &t);
    EVP_ENCODE_CTX_free(ctx);
    out.resize(size_t(n + t));
    return out;
}

constexpr unsigned kPlain = 0;
constexpr unsigned kTrim = PEM_FLAG_TRIM_WHITESPACE;
constexpr unsigned kB64 = PEM_FLAG_ONLY_B64;

struct ReadCase {
    const char *what;
    std::string text;
    unsigned flags;
    int reason;  // 0: reads; else the reason, or kNoReason
    std::string name = "TEST";
    std::string header = "";
    std::string data_hex = "000102";
};

const std::string kBody = "AAEC\n";  // bytes 00 01 02

TEST_F(PemTest, ReaderTolerancesAndRefusals) {
    const std::string b65 = b64_lines(counting(96));  // two full lines of 64
    const std::string hdr = "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n";
    const std::vector<ReadCase> cases = {
        {"text and other lines before the begin line are skipped",
         "comment\n\n-----END X-----\n-----BEGIN TEST-----\n" + kBody + "-----END TEST-----\n", kTrim, 0},
        {"no begin line", "AAEC\n-----END TEST-----\n", kTrim, PEM_R_NO_START_LINE},
        {"empty input", "", kPlain, PEM_R_NO_START_LINE},
        {"begin line with trailing blanks and CR, trimming",
         "-----BEGIN TEST-----  \r\n" + kBody + "-----END TEST-----\t\r\n", kTrim, 0},
        {"CRLF line ends, plain", "-----BEGIN TEST-----\r\nAAEC\r\n-----END TEST-----\r\n", kPlain, 0},
        {"end line without its line feed", "-----BEGIN TEST-----\n" + kBody + "-----END TEST-----", kTrim, 0},
        {"byte-order mark before the begin line",
         "\xEF\xBB\xBF-----BEGIN TEST-----\n" + kBody + "-----END TEST-----\n", kTrim, 0},
        {"byte-order mark before a later line stays",
         "x\n\xEF\xBB\xBF-----BEGIN TEST-----\n" + kBody + "-----END TEST-----\n", kTrim, PEM_R_NO_START_LINE},
        {"control character in a body line, plain",
         "-----BEGIN TEST-----\nAA\x01" "EC\n-----END TEST-----\n", kPlain, 0},
        {"control character in a body line, trimming",
         "-----BEGIN TEST-----\nAA\x01" "EC\n-----END TEST-----\n", kTrim, PEM_R_BAD_BASE64_DECODE},
        {"tab in a body line, trimming", "-----BEGIN TEST-----\nAA\tEC\n-----END TEST-----\n", kTrim, 0},
        {"character outside the alphabet", "-----BEGIN TEST-----\nAA!EC\n-----END TEST-----\n", kTrim,
         PEM_R_BAD_BASE64_DECODE},
        {"Base64-only mode cuts a body line at its first other character",
         "-----BEGIN TEST-----\nAAEC trailing words\n-----END TEST-----\n", kB64, 0},
        {"empty body", "-----BEGIN TEST-----\n-----END TEST-----\n", kTrim, kNoReason},
        {"header line without the blank line leaves the body empty",
         "-----BEGIN TEST-----\nX-Note: y\nAAEC\n-----END TEST-----\n", kTrim, kNoReason},
        {"end label differs", "-----BEGIN TEST-----\n" + kBody + "-----END TESTS-----\n", kTrim,
         PEM_R_BAD_END_LINE},
        {"end of input before the end line", "-----BEGIN TEST-----\n" + kBody, kTrim, PEM_R_BAD_END_LINE},
        {"second blank line", "-----BEGIN TEST-----\n" + hdr + "\n\nAAEC\n-----END TEST-----\n", kTrim,
         PEM_R_BAD_END_LINE},
        {"empty label", "-----BEGIN -----\n" + kBody + "-----END -----\n", kTrim, 0, ""},
        {"label with spaces", "-----BEGIN A B  C-----\n" + kBody + "-----END A B  C-----\n", kTrim, 0, "A B  C"},
        {"both trimming and Base64-only", "-----BEGIN TEST-----\n" + kBody + "-----END TEST-----\n",
         kTrim | kB64, ERR_R_PASSED_INVALID_ARGUMENT},
        {"header returned with its line feeds", "-----BEGIN TEST-----\n" + hdr + "\n" + kBody + "-----END TEST-----\n",
         kTrim, 0, "TEST", hdr},
        {"body line of 200 characters without a header",
         "-----BEGIN TEST-----\n" + std::string(200, 'A') + "\n-----END TEST-----\n", kTrim, 0, "TEST", "",
         to_hex(bytes(150, 0))},
        {"65-character lines after a header", "-----BEGIN TEST-----\n" + hdr + "\n" + b65 + "-----END TEST-----\n",
         kTrim, 0, "TEST", hdr, to_hex(counting(96))},
        {"a short line after a header must be the last",
         "-----BEGIN TEST-----\n" + hdr + "\nAAEC\nAAEC\n-----END TEST-----\n", kTrim, PEM_R_BAD_END_LINE},
        {"a line over 65 characters after a header",
         "-----BEGIN TEST-----\n" + hdr + "\n" + std::string(68, 'A') + "\n-----END TEST-----\n", kTrim,
         kNoReason},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Block b = read_block(c.text, c.flags);
        if (c.reason == 0) {
            ASSERT_TRUE(b.ok);
            EXPECT_EQ(c.name, b.name);
            EXPECT_EQ(c.header, b.header);
            EXPECT_EQ(c.data_hex, to_hex(b.data));
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        } else {
            EXPECT_FALSE(b.ok);
                EXPECT_EQ(c.reason, take_pem_reason());
        }
    }
}

struct HeaderCase {
    const char *header;
    int reason;  // 0: parses; kNoReason: fails with nothing queued
    const char *cipher = nullptr;
    const char *iv_hex = "";
};

TEST_F(PemTest, EncryptionHeaderParsing) {
    const std::vector<HeaderCase> cases = {
        {"", 0},
        {"\nanything", 0},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,000102030405060708090a0b0c0d0E0F\n", 0, "AES-128-CBC",
         "000102030405060708090a0b0c0d0e0f"},
        {"Proc-Type:\t4,  ENCRYPTED \r\nDEK-Info:  DES-EDE3-CBC,C1F4A6A03682C2C7", 0, "DES-EDE3-CBC",
         "c1f4a6a03682c2c7"},
        {"X-Proc-Type: 4,ENCRYPTED\n", PEM_R_NOT_PROC_TYPE},
        {"Proc-Type: 3,ENCRYPTED\n", kNoReason},
        {"Proc-Type: 4;ENCRYPTED\n", kNoReason},
        {"Proc-Type: 4,MIC-ONLY\n", PEM_R_NOT_ENCRYPTED},
        {"Proc-Type: 4,ENCRYPTEDX\n", PEM_R_NOT_ENCRYPTED},
        {"Proc-Type: 4,ENCRYPTED", PEM_R_NOT_ENCRYPTED},
        {"Proc-Type: 4,ENCRYPTED x\n", PEM_R_SHORT_HEADER},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Inf: AES-128-CBC,00\n", PEM_R_NOT_DEK_INFO},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,000102030405060708090A0B0C0D0E0\n", PEM_R_BAD_IV_CHARS},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,000102030405060708090A0B0C0D0EXX\n", PEM_R_BAD_IV_CHARS},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC, 000102030405060708090A0B0C0D0E0F\n", PEM_R_BAD_IV_CHARS},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC", PEM_R_MISSING_DEK_IV},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC 00\n", PEM_R_MISSING_DEK_IV},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC\n", PEM_R_UNSUPPORTED_ENCRYPTION},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-ECB,00\n", PEM_R_UNEXPECTED_DEK_IV},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-ECB", 0, "AES-128-ECB"},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: NO-SUCH-CIPHER,00\n", PEM_R_UNSUPPORTED_ENCRYPTION},
        {"Proc-Type: 4,ENCRYPTED\nDEK-Info: ,00\n", PEM_R_UNSUPPORTED_ENCRYPTION},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.header);
        std::string text = c.header;
        EVP_CIPHER_INFO info;
        std::memset(&info, 0x5A, sizeof info);
        const int r = PEM_get_EVP_CIPHER_INFO(text.data(), &info);
        EXPECT_EQ(c.header, text) << "the caller's text is left as it was";
        if (c.reason == 0) {
            ASSERT_EQ(1, r);
            EXPECT_EQ(0u, ERR_peek_oldest_code());
            if (c.cipher == nullptr) {
                EXPECT_EQ(nullptr, info.cipher);
                EXPECT_EQ(to_hex(bytes(16, 0)), to_hex(bytes(info.iv, info.iv + 16)));
            } else {
                ASSERT_NE(nullptr, info.cipher);
                EXPECT_STREQ(c.cipher, EVP_CIPHER_get0_name(info.cipher));
                std::string iv = c.iv_hex;
                iv.resize(32, '0');
                EXPECT_EQ(iv, to_hex(bytes(info.iv, info.iv + 16)));
            }
        } else {
            EXPECT_EQ(0, r);
            EXPECT_EQ(c.reason, take_pem_reason());
        }
    }
    EVP_CIPHER_INFO info;
    ASSERT_EQ(1, PEM_get_EVP_CIPHER_INFO(nullptr, &info));
    EXPECT_EQ(nullptr, info.cipher);
}

struct GoVector {
    const char *file;
    const char *cipher;
};
constexpr GoVector kGoVectors[] = {
    {"des_cbc", "DES-CBC"},         {"des_ede3_cbc", "DES-EDE3-CBC"}, {"aes_128_cbc", "AES-128-CBC"},
    {"aes_192_cbc", "AES-192-CBC"}, {"aes_256_cbc", "AES-256-CBC"},   {"aes_128_cbc_short", "AES-128-CBC"},
};

int fixed_pass(char *buf, int size, int rwflag, void *u) {
    EXPECT_EQ(0, rwflag);
    const char *p = static_cast<const char *>(u);
    const int n = int(std::strlen(p));
    if (n > size) return -1;
    std::memcpy(buf, p, size_t(n));
    return n;
}

int failing_pass(char *, int, int, void *) { return -1; }
int empty_pass(char *, int, int, void *) { return 0; }

TEST_F(PemTest, GoEncryptedKeysDecryptToTheirDer) {
    for (const GoVector &v : kGoVectors) {
        SCOPED_TRACE(v.file);
        const std::string dir = std::string("go_pem_decrypt/") + v.file;
        const std::string pem = file_text(dir + ".pem");
        const bytes plain = b64_decode(file_text(dir + ".der.b64"));
        ASSERT_FALSE(pem.empty());
        ASSERT_FALSE(plain.empty());

        // Read, parse the header, decrypt in place.
        Block b = read_block(pem, kTrim);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ("RSA PRIVATE KEY", b.name);
        EVP_CIPHER_INFO info;
        ASSERT_EQ(1, PEM_get_EVP_CIPHER_INFO(b.header.data(), &info));
        EXPECT_STREQ(v.cipher, EVP_CIPHER_get0_name(info.cipher));
        bytes data = b.data;
        long len = long(data.size());
        char pass[] = "asdf";
        ASSERT_EQ(1, PEM_do_header(&info, data.data(), &len, nullptr, pass));
        data.resize(size_t(len));
        EXPECT_EQ(to_hex(plain), to_hex(data));
        const unsigned char *p = data.data();
        RSA *rsa = d2i_RSAPrivateKey(nullptr, &p, len);
        EXPECT_NE(nullptr, rsa) << "the plaintext is an RSAPrivateKey";
        RSA_free(rsa);

        // A wrong pass phrase: "bad decrypt", and the buffer holds nothing
        // of the plaintext.
        data = b.data;
        len = long(data.size());
        char wrong[] = "asdg";
        ASSERT_EQ(0, PEM_do_header(&info, data.data(), &len, fixed_pass, wrong));
        EXPECT_EQ(PEM_R_BAD_DECRYPT, take_pem_reason());
        EXPECT_EQ(to_hex(bytes(data.size(), 0)), to_hex(data));

        // The expected-label reader does all three steps.
        BIO *in = BIO_new_mem_buf(pem.data(), int(pem.size()));
        unsigned char *der = nullptr;
        long dlen = 0;
        char *nm = nullptr;
        ASSERT_EQ(1, PEM_bytes_read_bio(&der, &dlen, &nm, "RSA PRIVATE KEY", in, fixed_pass, pass));
        EXPECT_STREQ("RSA PRIVATE KEY", nm);
        EXPECT_EQ(to_hex(plain), to_hex(bytes(der, der + dlen)));
        VNR_clear_free(der, size_t(dlen));
        VNR_free(nm);
        BIO_free(in);
    }
}

TEST_F(PemTest, PassPhraseFailuresAndTheIncompleteBlock) {
    const std::string pem = file_text("go_pem_decrypt/aes_128_cbc_short.pem");
    Block b = read_block(pem, kTrim);
    ASSERT_TRUE(b.ok);
    EVP_CIPHER_INFO info;
    ASSERT_EQ(1, PEM_get_EVP_CIPHER_INFO(b.header.data(), &info));
    bytes data = b.data;
    long len = long(data.size());
    EXPECT_EQ(0, PEM_do_header(&info, data.data(), &len, failing_pass, nullptr));
    EXPECT_EQ(PEM_R_BAD_PASSWORD_READ, take_pem_reason());
    EXPECT_EQ(to_hex(b.data), to_hex(data)) << "nothing decrypted";
    // An empty pass phrase is a pass phrase: the decryption runs (and the
    // padding check refuses it).
    EXPECT_EQ(0, PEM_do_header(&info, data.data(), &len, empty_pass, nullptr));
    EXPECT_EQ(PEM_R_BAD_DECRYPT, take_pem_reason());

    // Go's incomplete block has a body line of 76 characters after its
    // header: the reader refuses it before any decryption.
    const std::string inc = file_text("go_pem_decrypt/incomplete_block.pem");
    ASSERT_FALSE(inc.empty());
    EXPECT_FALSE(read_block(inc, kTrim).ok);
    EXPECT_EQ(kNoReason, take_pem_reason());
    // Its ciphertext (not a whole number of blocks) fails to decrypt.
    const std::string body = inc.substr(inc.find("\n\n") + 2);
    const Block nohdr = read_block("-----BEGIN X-----\n" + body.substr(0, body.find("-----END")) +
                                       "-----END X-----\n",
                                   kTrim);
    ASSERT_TRUE(nohdr.ok);
    ASSERT_NE(0u, nohdr.data.size() % 16);
    data = nohdr.data;
    len = long(data.size());
    char pass[] = "foo";
    EXPECT_EQ(0, PEM_do_header(&info, data.data(), &len, nullptr, pass));
    EXPECT_EQ(PEM_R_BAD_DECRYPT, take_pem_reason());
}

struct LabelCase {
    const char *expected;
    const char *label;
    bool match;
};

TEST_F(PemTest, ExpectedLabelSearch) {
    const std::vector<LabelCase> cases = {
        {"CERTIFICATE", "CERTIFICATE", true},
        {"CERTIFICATE", "X509 CERTIFICATE", true},
        {"PKCS7", "CERTIFICATE", true},
        {"CERTIFICATE", "PKCS7", false},
        {"TRUSTED CERTIFICATE", "X509 CERTIFICATE", true},
        {"CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST", true},
        {"DH PARAMETERS", "X9.42 DH PARAMETERS", true},
        {"CMS", "PKCS7", true},
        {"CMS", "PKCS #7 SIGNED DATA", false},
        {"ANY PRIVATE KEY", "PRIVATE KEY", true},
        {"ANY PRIVATE KEY", "ENCRYPTED PRIVATE KEY", true},
        {"ANY PRIVATE KEY", "RSA PRIVATE KEY", true},
        {"ANY PRIVATE KEY", "EC PRIVATE KEY", true},
        {"ANY PRIVATE KEY", "NOSUCH PRIVATE KEY", false},
        {"ANY PRIVATE KEY", " PRIVATE KEY", false},
        {"ANY PRIVATE KEY", "CERTIFICATE", false},
        {"PARAMETERS", "EC PARAMETERS", true},
        {"PARAMETERS", "NOSUCH PARAMETERS", false},
        {"PARAMETERS", "PRIVATE KEY", false},
    };
    for (const LabelCase &c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " <- " + c.label);
        // The block of interest follows one that matches nothing.
        const std::string text = std::string("-----BEGIN OTHER-----\nAQID\n-----END OTHER-----\n") +
                                 "-----BEGIN " + c.label + "-----\n" + kBody + "-----END " + c.label + "-----\n";
        BIO *in = BIO_new_mem_buf(text.data(), int(text.size()));
        unsigned char *der = nullptr;
        long len = 0;
        char *nm = nullptr;
        const int r = PEM_bytes_read_bio(&der, &len, &nm, c.expected, in, nullptr, nullptr);
        BIO_free(in);
        if (c.match) {
            ASSERT_EQ(1, r);
            EXPECT_STREQ(c.label, nm);
            EXPECT_EQ("000102", to_hex(bytes(der, der + len)));
            VNR_free(der);
            VNR_free(nm);
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        } else {
            ASSERT_EQ(0, r);
            const char *data = nullptr;
            int flags = 0;
            ERR_peek_newest_code_data(&data, &flags);
            EXPECT_EQ(std::string("Expecting: ") + c.expected, data ? data : "");
            EXPECT_EQ(PEM_R_NO_START_LINE, take_pem_reason());
        }
    }
}

TEST_F(PemTest, SecureHeapReads) {
    const std::string text = "-----BEGIN PRIVATE KEY-----\n" + kBody + "-----END PRIVATE KEY-----\n";
    BIO *in = BIO_new_mem_buf(text.data(), int(text.size()));
    char *name = nullptr, *header = nullptr;
    unsigned char *data = nullptr;
    long len = 0;
    ASSERT_EQ(1, PEM_read_bio_ex(in, &name, &header, &data, &len, PEM_FLAG_SECURE | PEM_FLAG_ONLY_B64));
    EXPECT_STREQ("PRIVATE KEY", name);
    EXPECT_EQ("000102", to_hex(bytes(data, data + len)));
    CRYPTO_secheap_dealloc_wiped(name, std::strlen(name) + 1, __FILE__, __LINE__);
    CRYPTO_secheap_dealloc_wiped(header, 1, __FILE__, __LINE__);
    CRYPTO_secheap_dealloc_wiped(data, size_t(len), __FILE__, __LINE__);
    BIO_free(in);

    in = BIO_new_mem_buf(text.data(), int(text.size()));
    ASSERT_EQ(1, PEM_bytes_read_bio_secmem(&data, &len, &name, "ANY PRIVATE KEY", in, nullptr, nullptr));
    EXPECT_STREQ("PRIVATE KEY", name);
    EXPECT_EQ("000102", to_hex(bytes(data, data + len)));
    CRYPTO_secheap_dealloc_wiped(name, std::strlen(name) + 1, __FILE__, __LINE__);
    CRYPTO_secheap_dealloc_wiped(data, size_t(len), __FILE__, __LINE__);
    BIO_free(in);
}

TEST_F(PemTest, WriteThenRead) {
    // 48 bytes make one line of 64 characters; none, the two lines only.
    BIO *out = BIO_new(BIO_mem_method());
    EXPECT_EQ(65, PEM_write_bio(out, "TEST", nullptr, counting(48).data(), 48));
    EXPECT_EQ(0, PEM_write_bio(out, "EMPTY", "", nullptr, 0));
    char *text = nullptr;
    const long n = BIO_ctrl(out, BIO_CTRL_INFO, 0, &text);
    EXPECT_EQ("-----BEGIN TEST-----\n" + b64_lines(counting(48)) +
                  "-----END TEST-----\n-----BEGIN EMPTY-----\n-----END EMPTY-----\n",
              std::string(text, size_t(n)));
    BIO_free(out);

    // Random bodies of many lengths, with and without a header, come back.
    std::mt19937 rng(7);
    const char *hdr = "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n";
    for (size_t len : {1u, 2u, 3u, 47u, 48u, 49u, 5119u, 5120u, 5121u, 20000u}) {
        SCOPED_TRACE(len);
        const bytes body = vnrtest::random_bytes(rng, len);
        for (const char *h : {static_cast<const char *>(nullptr), hdr}) {
            BIO *b = BIO_new(BIO_mem_method());
            const int w = PEM_write_bio(b, "ROUND TRIP", h, body.data(), long(len));
            EXPECT_EQ(int((len + 47) / 48 * 65 - (len % 48 ? 64 - ((len % 48) + 2) / 3 * 4 : 0)), w);
            char *nm = nullptr, *hd = nullptr;
            unsigned char *d = nullptr;
            long l = 0;
            ASSERT_EQ(1, PEM_read_bio(b, &nm, &hd, &d, &l));
            EXPECT_STREQ("ROUND TRIP", nm);
            EXPECT_STREQ(h ? h : "", hd);
            EXPECT_EQ(to_hex(body), to_hex(bytes(d, d + l)));
            VNR_free(nm);
            VNR_free(hd);
            VNR_free(d);
            BIO_free(b);
        }
    }
}

// An encoder of a fixed DER value (an object "encodes" itself).
int encode_bytes(const void *x, unsigned char **out) {
    const bytes &b = *static_cast<const bytes *>(x);
    if (out != nullptr) {
        std::memcpy(*out, b.data(), b.size());
        *out += b.size();
    }
    return int(b.size());
}

int encode_bytes_ctx(const void *x, unsigned char **out, void *vctx) {
    EXPECT_EQ(reinterpret_cast<void *>(0x1234), vctx);
    return encode_bytes(x, out);
}

int writing_pass(char *buf, int size, int rwflag, void *u) {
    EXPECT_EQ(1, rwflag);
    EXPECT_EQ(1024, size);
    return fixed_pass(buf, size, 0, u);
}

TEST_F(PemTest, EncryptedWriteReadsBack) {
    const bytes der = from_hex("3006020101020102");
    char pass[] = "kremvax1";
    for (const char *name : {"AES-128-CBC", "AES-256-CBC", "DES-EDE3-CBC", "DES-CBC"}) {
        SCOPED_TRACE(name);
        const EVP_CIPHER *enc = EVP_get_cipherbyname(name);
        ASSERT_NE(nullptr, enc);
        for (int with_ctx = 0; with_ctx < 2; ++with_ctx) {
            BIO *b = BIO_new(BIO_mem_method());
            if (with_ctx)
                ASSERT_EQ(1, PEM_ASN1_write_bio_ctx(encode_bytes_ctx, reinterpret_cast<void *>(0x1234),
                                                    "RSA PRIVATE KEY", b, &der, enc, nullptr, 0, writing_pass, pass));
            else
                ASSERT_EQ(1, PEM_ASN1_write_bio(encode_bytes, "RSA PRIVATE KEY", b, &der, enc,
                                                reinterpret_cast<const unsigned char *>(pass), 8, nullptr, nullptr));
            char *text = nullptr;
            const long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &text);
            const std::string s(text, size_t(n));
            EXPECT_NE(std::string::npos, s.find("Proc-Type: 4,ENCRYPTED\nDEK-Info: " + std::string(name) + ","));
            unsigned char *d = nullptr;
            long l = 0;
            ASSERT_EQ(1, PEM_bytes_read_bio(&d, &l, nullptr, "ANY PRIVATE KEY", b, fixed_pass, pass));
            EXPECT_EQ(to_hex(der), to_hex(bytes(d, d + l)));
            VNR_free(d);
            BIO_free(b);
        }
    }
    // Refusals: no pass phrase, a cipher without an IV, no encoder.
    BIO *b = BIO_new(BIO_mem_method());
    EXPECT_EQ(0, PEM_ASN1_write_bio(encode_bytes, "X", b, &der, EVP_get_cipherbyname("AES-128-CBC"), nullptr, 0,
                                    empty_pass, nullptr));
    EXPECT_EQ(PEM_R_READ_KEY, take_pem_reason());
    EXPECT_EQ(0, PEM_ASN1_write_bio(encode_bytes, "X", b, &der, EVP_get_cipherbyname("AES-128-CBC"),
                                    reinterpret_cast<const unsigned char *>(pass), -1, nullptr, nullptr));
    EXPECT_EQ(PEM_R_READ_KEY, take_pem_reason());
    EXPECT_EQ(0, PEM_ASN1_write_bio(encode_bytes, "X", b, &der, EVP_get_cipherbyname("AES-128-ECB"), nullptr, 0,
                                    nullptr, pass));
    EXPECT_EQ(PEM_R_UNSUPPORTED_CIPHER, take_pem_reason());
    EXPECT_EQ(0, PEM_ASN1_write_bio(nullptr, "X", b, &der, nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(uint32_t(vnr_err_pack(ERR_LIB_CRYPTO, 109)), ERR_peek_oldest_code());
    ERR_clear_queue();
    EXPECT_EQ(0u, BIO_pending_bytes(b)) << "nothing written";
    // A plain write reads back through the object reader.
    ASSERT_EQ(1, PEM_ASN1_write_bio(encode_bytes, "SEQ", b, &der, nullptr, nullptr, 0, nullptr, nullptr));
    void *obj = PEM_ASN1_read_bio(
        [](void **, const unsigned char **in, long len) -> void * { return new bytes(*in, *in + len); }, "SEQ", b,
        nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(to_hex(der), to_hex(*static_cast<bytes *>(obj)));
    delete static_cast<bytes *>(obj);
    // A decoder that refuses: "ASN1 lib".
    ASSERT_EQ(1, PEM_ASN1_write_bio(encode_bytes, "SEQ", b, &der, nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(nullptr, PEM_ASN1_read_bio([](void **, const unsigned char **, long) -> void * { return nullptr; },
                                         "SEQ", b, nullptr, nullptr, nullptr));
    EXPECT_EQ(int(ERR_R_ASN1_LIB), take_pem_reason());
    BIO_free(b);
}

TEST_F(PemTest, HeaderWritersCallbackAndSuffix) {
    char buf[1024] = "";
    PEM_proc_type(buf, PEM_TYPE_ENCRYPTED);
    PEM_proc_type(buf, PEM_TYPE_MIC_ONLY);
    PEM_proc_type(buf, PEM_TYPE_MIC_CLEAR);
    PEM_proc_type(buf, 99);
    const unsigned char iv[] = {0x00, 0xAB, 0x0F};
    PEM_dek_info(buf, "AES-128-CBC", 3, reinterpret_cast<const char *>(iv));
    EXPECT_STREQ(
        "Proc-Type: 4,ENCRYPTED\nProc-Type: 4,MIC-ONLY\nProc-Type: 4,MIC-CLEAR\nProc-Type: 4,BAD-TYPE\n"
        "DEK-Info: AES-128-CBC,00AB0F\n",
        buf);
    // A full buffer stops the digits (the line feed is not added either)
    // and keeps the text terminated.
    std::memset(buf, 'x', sizeof buf);
    buf[1000] = '\0';
    const bytes many(40, 0x11);
    PEM_dek_info(buf, "C", 40, reinterpret_cast<const char *>(many.data()));
    EXPECT_EQ(1022u, std::strlen(buf));
    EXPECT_EQ('1', buf[1021]);

    // The user data as the pass phrase, cut to the buffer, no terminator.
    char out[8];
    std::memset(out, '#', sizeof out);
    char phrase[] = "a much longer pass phrase";
    EXPECT_EQ(6, PEM_def_callback(out, 6, 0, phrase));
    EXPECT_EQ("a much##", std::string(out, 8));
    char shortp[] = "abc";
    EXPECT_EQ(3, PEM_def_callback(out, 8, 1, shortp));

    struct SuffixCase {
        const char *label, *suffix;
        int want;
    };
    for (const SuffixCase &c : std::vector<SuffixCase>{{"RSA PRIVATE KEY", "PRIVATE KEY", 3},
                                                       {"X9.42 DH PARAMETERS", "PARAMETERS", 8},
                                                       {"PRIVATE KEY", "PRIVATE KEY", 0},
                                                       {" PRIVATE KEY", "PRIVATE KEY", 0},
                                                       {"XPRIVATE KEY", "PRIVATE KEY", 0},
                                                       {"A_PRIVATE KEY", "PRIVATE KEY", 0},
                                                       {"A PRIVATE KEYS", "PRIVATE KEY", 0}}) {
        EXPECT_EQ(c.want, vnr_pem_check_suffix(c.label, c.suffix)) << c.label;
    }
}

}  // namespace

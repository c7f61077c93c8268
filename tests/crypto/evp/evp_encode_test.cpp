// The Base64 codec: RFC 4648 section 10 and Botan's vectors, the line and
// padding rules of the incremental encoder and decoder, the second
// alphabet, and equality with coreutils' `base64 -w 64` on pseudo-random
// data of every length 0 to 1000, in one piece and in random pieces.

#include "unit_fixture.h"
#include "vectors.h"

#include "internal/evp_encode.h"

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vectors = vnrtest::vectors;

namespace {

using bytes = std::vector<unsigned char>;

struct CtxFree {
    void operator()(EVP_ENCODE_CTX *c) const { EVP_ENCODE_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_ENCODE_CTX, CtxFree>;

class EncodeTest : public vnrtest::UnitTest {
protected:
    Ctx ctx;

    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        ctx.reset(EVP_ENCODE_CTX_new());
        ASSERT_TRUE(ctx);
    }
    void TearDown() override {
        ctx.reset();
        vnrtest::UnitTest::TearDown();
    }

    // Encodes in pieces of the given sizes (cycled); returns the text.
    std::string encode(const bytes &in, const std::vector<int> &pieces = {}, unsigned flags = 0) {
        EVP_EncodeInit(ctx.get());
        evp_encode_ctx_set_flags(ctx.get(), flags);
        std::string text;
        std::vector<unsigned char> out(in.size() / 48 * 65 + 130);
        size_t off = 0, k = 0;
        while (off < in.size()) {
            int len = pieces.empty() ? static_cast<int>(in.size()) : pieces[k++ % pieces.size()];
            len = std::min<int>(len, static_cast<int>(in.size() - off));
            int outl = -1;
            EXPECT_EQ(EVP_EncodeUpdate(ctx.get(), out.data(), &outl, in.data() + off, len), 1);
            text.append(reinterpret_cast<char *>(out.data()), static_cast<size_t>(outl));
            off += static_cast<size_t>(len);
        }
        int outl = -1;
        EVP_EncodeFinal(ctx.get(), out.data(), &outl);
        text.append(reinterpret_cast<char *>(out.data()), static_cast<size_t>(outl));
        return text;
    }

    // Decodes in pieces; returns false when an update or the final call fails.
    bool decode(const std::string &text, bytes &result, const std::vector<int> &pieces = {}, unsigned flags = 0) {
        EVP_DecodeInit(ctx.get());
        evp_encode_ctx_set_flags(ctx.get(), flags);
        result.clear();
        std::vector<unsigned char> out(text.size() / 4 * 3 + 64);
        const auto *in = reinterpret_cast<const unsigned char *>(text.data());
        size_t off = 0, k = 0;
        int rv = 1;
        while (off < text.size() && rv == 1) {
            int len = pieces.empty() ? static_cast<int>(text.size()) : pieces[k++ % pieces.size()];
            len = std::min<int>(len, static_cast<int>(text.size() - off));
            int outl = -1;
            rv = EVP_DecodeUpdate(ctx.get(), out.data(), &outl, in + off, len);
            result.insert(result.end(), out.begin(), out.begin() + outl);
            off += static_cast<size_t>(len);
        }
        if (rv < 0) return false;
        int outl = -1;
        if (EVP_DecodeFinal(ctx.get(), out.data(), &outl) != 1) return false;
        result.insert(result.end(), out.begin(), out.begin() + outl);
        return true;
    }

    int update(const std::string &text, bytes &out) {
        out.assign(text.size() / 4 * 3 + 64, 0xAA);
        int outl = -1;
        int rv = EVP_DecodeUpdate(ctx.get(), out.data(), &outl, reinterpret_cast<const unsigned char *>(text.data()),
                                  static_cast<int>(text.size()));
        out.resize(static_cast<size_t>(outl));
        return rv;
    }
};

std::string block_encode(const bytes &in) {
    std::string t(in.size() / 3 * 4 + 5, '\x7f');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(t.data()), in.data(), static_cast<int>(in.size()));
    EXPECT_EQ(t[static_cast<size_t>(n)], '\0');
    return t.substr(0, static_cast<size_t>(n));
}

bytes of(const std::string &s) { return bytes(s.begin(), s.end()); }

TEST_F(EncodeTest, Rfc4648Section10) {
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, b64] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(block_encode(of(plain)), b64);
        std::string line = *b64 ? std::string(b64) + "\n" : "";
        EXPECT_EQ(encode(of(plain)), line);
        bytes got;
        ASSERT_TRUE(decode(b64, got));
        EXPECT_EQ(got, of(plain));
    }
}

TEST_F(EncodeTest, BotanVectors) {
    vectors::run_botan("botan/codec/base64.vec",
                       {.keys = {{"Binary"}, {"Base64", vectors::kind::text}},
                        .groups = {"valid"},
                        .skip_groups = {"invalid"}},
                       [&](const vectors::botan_record &r) {
                           const bytes bin = r.bytes("Binary");
                           const std::string &text = r.text("Base64");
                           EXPECT_EQ(block_encode(bin), text);
                           bytes got;
                           ASSERT_TRUE(decode(text, got));
                           EXPECT_EQ(got, bin);
                       });
    // This decoder does not check that the bits below the last character are
    // zero (the format leaves them to the encoder): those texts decode to
    // the canonical value.  Every other invalid text is refused.
    const std::map<std::string, bytes> lenient = {{"YR==", {0x61}}, {"Zm9=", {0x66, 0x6f}}};
    vectors::run_botan("botan/codec/base64.vec", {.keys = {{"Base64", vectors::kind::text}}, .groups = {"invalid"}, .skip_groups = {"valid"}},
                       [&](const vectors::botan_record &r) {
                           const std::string &text = r.text("Base64");
                           bytes got;
                           auto it = lenient.find(text);
                           if (it == lenient.end()) {
                               EXPECT_FALSE(decode(text, got)) << text;
                           } else {
                               ASSERT_TRUE(decode(text, got)) << text;
                               EXPECT_EQ(got, it->second);
                           }
                       });
}

TEST_F(EncodeTest, EncoderLines) {
    bytes b48(48, 0x5a), out(200);
    int outl = -1;
    EVP_EncodeInit(ctx.get());
    ASSERT_EQ(EVP_EncodeUpdate(ctx.get(), out.data(), &outl, b48.data(), 48), 1);
    EXPECT_EQ(outl, 65);
    EXPECT_EQ(out[64], '\n');
    EXPECT_EQ(out[65], '\0');
    EXPECT_EQ(EVP_ENCODE_CTX_num(ctx.get()), 0);
    EVP_EncodeFinal(ctx.get(), out.data(), &outl);
    EXPECT_EQ(outl, 0);

    EVP_EncodeInit(ctx.get());
    ASSERT_EQ(EVP_EncodeUpdate(ctx.get(), out.data(), &outl, b48.data(), 47), 1);
    EXPECT_EQ(outl, 0);
    EXPECT_EQ(EVP_ENCODE_CTX_num(ctx.get()), 47);
    EVP_EncodeFinal(ctx.get(), out.data(), &outl);
    EXPECT_EQ(outl, 65);
    EXPECT_EQ(out[64], '\n');

    // 3 bytes in pieces of 1 and 2: nothing until the final call.
    EXPECT_EQ(encode(of("foo"), {1, 2}), "Zm9v\n");
    EXPECT_EQ(encode(of("foo"), {1, 2}, EVP_ENCODE_CTX_NO_NEWLINES), "Zm9v");
    EXPECT_EQ(encode(bytes(100, 0), {}, EVP_ENCODE_CTX_NO_NEWLINES), std::string(134, 'A') + "==");

    // An empty or negative piece gives 0 and nothing.
    EVP_EncodeInit(ctx.get());
    EXPECT_EQ(EVP_EncodeUpdate(ctx.get(), out.data(), &outl, b48.data(), 0), 0);
    EXPECT_EQ(EVP_EncodeUpdate(ctx.get(), out.data(), &outl, b48.data(), -5), 0);
    EXPECT_EQ(outl, 0);

    // EncodeBlock: padding and the terminating zero byte.
    EXPECT_EQ(block_encode({0xff}), "/w==");
    EXPECT_EQ(block_encode({0xff, 0xff}), "//8=");
    unsigned char t[2] = {0x7f, 0x7f};
    EXPECT_EQ(EVP_EncodeBlock(t, b48.data(), 0), 0);
    EXPECT_EQ(t[0], 0);
}

// The decoder's cases: the text, the result of one update call, the bytes
// it writes (as hex).
TEST_F(EncodeTest, DecodeUpdateCases) {
    struct Case {
        const char *text;
        int rv;
        const char *hex;
    } cases[] = {
        {"Zm9v\n", 1, "666f6f"},
        {"Zg==", 0, "66"},
        {"Zg==Zg==", -1, ""},         // data after padding (the first group not decoded yet)
        {"Zg== \r\n", 0, "66"},        // non-data after padding is fine
        {"-----END X-----\n", 0, ""},  // a PEM end line
        {"Zm9v\n-----END", 0, "666f6f"},
        {"Zm-9v", -1, ""},             // an incomplete group at the end of the data
        {"Zg===", -1, ""},             // three '='
        {"Zm9v\x80", -1, ""},          // a byte of 128 or more
        {"Zm9v!", -1, ""},             // a character of the error class
        {"Zm9.", -1, ""},              // '.' is not in the standard alphabet
        {"Z m\t9 v", 1, "666f6f"},     // white space inside a group
        {"Zm9", 1, ""},                // waits for the fourth character
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EVP_DecodeInit(ctx.get());
        bytes out;
        EXPECT_EQ(update(c.text, out), c.rv);
        EXPECT_EQ(out, vectors::from_hex(c.hex));
    }

    // Runs of 64 characters, which an empty buffer takes whole when they are
    // all data and none is padding, and otherwise character by character.
    const std::string a60(60, 'A'), a64(64, 'A');
    const struct {
        const char *what;
        std::string text;
        int rv;
        size_t zeros;  // the bytes written, all zero
    } runs[] = {
        {"two whole runs", a64 + a64, 1, 96},
        {"a run after a partial group", "AA" + a64 + "AA", 1, 51},
        {"padding ends the run", a60 + "AA==", 0, 46},
        {"data after padding inside a run", "AA==" + a60, -1, 0},
        {"a byte of 128 inside a run", a60 + "AAA\x80", -1, 0},
        {"a run, a line feed, a run", a64 + "\n" + a64, 1, 96},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.what);
        EVP_DecodeInit(ctx.get());
        bytes out;
        EXPECT_EQ(update(r.text, out), r.rv);
        EXPECT_EQ(out, bytes(r.zeros, 0));
    }

    // A group split 2 and 2 decodes in the second call; an empty piece
    // changes nothing.
    EVP_DecodeInit(ctx.get());
    bytes out;
    EXPECT_EQ(update("Zm", out), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(update("", out), 0);
    EXPECT_EQ(EVP_ENCODE_CTX_num(ctx.get()), 2);
    EXPECT_EQ(update("9v", out), 1);
    EXPECT_EQ(out, of("foo"));

    // A padded group split after its first '=': the second call sees the
    // padding already waiting and reports the end.
    EVP_DecodeInit(ctx.get());
    EXPECT_EQ(update("Zg=", out), 1);
    EXPECT_EQ(update("=", out), 0);
    EXPECT_EQ(out, of("f"));
    EVP_DecodeInit(ctx.get());
    EXPECT_EQ(update("Zg=", out), 1);
    EXPECT_EQ(update("A=", out), -1);  // data after padding across calls

    // An incomplete group fails the final call; nothing waiting gives 1.
    int outl = -1;
    EVP_DecodeInit(ctx.get());
    EXPECT_EQ(update("Zm9vZg", out), 1);  // six characters wait: no whole block yet
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(EVP_DecodeFinal(ctx.get(), out.data(), &outl), -1);
    EVP_DecodeInit(ctx.get());
    EXPECT_EQ(EVP_DecodeFinal(ctx.get(), out.data(), &outl), 1);
    EXPECT_EQ(outl, 0);
}

TEST_F(EncodeTest, DecodeBlockCases) {
    struct Case {
        const char *text;
        int rv;
        const char *hex;
    } cases[] = {
        {"Zg==", 3, "660000"},         // padding decodes as zero bits
        {" Zm9v \r\n", 3, "666f6f"},   // surrounding white space and line end
        {"Zm9", -1, ""},
        {"", 0, ""},
        {"Zm9vYmFy", 6, "666f6f626172"},
        {"Zm 9v", -1, ""},             // white space inside is not skipped
        {"Zm9v\x80", -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        bytes out(16, 0xAA);
        int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(c.text),
                                static_cast<int>(strlen(c.text)));
        EXPECT_EQ(n, c.rv);
        if (n >= 0) {
            EXPECT_EQ(bytes(out.begin(), out.begin() + n), vectors::from_hex(c.hex));
        }
    }
    // A negative length is refused, not read before the input.
    unsigned char out[8];
    EXPECT_EQ(EVP_DecodeBlock(out, reinterpret_cast<const unsigned char *>("AAAAAAAA"), -4), -1);
    EXPECT_EQ(evp_decodeblock_int(nullptr, out, reinterpret_cast<const unsigned char *>("Zg=="), 4, 3), -1);
    EXPECT_EQ(evp_decodeblock_int(nullptr, out, reinterpret_cast<const unsigned char *>("Zg=="), 4, -1), 1);
}

TEST_F(EncodeTest, SecondAlphabet) {
    // 0xfb 0xff 0xbf: values 62 63 62 63 ("+/+/" and "././").
    const bytes raw = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(encode(raw, {}, EVP_ENCODE_CTX_USE_SRP_ALPHABET), "././\n");
    EXPECT_EQ(encode(of("foo"), {}, EVP_ENCODE_CTX_USE_SRP_ALPHABET), "Pczl\n");
    bytes got;
    ASSERT_TRUE(decode("././", got, {}, EVP_ENCODE_CTX_USE_SRP_ALPHABET));
    EXPECT_EQ(got, raw);
    EXPECT_FALSE(decode("+/+/", got, {}, EVP_ENCODE_CTX_USE_SRP_ALPHABET));
    // The inits clear the flag again.
    ASSERT_TRUE(decode("+/+/", got));
    EXPECT_EQ(got, raw);
    EXPECT_FALSE(decode("././", got));
    EXPECT_EQ(encode(raw), "+/+/\n");
    // A whole run of 64 characters of the second alphabet.
    std::string run;
    bytes raw16;
    for (int i = 0; i < 16; ++i) {
        run += "././";
        raw16.insert(raw16.end(), raw.begin(), raw.end());
    }
    ASSERT_TRUE(decode(run, got, {}, EVP_ENCODE_CTX_USE_SRP_ALPHABET));
    EXPECT_EQ(got, raw16);
    EXPECT_FALSE(decode(run, got));
}

TEST_F(EncodeTest, CopyCarriesTheWaitingBytes) {
    EVP_EncodeInit(ctx.get());
    unsigned char out[80];
    int outl = -1;
    ASSERT_EQ(EVP_EncodeUpdate(ctx.get(), out, &outl, reinterpret_cast<const unsigned char *>("fo"), 2), 1);
    Ctx copy(EVP_ENCODE_CTX_new());
    ASSERT_EQ(EVP_ENCODE_CTX_copy(copy.get(), ctx.get()), 1);
    EVP_EncodeFinal(copy.get(), out, &outl);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(outl)), "Zm8=\n");
}

// Every length 0 to 1000 against `base64 -w 64`: our text equals theirs (in
// one piece and in random pieces), and theirs decodes to the data (in random
// pieces).
TEST_F(EncodeTest, EqualsCoreutilsBase64) {
    std::ifstream ref(VNR_BASE64_REF);
    ASSERT_TRUE(ref) << VNR_BASE64_REF;
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> piece(1, 100);
    std::string line;
    int lengths = 0;
    while (std::getline(ref, line)) {
        size_t a = line.find(':'), b = line.find(':', a + 1);
        ASSERT_NE(b, std::string::npos);
        const int n = std::stoi(line.substr(0, a));
        SCOPED_TRACE(n);
        const bytes data = vectors::from_hex(line.substr(a + 1, b - a - 1));
        std::string text = line.substr(b + 1);
        for (auto &c : text)
            if (c == '|') c = '\n';
        std::vector<int> pieces;
        for (int i = 0; i < 8; ++i) pieces.push_back(piece(rng));
        ASSERT_EQ(encode(data), text);
        ASSERT_EQ(encode(data, pieces), text);
        bytes got;
        ASSERT_TRUE(decode(text, got, pieces));
        ASSERT_EQ(got, data);
        ++lengths;
    }
    EXPECT_EQ(lengths, 1001);
}

}  // namespace

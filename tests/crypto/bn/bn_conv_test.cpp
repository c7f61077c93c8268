// Numbers to and from bytes and text, as one table of cases: each row runs
// one conversion and shows its outcome as text (bytes in hexadecimal, a
// value, a count), compared with the expected text.

#include "bn_test_util.h"

#include "bio_helpers.h"
#include "dravik/bio_transport.h"

#include <functional>

using namespace bntest;

namespace {

using BnConvTest = BnTest;

using Writer = int (*)(const BIGNUM *, unsigned char *, int);
using Reader = BIGNUM *(*)(const unsigned char *, int, BIGNUM *);

// The written bytes, or "-1" when the writer refused.
std::string write(Writer fn, const char *value, int tolen) {
    Bn a = bn(value);
    std::vector<unsigned char> buf(static_cast<size_t>(tolen) + 8, 0xAA);
    int n = fn(a.get(), buf.data(), tolen);
    if (n < 0) return std::to_string(n);
    return bytes_hex(buf.data(), static_cast<size_t>(n));
}

std::string read(Reader fn, std::vector<unsigned char> in) {
    Bn r(fn(in.data(), static_cast<int>(in.size()), nullptr));
    if (!r) return "null";
    return dec_of(r.get()) + (BN_is_negative(r.get()) ? " (negative)" : "");
}

std::string text(char *t) {
    std::string s = t ? t : "null";
    CRYPTO_dealloc(t, __FILE__, __LINE__);
    return s;
}

// The value read from text and the count the reader returned.
template <class Fn>
std::string parse(Fn fn, const char *in) {
    BIGNUM *b = nullptr;
    int n = fn(&b, in);
    Bn hold(b);
    if (!b) return std::to_string(n);
    return std::to_string(n) + ":" + dec_of(b) + (BN_is_negative(b) ? "n" : "");
}

std::string mpi_of(const char *value) {
    Bn a = bn(value);
    int len = BN_bn2mpi(a.get(), nullptr);
    std::vector<unsigned char> buf(static_cast<size_t>(len));
    EXPECT_EQ(len, BN_bn2mpi(a.get(), buf.data()));
    // Reading it back gives the value again.
    Bn back(BN_mpi2bn(buf.data(), len, nullptr));
    EXPECT_TRUE(back && BN_cmp(back.get(), a.get()) == 0) << value;
    return bytes_hex(buf.data(), buf.size());
}

std::string mpi_read(std::vector<unsigned char> in) {
    Bn r(BN_mpi2bn(in.data(), static_cast<int>(in.size()), nullptr));
    if (r) return dec_of(r.get());
    uint32_t code = ERR_take_oldest_code();
    ERR_clear_queue();
    return "reason " + std::to_string(vnr_err_code_reason(code));
}

std::string wnaf(const char *value, int w) {
    Bn a = bn(value);
    size_t len = 0;
    signed char *d = bn_compute_wNAF(a.get(), w, &len);
    if (!d) {
        uint32_t code = ERR_take_oldest_code();
        ERR_clear_queue();
        return code == vnr_err_pack(ERR_LIB_BN, ERR_R_INTERNAL_ERROR) ? "internal error" : "other error";
    }
    std::string s;
    for (size_t i = 0; i < len; i++) s += (i ? "," : "") + std::to_string(d[i]);
    CRYPTO_dealloc(d, __FILE__, __LINE__);
    return s;
}

std::string printed(const char *value) {
    Bn a = bn(value);
    BIO *b = BIO_new(BIO_mem_method());
    EXPECT_EQ(1, BN_print(b, a.get()));
    std::string s = vnrtest::drain(b);
    BIO_free(b);
    return s;
}

constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

TEST_F(BnConvTest, Table) {
    struct Row {
        const char *what;
        std::function<std::string()> run;
        std::string expected;
    };
    const Row rows[] = {
        // Unsigned writers: minimal, padded, little-endian, native.
        {"bn2bin 0", [] { return write([](const BIGNUM *a, unsigned char *t, int) { return BN_bn2bin(a, t); }, "0", 0); }, ""},
        {"bn2binpad 0 into 4", [] { return write(BN_bn2binpad, "0", 4); }, "00 00 00 00"},
        {"bn2binpad 0x0100 into 1", [] { return write(BN_bn2binpad, "0x0100", 1); }, "-1"},
        {"bn2binpad 0x0100 into 3", [] { return write(BN_bn2binpad, "0x0100", 3); }, "00 01 00"},
        {"bn2binpad into -1", [] { return write(BN_bn2binpad, "5", -1); }, "-1"},
        {"bn2lebinpad 0x0100 into 3", [] { return write(BN_bn2lebinpad, "0x0100", 3); }, "00 01 00"},
        {"bn2lebinpad 0x010203 into 4", [] { return write(BN_bn2lebinpad, "0x010203", 4); }, "03 02 01 00"},
        {"bn2nativepad 0x0102 into 2", [] { return write(BN_bn2nativepad, "0x0102", 2); },
         kBigEndianHost ? "01 02" : "02 01"},
        {"bn2binpad of a negative writes the magnitude", [] { return write(BN_bn2binpad, "-0x0102", 2); }, "01 02"},
        // Two's-complement writers.
        {"signed 127 into 1", [] { return write(BN_signed_bn2bin, "127", 1); }, "7F"},
        {"signed 128 into 1", [] { return write(BN_signed_bn2bin, "128", 1); }, "-1"},
        {"signed 128 into 2", [] { return write(BN_signed_bn2bin, "128", 2); }, "00 80"},
        {"signed -128 into 1", [] { return write(BN_signed_bn2bin, "-128", 1); }, "80"},
        {"signed -129 into 1", [] { return write(BN_signed_bn2bin, "-129", 1); }, "-1"},
        {"signed -129 into 2", [] { return write(BN_signed_bn2bin, "-129", 2); }, "FF 7F"},
        {"signed -1 into 1", [] { return write(BN_signed_bn2bin, "-1", 1); }, "FF"},
        {"signed -1 into 4", [] { return write(BN_signed_bn2bin, "-1", 4); }, "FF FF FF FF"},
        {"signed -0x8000 into 2", [] { return write(BN_signed_bn2bin, "-0x8000", 2); }, "80 00"},
        {"signed -0x8001 into 2", [] { return write(BN_signed_bn2bin, "-0x8001", 2); }, "-1"},
        {"signed little -129 into 2", [] { return write(BN_signed_bn2lebin, "-129", 2); }, "7F FF"},
        {"signed native -2 into 2", [] { return write(BN_signed_bn2native, "-2", 2); }, kBigEndianHost ? "FF FE" : "FE FF"},
        // Readers.
        {"signed_bin2bn FF", [] { return read(BN_signed_bin2bn, {0xFF}); }, "-1 (negative)"},
        {"signed_bin2bn FF 7F", [] { return read(BN_signed_bin2bn, {0xFF, 0x7F}); }, "-129 (negative)"},
        {"signed_bin2bn FF FF 7F", [] { return read(BN_signed_bin2bn, {0xFF, 0xFF, 0x7F}); }, "-129 (negative)"},
        {"signed_bin2bn 00 80", [] { return read(BN_signed_bin2bn, {0x00, 0x80}); }, "128"},
        {"signed_bin2bn 80", [] { return read(BN_signed_bin2bn, {0x80}); }, "-128 (negative)"},
        {"bin2bn 00 00 01", [] { return read(BN_bin2bn, {0, 0, 1}); }, "1"},
        {"bin2bn empty", [] { return read(BN_bin2bn, {}); }, "0"},
        {"lebin2bn 01 00 00", [] { return read(BN_lebin2bn, {1, 0, 0}); }, "1"},
        {"signed_lebin2bn 7F FF", [] { return read(BN_signed_lebin2bn, {0x7F, 0xFF}); }, "-129 (negative)"},
        {"native2bn 01 02", [] { return read(BN_native2bn, {1, 2}); }, kBigEndianHost ? "258" : "513"},
        {"signed_native2bn FE FF", [] { return read(BN_signed_native2bn, {0xFE, 0xFF}); },
         kBigEndianHost ? "-257 (negative)" : "-2 (negative)"},
        {"bin2bn of a negative length", [] {
             unsigned char b = 1;
             return BN_bin2bn(&b, -1, nullptr) ? std::string("value") : std::string("null");
         }, "null"},
        // Text out.
        {"bn2hex 10", [] { return text(BN_bn2hex(bn("10").get())); }, "0A"},
        {"bn2hex -255", [] { return text(BN_bn2hex(bn("-255").get())); }, "-FF"},
        {"bn2hex 0", [] { return text(BN_bn2hex(bn("0").get())); }, "0"},
        {"bn2dec 10^9", [] { return text(BN_bn2dec(bn("1000000000").get())); }, "1000000000"},
        {"bn2dec 10^18 + 5", [] { return text(BN_bn2dec(bn("1000000000000000005").get())); }, "1000000000000000005"},
        {"bn2dec -5", [] { return text(BN_bn2dec(bn("-5").get())); }, "-5"},
        {"bn2dec 0", [] { return text(BN_bn2dec(bn("0").get())); }, "0"},
        {"print 10", [] { return printed("10"); }, "A"},
        {"print -0x1F00000000", [] { return printed("-0x1F00000000"); }, "-1F00000000"},
        {"print 0", [] { return printed("0"); }, "0"},
        // Text in: count consumed, value.
        {"hex2bn -0", [] { return parse(BN_hex2bn, "-0"); }, "2:0"},
        {"hex2bn 1g", [] { return parse(BN_hex2bn, "1g"); }, "1:1"},
        {"hex2bn g", [] { return parse(BN_hex2bn, "g"); }, "0"},
        {"hex2bn empty", [] { return parse(BN_hex2bn, ""); }, "0"},
        {"hex2bn -aBcDeF0123456789", [] { return parse(BN_hex2bn, "-aBcDeF0123456789"); }, "17:-12379813738877118345n"},
        {"hex2bn count only", [] { return std::to_string(BN_hex2bn(nullptr, "-ff")); }, "3"},
        {"dec2bn -0042", [] { return parse(BN_dec2bn, "-0042"); }, "5:-42n"},
        {"dec2bn 1234567890123456789x", [] { return parse(BN_dec2bn, "1234567890123456789x"); }, "19:1234567890123456789"},
        {"asc2bn -0x10", [] { return parse(BN_asc2bn, "-0x10"); }, "1:-16n"},
        {"asc2bn 0X1f", [] { return parse(BN_asc2bn, "0X1f"); }, "1:31"},
        {"asc2bn 12abc", [] { return parse(BN_asc2bn, "12abc"); }, "1:12"},
        {"asc2bn -0", [] { return parse(BN_asc2bn, "-0"); }, "1:0"},
        {"asc2bn x", [] { return parse(BN_asc2bn, "x"); }, "0"},
        // MPI.
        {"bn2mpi 0x80", [] { return mpi_of("0x80"); }, "00 00 00 02 00 80"},
        {"bn2mpi -0x80", [] { return mpi_of("-0x80"); }, "00 00 00 02 80 80"},
        {"bn2mpi 0x7F", [] { return mpi_of("0x7F"); }, "00 00 00 01 7F"},
        {"bn2mpi 0", [] { return mpi_of("0"); }, "00 00 00 00"},
        {"mpi2bn length disagrees", [] { return mpi_read({0, 0, 0, 2, 1}); }, "reason 104"},
        {"mpi2bn too short", [] { return mpi_read({0, 0, 1}); }, "reason 106"},
        {"mpi2bn negative length", [] { return mpi_read({0x80, 0, 0, 0}); }, "reason 106"},
        {"mpi2bn negative zero", [] { return mpi_read({0, 0, 0, 1, 0x80}); }, "0"},
        // wNAF digits.
        {"wNAF of 15, w = 2", [] { return wnaf("15", 2); }, "-1,0,0,0,1"},
        {"wNAF of 7, w = 2", [] { return wnaf("7", 2); }, "3,0,1"},
        {"wNAF of -15, w = 2", [] { return wnaf("-15", 2); }, "1,0,0,0,-1"},
        {"wNAF of 0", [] { return wnaf("0", 4); }, "0"},
        {"wNAF with w = 0", [] { return wnaf("15", 0); }, "internal error"},
        {"wNAF with w = 8", [] { return wnaf("15", 8); }, "internal error"},
        // The options text names the real word sizes.
        {"options", [] { return std::string(BN_options()); }, BN_BITS2 == 64 ? "bn(128,64)" : "bn(64,32)"},
    };
    for (const Row &r : rows) EXPECT_EQ(r.expected, r.run()) << r.what;
}

// Lengths near the top of the four-byte field: the header claims more than
// any buffer can hold (nothing past it is read), and the check of the
// length against the buffer's must not wrap (with a 32-bit long, len + 4
// overflows from 2^31 - 4 up).
TEST_F(BnConvTest, MpiLengthsThatCannotBeAllocated) {
    for (uint32_t len : {0x7FFFFFFCu, 0x7FFFFFFDu, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x7FFFFFFBu}) {
        SCOPED_TRACE(len);
        const unsigned char head[4] = {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                                       static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
        EXPECT_EQ(nullptr, BN_mpi2bn(head, 4, nullptr));
        expect_error(BN_R_ENCODING_ERROR);
        // A destination given stays the caller's and keeps its value.
        Bn mine = word(7);
        EXPECT_EQ(nullptr, BN_mpi2bn(head, 4, mine.get()));
        expect_error(BN_R_ENCODING_ERROR);
        EXPECT_TRUE(BN_is_word(mine.get(), 7));
    }
}

// A fixed-top value (zero words in use) still fits its minimal length, and
// a record with static words is not overwritten by hexadecimal input.
TEST_F(BnConvTest, FixedTopAndStaticRecords) {
    Bn a = hex("0102");
    ASSERT_TRUE(bn_wexpand(a.get(), 4));
    a->top = 4;
    a->d[1] = a->d[2] = a->d[3] = 0;
    unsigned char out[2];
    EXPECT_EQ(2, BN_bn2binpad(a.get(), out, 2));
    EXPECT_EQ(0x01, out[0]);
    EXPECT_EQ(0x02, out[1]);

    const BN_ULONG words[1] = {5};
    BIGNUM st;
    bn_init(&st);
    bn_set_static_words(&st, words, 1);
    BIGNUM *p = &st;
    EXPECT_EQ(0, BN_hex2bn(&p, "10"));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_TRUE(BN_is_word(&st, 5));
}

// Round trips of long values through every form.
TEST_F(BnConvTest, RoundTrips) {
    for (int bits : {1, 31, 32, 33, 63, 64, 65, 255, 1000, 4099}) {
        Bn a = bn();
        ASSERT_TRUE(BN_rand(a.get(), bits, 0, 0));
        if (bits % 2) BN_set_negative(a.get(), 1);
        Bn h = hex(hex_of(a.get())), d = bn(dec_of(a.get()));
        EXPECT_TRUE(bn_eq(a.get(), h.get())) << bits;
        EXPECT_TRUE(bn_eq(a.get(), d.get())) << bits;
        int len = BN_num_bytes(a.get()) + 1;
        std::vector<unsigned char> buf(static_cast<size_t>(len));
        for (auto [w, r] : {std::pair<Writer, Reader>{BN_signed_bn2bin, BN_signed_bin2bn},
                            {BN_signed_bn2lebin, BN_signed_lebin2bn}, {BN_signed_bn2native, BN_signed_native2bn}}) {
            ASSERT_EQ(len, w(a.get(), buf.data(), len));
            Bn back(r(buf.data(), len, nullptr));
            EXPECT_TRUE(bn_eq(a.get(), back.get())) << bits;
        }
    }
}

// Every length from 0 to 70 bytes (whole words, partial top words, both word
// sizes) after 0 to 9 fill bytes (0x00, or 0xFF: a negative value's fill
// for the signed readers), the first value byte one bit off the fill, read
// by every byte order from an unaligned buffer, into a reused number that
// held a longer value and into a new one: the result must equal the value
// built a byte at a time by shifts.
TEST_F(BnConvTest, EveryLengthAndOrder) {
    Bn reused = bn();
    for (int len = 0; len <= 70; len++) {
        for (int fill = 0; fill <= 9; fill++) {
            for (int fill_byte : {0x00, 0xFF}) {
                // Most significant first: fill bytes, then len value bytes.
                std::vector<unsigned char> be(static_cast<size_t>(fill + len), static_cast<unsigned char>(fill_byte));
                for (int i = 0; i < len; i++)
                    be[static_cast<size_t>(fill + i)] = static_cast<unsigned char>(i * 37 + 11);
                // The first value byte differs from the fill in one bit, each
                // bit in turn.
                if (len > 0) be[static_cast<size_t>(fill)] = static_cast<unsigned char>(fill_byte ^ (1 << (len % 8)));
                const int total = fill + len;
                // Magnitude, and the two's-complement reading (negative when
                // the first byte has its top bit set).
                Bn mag = bn();
                for (unsigned char b : be) {
                    ASSERT_TRUE(BN_lshift(mag.get(), mag.get(), 8));
                    ASSERT_TRUE(BN_add_word(mag.get(), b));
                }
                Bn sgn = bn();
                ASSERT_TRUE(BN_copy(sgn.get(), mag.get()));
                if (total > 0 && (be[0] & 0x80)) {
                    Bn m = bn();
                    ASSERT_TRUE(BN_set_bit(m.get(), 8 * total));
                    ASSERT_TRUE(BN_sub(sgn.get(), sgn.get(), m.get()));
                }
                std::vector<unsigned char> le(be.rbegin(), be.rend());
                const std::vector<unsigned char> &native = kBigEndianHost ? be : le;
                struct Case {
                    Reader fn;
                    const std::vector<unsigned char> *in;
                    const BIGNUM *want;
                } cases[] = {{BN_bin2bn, &be, mag.get()},          {BN_lebin2bn, &le, mag.get()},
                             {BN_native2bn, &native, mag.get()},   {BN_signed_bin2bn, &be, sgn.get()},
                             {BN_signed_lebin2bn, &le, sgn.get()}, {BN_signed_native2bn, &native, sgn.get()}};
                for (const Case &c : cases) {
                    std::vector<unsigned char> buf(c.in->size() + 1);
                    std::copy(c.in->begin(), c.in->end(), buf.begin() + 1);
                    ASSERT_TRUE(BN_set_word(reused.get(), 0) && BN_set_bit(reused.get(), 700));
                    ASSERT_EQ(reused.get(), c.fn(buf.data() + 1, total, reused.get()));
                    EXPECT_TRUE(bn_eq(reused.get(), c.want)) << "len " << len << " fill " << fill << " of " << fill_byte
                                                             << " case " << (&c - cases);
                    // Normalised: the top word in use is not zero.
                    EXPECT_EQ(bn_get_top(c.want), bn_get_top(reused.get())) << "len " << len << " fill " << fill;
                    Bn fresh(c.fn(buf.data() + 1, total, nullptr));
                    ASSERT_TRUE(fresh);
                    EXPECT_TRUE(bn_eq(fresh.get(), c.want)) << "len " << len << " fill " << fill;
                }
            }
        }
    }
}

}  // namespace

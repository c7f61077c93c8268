// DER over transports: one object read at a time (back to back objects,
// indefinite lengths, chunked contents, false length claims), the encode
// wrappers, and the "asn1" filter's framing with prefix and suffix.

#include "bio_helpers.h"
#include "test_helpers.h"
#include "tracking_alloc.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "internal/asn1_local.h"
#include "internal/bio_local.h"
#include "internal/err.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

uint32_t asn1(int reason) { return vnr_err_pack(ERR_LIB_ASN1, reason); }

// A source that fills every read from a byte vector (or reports an error
// when the data is gone) and records the size of each read.
struct Source {
    Bytes data;
    size_t pos = 0;
    bool error_at_end = false;
    std::vector<int> reads;
};

int src_read(BIO *b, char *out, int n) {
    auto *s = static_cast<Source *>(BIO_get_data(b));
    s->reads.push_back(n);
    if (s->pos == s->data.size()) return s->error_at_end ? -1 : 0;
    const size_t k = std::min(static_cast<size_t>(n), s->data.size() - s->pos);
    std::memcpy(out, s->data.data() + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}

long src_ctrl(BIO *, int, long, void *) { return 0; }

BIO *source_bio(BIO_METHOD **meth, Source *s) {
    *meth = BIO_METHOD_new((BIO_TYPE_START + 1) | BIO_TYPE_SOURCE_SINK, "test source");
    BIO_METHOD_set_read(*meth, src_read);
    BIO_METHOD_set_ctrl(*meth, src_ctrl);
    BIO *b = BIO_new(*meth);
    BIO_set_data(b, s);
    BIO_set_init(b, 1);
    return b;
}

class Asn1BioTest : public QueueCheckedTest {
protected:
    BIO_METHOD *meth_ = nullptr;
    BIO *bio_ = nullptr;
    Source src_;
    void use(Bytes data, bool error_at_end = false) {
        src_ = Source{};
        src_.data = std::move(data);
        src_.error_at_end = error_at_end;
        bio_ = source_bio(&meth_, &src_);
    }
    void TearDown() override {
        BIO_free(bio_);
        BIO_METHOD_free(meth_);
        QueueCheckedTest::TearDown();
    }
    // One object; its bytes, or nullopt-like empty with ok = false.
    Bytes read_one(bool *ok) {
        BUF_MEM *b = nullptr;
        const int n = asn1_d2i_read_bio(bio_, &b);
        *ok = n >= 0;
        if (n < 0) return {};
        Bytes out(b->data, b->data + n);
        BUF_MEM_destroy(b);
        return out;
    }
};

TEST_F(Asn1BioTest, BackToBackObjectsLoseNothing) {
    // A short object, an indefinite-length one (nested), an end-of-contents
    // pair at top level, a NULL, each read in turn from one transport.
    const Bytes first = {0x04, 0x01, 0xAA};
    const Bytes second = {0x30, 0x80, 0x24, 0x80, 0x04, 0x01, 0x01, 0x04, 0x02, 0x02, 0x03,
                          0x00, 0x00, 0x00, 0x00};
    const Bytes third = {0x00, 0x00};
    const Bytes fourth = {0x05, 0x00};
    const Bytes fifth = {0x1F, 0x81, 0x00, 0x81, 0x01, 0x7E};  // high tag, long-form length
    Bytes all;
    for (const Bytes *b : {&first, &second, &third, &fourth, &fifth}) all.insert(all.end(), b->begin(), b->end());
    use(all);
    bool ok;
    EXPECT_EQ(first, read_one(&ok));
    EXPECT_EQ(second, read_one(&ok));
    EXPECT_EQ(third, read_one(&ok));
    EXPECT_EQ(fourth, read_one(&ok));
    EXPECT_EQ(fifth, read_one(&ok));
    // The end of the stream: -1 without an error entry.
    read_one(&ok);
    EXPECT_FALSE(ok);
}

TEST_F(Asn1BioTest, ContentsArriveInGrowingChunks) {
    Bytes der = {0x04, 0x83, 0x01, 0x86, 0xA0};
    der.resize(5 + 100000, 0x5A);
    use(der);
    bool ok;
    EXPECT_EQ(der, read_one(&ok));
    ASSERT_TRUE(ok);
    // The header as far as it goes (identifier and first length octet, then
    // the three length octets it announces), then chunks of 16384 and 32768
    // bytes and the rest.
    const std::vector<int> expect = {2, 3, 16384, 32768, 100000 - 16384 - 32768};
    EXPECT_EQ(expect, src_.reads);
}

TEST_F(Asn1BioTest, FalseLengthClaimFailsAfterBoundedGrowth) {
    Bytes der = {0x04, 0x84, 0x40, 0x00, 0x00, 0x00};  // 1 GiB claimed
    der.resize(100, 0x11);
    use(der);
    BUF_MEM *b = nullptr;
    EXPECT_EQ(-1, asn1_d2i_read_bio(bio_, &b));
    EXPECT_EQ(asn1(ASN1_R_NOT_ENOUGH_DATA), take_error());
    // No read asks for more than the first chunk, so the buffer never grew
    // beyond the header and 16384 bytes.
    for (int r : src_.reads) EXPECT_LE(r, 16384);
    EXPECT_EQ(100u, src_.pos);
}

// The chunk limit starts again for each object: small objects inside an
// indefinite-length one once doubled it up to 1 GiB, so that a false claim
// after them grew the buffer by 1 GiB on a few hundred bytes of input.
TEST(Asn1BioGrowth, SmallObjectsBeforeAFalseClaimKeepGrowthBounded) {
    TrackingAllocator tracker([](const unsigned char *, size_t) {});
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, tracker.install());
    Bytes der = {0x30, 0x80};
    for (unsigned char i = 0; i < 24; ++i) der.insert(der.end(), {0x04, 0x01, i});
    der.insert(der.end(), {0x04, 0x84, 0x40, 0x00, 0x00, 0x00});  // 1 GiB claimed
    der.resize(der.size() + 100, 0x11);
    Source src;
    src.data = der;
    BIO_METHOD *meth = nullptr;
    BIO *bio = source_bio(&meth, &src);
    BUF_MEM *b = nullptr;
    tracker.forget_largest();
    EXPECT_EQ(-1, asn1_d2i_read_bio(bio, &b));
    const size_t largest = tracker.largest();
    EXPECT_EQ(asn1(ASN1_R_NOT_ENOUGH_DATA), ERR_take_oldest_code());
    for (int r : src.reads) EXPECT_LE(r, 16384);
    EXPECT_EQ(der.size(), src.pos);
    // The buffer holds the data present and at most one first chunk more
    // (with the growth margin of the buffer itself).
    EXPECT_LE(largest, 2 * (der.size() + 16384));
    BIO_free(bio);
    BIO_METHOD_free(meth);
    ERR_clear_queue();
}

TEST_F(Asn1BioTest, Refusals) {
    use({}, true);
    BUF_MEM *b = nullptr;
    EXPECT_EQ(-1, asn1_d2i_read_bio(bio_, &b));
    EXPECT_EQ(asn1(ASN1_R_NOT_ENOUGH_DATA), take_error());
    BIO_free(bio_);
    BIO_METHOD_free(meth_);
    // A header cut short (after its identifier, inside a high tag number,
    // inside a long-form length), and contents cut short.
    for (const Bytes &in : {Bytes{0x04}, Bytes{0x1F, 0x81}, Bytes{0x04, 0x82, 0x01}, Bytes{0x04, 0x05, 1, 2},
                            Bytes{0x30, 0x80, 0x05, 0x00}}) {
        use(in);
        EXPECT_EQ(-1, asn1_d2i_read_bio(bio_, &b));
        EXPECT_EQ(asn1(ASN1_R_NOT_ENOUGH_DATA), take_error());
        BIO_free(bio_);
        BIO_METHOD_free(meth_);
    }
    // A length that would carry the object past INT_MAX is refused before
    // any contents are read, with the one reason; a length of 2^31 or more
    // is a bad header.
    use({0x04, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x00});
    EXPECT_EQ(-1, asn1_d2i_read_bio(bio_, &b));
    EXPECT_EQ(asn1(ASN1_R_TOO_LONG), take_error());
    BIO_free(bio_);
    BIO_METHOD_free(meth_);
    use({0x04, 0x84, 0x80, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(-1, asn1_d2i_read_bio(bio_, &b));
    EXPECT_EQ(asn1(ASN1_R_HEADER_TOO_LONG), take_error());
    BIO_free(bio_);
    BIO_METHOD_free(meth_);
    // A bad header is the parser's refusal.
    use({0x1F, 0x88, 0x80, 0x80, 0x80, 0x80, 0x00});
    EXPECT_EQ(-1, asn1_d2i_read_bio(bio_, &b));
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
}

TEST_F(Asn1BioTest, DecodeAndEncodeWrappers) {
    const Bytes der = {0x02, 0x01, 0x2A, 0x02, 0x01, 0x07};
    use(der);
    auto *a = reinterpret_cast<ASN1_INTEGER *>(ASN1_item_decode_bio(ASN1_INTEGER_item(), bio_, nullptr));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(42, ASN1_INTEGER_to_long(a));
    auto *b = static_cast<ASN1_INTEGER *>(
        ASN1_decode_bio_legacy(nullptr, reinterpret_cast<d2i_of_void *>(d2i_ASN1_INTEGER), bio_, nullptr));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(7, ASN1_INTEGER_to_long(b));
    EXPECT_EQ(nullptr, ASN1_item_decode_bio(ASN1_INTEGER_item(), nullptr, nullptr));

    BIO *mem = ASN1_item_i2d_mem_bio(ASN1_INTEGER_item(), reinterpret_cast<ASN1_VALUE *>(a));
    ASSERT_NE(nullptr, mem);
    EXPECT_EQ(1, ASN1_encode_bio_legacy(reinterpret_cast<i2d_of_void *>(i2d_ASN1_INTEGER), mem, b));
    EXPECT_EQ(std::string(der.begin(), der.end()), drain(mem));
    BIO_free(mem);
    EXPECT_EQ(nullptr, ASN1_item_i2d_mem_bio(ASN1_INTEGER_item(), nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER), take_error());
    ASN1_INTEGER_free(a);
    ASN1_INTEGER_free(b);
}

int prefix_cb(BIO *, unsigned char **pbuf, int *plen, void *) {
    static const unsigned char kPrefix[] = {0xA0, 0x80};
    *pbuf = const_cast<unsigned char *>(kPrefix);
    *plen = 2;
    return 1;
}

int suffix_cb(BIO *, unsigned char **pbuf, int *plen, void *) {
    static const unsigned char kSuffix[] = {0x00, 0x00, 0x00, 0x00};
    *pbuf = const_cast<unsigned char *>(kSuffix);
    *plen = 4;
    return 1;
}

int free_count = 0;
int free_cb(BIO *, unsigned char **, int *, void *) {
    free_count++;
    return 1;
}

TEST_F(Asn1BioTest, FilterFraming) {
    BIO *mem = BIO_new(BIO_mem_method());
    BIO *f = BIO_push(BIO_new(BIO_f_asn1()), mem);
    EXPECT_EQ(std::string("asn1"), BIO_get_method_name(f));
    EXPECT_EQ(BIO_TYPE_ASN1, BIO_get_method_type(f));
    EXPECT_EQ(5, BIO_write(f, "abcde", 5));
    EXPECT_EQ(std::string("\x04\x05" "abcde", 7), drain(mem));
    std::string big(200, 'q');
    EXPECT_EQ(200, BIO_write(f, big.data(), 200));
    EXPECT_EQ(std::string("\x04\x81\xC8", 3) + big, drain(mem));
    BIO_free_all(f);

    mem = BIO_new(BIO_mem_method());
    f = BIO_push(BIO_new(BIO_f_asn1()), mem);
    free_count = 0;
    ASSERT_EQ(1, BIO_asn1_filter_set_prefix(f, prefix_cb, free_cb));
    ASSERT_EQ(1, BIO_asn1_filter_set_suffix(f, suffix_cb, free_cb));
    asn1_ps_func *got = nullptr, *got_free = nullptr;
    ASSERT_EQ(1, BIO_asn1_filter_get_prefix(f, &got, &got_free));
    EXPECT_EQ(&prefix_cb, got);
    EXPECT_EQ(&free_cb, got_free);
    ASSERT_EQ(1, BIO_asn1_filter_get_suffix(f, &got, &got_free));
    EXPECT_EQ(&suffix_cb, got);
    EXPECT_EQ(3, BIO_write(f, "abc", 3));
    EXPECT_EQ(3, BIO_puts(f, "def"));
    EXPECT_EQ(1, BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr));
    EXPECT_EQ(std::string("\xA0\x80\x04\x03" "abc\x04\x03" "def\x00\x00\x00\x00", 16), drain(mem));
    EXPECT_EQ(2, free_count);
    EXPECT_EQ(0, BIO_write(f, "x", 1));
    BIO_free_all(f);
}

}  // namespace

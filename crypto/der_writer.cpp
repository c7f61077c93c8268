// DER elements written backwards into an end-first packet writer.

#include "internal/der_writer.h"

#include "internal/frame.h"

namespace {

// A negative tag means no wrapper and succeeds without touching the writer. Tags 0 to 30 fit the
// five low bits of a single identifier byte; 31 marks the longer form, so larger values fail. The
// tag itself is written only on closing, since output grows from the end towards the front.
int open_context(PACKET_WRITER *w, int tag) {
    if (tag < 0) return 1;
    if (tag > 30) return 0;
    return PACKET_WRITER_open(w);
}

// Closes the explicit wrapper; a wrapper that was dropped empty gets no tag.
int close_context(PACKET_WRITER *w, int tag) {
    if (tag < 0) return 1;
    if (tag > 30) return 0;
    size_t before, after;
    // Closing normally adds length bytes, so equal totals before and after mean the writer dropped
    // the empty sub-packet.
    if (!PACKET_WRITER_total_written(w, &before) || !PACKET_WRITER_close(w) ||
        !PACKET_WRITER_total_written(w, &after))
        return 0;
    if (before == after) return 1;
    // With DER's context bit 0x80 and constructed bit 0x20, tag 2 gives 0xA2.
    return PACKET_WRITER_put_int(w, VNR_DER_C_CONTEXT | VNR_DER_F_CONSTRUCTED | tag, 1);
}

enum class Kind { Bool, Octets, Integer, Null };

// Only the members belonging to kind are read; the others are filler.
struct Contents {
    Kind kind;
    int flag;
    const unsigned char *bytes;
    size_t n;
    vnr_der_value_writer put;
    const void *value;
};

// Contents go first, closing puts the length before them, then comes the identifier and last the
// wrapper, so the result reads forwards as identifier, length, contents. A failure returns at once
// with sub-packets still open.
int primitive(PACKET_WRITER *w, int tag, int identifier, const Contents &c) {
    if (!open_context(w, tag) || !PACKET_WRITER_open(w)) return 0;
    switch (c.kind) {
    case Kind::Bool:
        if (!PACKET_WRITER_put_int(w, c.flag ? 0xFF : 0x00, 1)) return 0;
        break;
    case Kind::Octets:
        if (!PACKET_WRITER_put_bytes(w, c.bytes, c.n)) return 0;
        break;
    case Kind::Integer: {
        unsigned char top = 0;
        // put writes the magnitude and reports its leading byte. For 128 that is 0x80, so a zero
        // goes in front and the element becomes 02 02 00 80.
        if (!c.put(w, c.value, &top)) return 0;
        // A set top bit would read as negative: keep the value positive.
        if ((top & 0x80) && !PACKET_WRITER_put_int(w, 0, 1)) return 0;
        break;
    }
    case Kind::Null:
        break;
    }
    return PACKET_WRITER_close(w) && PACKET_WRITER_put_int(w, identifier, 1) && close_context(w, tag);
}

}  // namespace

// Members must be written last one first, and vnr_der_w_seq_close needs the same tag to match the
// wrapper opened here.
int vnr_der_w_seq_open(PACKET_WRITER *w, int tag) {
    return open_context(w, tag) && PACKET_WRITER_open(w);
}

int vnr_der_w_seq_close(PACKET_WRITER *w, int tag) {
    size_t before, after;
    if (!PACKET_WRITER_total_written(w, &before) || !PACKET_WRITER_close(w) ||
        !PACKET_WRITER_total_written(w, &after))
        return 0;
    if (before == after) {
        // The structure was empty and dropped: let the enclosing wrapper or
        // structure be dropped as well when it holds nothing else.
        if (!PACKET_WRITER_set_sub_flags(w, PACKET_WRITER_SUB_DROP_IF_EMPTY)) return 0;
    } else if (!PACKET_WRITER_put_int(w, VNR_DER_SEQUENCE, 1)) {
        return 0;
    }
    return close_context(w, tag);
}

// The bytes must already carry their own identifier and length; only the optional wrapper is
// added.
int vnr_der_w_preencoded(PACKET_WRITER *w, int tag, const unsigned char *bytes, size_t n) {
    return open_context(w, tag) && PACKET_WRITER_put_bytes(w, bytes, n) && close_context(w, tag);
}

int vnr_der_w_bool(PACKET_WRITER *w, int tag, int flag) {
    return primitive(w, tag, VNR_DER_P_BOOLEAN, {Kind::Bool, flag, nullptr, 0, nullptr, nullptr});
}

int vnr_der_w_octets(PACKET_WRITER *w, int tag, const unsigned char *bytes, size_t n) {
    return primitive(w, tag, VNR_DER_P_OCTET_STRING, {Kind::Octets, 0, bytes, n, nullptr, nullptr});
}

int vnr_der_w_octets_uint32(PACKET_WRITER *w, int tag, uint32_t value) {
    // All four bytes are kept, leading zeros included: 1 gives 00 00 00 01, where vnr_der_w_uint32
    // would write one content byte.
    unsigned char be[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                           static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return vnr_der_w_octets(w, tag, be, sizeof(be));
}

int vnr_der_w_integer(PACKET_WRITER *w, int tag, vnr_der_value_writer put, const void *value) {
    // Checked here because primitive calls put without a test.
    if (!put) return 0;
    return primitive(w, tag, VNR_DER_P_INTEGER, {Kind::Integer, 0, nullptr, 0, put, value});
}

int vnr_der_w_uint32(PACKET_WRITER *w, int tag, uint32_t value) {
    return vnr_der_w_integer(w, tag, vnr_der_put_uint32_bytes, &value);
}

int vnr_der_w_bignum(PACKET_WRITER *w, int tag, const BIGNUM *value) {
    if (!value || BN_is_negative(value)) return 0;
    // Zero takes the uint32 path, which writes one 00 byte; vnr_der_put_bignum_bytes rejects it.
    if (BN_is_zero(value)) return vnr_der_w_uint32(w, tag, 0);
    return vnr_der_w_integer(w, tag, vnr_der_put_bignum_bytes, value);
}

int vnr_der_w_null(PACKET_WRITER *w, int tag) {
    return primitive(w, tag, VNR_DER_P_NULL, {Kind::Null, 0, nullptr, 0, nullptr, nullptr});
}

int vnr_der_put_uint32_bytes(PACKET_WRITER *w, const void *value, unsigned char *top_byte) {
    uint32_t v = *static_cast<const uint32_t *>(value);
    // Starts at 1 so that zero still gets a byte. 0x1234 gives n = 2 and a top byte of 0x12.
    size_t n = 1;
    for (uint32_t t = v >> 8; t != 0; t >>= 8) ++n;
    *top_byte = static_cast<unsigned char>(v >> (8 * (n - 1)));
    return PACKET_WRITER_put_int(w, v, n);
}

int vnr_der_put_bignum_bytes(PACKET_WRITER *w, const void *value, unsigned char *top_byte) {
    const BIGNUM *bn = static_cast<const BIGNUM *>(value);
    // Rounds bits up to whole bytes: 9 bits give 16 / 8 = 2.
    size_t n = (static_cast<size_t>(BN_num_bits(bn)) + 7) / 8;
    if (n == 0) return 0;  // zero has no magnitude bytes; callers write it as 0
    // The caller needs only the top bit of the most significant byte: it is
    // set exactly when the bit count is a multiple of 8.
    *top_byte = BN_num_bits(bn) % 8 == 0 ? 0x80 : 0x01;
    unsigned char *p = nullptr;
    if (!PACKET_WRITER_alloc(w, n, &p)) return 0;
    // p may still be null after a successful reservation; the copy is then skipped and the call
    // succeeds.
    if (p) BN_bn2bin(bn, p);
    return 1;
}

// Packet writer and reader.
//
// The writer builds length-prefixed binary messages into a growable buffer,
// into a fixed caller buffer, or nowhere (it only counts).  It writes forwards,
// or from the end of the buffer towards its start (for DER, where a length is
// known only after the contents).  Nested sub-packets carry length fields
// that are filled in when the sub-packet closes.
//
// The reader is a bounds-checked cursor over bytes it does not own; every
// failing step returns 0 and leaves the reader as it was.
//
// Neither puts anything on the error queue: callers report their own errors.
#pragma once

#include "dravik/buffer.h"
#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "internal/quic_vlint.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Writer

// Closing the sub-packet empty fails.
#define PACKET_WRITER_SUB_NONEMPTY 1u
// Closing the sub-packet empty removes its length field and writes no length.
#define PACKET_WRITER_SUB_DROP_IF_EMPTY 2u
// The sub-packet's length field is a QUIC variable-length integer.
#define PACKET_WRITER_SUB_QUIC_LENGTH 4u

#define PACKET_WRITER_NO_LIMIT 0xFFFFFFFFu

struct PACKET_WRITER_SUB {
    // The enclosing open sub-packet, for a record past the writer's inline
    // ones (an inline record's is the one before it; the first inline
    // record is the outermost packet's).
    PACKET_WRITER_SUB *parent;
    // For the inline close: 2^(8 * length_size) for an inline record other
    // than the outermost, with a field of 1 to 3 bytes in the buffer and no
    // flags; 0 for every other record.  A sub-packet shorter than this
    // closes inline.
    uint32_t close_limit;
    uint16_t length_size;       // bytes of the length field (0 to 8), 0 for none
    uint16_t flags;             // PACKET_WRITER_SUB_*
    uint32_t contents_start;    // bytes-written count where the contents begin; the
                                // length field is the length_size bytes before them
    // 1 for an inline record other than the last: a sub-packet opened
    // inside it takes the next inline record.  Set for every inline record
    // at initialisation and for every record made out of line.
    uint8_t inline_child;
};

// Sub-packet records kept inside the writer: the outermost packet and this
// many nested ones in all open at once need no allocation (a TLS handshake
// message nests about six deep); deeper ones are allocated.
#define PACKET_WRITER_INLINE_SUBS 8

// A writer refers to records inside itself: it is not copied or moved while
// in use.
struct PACKET_WRITER {
    BUF_MEM *growable;          // grown as needed; not owned
    unsigned char *fixed;       // caller's buffer of fixed_size bytes; not owned
    uint32_t written;           // every byte counted, length fields included; also where the
                                // next byte goes (end-first: counted back from the end)
    uint32_t max_size;          // limit on bytes written
    PACKET_WRITER_SUB *sub;     // innermost open sub-packet
    unsigned int end_first : 1; // fill the buffer from its end
    // The fixed buffer's size.  A limit set later never moves the writer
    // past it, and end-first addresses are taken from the buffer's real end.
    uint32_t fixed_size;
    // The inline fast path: a forward writer with an open packet may put
    // bytes at room_base + written while written stays at or below
    // room_end (the limit and the buffer's length, whichever is lower).
    // Otherwise room_end equals written and room_base is unused.  Every
    // out-of-line step that changes the writer sets both again.  So while
    // room_end is above written, sub is not null.
    uint32_t room_end;
    unsigned char *room_base;
    PACKET_WRITER_SUB inline_subs[PACKET_WRITER_INLINE_SUBS];
};

// Initialisation.  Each fails for a null buffer or a size of 0; the writer
// must be discarded (PACKET_WRITER_discard) after any later failure.
int PACKET_WRITER_init_buffer(PACKET_WRITER *w, BUF_MEM *buf);
int PACKET_WRITER_init_buffer_len(PACKET_WRITER *w, BUF_MEM *buf, size_t k);
int PACKET_WRITER_init_static(PACKET_WRITER *w, unsigned char *bytes, size_t size, size_t k);
int PACKET_WRITER_init_counting(PACKET_WRITER *w, size_t k);
int PACKET_WRITER_init_der(PACKET_WRITER *w, unsigned char *bytes, size_t size);
int PACKET_WRITER_init_der_counting(PACKET_WRITER *w);

// Writing.  The common case of a put (a forward writer with room for it in
// the buffer it has) is taken inline; the vnr_packet_writer_ forms do all
// the rest.
int PACKET_WRITER_reserve(PACKET_WRITER *w, size_t n, unsigned char **out);
int vnr_packet_writer_alloc(PACKET_WRITER *w, size_t n, unsigned char **out);
int vnr_packet_writer_put_bytes(PACKET_WRITER *w, const void *bytes, size_t n);
int PACKET_WRITER_put_fill(PACKET_WRITER *w, int byte, size_t n);
int vnr_packet_writer_put_int(PACKET_WRITER *w, uint64_t value, size_t k);
int PACKET_WRITER_put_vlint(PACKET_WRITER *w, uint64_t value);

// Where n more bytes go when a forward writer already has room for them
// (its limit not reached, its buffer large enough), counted as written;
// false when the full path has to decide (growth, limits, an end-first or
// counting writer, n of 0).
static inline bool vnr_packet_writer_room(PACKET_WRITER *w, size_t n, unsigned char **p) {
    uint32_t wr = w->written;
    // Loaded before the check, so that the compiler keeps it in a register
    // from one put to the next.
    unsigned char *base = w->room_base;
    if (__builtin_expect(n - 1 >= static_cast<size_t>(w->room_end - wr), 0)) return false;
    w->written = wr + static_cast<uint32_t>(n);
    *p = base + wr;
    return true;
}

// Unaligned stores typed as integers of two, four and eight bytes: unlike a
// byte store, which may alias anything, they let the compiler keep the
// writer's fields in registers across the store.
typedef uint16_t vnr_packet_u16 __attribute__((aligned(1)));
typedef uint32_t vnr_packet_u32 __attribute__((aligned(1)));
typedef uint64_t vnr_packet_u64 __attribute__((aligned(1)));
// A byte store typed the same way: a store of unsigned char may alias
// anything, so it would send the writer's fields back through memory.
enum class vnr_packet_u8 : unsigned char {};
static inline void vnr_packet_put_u8(unsigned char *p, uint64_t v) {
    *reinterpret_cast<vnr_packet_u8 *>(p) = static_cast<vnr_packet_u8>(v);
}
// Loads of the caller's bytes in eight-byte pieces, which may have been
// stored as any type.
typedef uint64_t vnr_packet_u64_any __attribute__((aligned(1), may_alias));

// Integers in big-endian byte order.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
static inline uint16_t vnr_packet_be16(uint16_t v) { return v; }
static inline uint32_t vnr_packet_be32(uint32_t v) { return v; }
static inline uint64_t vnr_packet_be64(uint64_t v) { return v; }
#else
static inline uint16_t vnr_packet_be16(uint16_t v) { return __builtin_bswap16(v); }
static inline uint32_t vnr_packet_be32(uint32_t v) { return __builtin_bswap32(v); }
static inline uint64_t vnr_packet_be64(uint64_t v) { return __builtin_bswap64(v); }
#endif

// Stores the k (1 to 8) low-order bytes of v at p, most significant first.
__attribute__((always_inline)) static inline void vnr_packet_store_be(unsigned char *p, uint64_t v, size_t k) {
    switch (k) {
    case 1:
        vnr_packet_put_u8(p, v);
        return;
    case 2:
        *reinterpret_cast<vnr_packet_u16 *>(p) = vnr_packet_be16(static_cast<uint16_t>(v));
        return;
    case 3:
        *reinterpret_cast<vnr_packet_u16 *>(p) = vnr_packet_be16(static_cast<uint16_t>(v >> 8));
        vnr_packet_put_u8(p + 2, v);
        return;
    case 4:
        *reinterpret_cast<vnr_packet_u32 *>(p) = vnr_packet_be32(static_cast<uint32_t>(v));
        return;
    case 8:
        *reinterpret_cast<vnr_packet_u64 *>(p) = vnr_packet_be64(v);
        return;
    default:
        for (size_t i = k; i > 0; --i) {
            vnr_packet_put_u8(p + i - 1, v);
            v >>= 8;
        }
    }
}

// memcpy, in eight-byte typed pieces when n is known at compile time
// (see above).
static inline void vnr_packet_copy(unsigned char *p, const void *bytes, size_t n) {
    if (__builtin_constant_p(n) && n <= 64) {
        const unsigned char *q = static_cast<const unsigned char *>(bytes);
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            *reinterpret_cast<vnr_packet_u64 *>(p + i) = *reinterpret_cast<const vnr_packet_u64_any *>(q + i);
        for (; i < n; ++i) vnr_packet_put_u8(p + i, q[i]);
        return;
    }
    memcpy(p, bytes, n);
}

static inline int PACKET_WRITER_alloc(PACKET_WRITER *w, size_t n, unsigned char **out) {
    unsigned char *p;
    if (vnr_packet_writer_room(w, n, &p)) {
        if (out) *out = p;
        return 1;
    }
    return vnr_packet_writer_alloc(w, n, out);
}

static inline int PACKET_WRITER_put_bytes(PACKET_WRITER *w, const void *bytes, size_t n) {
    unsigned char *p;
    if (vnr_packet_writer_room(w, n, &p)) {
        vnr_packet_copy(p, bytes, n);
        return 1;
    }
    return vnr_packet_writer_put_bytes(w, bytes, n);
}

// The k low-order bytes of value, most significant first; 0 (with the
// bytes written) when the value does not fit.
static inline int PACKET_WRITER_put_int(PACKET_WRITER *w, uint64_t value, size_t k) {
    unsigned char *p;
    if (k - 1 < 8 && vnr_packet_writer_room(w, k, &p)) {
        vnr_packet_store_be(p, value, k);
        return k >= 8 || (value >> (8 * k)) == 0 ? 1 : 0;
    }
    return vnr_packet_writer_put_int(w, value, k);
}

// Sub-packets.  Opening a sub-packet with a length field of 1 to 8 bytes
// in a forward writer that has room for the field, while the innermost
// record is inline and not the last, and closing such a sub-packet with a
// field of 1 to 3 bytes while it has no flags, are taken inline; the
// vnr_packet_writer_ forms do the rest.
int vnr_packet_writer_open_len(PACKET_WRITER *w, size_t k);
int PACKET_WRITER_open(PACKET_WRITER *w);
int PACKET_WRITER_open_vlint_bounded(PACKET_WRITER *w, uint64_t largest);
int PACKET_WRITER_open_vlint(PACKET_WRITER *w);
int PACKET_WRITER_set_sub_flags(PACKET_WRITER *w, uint32_t flags);
int vnr_packet_writer_close(PACKET_WRITER *w);
int PACKET_WRITER_complete(PACKET_WRITER *w);
int PACKET_WRITER_patch_lengths(PACKET_WRITER *w);
void PACKET_WRITER_discard(PACKET_WRITER *w);
int PACKET_WRITER_alloc_in_sub(PACKET_WRITER *w, size_t n, unsigned char **out, size_t k);

// The length a sub-packet with a k-byte field may reach and still close
// inline (see PACKET_WRITER_SUB), 0 for a k the inline close does not take.
static inline uint32_t vnr_packet_close_limit(size_t k) {
    return k - 1 < 3 ? static_cast<uint32_t>(1) << (8 * k) : 0;
}

__attribute__((always_inline)) static inline int PACKET_WRITER_open_len(PACKET_WRITER *w, size_t k) {
    uint32_t at = w->written;
    // Room for the field refuses an end-first or counting writer and a
    // writer with no open packet; with room, the innermost record exists.
    if (__builtin_expect(k - 1 < 8 && k - 1 < static_cast<size_t>(w->room_end - at), 1)) {
        PACKET_WRITER_SUB *cur = w->sub;
        if (__builtin_expect(cur->inline_child, 1)) {
            PACKET_WRITER_SUB *s = cur + 1;
            w->written = at + static_cast<uint32_t>(k);
            // (The limit, size and flags are one store.)
            s->close_limit = vnr_packet_close_limit(k);
            s->length_size = static_cast<uint16_t>(k);
            s->flags = 0;
            s->contents_start = at + static_cast<uint32_t>(k);
            w->sub = s;
            return 1;
        }
    }
    return vnr_packet_writer_open_len(w, k);
}

__attribute__((always_inline)) static inline int PACKET_WRITER_close(PACKET_WRITER *w) {
    PACKET_WRITER_SUB *s = w->sub;
    // A record with a close limit (see PACKET_WRITER_SUB) is inline and not
    // the outermost, so its parent is the record before it, and its writer
    // is a forward one with a buffer at room_base.  A record whose length
    // field could not be written has none; a length below it fits.
    if (__builtin_expect(s != nullptr, 1)) {
        uint32_t start = s->contents_start;
        uint32_t limit = s->close_limit;
        uint32_t len = w->written - start;
        if (__builtin_expect(len < limit, 1)) {
            w->sub = s - 1;
            // The field of 1 to 3 bytes ends where the contents start; the
            // limit tells its size.
            unsigned char *end = w->room_base + start;
            if (__builtin_expect(limit == vnr_packet_close_limit(2), 1)) {
                *reinterpret_cast<vnr_packet_u16 *>(end - 2) = vnr_packet_be16(static_cast<uint16_t>(len));
            } else {
                vnr_packet_put_u8(end - 1, len);
                if (limit == vnr_packet_close_limit(3))
                    *reinterpret_cast<vnr_packet_u16 *>(end - 3) = vnr_packet_be16(static_cast<uint16_t>(len >> 8));
            }
            return 1;
        }
    }
    return vnr_packet_writer_close(w);
}

// n bytes in a sub-packet with a k-byte length field.  Where opening it,
// putting the bytes and closing it would all take the inline paths (a field
// of 1 to 3 bytes that holds n, room for the field and the bytes, an inline
// innermost record other than the last), the same bytes are written in one
// step, without a record.
__attribute__((always_inline)) static inline int PACKET_WRITER_put_sub_bytes(PACKET_WRITER *w, const void *bytes,
                                                                            size_t n, size_t k) {
    uint32_t at = w->written;
    size_t avail = w->room_end - at;
    // Room (k is at least 1) means the writer has an innermost record.
    if (__builtin_expect(k - 1 < 3 && k <= avail && n <= avail - k && (n >> (8 * k)) == 0 && w->sub->inline_child,
                         1)) {
        unsigned char *p = w->room_base + at;
        w->written = at + static_cast<uint32_t>(k + n);
        // The bytes first, then the field, as the three steps would.
        if (n) vnr_packet_copy(p + k, bytes, n);
        vnr_packet_store_be(p, n, k);
        return 1;
    }
    return PACKET_WRITER_open_len(w, k) && PACKET_WRITER_put_bytes(w, bytes, n) && PACKET_WRITER_close(w);
}
int PACKET_WRITER_alloc_in_vlint_sub(PACKET_WRITER *w, size_t n, unsigned char **out);
int PACKET_WRITER_reserve_in_sub(PACKET_WRITER *w, size_t n, unsigned char **out, size_t k);

// Queries.
unsigned char *PACKET_WRITER_cursor(PACKET_WRITER *w);
int PACKET_WRITER_total_written(const PACKET_WRITER *w, size_t *out);
int PACKET_WRITER_sub_length(const PACKET_WRITER *w, size_t *out);
int PACKET_WRITER_is_counting_only(const PACKET_WRITER *w);
int PACKET_WRITER_set_limit(PACKET_WRITER *w, size_t n);

// ---------------------------------------------------------------------------
// Reader

struct PACKET_READER {
    const unsigned char *position;  // next unread byte
    uint32_t remaining;             // unread bytes
};

static inline int PACKET_READER_init(PACKET_READER *r, const unsigned char *bytes, size_t n) {
    // A count of 2^31 or more can only come from a negative length.
    if (n >= 0x80000000u) return 0;
    r->position = bytes;
    r->remaining = static_cast<uint32_t>(n);
    return 1;
}

static inline size_t PACKET_READER_remaining(const PACKET_READER *r) { return r->remaining; }
static inline const unsigned char *PACKET_READER_data(const PACKET_READER *r) { return r->position; }

// Advances over n bytes the caller has checked are there.
static inline void vnr_packet_reader_skip(PACKET_READER *r, size_t n) {
    r->position += n;
    r->remaining -= static_cast<uint32_t>(n);
}

// The big-endian value of the next k (1 to 8) bytes, without advancing.
static inline int vnr_packet_reader_peek_be(const PACKET_READER *r, size_t k, uint64_t *out) {
    if (r->remaining < k) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i) v = (v << 8) | r->position[i];
    *out = v;
    return 1;
}

static inline int PACKET_READER_peek_u8(const PACKET_READER *r, unsigned int *out) {
    uint64_t v;
    if (!vnr_packet_reader_peek_be(r, 1, &v)) return 0;
    *out = static_cast<unsigned int>(v);
    return 1;
}
static inline int PACKET_READER_peek_be16(const PACKET_READER *r, unsigned int *out) {
    uint64_t v;
    if (!vnr_packet_reader_peek_be(r, 2, &v)) return 0;
    *out = static_cast<unsigned int>(v);
    return 1;
}
static inline int PACKET_READER_peek_be24(const PACKET_READER *r, uint32_t *out) {
    uint64_t v;
    if (!vnr_packet_reader_peek_be(r, 3, &v)) return 0;
    *out = static_cast<uint32_t>(v);
    return 1;
}
static inline int PACKET_READER_peek_be32(const PACKET_READER *r, uint32_t *out) {
    uint64_t v;
    if (!vnr_packet_reader_peek_be(r, 4, &v)) return 0;
    *out = static_cast<uint32_t>(v);
    return 1;
}
static inline int PACKET_READER_peek_be64(const PACKET_READER *r, uint64_t *out) {
    return vnr_packet_reader_peek_be(r, 8, out);
}

static inline int PACKET_READER_get_u8(PACKET_READER *r, unsigned int *out) {
    if (!PACKET_READER_peek_u8(r, out)) return 0;
    vnr_packet_reader_skip(r, 1);
    return 1;
}
static inline int PACKET_READER_get_be16(PACKET_READER *r, unsigned int *out) {
    if (!PACKET_READER_peek_be16(r, out)) return 0;
    vnr_packet_reader_skip(r, 2);
    return 1;
}
static inline int PACKET_READER_get_be24(PACKET_READER *r, uint32_t *out) {
    if (!PACKET_READER_peek_be24(r, out)) return 0;
    vnr_packet_reader_skip(r, 3);
    return 1;
}
static inline int PACKET_READER_get_be32(PACKET_READER *r, uint32_t *out) {
    if (!PACKET_READER_peek_be32(r, out)) return 0;
    vnr_packet_reader_skip(r, 4);
    return 1;
}
static inline int PACKET_READER_get_be64(PACKET_READER *r, uint64_t *out) {
    if (!PACKET_READER_peek_be64(r, out)) return 0;
    vnr_packet_reader_skip(r, 8);
    return 1;
}

static inline int PACKET_READER_peek_vlint(const PACKET_READER *r, uint64_t *out) {
    if (r->remaining < 1) return 0;
    if (r->remaining < vnr_quic_vlint_decode_len(r->position[0])) return 0;
    *out = vnr_quic_vlint_get_unchecked(r->position);
    return 1;
}
static inline int PACKET_READER_get_vlint(PACKET_READER *r, uint64_t *out) {
    if (!PACKET_READER_peek_vlint(r, out)) return 0;
    vnr_packet_reader_skip(r, vnr_quic_vlint_decode_len(r->position[0]));
    return 1;
}

static inline int PACKET_READER_peek_bytes(const PACKET_READER *r, const unsigned char **out, size_t n) {
    if (r->remaining < n) return 0;
    *out = r->position;
    return 1;
}
static inline int PACKET_READER_get_bytes(PACKET_READER *r, const unsigned char **out, size_t n) {
    if (!PACKET_READER_peek_bytes(r, out, n)) return 0;
    vnr_packet_reader_skip(r, n);
    return 1;
}

static inline int PACKET_READER_peek_copy_bytes(const PACKET_READER *r, unsigned char *dest, size_t n) {
    if (r->remaining < n) return 0;
    if (n > 0) memcpy(dest, r->position, n);
    return 1;
}
static inline int PACKET_READER_copy_bytes(PACKET_READER *r, unsigned char *dest, size_t n) {
    if (!PACKET_READER_peek_copy_bytes(r, dest, n)) return 0;
    vnr_packet_reader_skip(r, n);
    return 1;
}

static inline int PACKET_READER_forward(PACKET_READER *r, size_t n) {
    if (r->remaining < n) return 0;
    vnr_packet_reader_skip(r, n);
    return 1;
}

static inline int PACKET_READER_peek_sub(const PACKET_READER *r, PACKET_READER *sub, size_t n) {
    if (r->remaining < n) return 0;
    sub->position = r->position;
    sub->remaining = static_cast<uint32_t>(n);
    return 1;
}
static inline int PACKET_READER_get_sub(PACKET_READER *r, PACKET_READER *sub, size_t n) {
    if (!PACKET_READER_peek_sub(r, sub, n)) return 0;
    vnr_packet_reader_skip(r, n);
    return 1;
}

// A sub-reader over L bytes that follow a k-byte big-endian length L; with
// exact, L must be all that remains after the length.
static inline int vnr_packet_reader_prefixed(PACKET_READER *r, PACKET_READER *sub, size_t k, bool exact) {
    uint64_t len;
    if (!vnr_packet_reader_peek_be(r, k, &len)) return 0;
    size_t after = r->remaining - k;
    if (len > after || (exact && len != after)) return 0;
    sub->position = r->position + k;
    sub->remaining = static_cast<uint32_t>(len);
    vnr_packet_reader_skip(r, k + static_cast<size_t>(len));
    return 1;
}
static inline int PACKET_READER_get_prefixed_1(PACKET_READER *r, PACKET_READER *sub) {
    return vnr_packet_reader_prefixed(r, sub, 1, false);
}
static inline int PACKET_READER_get_prefixed_2(PACKET_READER *r, PACKET_READER *sub) {
    return vnr_packet_reader_prefixed(r, sub, 2, false);
}
static inline int PACKET_READER_get_prefixed_3(PACKET_READER *r, PACKET_READER *sub) {
    return vnr_packet_reader_prefixed(r, sub, 3, false);
}
static inline int PACKET_READER_as_prefixed_1(PACKET_READER *r, PACKET_READER *sub) {
    return vnr_packet_reader_prefixed(r, sub, 1, true);
}
static inline int PACKET_READER_as_prefixed_2(PACKET_READER *r, PACKET_READER *sub) {
    return vnr_packet_reader_prefixed(r, sub, 2, true);
}
static inline int PACKET_READER_as_prefixed_3(PACKET_READER *r, PACKET_READER *sub) {
    return vnr_packet_reader_prefixed(r, sub, 3, true);
}

// 1 when exactly n bytes remain and they equal bytes; the time does not
// depend on the contents.  The reader does not move.
static inline int PACKET_READER_equal(const PACKET_READER *r, const void *bytes, size_t n) {
    if (r->remaining != n) return 0;
    return CRYPTO_compare_const_time(r->position, bytes, n) == 0;
}

static inline int PACKET_READER_contains_zero_byte(const PACKET_READER *r) {
    return r->remaining > 0 && memchr(r->position, 0, r->remaining) != nullptr;
}

// Replaces *out with a NUL-terminated copy of the remaining bytes (up to the
// first zero byte).
static inline int PACKET_READER_dup_string(const PACKET_READER *r, char **out) {
    CRYPTO_dealloc(*out, __FILE__, __LINE__);
    *out = CRYPTO_dup_string_n(reinterpret_cast<const char *>(r->position), r->remaining, __FILE__,
                               __LINE__);
    return *out != nullptr;
}

// Replaces *out with a copy of the remaining bytes and their count; no bytes
// give NULL and 0.
static inline int PACKET_READER_dup_bytes(const PACKET_READER *r, unsigned char **out, size_t *len) {
    CRYPTO_dealloc(*out, __FILE__, __LINE__);
    *out = nullptr;
    *len = 0;
    if (r->remaining == 0) return 1;
    *out = static_cast<unsigned char *>(CRYPTO_dup_bytes(r->position, r->remaining, __FILE__, __LINE__));
    if (*out == nullptr) return 0;
    *len = r->remaining;
    return 1;
}

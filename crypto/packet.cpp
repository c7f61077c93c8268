// The packet writer.
//
// Bytes are counted in `written`, which is also where the next one goes:
// forwards from the start of the buffer, or, for an end-first writer, back
// from its end.  Every open sub-packet has a small record; its length field
// (forward writers only) is reserved when it opens and filled in when it
// closes.  Records nest strictly, so the writer keeps the first ones in an
// array of its own, used as a stack, and allocates only past its depth.  An
// end-first writer instead puts a DER length in front of the contents at
// close.  The common puts, opens and closes of a forward writer are inline
// in the header; the bounds they use are set here after every other step.

#include "internal/packet.h"

#include "internal/mem.h"

namespace {

// The total a packet may reach when its own length field is k bytes wide.
uint32_t length_field_limit(size_t k) {
    switch (k) {
    case 1:
        return 0xFFu + 1;
    case 2:
        return 0xFFFFu + 2;
    case 3:
        return 0xFFFFFFu + 3;
    default:
        return PACKET_WRITER_NO_LIMIT;
    }
}

unsigned char *buffer_in_use(const PACKET_WRITER *w) {
    if (w->fixed) return w->fixed;
    if (w->growable && w->growable->data) return reinterpret_cast<unsigned char *>(w->growable->data);
    return nullptr;
}

// The size end-first addresses count back from.
uint32_t buffer_end(const PACKET_WRITER *w) {
    return w->fixed ? w->fixed_size : w->max_size;
}

// Where a block of n bytes goes next (NULL without a buffer).
unsigned char *next_address(const PACKET_WRITER *w, size_t n) {
    unsigned char *b = buffer_in_use(w);
    if (!b) return nullptr;
    if (w->end_first) return b + buffer_end(w) - w->written - n;
    return b + w->written;
}

// Sets the inline fast path's bounds (see PACKET_WRITER) from the writer's
// state.
void set_room(PACKET_WRITER *w) {
    uint32_t end = w->written;
    unsigned char *base = nullptr;
    if (!w->end_first && w->sub) {
        if (w->fixed) {
            base = w->fixed;
            end = w->max_size;  // never beyond the fixed buffer
        } else if (w->growable && w->growable->data) {
            base = reinterpret_cast<unsigned char *>(w->growable->data);
            end = w->growable->length < w->max_size ? static_cast<uint32_t>(w->growable->length) : w->max_size;
        }
        if (end < w->written) end = w->written;
    }
    w->room_end = end;
    w->room_base = base;
}

int make_room(PACKET_WRITER *w, size_t n, unsigned char **out) {
    if (!w->sub || n == 0) return 0;
    if (n > w->max_size - w->written) return 0;
    if (w->growable && (w->growable->length < w->written || w->growable->length - w->written < n)) {
        size_t ref = n > w->growable->length ? n : w->growable->length;
        size_t len = ref >= 0x80000000u ? 0xFFFFFFFFu : 2 * ref;
        if (len < 256) len = 256;
        if (BUF_MEM_grow(w->growable, len) == 0) return 0;
        set_room(w);
    }
    if (out) *out = next_address(w, n);
    return 1;
}

void count(PACKET_WRITER *w, size_t n) {
    w->written += static_cast<uint32_t>(n);
    set_room(w);
}

// Stores the k low-order bytes of value, most significant first.
void store_be(unsigned char *p, uint64_t value, size_t k) {
    for (size_t i = k; i > 0; --i) {
        p[i - 1] = static_cast<unsigned char>(value);
        value >>= 8;
    }
}

bool fits(uint64_t value, size_t k) {
    return k >= 8 || (value >> (8 * k)) == 0;
}

bool is_inline(const PACKET_WRITER *w, const PACKET_WRITER_SUB *s) {
    return s >= w->inline_subs && s < w->inline_subs + PACKET_WRITER_INLINE_SUBS;
}

PACKET_WRITER_SUB *parent_of(const PACKET_WRITER *w, const PACKET_WRITER_SUB *s) {
    if (is_inline(w, s)) return s == w->inline_subs ? nullptr : const_cast<PACKET_WRITER_SUB *>(s - 1);
    return s->parent;
}

// A zeroed record for a sub-packet opening inside the innermost one (or for
// the outermost packet): the next inline one while the innermost is inline
// and not the last, else an allocated one.
PACKET_WRITER_SUB *new_sub(PACKET_WRITER *w) {
    PACKET_WRITER_SUB *s = nullptr;
    if (!w->sub)
        s = w->inline_subs;
    else if (is_inline(w, w->sub) && w->sub + 1 < w->inline_subs + PACKET_WRITER_INLINE_SUBS)
        s = w->sub + 1;
    if (!s) {
        s = static_cast<PACKET_WRITER_SUB *>(VNR_zalloc(sizeof(PACKET_WRITER_SUB)));
        return s;  // zeroed: no inline child
    }
    *s = PACKET_WRITER_SUB{};
    s->inline_child = s + 1 < w->inline_subs + PACKET_WRITER_INLINE_SUBS ? 1 : 0;
    return s;
}

void free_sub(PACKET_WRITER *w, PACKET_WRITER_SUB *s) {
    if (!is_inline(w, s)) VNR_free(s);
}

// A writer with no open packet has no room for the inline path.
void close_writer(PACKET_WRITER *w) {
    w->sub = nullptr;
    w->room_end = w->written;
    w->room_base = nullptr;
}

int init_common(PACKET_WRITER *w, size_t k) {
    w->written = 0;
    close_writer(w);
    for (size_t i = 0; i < PACKET_WRITER_INLINE_SUBS; ++i)
        w->inline_subs[i].inline_child = i + 1 < PACKET_WRITER_INLINE_SUBS ? 1 : 0;
    w->sub = new_sub(w);
    if (k > 0) {
        w->sub->length_size = static_cast<uint16_t>(k);
        w->sub->contents_start = static_cast<uint32_t>(k);
        if (!PACKET_WRITER_alloc(w, k, nullptr)) {
            close_writer(w);
            return 0;
        }
    }
    set_room(w);
    return 1;
}

void set_fields(PACKET_WRITER *w, BUF_MEM *growable, unsigned char *fixed, uint32_t fixed_size,
                uint32_t max_size, bool end_first) {
    w->growable = growable;
    w->fixed = fixed;
    w->fixed_size = fixed_size;
    w->max_size = max_size;
    w->end_first = end_first ? 1 : 0;
}

// Closes one sub-packet: checks it, writes its length and, with freeing,
// makes its parent the innermost.
int close_step(PACKET_WRITER *w, PACKET_WRITER_SUB *s, bool free_it) {
    // A sub-packet whose length field could not be written (its opening
    // failed) cannot close: its field lies past what was written.
    if (w->written < s->contents_start) return 0;
    uint32_t len = w->written - s->contents_start;
    if (len == 0 && (s->flags & PACKET_WRITER_SUB_NONEMPTY)) return 0;
    if (len == 0 && (s->flags & PACKET_WRITER_SUB_DROP_IF_EMPTY)) {
        if (!free_it) return 0;
        // Take back the length field: nothing came after it.
        if (s->length_size > 0) {
            w->written -= s->length_size;
            set_room(w);
        }
        s->length_size = 0;
    }

    unsigned char *buf = buffer_in_use(w);
    if (s->length_size > 0) {
        uint32_t length_offset = s->contents_start - s->length_size;
        // A length that does not fit fails with or without a buffer, so a
        // counting pass agrees with the real one.
        if (s->flags & PACKET_WRITER_SUB_QUIC_LENGTH) {
            size_t need = vnr_quic_vlint_encode_len(len);
            if (need == 0 || need > s->length_size) return 0;
            if (buf) vnr_quic_vlint_put_n(buf + length_offset, len, s->length_size);
        } else {
            if (!fits(len, s->length_size)) return 0;
            if (buf) store_be(buf + length_offset, len, s->length_size);
        }
    } else if (w->end_first && parent_of(w, s) &&
               (len > 0 || !(s->flags & PACKET_WRITER_SUB_DROP_IF_EMPTY))) {
        size_t n = 1;
        for (uint32_t t = len >> 8; t != 0; t >>= 8) ++n;
        if (!PACKET_WRITER_put_int(w, len, n)) return 0;
        if (len > 127 && !PACKET_WRITER_put_int(w, 0x80 | n, 1)) return 0;
    }

    if (free_it) {
        w->sub = parent_of(w, s);
        free_sub(w, s);
        set_room(w);
    }
    return 1;
}

}  // namespace

int PACKET_WRITER_init_buffer(PACKET_WRITER *w, BUF_MEM *buf) {
    return PACKET_WRITER_init_buffer_len(w, buf, 0);
}

int PACKET_WRITER_init_buffer_len(PACKET_WRITER *w, BUF_MEM *buf, size_t k) {
    if (!buf) return 0;
    set_fields(w, buf, nullptr, 0, length_field_limit(k), false);
    return init_common(w, k);
}

int PACKET_WRITER_init_static(PACKET_WRITER *w, unsigned char *bytes, size_t size, size_t k) {
    if (!bytes || size == 0) return 0;
    uint32_t fixed_size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    uint32_t limit = length_field_limit(k);
    set_fields(w, nullptr, bytes, fixed_size, fixed_size < limit ? fixed_size : limit, false);
    return init_common(w, k);
}

int PACKET_WRITER_init_counting(PACKET_WRITER *w, size_t k) {
    set_fields(w, nullptr, nullptr, 0, length_field_limit(k), false);
    return init_common(w, 0);
}

int PACKET_WRITER_init_der(PACKET_WRITER *w, unsigned char *bytes, size_t size) {
    if (!bytes || size == 0) return 0;
    uint32_t fixed_size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    set_fields(w, nullptr, bytes, fixed_size, fixed_size, true);
    return init_common(w, 0);
}

int PACKET_WRITER_init_der_counting(PACKET_WRITER *w) {
    set_fields(w, nullptr, nullptr, 0, PACKET_WRITER_NO_LIMIT, true);
    return init_common(w, 0);
}

int PACKET_WRITER_reserve(PACKET_WRITER *w, size_t n, unsigned char **out) {
    return make_room(w, n, out);
}

int vnr_packet_writer_alloc(PACKET_WRITER *w, size_t n, unsigned char **out) {
    unsigned char *p;
    if (!make_room(w, n, &p)) return 0;
    count(w, n);
    if (out) *out = p;
    return 1;
}

int vnr_packet_writer_put_bytes(PACKET_WRITER *w, const void *bytes, size_t n) {
    if (n == 0) return 1;
    unsigned char *p;
    if (!vnr_packet_writer_alloc(w, n, &p)) return 0;
    if (p) memcpy(p, bytes, n);
    return 1;
}

int PACKET_WRITER_put_fill(PACKET_WRITER *w, int byte, size_t n) {
    if (n == 0) return 1;
    unsigned char *p;
    if (!PACKET_WRITER_alloc(w, n, &p)) return 0;
    if (p) memset(p, byte, n);
    return 1;
}

int vnr_packet_writer_put_int(PACKET_WRITER *w, uint64_t value, size_t k) {
    if (k == 0 || k > 8) return 0;
    unsigned char *p;
    if (!vnr_packet_writer_alloc(w, k, &p)) return 0;
    if (p) store_be(p, value, k);
    // The bytes stay written and counted when the value does not fit; the
    // result is the same with or without a buffer.
    return fits(value, k) ? 1 : 0;
}

int PACKET_WRITER_put_vlint(PACKET_WRITER *w, uint64_t value) {
    size_t len = vnr_quic_vlint_encode_len(value);
    if (len == 0) return 0;
    unsigned char *p;
    if (!PACKET_WRITER_alloc(w, len, &p)) return 0;
    if (p) vnr_quic_vlint_put_n(p, value, len);
    return 1;
}

int vnr_packet_writer_open_len(PACKET_WRITER *w, size_t k) {
    if (!w->sub || (k > 0 && w->end_first)) return 0;
    if (k > 8) return 0;
    PACKET_WRITER_SUB *s = new_sub(w);
    if (!s) return 0;
    s->parent = w->sub;
    w->sub = s;
    s->contents_start = w->written + static_cast<uint32_t>(k);
    s->length_size = static_cast<uint16_t>(k);
    if (k == 0) return 1;
    // On failure the record stays the innermost; discarding frees it.
    if (!PACKET_WRITER_alloc(w, k, nullptr)) return 0;
    // Its field is in the buffer: an inline record may close inline.
    if (is_inline(w, s) && w->room_base) s->close_limit = vnr_packet_close_limit(k);
    return 1;
}

int PACKET_WRITER_open(PACKET_WRITER *w) {
    return PACKET_WRITER_open_len(w, 0);
}

namespace {
// A record with flags closes out of line.
void set_flags(PACKET_WRITER_SUB *s, uint32_t flags) {
    // Only the three defined bits mean anything.
    s->flags = static_cast<uint16_t>(flags & (PACKET_WRITER_SUB_NONEMPTY | PACKET_WRITER_SUB_DROP_IF_EMPTY |
                                              PACKET_WRITER_SUB_QUIC_LENGTH));
    if (s->flags) s->close_limit = 0;
}

size_t vlint_field_size(uint64_t largest) {
    if (largest < 64) return 1;
    if (largest < 16384) return 2;
    if (largest < (1u << 30)) return 4;
    return 8;
}
}  // namespace

int PACKET_WRITER_open_vlint_bounded(PACKET_WRITER *w, uint64_t largest) {
    if (!PACKET_WRITER_open_len(w, vlint_field_size(largest))) return 0;
    set_flags(w->sub, w->sub->flags | PACKET_WRITER_SUB_QUIC_LENGTH);
    return 1;
}

int PACKET_WRITER_open_vlint(PACKET_WRITER *w) {
    if (!PACKET_WRITER_open_len(w, 4)) return 0;
    set_flags(w->sub, w->sub->flags | PACKET_WRITER_SUB_QUIC_LENGTH);
    return 1;
}

int PACKET_WRITER_set_sub_flags(PACKET_WRITER *w, uint32_t flags) {
    if (!w->sub) return 0;
    set_flags(w->sub, flags);
    return 1;
}

int vnr_packet_writer_close(PACKET_WRITER *w) {
    if (!w->sub || !parent_of(w, w->sub)) return 0;
    return close_step(w, w->sub, true);
}

int PACKET_WRITER_complete(PACKET_WRITER *w) {
    PACKET_WRITER_SUB *s = w->sub;
    // An outermost packet (the first inline record) without a length field
    // or flags has nothing to check or write: the writer closes.
    if (s == w->inline_subs && s->length_size == 0 && s->flags == 0) {
        close_writer(w);
        return 1;
    }
    if (!s || parent_of(w, s)) return 0;
    return close_step(w, s, true);
}

int PACKET_WRITER_patch_lengths(PACKET_WRITER *w) {
    if (!w->sub) return 0;
    for (PACKET_WRITER_SUB *s = w->sub; s; s = parent_of(w, s))
        if (!close_step(w, s, false)) return 0;
    return 1;
}

void PACKET_WRITER_discard(PACKET_WRITER *w) {
    PACKET_WRITER_SUB *s = w->sub;
    while (s) {
        PACKET_WRITER_SUB *parent = parent_of(w, s);
        free_sub(w, s);
        s = parent;
    }
    close_writer(w);
}

int PACKET_WRITER_alloc_in_sub(PACKET_WRITER *w, size_t n, unsigned char **out, size_t k) {
    return PACKET_WRITER_open_len(w, k) && PACKET_WRITER_alloc(w, n, out) && PACKET_WRITER_close(w);
}

int PACKET_WRITER_alloc_in_vlint_sub(PACKET_WRITER *w, size_t n, unsigned char **out) {
    return PACKET_WRITER_open_vlint_bounded(w, n) && PACKET_WRITER_alloc(w, n, out) &&
           PACKET_WRITER_close(w);
}

int PACKET_WRITER_reserve_in_sub(PACKET_WRITER *w, size_t n, unsigned char **out, size_t k) {
    if (!out || (k > 0 && w->end_first)) return 0;
    if (n > SIZE_MAX - k) return 0;
    unsigned char *p;
    if (!make_room(w, n + k, &p)) return 0;
    *out = p ? p + k : nullptr;
    return 1;
}

unsigned char *PACKET_WRITER_cursor(PACKET_WRITER *w) {
    return next_address(w, 0);
}

int PACKET_WRITER_total_written(const PACKET_WRITER *w, size_t *out) {
    if (!out) return 0;
    *out = w->written;
    return 1;
}

int PACKET_WRITER_sub_length(const PACKET_WRITER *w, size_t *out) {
    if (!w->sub || !out) return 0;
    *out = w->written - w->sub->contents_start;
    return 1;
}

int PACKET_WRITER_is_counting_only(const PACKET_WRITER *w) {
    return w->growable == nullptr && w->fixed == nullptr;
}

int PACKET_WRITER_set_limit(PACKET_WRITER *w, size_t n) {
    if (!w->sub) return 0;
    PACKET_WRITER_SUB *outer = w->sub;
    while (PACKET_WRITER_SUB *p = parent_of(w, outer)) outer = p;
    if (n > length_field_limit(outer->length_size) || n < w->written) return 0;
    // A fixed buffer never grows: a limit beyond its end is refused.
    if (w->fixed && n > w->fixed_size) return 0;
    w->max_size = static_cast<uint32_t>(n);
    set_room(w);
    return 1;
}

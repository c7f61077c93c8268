// The datagram pair (two joined halves; what one writes the other reads) and
// the datagram memory transport (reads back what was written to it), both
// over byte rings of datagrams with a 36-byte header carrying the length and
// the source and destination addresses.

#include "internal/bio_net.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Moves datagrams between two in-memory BIOs, or from one back to itself, through a byte ring per
// BIO. A write puts header and payload into the writer's own ring; a read takes them from the ring
// that reading_side names. Plain and batch calls both end in write_one and read_one, which expect
// the caller to hold the lock of the ring they touch. A pair carries nothing until joining has
// allocated the rings and marked both halves ready, and dissolving either half undoes this for
// both. The memory transport is ready at once, and its ring grows until a size is set.
constexpr size_t kMinRing = 1024;
constexpr size_t kDefaultMtu = 1472;
// Room for nine datagrams of the default MTU with their headers, 13572 bytes.
constexpr size_t kDefaultRing = 9 * (36 + 1472);

// head is the next write offset and tail the next read offset, both below len in an allocated
// ring. They are equal when the ring is empty and also when it is full, so count tells the two
// apart.
struct DGRAM_RING {
    unsigned char *start;
    size_t len;
    size_t count;
    size_t head;
    size_t tail;
};

struct DGRAM_HEADER {
    unsigned int length;
    BIO_ADDR source;
    BIO_ADDR destination;
};
// The literal 36 in kDefaultRing and in the write guarantee is this size, so a change of layout
// has to reach them too.
static_assert(sizeof(DGRAM_HEADER) == 36, "the datagram header is 36 bytes");

// ring holds what this BIO writes, and lock guards that ring. requested_size is the size wanted,
// which a pair's ring gets only on joining. role fixes the lock order in dgram_pair_read.
// local_address is owned and is the default source of outgoing datagrams.
struct BIO_DGRAM_PAIR_DATA {
    BIO *peer;
    DGRAM_RING ring;
    size_t requested_size;
    size_t mtu;
    uint32_t caps;
    BIO_ADDR *local_address;
    VNR_LOCK *lock;
    unsigned int no_trunc : 1;
    unsigned int local_address_enable : 1;
    unsigned int role : 1;
    unsigned int grows_on_write : 1;
};

BIO_DGRAM_PAIR_DATA *data_of(BIO *b) { return static_cast<BIO_DGRAM_PAIR_DATA *>(b->ptr); }

// ---- the ring -----------------------------------------------------------------

bool ring_init(DGRAM_RING *r, size_t n) {
    r->start = static_cast<unsigned char *>(VNR_alloc(n));
    if (!r->start) return false;
    r->len = n;
    r->count = r->head = r->tail = 0;
    return true;
}

void ring_release(DGRAM_RING *r) {
    VNR_free(r->start);
    r->start = nullptr;
    r->len = r->count = r->head = r->tail = 0;
}

// Room for a write at head, or data for a read at tail: one contiguous piece.
size_t ring_write_room(const DGRAM_RING *r) {
    // With len 10, head 8 and 3 bytes stored, 7 are free but 2 fit before the end, so a larger
    // write continues at offset 0 in a second piece.
    size_t to_end = r->len - r->head;
    size_t free = r->len - r->count;
    return to_end < free ? to_end : free;
}

size_t ring_read_piece(const DGRAM_RING *r) {
    size_t to_end = r->len - r->tail;
    return to_end < r->count ? to_end : r->count;
}

void ring_push(DGRAM_RING *r, size_t n) {
    r->head += n;
    // n must not exceed ring_write_room, so head can reach len but not pass it, and testing for
    // equality is enough.
    if (r->head == r->len) r->head = 0;
    r->count += n;
}

void ring_pop(DGRAM_RING *r, size_t n) {
    r->tail += n;
    if (r->tail == r->len) r->tail = 0;
    r->count -= n;
}

bool ring_resize(DGRAM_RING *r, size_t n) {
    if (!r->start) return ring_init(r, n);
    if (n == r->len) return true;
    // Stored data may lie anywhere in the ring, so shrinking is refused unless it is empty.
    if (n < r->len && r->count > 0) return false;
    auto *p = static_cast<unsigned char *>(VNR_realloc(r->start, n));
    if (!p) return false;
    // With data stored, tail at or past head means that the data runs to the old end. That piece
    // moves to the new end, so a reader still wraps at len. Growing from 10 to 16 with tail 7 and
    // head 3 moves bytes 7 to 9 to 13 to 15, and tail becomes 13. The ranges may overlap, hence
    // memmove.
    if (r->count > 0 && r->tail >= r->head) {
        size_t tail_part = r->len - r->tail;
        std::memmove(p + n - tail_part, p + r->tail, tail_part);
        r->tail += n - r->len;
    } else if (r->count == 0) {
        r->head = r->tail = 0;
    }
    r->start = p;
    r->len = n;
    return true;
}

// Pushes up to n bytes; returns the count stored.
size_t ring_write(BIO_DGRAM_PAIR_DATA *d, const unsigned char *src, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t room = ring_write_room(&d->ring);
        if (room == 0) {
            if (!d->grows_on_write) break;
            // Growth goes in steps of 8/5 until the missing bytes fit: a full ring of 13572 with
            // 1000 bytes left to store aims at 14572, and one step gives 21715. Sizes stop at
            // 0x7FFFFFFF, and a target above that ends the write short.
            size_t target = d->requested_size + (n - done);
            size_t current = d->requested_size;
            bool fail = false;
            while (current < target) {
                if (current >= 0x7FFFFFFF) {
                    fail = true;
                    break;
                }
                current = static_cast<size_t>(static_cast<uint64_t>(current) * 8 / 5);
                if (current > 0x7FFFFFFF) current = 0x7FFFFFFF;
            }
            if (fail || !ring_resize(&d->ring, current)) break;
            d->requested_size = current;
            continue;
        }
        size_t k = room < n - done ? room : n - done;
        std::memcpy(d->ring.start + d->ring.head, src + done, k);
        ring_push(&d->ring, k);
        done += k;
    }
    return done;
}

// Pops up to n bytes into dst (NULL drops them); returns the count popped.
size_t ring_read(DGRAM_RING *r, unsigned char *dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t piece = ring_read_piece(r);
        if (piece == 0) break;
        size_t k = piece < n - done ? piece : n - done;
        if (dst) std::memcpy(dst + done, r->start + r->tail, k);
        ring_pop(r, k);
        done += k;
    }
    return done;
}

bool is_pair(BIO *b) { return b->method == BIO_dgram_pair_method(); }

// The ring a transport reads from: the peer's for a pair, its own otherwise.
BIO_DGRAM_PAIR_DATA *reading_side(BIO *b) {
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    if (!is_pair(b)) return d;
    return d->peer ? data_of(d->peer) : nullptr;
}

// ---- one datagram ---------------------------------------------------------------

int write_one(BIO *b, const unsigned char *data, size_t len, const BIO_ADDR *local, const BIO_ADDR *peer,
              bool plain) {
    // plain is true for the single read and write calls, which report through the retry flags;
    // batch calls pass false and leave the flags alone.
    if (plain) vnr_bio_clear_retry(b);
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    if (!b->init) return BIO_R_UNINITIALIZED;
    if (!d || !d->ring.start) return BIO_R_TRANSFER_ERROR;
    if (len > 0 && !data) return BIO_R_INVALID_ARGUMENT;
    if (local && !d->local_address_enable) return BIO_R_LOCAL_ADDR_NOT_AVAILABLE;
    // A destination is accepted only if the side that will read the datagram declares that it
    // handles one.
    BIO_DGRAM_PAIR_DATA *reader = reading_side(b);
    if (peer && (!reader || !(reader->caps & BIO_DGRAM_CAP_HANDLES_DST_ADDR))) return BIO_R_PEER_ADDR_NOT_AVAILABLE;
    if (len > UINT_MAX) return BIO_R_INVALID_ARGUMENT;

    DGRAM_HEADER hdr{};
    hdr.length = static_cast<unsigned int>(len);
    if (peer) hdr.destination = *peer;
    if (local) hdr.source = *local;
    else if (d->local_address) hdr.source = *d->local_address;
    size_t saved_head = d->ring.head, saved_count = d->ring.count;
    // Header and payload are two pushes but count as one write. In a ring of fixed size, restoring
    // head and count drops both; a header left without its payload would make the reader take the
    // next datagram's bytes for it.
    if (ring_write(d, reinterpret_cast<const unsigned char *>(&hdr), sizeof hdr) != sizeof hdr ||
        ring_write(d, data, len) != len) {
        // The ring may have grown meanwhile; head and count stay valid in it.
        d->ring.head = saved_head;
        d->ring.count = saved_count;
        if (plain) vnr_bio_set_retry_write(b);
        return BIO_R_NON_FATAL;
    }
    return 0;
}

// Reads one datagram; *got is its (possibly truncated) length.
int read_one(BIO *b, unsigned char *buf, size_t n, BIO_ADDR *local, BIO_ADDR *peer, bool plain, size_t *got) {
    if (plain) vnr_bio_clear_retry(b);
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    if (!b->init) return BIO_R_UNINITIALIZED;
    if (!d) return BIO_R_TRANSFER_ERROR;
    BIO_DGRAM_PAIR_DATA *reader = reading_side(b);
    if (!reader || !reader->ring.start) return BIO_R_TRANSFER_ERROR;
    if (n > 0 && !buf) return BIO_R_INVALID_ARGUMENT;
    if (local && !d->local_address_enable) return BIO_R_LOCAL_ADDR_NOT_AVAILABLE;

    DGRAM_RING *r = &reader->ring;
    // Reading moves tail and count but leaves the bytes in place, so restoring these two puts a
    // datagram back.
    size_t saved_tail = r->tail, saved_count = r->count;
    DGRAM_HEADER hdr{};
    size_t h = ring_read(r, reinterpret_cast<unsigned char *>(&hdr), sizeof hdr);
    if (h == 0) {
        if (plain) vnr_bio_set_retry_read(b);
        return BIO_R_NON_FATAL;
    }
    if (h != sizeof hdr) return BIO_R_BROKEN_PIPE;
    size_t excess = 0;
    // A 100-byte buffer and a 300-byte datagram give n = 100 and excess = 200. The excess must
    // leave the ring too, or the next read would take payload bytes for a header. With no_trunc
    // set, the datagram stays queued for a larger buffer.
    if (n >= hdr.length) {
        n = hdr.length;
    } else if (d->no_trunc) {
        r->tail = saved_tail;
        r->count = saved_count;
        return BIO_R_NON_FATAL;
    } else {
        excess = hdr.length - n;
    }
    if (ring_read(r, buf, n) != n || ring_read(r, nullptr, excess) != excess) return BIO_R_TRANSFER_ERROR;
    // The addresses swap roles: the writer's destination is the reader's local address, and the
    // writer's source is the reader's peer.
    if (local) *local = hdr.destination;
    if (peer) *peer = hdr.source;
    *got = n;
    return 0;
}

// ---- creation and the pair ----------------------------------------------------

int pair_create(BIO *b) {
    // Allocates no ring and leaves b->init alone; a pair gets both from joining, the memory
    // transport from dgram_mem_init.
    auto *d = static_cast<BIO_DGRAM_PAIR_DATA *>(VNR_zalloc(sizeof(BIO_DGRAM_PAIR_DATA)));
    if (!d) return 0;
    d->mtu = kDefaultMtu;
    d->requested_size = kDefaultRing;
    d->lock = CRYPTO_lock_create();
    if (!d->lock) {
        VNR_free(d);
        return 0;
    }
    b->ptr = d;
    return 1;
}

int dgram_mem_init(BIO *b) {
    if (!pair_create(b)) return 0;
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    if (!ring_init(&d->ring, d->requested_size)) {
        VNR_RAISE(ERR_LIB_BIO, ERR_R_BIO_LIB);
        CRYPTO_lock_destroy(d->lock);
        VNR_free(d);
        // pair_destroy returns early on a null ptr, so clearing it prevents a second free of d.
        b->ptr = nullptr;
        return 0;
    }
    d->grows_on_write = 1;
    b->init = 1;
    return 1;
}

// Ends a pair from either half, and also cleans up the memory transport, which has no peer. It
// takes no lock, so no other thread may be using either half. requested_size survives, so the
// halves can be joined again.
int dissolve(BIO *b) {
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    ring_release(&d->ring);
    b->init = 0;
    BIO_ADDR_free(d->local_address);
    d->local_address = nullptr;
    if (d->peer) {
        BIO_DGRAM_PAIR_DATA *p = data_of(d->peer);
        if (p && p->peer == b) {
            ring_release(&p->ring);
            d->peer->init = 0;
            p->peer = nullptr;
        }
        d->peer = nullptr;
    }
    return 1;
}

int pair_destroy(BIO *b) {
    if (!b || !b->ptr) return 0;
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    dissolve(b);
    CRYPTO_lock_destroy(d->lock);
    VNR_free(d);
    b->ptr = nullptr;
    return 1;
}

int dgram_pair_ctrl_make_bio_pair(BIO *a, BIO *b) {
    if (!a || !b) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT, 0);
    if (!is_pair(a) || !is_pair(b)) {
        VNR_RAISE_DATA(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT, "both BIOs must be BIO_dgram_pair");
        return 0;
    }
    BIO_DGRAM_PAIR_DATA *da = data_of(a), *db = data_of(b);
    if (!da || !db) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNINITIALIZED, 0);
    if (da->peer || db->peer) {
        VNR_RAISE_DATA(ERR_LIB_BIO, BIO_R_IN_USE, "cannot associate a BIO_dgram_pair which is already in use");
        return 0;
    }
    if (da->requested_size < kMinRing || db->requested_size < kMinRing) {
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNINITIALIZED, 0);
    }
    bool a_new = false;
    // A ring never allocated, or released since, has len 0 and so differs from requested_size.
    if (da->ring.len != da->requested_size) {
        ring_release(&da->ring);
        if (!ring_init(&da->ring, da->requested_size)) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_BIO_LIB, 0);
        a_new = true;
    }
    if (db->ring.len != db->requested_size) {
        ring_release(&db->ring);
        if (!ring_init(&db->ring, db->requested_size)) {
            VNR_RAISE(ERR_LIB_BIO, ERR_R_BIO_LIB);
            if (a_new) ring_release(&da->ring);
            return 0;
        }
    }
    da->peer = b;
    db->peer = a;
    da->role = 0;
    db->role = 1;
    a->init = b->init = 1;
    return 1;
}

// ---- controls -------------------------------------------------------------------

long mem_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // On a pair this empties what this half has written, not what is waiting for it.
        d->ring.head = d->ring.tail = d->ring.count = 0;
        return 1;
    case BIO_CTRL_EOF: return b->init ? 0 : 1;
    case BIO_CTRL_PENDING: {
        if (!b->init) return 0;
        BIO_DGRAM_PAIR_DATA *r = reading_side(b);
        if (!r) return 0;
        vnr::write_lock guard(r->lock);
        if (!guard) return 0;
        // Reading through a copy of the offsets moves only the copy's tail, so the datagram stays
        // queued. The result is the payload length of the next datagram, not the total stored.
        DGRAM_RING copy = r->ring;
        DGRAM_HEADER hdr{};
        if (copy.start && ring_read(&copy, reinterpret_cast<unsigned char *>(&hdr), sizeof hdr) == sizeof hdr)
            return static_cast<long>(hdr.length);
        return 0;
    }
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_DGRAM_GET_MTU: return static_cast<long>(d->mtu);
    case BIO_CTRL_DGRAM_SET_MTU:
        d->mtu = static_cast<size_t>(num);
        if (d->peer) data_of(d->peer)->mtu = static_cast<size_t>(num);
        return 1;
    case BIO_CTRL_DGRAM_GET_LOCAL_ADDR_CAP: {
        BIO_DGRAM_PAIR_DATA *r = b->init ? reading_side(b) : nullptr;
        return r && (r->caps & (BIO_DGRAM_CAP_HANDLES_SRC_ADDR | BIO_DGRAM_CAP_PROVIDES_DST_ADDR)) ==
                        (BIO_DGRAM_CAP_HANDLES_SRC_ADDR | BIO_DGRAM_CAP_PROVIDES_DST_ADDR);
    }
    case BIO_CTRL_DGRAM_GET_LOCAL_ADDR_ENABLE:
        *static_cast<int *>(ptr) = d->local_address_enable;
        return 1;
    case BIO_CTRL_DGRAM_SET_LOCAL_ADDR_ENABLE: {
        BIO_DGRAM_PAIR_DATA *r = b->init ? reading_side(b) : nullptr;
        // The reading side must declare both capabilities, so on a pair this depends on the peer's
        // caps and fails before joining.
        if (!r || (r->caps & (BIO_DGRAM_CAP_HANDLES_SRC_ADDR | BIO_DGRAM_CAP_PROVIDES_DST_ADDR)) !=
                      (BIO_DGRAM_CAP_HANDLES_SRC_ADDR | BIO_DGRAM_CAP_PROVIDES_DST_ADDR))
            return 0;
        d->local_address_enable = num != 0;
        return 1;
    }
    case BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS:
    case BIO_CTRL_DGRAM_GET_CAPS: return d->caps;
    case BIO_CTRL_DGRAM_SET_CAPS: d->caps = static_cast<uint32_t>(num); return 1;
    case BIO_CTRL_DGRAM_GET_NO_TRUNC: return d->no_trunc;
    case BIO_CTRL_DGRAM_SET_NO_TRUNC: d->no_trunc = num > 0; return 1;
    case BIO_CTRL_DGRAM_SET0_LOCAL_ADDR:
        // Takes ownership of ptr, which is freed on the next replacement or by dissolve. Null
        // removes the default source.
        BIO_ADDR_free(d->local_address);
        d->local_address = static_cast<BIO_ADDR *>(ptr);
        return 1;
    case BIO_C_SET_WRITE_BUF_SIZE: {
        // The size must be chosen before joining. A half without a ring just records it; an
        // existing ring is resized now, which fails if it would shrink with data inside. Small and
        // negative values become 1024, and success ends growth on write.
        if (d->peer) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_IN_USE, 0);
        size_t size = num < static_cast<long>(kMinRing) ? kMinRing : static_cast<size_t>(num);
        if (d->ring.start && !ring_resize(&d->ring, size)) return 0;
        d->requested_size = size;
        d->grows_on_write = 0;
        return 1;
    }
    case BIO_C_GET_WRITE_BUF_SIZE: return static_cast<long>(d->requested_size);
    case BIO_C_GET_WRITE_GUARANTEE: {
        vnr::read_lock guard(d->lock);
        if (!guard) return 0;
        size_t free = d->ring.len - d->ring.count;
        // An empty default ring guarantees 13572 - 36 = 13536 bytes. With 1500 free, 1464 remain,
        // less than the default MTU of 1472, so the answer is 0.
        if (free > 35) free -= 36;
        guard.unlock();
        return free < d->mtu ? 0 : static_cast<long>(free > LONG_MAX ? LONG_MAX : free);
    }
    default: return 0;
    }
}

long pair_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    switch (cmd) {
    // What this half may use depends on what its peer supports, so the peer's caps are the answer.
    case BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS: return d->peer ? data_of(d->peer)->caps : 0;
    case BIO_C_MAKE_BIO_PAIR: return dgram_pair_ctrl_make_bio_pair(b, static_cast<BIO *>(ptr));
    case BIO_C_DESTROY_BIO_PAIR: return dissolve(b);
    default: return mem_ctrl(b, cmd, num, ptr);
    }
}

// ---- plain read and write ---------------------------------------------------------

int dgram_pair_write(BIO *b, const char *data, int len) {
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT, -1);
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    // One lock is enough for a pair too, because a write goes into the writer's own ring, and the
    // peer takes this same lock to read it.
    vnr::write_lock guard(d->lock);
    if (!guard) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK, -1);
    int reason = write_one(b, reinterpret_cast<const unsigned char *>(data), static_cast<size_t>(len), nullptr,
                           nullptr, true);
    guard.unlock();
    if (reason) VNR_RAISE_RETURN(ERR_LIB_BIO, reason, -1);
    return len;
}

int read_locked(BIO *b, char *buf, int size) {
    size_t got = 0;
    int reason = read_one(b, reinterpret_cast<unsigned char *>(buf), static_cast<size_t>(size), nullptr, nullptr,
                          true, &got);
    if (reason) {
        // An empty ring is an ordinary state, reported by -1 and the retry flag without queueing
        // an error.
        if (reason != BIO_R_NON_FATAL) VNR_RAISE(ERR_LIB_BIO, reason);
        return -1;
    }
    return static_cast<int>(got);
}

int dgram_pair_read(BIO *b, char *buf, int size) {
    if (size < 0) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT, -1);
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    if (!d->peer) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_BROKEN_PIPE, -1);
    BIO_DGRAM_PAIR_DATA *p = data_of(d->peer);
    // The half with role 1 is locked first, whichever half reads. If each reader took its own lock
    // first, two threads reading from opposite ends could each hold one lock and wait for the
    // other.
    BIO_DGRAM_PAIR_DATA *first = d->role == 1 ? d : p;
    BIO_DGRAM_PAIR_DATA *second = d->role == 1 ? p : d;
    vnr::write_lock first_guard(first->lock);
    if (!first_guard) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK, -1);
    vnr::write_lock second_guard(second->lock);
    if (!second_guard) {
        first_guard.unlock();
        VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK, -1);
    }
    return read_locked(b, buf, size);
}

int dgram_mem_read(BIO *b, char *buf, int size) {
    if (size < 0) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT, -1);
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    vnr::write_lock guard(d->lock);
    if (!guard) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK, -1);
    return read_locked(b, buf, size);
}

BIO_MSG *msg_at(BIO_MSG *msg, size_t stride, size_t i) {
    // Steps by the caller's stride, so its array elements may be larger than the BIO_MSG known
    // here.
    return reinterpret_cast<BIO_MSG *>(reinterpret_cast<unsigned char *>(msg) + stride * i);
}

int dgram_pair_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t, size_t *processed) {
    if (num_msg == 0) {
        *processed = 0;
        return 1;
    }
    BIO_DGRAM_PAIR_DATA *d = data_of(b);
    vnr::write_lock guard(d->lock);
    if (!guard) {
        VNR_RAISE(ERR_LIB_BIO, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        *processed = 0;
        return 0;
    }
    int ret = 1;
    size_t i = 0;
    // The batch stops at the first failure. If 3 of 5 messages fit, *processed is 3 and the call
    // succeeds; an error is raised only when the very first one fails. The lock is held
    // throughout, so another writer's datagrams cannot land in between.
    for (; i < num_msg; ++i) {
        BIO_MSG *m = msg_at(msg, stride, i);
        int reason = write_one(b, static_cast<const unsigned char *>(m->data), m->data_len, m->local, m->peer, false);
        if (reason) {
            if (i == 0) {
                VNR_RAISE(ERR_LIB_BIO, reason);
                ret = 0;
            }
            break;
        }
        m->flags = 0;
    }
    *processed = i;
    return ret;
}

int dgram_pair_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t, size_t *processed) {
    if (num_msg == 0) {
        *processed = 0;
        return 1;
    }
    if (!b->init) {
        VNR_RAISE(ERR_LIB_BIO, BIO_R_BROKEN_PIPE);
        *processed = 0;
        return 0;
    }
    BIO_DGRAM_PAIR_DATA *r = reading_side(b);
    // Without a reading side there is no lock to take; the failure branch tells this case from a
    // failed lock by testing r.
    vnr::write_lock guard(r ? r->lock : nullptr);
    if (!guard) {
        VNR_RAISE(ERR_LIB_BIO, r ? ERR_R_UNABLE_TO_GET_WRITE_LOCK : BIO_R_BROKEN_PIPE);
        *processed = 0;
        return 0;
    }
    int ret = 1;
    size_t i = 0;
    for (; i < num_msg; ++i) {
        BIO_MSG *m = msg_at(msg, stride, i);
        size_t got = 0;
        int reason = read_one(b, static_cast<unsigned char *>(m->data), m->data_len, m->local, m->peer, false, &got);
        if (reason) {
            if (i == 0) {
                VNR_RAISE(ERR_LIB_BIO, reason);
                ret = 0;
            }
            break;
        }
        // data_len is the buffer size on the way in and the received, possibly truncated, length
        // on the way out.
        m->data_len = got;
        m->flags = 0;
    }
    *processed = i;
    return ret;
}

constexpr BIO_METHOD pair_method = {
    BIO_TYPE_DGRAM_PAIR_TRANSPORT, const_cast<char *>("BIO dgram pair"), bio_write_via_int, dgram_pair_write,
    bio_read_via_int, dgram_pair_read, nullptr, nullptr, pair_ctrl, pair_create, pair_destroy,
    nullptr, dgram_pair_sendmmsg, dgram_pair_recvmmsg,
};

// Shares the write and batch functions with the pair. Reading differs because a single lock covers
// it, and creation because the ring exists from the start.
constexpr BIO_METHOD mem_method = {
    BIO_TYPE_DGRAM_MEM_TRANSPORT, const_cast<char *>("BIO dgram mem"), bio_write_via_int, dgram_pair_write,
    bio_read_via_int, dgram_mem_read, nullptr, nullptr, mem_ctrl, dgram_mem_init, pair_destroy,
    nullptr, dgram_pair_sendmmsg, dgram_pair_recvmmsg,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_dgram_pair_method(void) { return &pair_method; }
const BIO_METHOD *BIO_dgram_mem_method(void) { return &mem_method; }

int BIO_new_dgram_pair(BIO **bio1, size_t writebuf1, BIO **bio2, size_t writebuf2) {
    BIO *a = BIO_new(BIO_dgram_pair_method());
    BIO *b = a ? BIO_new(BIO_dgram_pair_method()) : nullptr;
    bool ok = a && b;
    // BIO_ctrl takes a long, so larger sizes are clamped instead of turning negative.
    long s1 = writebuf1 > LONG_MAX ? LONG_MAX : static_cast<long>(writebuf1);
    long s2 = writebuf2 > LONG_MAX ? LONG_MAX : static_cast<long>(writebuf2);
    // Sizes come before the join, after which the control would refuse them; 0 keeps the default.
    if (ok && writebuf1 && !BIO_ctrl(a, BIO_C_SET_WRITE_BUF_SIZE, s1, nullptr)) ok = false;
    if (ok && writebuf2 && !BIO_ctrl(b, BIO_C_SET_WRITE_BUF_SIZE, s2, nullptr)) ok = false;
    if (ok && !BIO_ctrl(a, BIO_C_MAKE_BIO_PAIR, 0, b)) ok = false;
    if (!ok) {
        // The caller gets two joined halves or two nulls. BIO_free accepts null, so a half that
        // was never created needs no separate path.
        BIO_free(a);
        BIO_free(b);
        a = b = nullptr;
    }
    *bio1 = a;
    *bio2 = b;
    return ok ? 1 : 0;
}

}  // extern "C"

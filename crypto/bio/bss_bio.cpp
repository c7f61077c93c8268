// The byte pair: two halves joined into an in-memory pipe.  Bytes written
// to one half are read from the other; each half writes into its own ring
// buffer and reads from its peer's.

#include "internal/bio_local.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

// Capacity of one direction, 17408 bytes, until BIO_C_SET_WRITE_BUF_SIZE changes it. Each half
// holds the ring it writes into, so bio_write fills its own record while bio_read crosses to the
// peer's record and drains that one. The two halves may therefore have different sizes, and both
// rings must exist before the halves are linked.
constexpr size_t kDefaultSize = 17 * 1024;

// The ring keeps len <= size and offset < size. Readable bytes start at offset and run for len
// bytes, wrapping at size; the write position is derived from the two, not stored.
struct BIO_PAIR_DATA {
    BIO *peer;
    // Set when this half will write no more. Its own writes then fail, while the peer can still
    // read what is buffered before it sees the end.
    int closed;
    size_t len;
    size_t offset;
    size_t size;
    char *buf;
    // How many bytes the peer last asked for and could not get. The peer's reads set it, and this
    // half's next write attempt clears it.
    size_t request;
};

BIO_PAIR_DATA *data_of(BIO *b) { return static_cast<BIO_PAIR_DATA *>(b->ptr); }

// No ring is allocated yet, so the size can still be changed cheaply; bio_make_pair allocates it.
int bio_new(BIO *b) {
    auto *d = static_cast<BIO_PAIR_DATA *>(VNR_zalloc(sizeof(BIO_PAIR_DATA)));
    if (!d) return 0;
    d->size = kDefaultSize;
    b->ptr = d;
    return 1;
}

// Unlinks both sides at once, so neither keeps a pointer to a half that may be freed next. Unread
// bytes in both directions are dropped, but the buffers stay and serve a later pairing.
void bio_destroy_pair(BIO *b) {
    BIO_PAIR_DATA *d = data_of(b);
    if (!d || !d->peer) return;
    BIO *peer = d->peer;
    BIO_PAIR_DATA *pd = data_of(peer);
    pd->peer = nullptr;
    peer->init = 0;
    pd->len = 0;
    pd->offset = 0;
    d->peer = nullptr;
    b->init = 0;
    d->len = 0;
    d->offset = 0;
}

int bio_free(BIO *b) {
    if (!b) return 0;
    BIO_PAIR_DATA *d = data_of(b);
    if (d) {
        // Must come before the record is freed, as the peer would otherwise still point at this
        // half.
        bio_destroy_pair(b);
        VNR_free(d->buf);
        VNR_free(d);
    }
    b->ptr = nullptr;
    return 1;
}

// Takes n bytes from the front of a ring.
void consume(BIO_PAIR_DATA *d, size_t n) {
    d->len -= n;
    // n must not exceed len or run past the end of the buffer, because the wrap is recognised only
    // by offset landing exactly on size. An emptied ring restarts at 0, which gives the next
    // writer the longest unbroken space.
    if (d->len) {
        d->offset += n;
        if (d->offset == d->size) d->offset = 0;
    } else {
        d->offset = 0;
    }
}

int bio_read(BIO *b, char *buf, int size_) {
    vnr_bio_clear_retry(b);
    if (!b->init) return 0;
    BIO_PAIR_DATA *pd = data_of(data_of(b)->peer);
    // Each read attempt withdraws the previous request, even when the call then returns without
    // reading.
    pd->request = 0;
    if (!buf || size_ <= 0) return 0;
    size_t size = static_cast<size_t>(size_);
    if (pd->len == 0) {
        // An empty ring has two meanings: with the writer closed it is the end of data, 0, and
        // otherwise it is a retry, -1.
        if (pd->closed) return 0;
        vnr_bio_set_retry_read(b);
        // Capped at the ring size, since the writer could not supply more than that in one go.
        pd->request = size <= pd->size ? size : pd->size;
        return -1;
    }
    if (size > pd->len) size = pd->len;
    size_t rest = size;
    // Runs at most twice because of the wrap. With size 10, offset 8 and len 5, a read of 5 copies
    // 2 bytes, consume moves offset to 0, and the second round copies the other 3.
    while (rest) {
        size_t chunk = rest;
        if (pd->offset + rest > pd->size) chunk = pd->size - pd->offset;
        std::memcpy(buf, pd->buf + pd->offset, chunk);
        consume(pd, chunk);
        buf += chunk;
        rest -= chunk;
    }
    return static_cast<int>(size);
}

int bio_write(BIO *b, const char *buf, int num_) {
    vnr_bio_clear_retry(b);
    if (!b->init || !buf || num_ <= 0) return 0;
    BIO_PAIR_DATA *d = data_of(b);
    d->request = 0;
    if (d->closed) {
        VNR_BIO_RAISE(BIO_R_BROKEN_PIPE);
        return -1;
    }
    if (d->len == d->size) {
        vnr_bio_set_retry_write(b);
        return -1;
    }
    size_t num = static_cast<size_t>(num_);
    // A write larger than the free space is shortened, not refused, so callers must check the
    // count returned.
    if (num > d->size - d->len) num = d->size - d->len;
    size_t rest = num;
    while (rest) {
        // len grows inside the loop, which moves the write position along. With size 10, offset 7
        // and len 1, writing 6 bytes puts 2 at position 8, then the position comes to 10, wraps to
        // 0 and takes the other 4.
        size_t at = d->offset + d->len;
        if (at >= d->size) at -= d->size;
        size_t chunk = rest;
        if (at + chunk > d->size) chunk = d->size - at;
        std::memcpy(d->buf + at, buf, chunk);
        d->len += chunk;
        buf += chunk;
        rest -= chunk;
    }
    return static_cast<int>(num);
}

int bio_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    return bio_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

// Lends a pointer into the peer's ring without consuming anything. Only the stretch up to the
// buffer's end is offered: with size 10, offset 8 and len 5 the result is 2, and the other 3 need
// another call after those are consumed.
long bio_nread0(BIO *b, char **buf) {
    vnr_bio_clear_retry(b);
    if (!b->init) return 0;
    BIO_PAIR_DATA *pd = data_of(data_of(b)->peer);
    pd->request = 0;
    if (pd->len == 0) {
        char dummy;
        // Borrows bio_read's handling of an empty ring, so the end of data, the retry flag and a
        // request of 1 byte come out the same way. The dummy byte is not filled in, as the ring is
        // empty.
        return bio_read(b, &dummy, 1);
    }
    size_t num = pd->len;
    if (pd->size - pd->offset < num) num = pd->size - pd->offset;
    if (buf) *buf = pd->buf + pd->offset;
    return static_cast<long>(num);
}

long bio_nread(BIO *b, char **buf, long num) {
    if (num < 0) num = INT_MAX;
    long avail = bio_nread0(b, buf);
    if (num > avail) num = avail;
    if (num <= 0) return num;
    // The bytes stay in place, but their space now counts as free, so the pointer is good only
    // until the peer writes again.
    consume(data_of(data_of(b)->peer), static_cast<size_t>(num));
    return num;
}

long bio_nwrite0(BIO *b, char **buf) {
    vnr_bio_clear_retry(b);
    if (!b->init) return 0;
    BIO_PAIR_DATA *d = data_of(b);
    d->request = 0;
    if (d->closed) {
        VNR_BIO_RAISE(BIO_R_BROKEN_PIPE);
        return -1;
    }
    if (d->len >= d->size) {
        vnr_bio_set_retry_write(b);
        return -1;
    }
    // Offers the free stretch up to the buffer's end or up to the unread data. With size 10,
    // offset 3 and len 4, 6 bytes are free but writing starts at 7, so 3 are offered.
    size_t num = d->size - d->len;
    size_t at = d->offset + d->len;
    if (at >= d->size) at -= d->size;
    if (at + num > d->size) num = d->size - at;
    if (buf) *buf = d->buf + at;
    return static_cast<long>(num);
}

long bio_nwrite(BIO *b, char **buf, long num) {
    if (num < 0) num = INT_MAX;
    long space = bio_nwrite0(b, buf);
    if (num > space) num = space;
    if (num <= 0) return num;
    // The space counts as readable from this moment, before the caller has filled it. The caller
    // must store the bytes through the pointer before the peer reads.
    data_of(b)->len += static_cast<size_t>(num);
    return num;
}

int bio_make_pair(BIO *bio1, BIO *bio2) {
    // Only two halves of this kind can be joined.
    if (!bio2 || bio2->method != bio1->method || !bio2->ptr) {
        VNR_BIO_RAISE(BIO_R_INVALID_ARGUMENT);
        return 0;
    }
    BIO_PAIR_DATA *b1 = data_of(bio1), *b2 = data_of(bio2);
    // A half has one peer at most, and joining it to itself would make it read its own writes.
    if (b1->peer || b2->peer || bio1 == bio2) {
        VNR_BIO_RAISE(BIO_R_IN_USE);
        return 0;
    }
    // A buffer left from an earlier pairing is reused. If the second allocation fails, the halves
    // stay unlinked and the first buffer remains with its record.
    for (BIO_PAIR_DATA *d : {b1, b2}) {
        if (!d->buf) {
            d->buf = static_cast<char *>(VNR_alloc(d->size));
            if (!d->buf) return 0;
            d->len = 0;
            d->offset = 0;
        }
    }
    b1->peer = bio2;
    b1->closed = 0;
    b1->request = 0;
    b2->peer = bio1;
    b2->closed = 0;
    b2->request = 0;
    bio1->init = 1;
    bio2->init = 1;
    return 1;
}

long bio_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_PAIR_DATA *d = data_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // Discards what this half has written and the peer has not yet read; the other direction
        // is untouched.
        if (d->buf) {
            d->len = 0;
            d->offset = 0;
        }
        return 0;
    case BIO_CTRL_EOF:
        if (!d->peer) return 1;
        {
            BIO_PAIR_DATA *pd = data_of(d->peer);
            return (pd->len == 0 && pd->closed) ? 1 : 0;
        }
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_PENDING:
        // Pending input lies in the peer's ring, whereas BIO_CTRL_WPENDING counts this half's own.
        return d->peer ? static_cast<long>(data_of(d->peer)->len) : 0;
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DUP: {
        BIO *other = static_cast<BIO *>(ptr);
        // Copies just the ring capacity, neither buffered bytes nor the pairing.
        if (other && other->method == b->method && other->ptr) data_of(other)->size = d->size;
        return 1;
    }
    case BIO_CTRL_WPENDING:
        return d->buf ? static_cast<long>(d->len) : 0;
    case BIO_C_SET_WRITE_BUF_SIZE:
        // The ring may hold data while paired, so the size is fixed until the halves are
        // separated. On a change the old buffer is dropped, and bio_make_pair allocates one of the
        // new size.
        if (d->peer) {
            VNR_BIO_RAISE(BIO_R_IN_USE);
            return 0;
        }
        if (num <= 0) {
            VNR_BIO_RAISE(BIO_R_INVALID_ARGUMENT);
            return 0;
        }
        if (d->size != static_cast<size_t>(num)) {
            VNR_free(d->buf);
            d->buf = nullptr;
            d->size = static_cast<size_t>(num);
        }
        return 1;
    case BIO_C_GET_WRITE_BUF_SIZE:
        return static_cast<long>(d->size);
    case BIO_C_MAKE_BIO_PAIR:
        return bio_make_pair(b, static_cast<BIO *>(ptr));
    case BIO_C_DESTROY_BIO_PAIR:
        bio_destroy_pair(b);
        return 1;
    case BIO_C_GET_WRITE_GUARANTEE:
        if (!d->peer || d->closed) return 0;
        // A write of up to this many bytes is taken whole. The free space may wrap, so BIO_nwrite
        // can need two calls to use it.
        return static_cast<long>(d->size - d->len);
    case BIO_C_GET_READ_REQUEST:
        return static_cast<long>(d->request);
    case BIO_C_SHUTDOWN_WR:
        d->closed = 1;
        return 1;
    case BIO_C_NREAD0:
        return bio_nread0(b, static_cast<char **>(ptr));
    case BIO_C_NREAD:
        return bio_nread(b, static_cast<char **>(ptr), num);
    case BIO_C_NWRITE0:
        return bio_nwrite0(b, static_cast<char **>(ptr));
    case BIO_C_NWRITE:
        return bio_nwrite(b, static_cast<char **>(ptr), num);
    case BIO_C_RESET_READ_REQUEST:
        d->request = 0;
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_METHOD pair_method = {
    BIO_TYPE_BIO, const_cast<char *>("BIO pair"), bio_write_via_int, bio_write, bio_read_via_int,
    bio_read, bio_puts, nullptr, bio_ctrl, bio_new, bio_free, nullptr, nullptr, nullptr,
};

// func is the public caller's name, so the error is reported against that function rather than
// this helper.
bool usable(BIO *b, const char *func) {
    if (!b) {
        VNR_BIO_RAISE_FOR(func, ERR_R_PASSED_NULL_PARAMETER);
        return false;
    }
    if (!b->init) {
        VNR_BIO_RAISE_FOR(func, BIO_R_UNINITIALIZED);
        return false;
    }
    return true;
}

// Only the upper end needs limiting: negative results are small status codes that fit an int.
int clamp_int(long r) { return r > INT_MAX ? INT_MAX : static_cast<int>(r); }

}  // namespace

extern "C" {

const BIO_METHOD *BIO_pair_method(void) { return &pair_method; }

// A size of 0 keeps the default. The LONG_MAX test guards the casts below, as the control call
// carries sizes as long. On failure both outputs are set to null, so the caller has nothing to
// free.
int BIO_new_byte_pair(BIO **bio1_p, size_t writebuf1, BIO **bio2_p, size_t writebuf2) {
    BIO *bio1 = BIO_new(&pair_method);
    BIO *bio2 = bio1 ? BIO_new(&pair_method) : nullptr;
    bool ok = bio1 && bio2 && writebuf1 <= LONG_MAX && writebuf2 <= LONG_MAX;
    if (ok && writebuf1)
        ok = BIO_ctrl(bio1, BIO_C_SET_WRITE_BUF_SIZE, static_cast<long>(writebuf1), nullptr) > 0;
    if (ok && writebuf2)
        ok = BIO_ctrl(bio2, BIO_C_SET_WRITE_BUF_SIZE, static_cast<long>(writebuf2), nullptr) > 0;
    if (ok) ok = BIO_ctrl(bio1, BIO_C_MAKE_BIO_PAIR, 0, bio2) > 0;
    if (!ok) {
        BIO_free(bio1);
        BIO_free(bio2);
        bio1 = bio2 = nullptr;
    }
    *bio1_p = bio1;
    *bio2_p = bio2;
    return ok ? 1 : 0;
}

int BIO_nread0(BIO *b, char **buf) {
    if (!usable(b, __func__)) return -2;
    return clamp_int(BIO_ctrl(b, BIO_C_NREAD0, 0, buf));
}

int BIO_nread(BIO *b, char **buf, int num) {
    if (!usable(b, __func__)) return -2;
    int ret = clamp_int(BIO_ctrl(b, BIO_C_NREAD, num, buf));
    // These bytes do not go through the copying read function, so the running total is updated
    // here.
    if (ret > 0) b->num_read += static_cast<uint64_t>(ret);
    return ret;
}

int BIO_nwrite0(BIO *b, char **buf) {
    if (!usable(b, __func__)) return -2;
    return clamp_int(BIO_ctrl(b, BIO_C_NWRITE0, 0, buf));
}

int BIO_nwrite(BIO *b, char **buf, int num) {
    if (!usable(b, __func__)) return -2;
    int ret = clamp_int(BIO_ctrl(b, BIO_C_NWRITE, num, buf));
    if (ret > 0) b->num_write += static_cast<uint64_t>(ret);
    return ret;
}

size_t BIO_query_write_guarantee(BIO *b) { return bio_ctrl_size(b, BIO_C_GET_WRITE_GUARANTEE); }

size_t BIO_query_read_request(BIO *b) { return bio_ctrl_size(b, BIO_C_GET_READ_REQUEST); }

int BIO_clear_read_request(BIO *b) { return BIO_ctrl(b, BIO_C_RESET_READ_REQUEST, 0, nullptr) != 0; }

}  // extern "C"

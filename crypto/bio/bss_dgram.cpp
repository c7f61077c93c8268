// The datagram transport over a UDP socket: one datagram per write and per
// read, a stored peer for unconnected sockets, a receive time limit shortened
// to the announced retransmission deadline, MTU answers and the
// single-message form of the multi-message calls.

#include "internal/bio_net.h"
#include "internal/mem.h"
#include "internal/time.h"

#include <climits>
#include <cstring>

namespace {

// Carries datagrams between a BIO and a UDP socket, with the state that plain socket calls do not
// keep. A descriptor arrives through the control function, which also checks whether the kernel
// already has a peer for it; that decides between send and sendto later. On an unconnected socket
// a read stores the sender as peer, so the next write answers it. Reads are bracketed by two
// helpers that shorten the socket's receive limit to the next deadline and then put it back.
// Retryable errors stay in last_error until a control asks about them.
struct BIO_DGRAM_DATA {
    BIO_ADDR peer;
    unsigned int connected;
    unsigned int last_error;
    unsigned int mtu;
    VNR_TIME next_timeout;
    VNR_TIME socket_timeout;
    unsigned int peek_mode;
    unsigned char local_address_enabled;
};

BIO_DGRAM_DATA *data_of(BIO *b) { return static_cast<BIO_DGRAM_DATA *>(b->ptr); }

VNR_TIME from_timeval(const bsd_timeval &tv) {
    return static_cast<VNR_TIME>(tv.tv_sec) * 1000000000u + static_cast<VNR_TIME>(tv.tv_usec) * 1000u;
}

// Rounds up to the next whole microsecond, so a non-zero value never
// becomes a zero time value.
bsd_timeval to_timeval(VNR_TIME t) {
    // For t = 1 the sum is 1000, giving 0 s and 1 us where plain division would give 0. The sum
    // can wrap near the top of the range, and the next line then pins it to the maximum.
    VNR_TIME r = t + 999;
    if (r < t) r = UINT64_MAX;
    return bsd_timeval{static_cast<uint32>(r / 1000000000u), static_cast<uint32>((r % 1000000000u) / 1000u)};
}

// Runs before a receive, with dgram_reset_rcv_timeout after it. next_timeout is a point on the
// vnr_time_now clock; 0 means no deadline, and both helpers then leave the socket option alone.
void dgram_adjust_rcv_timeout(BIO *b) {
    BIO_DGRAM_DATA *d = data_of(b);
    if (d->next_timeout == 0) return;
    bsd_timeval tv{};
    uint32 len = sizeof tv;
    if (frame_getsockopt(b->num, BSD_SOL_SOCKET, BSD_SO_RCVTIMEO, &tv, &len) < 0) {
        VNR_RAISE_SYSCALL("calling getsockopt()");
    } else {
        // Taken afresh on each read, since the caller may have changed the option in between; the
        // reset helper writes this value back.
        d->socket_timeout = from_timeval(tv);
    }
    VNR_TIME now = vnr_time_now();
    VNR_TIME left = d->next_timeout > now ? d->next_timeout - now : 0;
    // A deadline already past gives 0, which to_timeval would turn into a zero time value, and for
    // SO_RCVTIMEO that means waiting without limit. The floor of 1000 ns makes it 1 us instead.
    if (left < 1000) left = 1000;
    // A saved 0 is no limit and so counts as longer than the deadline. With a 5 s limit and 2 s
    // left the option becomes 2 s; a 1 s limit stays.
    if (d->socket_timeout == 0 || d->socket_timeout >= left) {
        bsd_timeval set = to_timeval(left);
        if (frame_setsockopt(b->num, BSD_SOL_SOCKET, BSD_SO_RCVTIMEO, &set, sizeof set) < 0)
            VNR_RAISE_SYSCALL("calling setsockopt()");
    }
}

void dgram_reset_rcv_timeout(BIO *b) {
    BIO_DGRAM_DATA *d = data_of(b);
    if (d->next_timeout == 0) return;
    bsd_timeval set = d->socket_timeout ? to_timeval(d->socket_timeout) : bsd_timeval{0, 0};
    if (frame_setsockopt(b->num, BSD_SOL_SOCKET, BSD_SO_RCVTIMEO, &set, sizeof set) < 0)
        VNR_RAISE_SYSCALL("calling setsockopt()");
}

int dgram_create(BIO *b) {
    b->ptr = VNR_zalloc(sizeof(BIO_DGRAM_DATA));
    return b->ptr != nullptr;
}

int dgram_read(BIO *b, char *out, int outl) {
    if (!out) return 0;
    BIO_DGRAM_DATA *d = data_of(b);
    frame_set_errno(0);
    BIO_ADDR sender{};
    uint32 len = sizeof sender;
    dgram_adjust_rcv_timeout(b);
    int ret = frame_recvfrom(b->num, out, outl, d->peek_mode ? BSD_MSG_PEEK : 0,
                             BIO_ADDR_sockaddr_mutable(&sender), &len);
    if (!d->connected && ret >= 0) BIO_ctrl(b, BIO_CTRL_DGRAM_SET_PEER, 0, &sender);
    vnr_bio_clear_retry(b);
    if (ret < 0) {
        // errno has to be taken before dgram_reset_rcv_timeout, whose setsockopt call may
        // overwrite it.
        int e = frame_get_errno();
        if (ret == -1 && BIO_dgram_non_fatal_error(e)) {
            vnr_bio_set_retry_read(b);
            d->last_error = static_cast<unsigned int>(e);
        }
    }
    dgram_reset_rcv_timeout(b);
    return ret;
}

int dgram_write(BIO *b, const char *in, int inl) {
    BIO_DGRAM_DATA *d = data_of(b);
    // Sending an empty datagram returns 0, and the test below then looks at errno; clearing it
    // first keeps a leftover EINTR from turning that success into a retry.
    frame_set_errno(0);
    int ret = d->connected ? frame_send(b->num, in, inl, 0)
                           : frame_sendto(b->num, in, inl, 0, BIO_ADDR_sockaddr(&d->peer), sizeof(BIO_ADDR));
    vnr_bio_clear_retry(b);
    if (ret <= 0) {
        int e = frame_get_errno();
        if ((ret == 0 || ret == -1) && BIO_dgram_non_fatal_error(e)) {
            vnr_bio_set_retry_write(b);
            d->last_error = static_cast<unsigned int>(e);
        }
    }
    return ret;
}

int dgram_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    return dgram_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

// Success differs by direction: 0 after a set, the length of the value after a get. Failure is -1
// in both.
long timeout_ctrl(BIO *b, int option, bool set, void *ptr) {
    if (set) {
        if (frame_setsockopt(b->num, BSD_SOL_SOCKET, option, ptr, sizeof(bsd_timeval)) < 0) {
            VNR_RAISE_SYSCALL("calling setsockopt()");
            return -1;
        }
        return 0;
    }
    uint32 len = sizeof(bsd_timeval);
    if (frame_getsockopt(b->num, BSD_SOL_SOCKET, option, ptr, &len) < 0) {
        VNR_RAISE_SYSCALL("calling getsockopt()");
        return -1;
    }
    if (len > sizeof(bsd_timeval)) {
        // The value did not fit the caller's room: an internal error, not a
        // result to hand on.
        VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR, -1);
    }
    return static_cast<long>(len);
}

long copy_peer(const BIO_ADDR *peer, long num, void *ptr) {
    long n = (num != 0 && num <= static_cast<long>(sizeof(BIO_ADDR))) ? num : static_cast<long>(sizeof(BIO_ADDR));
    std::memcpy(ptr, peer, static_cast<size_t>(n));
    return n;
}

long dgram_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_DGRAM_DATA *d = data_of(b);
    switch (cmd) {
    case BIO_CTRL_GET_CLOSE: return b->shutdown;
    case BIO_CTRL_SET_CLOSE: b->shutdown = static_cast<int>(num); return 1;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP: return 1;
    case BIO_CTRL_DGRAM_CONNECT:
    case BIO_CTRL_DGRAM_SET_PEER:
        BIO_ADDR_from_sockaddr(&d->peer, static_cast<const bsd_sockaddr *>(ptr));
        return 1;
    case BIO_CTRL_DGRAM_SET_CONNECTED:
        // No connect call is made here: a non-null address says that the descriptor is already
        // connected, and null returns to addressing each datagram through the stored peer.
        if (ptr) {
            d->connected = 1;
            BIO_ADDR_from_sockaddr(&d->peer, static_cast<const bsd_sockaddr *>(ptr));
        } else {
            d->connected = 0;
            BIO_ADDR_clear(&d->peer);
        }
        return 1;
    case BIO_CTRL_DGRAM_SET_RECV_TIMEOUT: return timeout_ctrl(b, BSD_SO_RCVTIMEO, true, ptr);
    case BIO_CTRL_DGRAM_GET_RECV_TIMEOUT: return timeout_ctrl(b, BSD_SO_RCVTIMEO, false, ptr);
    case BIO_CTRL_DGRAM_SET_SEND_TIMEOUT: return timeout_ctrl(b, BSD_SO_SNDTIMEO, true, ptr);
    case BIO_CTRL_DGRAM_GET_SEND_TIMEOUT: return timeout_ctrl(b, BSD_SO_SNDTIMEO, false, ptr);
    case BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP:
    case BIO_CTRL_DGRAM_GET_SEND_TIMER_EXP:
        // The event is cleared as it is reported, so asking twice gives 1 and then 0. Reads and
        // writes share last_error, so both timer controls see the same event.
        if (d->last_error == BSD_EAGAIN) {
            d->last_error = 0;
            return 1;
        }
        return 0;
    case BIO_CTRL_DGRAM_MTU_DISCOVER:
    case BIO_CTRL_DGRAM_SET_DONT_FRAG: return -1;
    case BIO_CTRL_DGRAM_GET_MTU: return d->mtu;
    case BIO_CTRL_DGRAM_SET_MTU:
        if (num < 0) return -1;
        d->mtu = static_cast<unsigned int>(num);
        return num;
    case BIO_CTRL_DGRAM_MTU_EXCEEDED:
        if (d->last_error == BSD_EMSGSIZE) {
            d->last_error = 0;
            return 1;
        }
        return 0;
    case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT: {
        bsd_timeval tv;
        // Copied bytewise, so ptr need not be aligned. The time is absolute, and zero turns the
        // deadline off.
        std::memcpy(&tv, ptr, sizeof tv);
        d->next_timeout = from_timeval(tv);
        return 1;
    }
    case BIO_CTRL_DGRAM_GET_PEER: return copy_peer(&d->peer, num, ptr);
    // 576 less the 28 bytes of overhead reported below leaves 548.
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU: return 576 - 28;
    case BIO_CTRL_DGRAM_GET_MTU_OVERHEAD: return 28;
    case 50:
    case BIO_CTRL_DGRAM_SET_PEEK_MODE: d->peek_mode = static_cast<unsigned int>(num); return 1;
    case BIO_CTRL_DGRAM_GET_LOCAL_ADDR_ENABLE:
        *static_cast<int *>(ptr) = d->local_address_enabled;
        return 1;
    case BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS:
        return BIO_DGRAM_CAP_HANDLES_SRC_ADDR | BIO_DGRAM_CAP_HANDLES_DST_ADDR | BIO_DGRAM_CAP_PROVIDES_SRC_ADDR |
               BIO_DGRAM_CAP_PROVIDES_DST_ADDR;
    case BIO_CTRL_GET_RPOLL_DESCRIPTOR:
    case BIO_CTRL_GET_WPOLL_DESCRIPTOR: {
        auto *pd = static_cast<BIO_POLL_DESCRIPTOR *>(ptr);
        pd->type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
        pd->value.fd = b->num;
        return 1;
    }
    case BIO_CTRL_DGRAM_DETECT_PEER_ADDR: {
        // The stored peer wins; the kernel is asked only when its family is unspecified. tmp is
        // declared at this level because peer may point to it until the copy.
        const BIO_ADDR *peer = &d->peer;
        BIO_ADDR tmp{};
        if (BIO_ADDR_family(&d->peer) == BSD_AF_UNSPEC) {
            uint32 len = sizeof tmp;
            if (frame_getpeername(b->num, BIO_ADDR_sockaddr_mutable(&tmp), &len) < 0 ||
                BIO_ADDR_family(&tmp) == BSD_AF_UNSPEC)
                return 0;
            peer = &tmp;
        }
        return copy_peer(peer, num, ptr);
    }
    case BIO_C_SET_NBIO: return BIO_socket_nbio(b->num, num != 0) ? 1 : 0;
    case BIO_C_SET_FD: {
        // The old descriptor is closed only if this BIO owned it and had one, so this must run
        // before num and shutdown are overwritten.
        if (b->shutdown) {
            if (b->init) BIO_closesocket(b->num);
            b->init = 0;
            b->flags = 0;
        }
        b->num = *static_cast<int *>(ptr);
        b->shutdown = static_cast<int>(num);
        b->init = 1;
        BIO_ADDR tmp{};
        uint32 len = sizeof tmp;
        // A socket that the caller connected beforehand has a kernel peer. Taking it over switches
        // writes to send and stops reads from replacing the peer.
        if (frame_getpeername(b->num, BIO_ADDR_sockaddr_mutable(&tmp), &len) == 0) {
            BIO_ADDR_from_sockaddr(&d->peer, BIO_ADDR_sockaddr(&tmp));
            d->connected = 1;
        }
        return 1;
    }
    case BIO_C_GET_FD:
        if (!b->init) return -1;
        if (ptr) *static_cast<int *>(ptr) = b->num;
        return b->num < 0 ? -1 : b->num;
    default: return 0;
    }
}

// Handles msg[0] and nothing beyond it, which is why the callers drop the stride. A successful
// batch of 5 comes back with *processed = 1, and the caller has to offer the other 4 again. The
// stored peer, the deadline and the retry flags play no part here.
int dgram_mmsg(BIO *b, BIO_MSG *msg, size_t num_msg, size_t *processed, bool send) {
    if (num_msg == 0) {
        *processed = 0;
        return 1;
    }
    if (msg[0].local) {
        VNR_RAISE(ERR_LIB_BIO, BIO_R_LOCAL_ADDR_NOT_AVAILABLE);
        *processed = 0;
        return 0;
    }
    size_t len = msg[0].data_len > INT_MAX ? INT_MAX : msg[0].data_len;
    int ret;
    if (send) {
        // Without a peer in the message the destination is null, so the socket must be connected.
        ret = frame_sendto(b->num, msg[0].data, static_cast<int>(len), 0,
                           msg[0].peer ? BIO_ADDR_sockaddr(msg[0].peer) : nullptr, msg[0].peer ? sizeof(BIO_ADDR) : 0);
    } else {
        uint32 plen = sizeof(BIO_ADDR);
        ret = frame_recvfrom(b->num, msg[0].data, static_cast<int>(len), 0,
                             msg[0].peer ? BIO_ADDR_sockaddr_mutable(msg[0].peer) : nullptr,
                             msg[0].peer ? &plen : nullptr);
    }
    if (ret <= 0) {
        VNR_RAISE(ERR_LIB_SYS, frame_get_errno());
        if (send) *processed = 0;
        return 0;
    }
    msg[0].data_len = static_cast<size_t>(ret);
    msg[0].flags = 0;
    *processed = 1;
    return 1;
}

int dgram_sendmmsg(BIO *b, BIO_MSG *msg, size_t, size_t num_msg, uint64_t, size_t *processed) {
    return dgram_mmsg(b, msg, num_msg, processed, true);
}

int dgram_recvmmsg(BIO *b, BIO_MSG *msg, size_t, size_t num_msg, uint64_t, size_t *processed) {
    return dgram_mmsg(b, msg, num_msg, processed, false);
}

constexpr BIO_METHOD dgram_method = {
    BIO_TYPE_DGRAM_TRANSPORT, const_cast<char *>("datagram socket"), bio_write_via_int, dgram_write,
    bio_read_via_int, dgram_read, dgram_puts, nullptr, dgram_ctrl, dgram_create, vnr_bio_sock_destroy,
    nullptr, dgram_sendmmsg, dgram_recvmmsg,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_datagram_method(void) { return &dgram_method; }

BIO *BIO_new_dgram(int fd, int close_flag) {
    BIO *b = BIO_new(BIO_datagram_method());
    if (!b) return nullptr;
    // The control copies the descriptor at once, so the address of a parameter is enough. A
    // non-zero close_flag hands the descriptor to the BIO.
    BIO_ctrl(b, BIO_C_SET_FD, close_flag, &fd);
    return b;
}

// These errors mean trying again later, and reads and writes set the retry flag on them. On BSD,
// EAGAIN equals EWOULDBLOCK, so an expired receive limit passes this test and is then found by the
// timer controls.
int BIO_dgram_non_fatal_error(int error) {
    switch (error) {
    case BSD_EINTR:
    case BSD_EWOULDBLOCK:
    case BSD_EINPROGRESS:
    case BSD_EALREADY:
        return 1;
    default:
        return 0;
    }
}

}  // extern "C"

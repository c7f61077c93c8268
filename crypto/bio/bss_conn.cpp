// The connect transport: a client endpoint that resolves its host and
// service, creates a socket, connects (walking on to the next address when
// one fails), supports non-blocking connects and, once connected, moves
// bytes like the socket transport; with datagram sockets it hands every
// read and write to an owned datagram transport.

#include "internal/bio_net.h"
#include "internal/mem.h"
#include "internal/time.h"

#include <climits>
#include <cstring>

namespace {

// conn_state drives this record from a name to a connected socket, storing its progress in state
// so that an interrupted connect resumes on the next call. Reads, writes and several control
// commands run it on demand. The socket itself is kept in b->num, not here. For a datagram socket,
// finish_connection adds an inner transport on the same descriptor, and input and output go
// through that.
struct BIO_CONNECT_DATA {
    // Some code compares states by size, as in state >= BIO_CONN_S_CREATE_SOCKET, so the numeric
    // order of the constants matters.
    int state;
    int family;
    int socket_type;
    char *host;
    char *service;
    // Option flags passed to BIO_connect; they take effect when the connect step runs.
    int mode;
    BIO_ADDRINFO *addresses;
    // The address being tried, pointing into the list above. It is not owned and must be nulled
    // when the list is freed.
    const BIO_ADDRINFO *current;
    vnr::callback<BIO_info_cb> info_callback;
    // Set only for datagram sockets once connected. It is owned by this record but was created not
    // to close the shared descriptor.
    BIO *datagram;
};

BIO_CONNECT_DATA *data_of(BIO *b) { return static_cast<BIO_CONNECT_DATA *>(b->ptr); }

void set_special_retry(BIO *b) { b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY; }

// Moves to the next resolved address after a failed connect.
void next_address(BIO *b, BIO_CONNECT_DATA *c) {
    c->current = BIO_ADDRINFO_next(c->current);
    BIO_closesocket(b->num);
    b->num = -1;
    c->state = BIO_CONN_S_CREATE_SOCKET;
}

void finish_connection(BIO *b, BIO_CONNECT_DATA *c) {
    if (c->socket_type == BSD_SOCK_DGRAM) {
        // BIO_NOCLOSE leaves the descriptor to this transport, so it is closed once, by
        // close_socket. If the inner transport cannot be created, the machine moves to the error
        // state and the call ends with 0.
        c->datagram = BIO_new_dgram(b->num, BIO_NOCLOSE);
        c->state = c->datagram ? BIO_CONN_S_OK : BIO_CONN_S_CONNECT_ERROR;
    } else {
        c->state = BIO_CONN_S_OK;
    }
}

// Gives 1 once connected and 0 or below on failure or when the connect has to wait, unless the
// info callback substitutes its own result.
int conn_state(BIO *b, BIO_CONNECT_DATA *c) {
    int ret = -1;
    // Leaving the state machine: the callback hears the state and may change
    // the result.
    auto exit_loop = [&] {
        if (c->info_callback) ret = static_cast<int>(c->info_callback(b, c->state, ret));
        return ret;
    };
    for (;;) {
        switch (c->state) {
        case BIO_CONN_S_BEFORE:
            if (!c->host && !c->service) {
                VNR_RAISE_DATA(ERR_LIB_BIO, BIO_R_NO_HOSTNAME_OR_SERVICE_SPECIFIED, "hostname=%s service=%s",
                               c->host, c->service);
                return exit_loop();
            }
            c->state = BIO_CONN_S_GET_ADDR;
            break;

        case BIO_CONN_S_GET_ADDR: {
            int family;
            if (c->family == BIO_FAMILY_IPV6) {
                VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNAVAILABLE_IP_FAMILY, exit_loop());
            } else if (c->family == BIO_FAMILY_IPV4) {
                family = BSD_AF_INET;
            } else if (c->family == BIO_FAMILY_IPANY) {
                family = BSD_AF_UNSPEC;
            } else {
                VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNSUPPORTED_IP_FAMILY, exit_loop());
            }
            // Both pointers are cleared before the lookup, so if it fails, queries for the current
            // address find null and not freed memory.
            BIO_ADDRINFO_free(c->addresses);
            c->addresses = nullptr;
            c->current = nullptr;
            if (!BIO_lookup(c->host, c->service, BIO_LOOKUP_CLIENT, family, c->socket_type, &c->addresses))
                return exit_loop();
            if (!c->addresses) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_LOOKUP_RETURNED_NOTHING, exit_loop());
            c->current = c->addresses;
            c->state = BIO_CONN_S_CREATE_SOCKET;
            break;
        }

        case BIO_CONN_S_CREATE_SOCKET:
            // A failure here ends the call without trying further addresses; only a failed connect
            // moves on to the next one.
            ret = BIO_socket(BIO_ADDRINFO_family(c->current), BIO_ADDRINFO_socktype(c->current),
                             BIO_ADDRINFO_protocol(c->current), 0);
            if (ret == -1) {
                VNR_RAISE_DATA(ERR_LIB_SYS, frame_get_errno(), "calling socket(%s, %s)", c->host, c->service);
                VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_CREATE_SOCKET, exit_loop());
            }
            b->num = ret;
            c->state = BIO_CONN_S_CONNECT;
            break;

        case BIO_CONN_S_CONNECT: {
            vnr_bio_clear_retry(b);
            // Errors raised by this attempt are thrown away if it is merely pending or another
            // address remains. They are kept only when the last address fails, so the caller sees
            // the failure that mattered.
            ERR_place_mark();
            int options = c->mode;
            // Keep-alive is a matter for stream connections, so datagram sockets do not get the
            // option.
            if (BIO_ADDRINFO_socktype(c->current) == BSD_SOCK_STREAM) options |= BIO_SOCK_KEEPALIVE;
            ret = BIO_connect(b->num, BIO_ADDRINFO_address(c->current), options);
            b->retry_reason = 0;
            if (ret == 1) {
                ERR_drop_mark();
                finish_connection(b, c);
                break;
            }
            if (BIO_sock_should_retry(ret)) {
                set_special_retry(b);
                // The next call must ask how this connect ended and not start another, hence a
                // state of its own.
                c->state = BIO_CONN_S_BLOCKED_CONNECT;
                b->retry_reason = BIO_RR_CONNECT;
                ERR_unwind_to_mark();
                return exit_loop();
            }
            if (BIO_ADDRINFO_next(c->current)) {
                next_address(b, c);
                ERR_unwind_to_mark();
                break;
            }
            ERR_drop_mark();
            VNR_RAISE_DATA(ERR_LIB_SYS, frame_get_errno(), "calling connect(%s, %s)", c->host, c->service);
            c->state = BIO_CONN_S_CONNECT_ERROR;
            break;
        }

        case BIO_CONN_S_BLOCKED_CONNECT: {
            // Not yet writable: report a retry so that the caller waits,
            // rather than polling the socket in a loop here.
            if (BIO_socket_wait(b->num, 0, vnr_time(nullptr)) == 0) {
                set_special_retry(b);
                b->retry_reason = BIO_RR_CONNECT;
                ret = -1;
                return exit_loop();
            }
            // Writable means the attempt has finished, not that it succeeded; the socket's pending
            // error tells which. Zero is success.
            int e = BIO_sock_error(b->num);
            if (e != 0) {
                vnr_bio_clear_retry(b);
                if (BIO_ADDRINFO_next(c->current)) {
                    // The fallback also works for non-blocking connects: if the first of two
                    // addresses refuses, a new socket is created for the second and the caller may
                    // see another retry.
                    next_address(b, c);
                    break;
                }
                VNR_RAISE_DATA(ERR_LIB_SYS, e, "calling connect(%s, %s)", c->host, c->service);
                VNR_RAISE(ERR_LIB_BIO, BIO_R_NBIO_CONNECT_ERROR);
                ret = 0;
                return exit_loop();
            }
            vnr_bio_clear_retry(b);
            finish_connection(b, c);
            break;
        }

        case BIO_CONN_S_CONNECT_ERROR:
            VNR_RAISE(ERR_LIB_BIO, BIO_R_CONNECT_ERROR);
            ret = 0;
            return exit_loop();

        case BIO_CONN_S_OK:
            ret = 1;
            return exit_loop();

        default:
            return exit_loop();
        }

        // Reached after each step that does not leave the machine. A result of 0 from the callback
        // stops the run at once, but the new state is already stored, so a later call continues
        // from there.
        if (c->info_callback) {
            ret = static_cast<int>(c->info_callback(b, c->state, ret));
            if (ret == 0) return 0;
        }
    }
}

// Stream is the default socket type; a datagram type has to be chosen before the machine first
// runs.
int conn_create(BIO *b) {
    b->num = -1;
    b->flags = 0;
    b->init = 0;
    auto *c = static_cast<BIO_CONNECT_DATA *>(VNR_zalloc(sizeof(BIO_CONNECT_DATA)));
    if (!c) return 0;
    c->state = BIO_CONN_S_BEFORE;
    c->family = BIO_FAMILY_IPANY;
    c->socket_type = BSD_SOCK_STREAM;
    b->ptr = c;
    return 1;
}

void close_socket(BIO *b, BIO_CONNECT_DATA *c, bool shut_down) {
    if (b->num == -1) return;
    // An orderly shutdown makes sense only on an established connection, so a socket that is still
    // connecting is just closed.
    if (shut_down && c->state == BIO_CONN_S_OK) frame_shutdown(b->num, BSD_SHUT_RDWR);
    BIO_closesocket(b->num);
    b->num = -1;
}

int conn_destroy(BIO *b) {
    if (!b) return 0;
    BIO_CONNECT_DATA *c = data_of(b);
    if (!c) return 1;
    // Freed first, while the descriptor it uses is still open.
    BIO_free(c->datagram);
    c->datagram = nullptr;
    if (!b->shutdown) {
        // The socket stays open; the record is the transport's own all the
        // same and goes with it.
        BIO_ADDRINFO_free(c->addresses);
        VNR_free(c->host);
        VNR_free(c->service);
        VNR_free(c);
        b->ptr = nullptr;
        return 1;
    }
    close_socket(b, c, true);
    BIO_ADDRINFO_free(c->addresses);
    VNR_free(c->host);
    VNR_free(c->service);
    VNR_free(c);
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

// Runs the machine unless connected; a result of 0 or below ends the call.
bool ensure_connected(BIO *b, BIO_CONNECT_DATA *c, int *ret) {
    if (c->state == BIO_CONN_S_OK) return true;
    *ret = conn_state(b, c);
    return *ret > 0;
}

int conn_read(BIO *b, char *out, int outl) {
    BIO_CONNECT_DATA *c = data_of(b);
    int ret = 0;
    if (!ensure_connected(b, c, &ret)) return ret;
    if (c->datagram) {
        vnr_bio_clear_retry(b);
        ret = BIO_read(c->datagram, out, outl);
        // The datagram transport records its retry state on itself, so the relevant bits are
        // copied to b, where the caller looks.
        b->flags |= c->datagram->flags & (BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
        return ret;
    }
    // A null buffer still brings the connection up but reads nothing.
    if (!out) return ret;
    // A receive that returns 0 at the peer's close does not set errno, so a leftover "would block"
    // value could make the end of the stream look like a retry.
    frame_set_errno(0);
    ret = frame_recv(b->num, out, outl, 0);
    vnr_bio_clear_retry(b);
    if (ret <= 0) {
        if ((ret == 0 || ret == -1) && BIO_sock_should_retry(ret)) vnr_bio_set_retry_read(b);
        else if (ret == 0) b->flags |= BIO_FLAGS_IN_EOF;
    }
    return ret;
}

int conn_write(BIO *b, const char *in, int inl) {
    BIO_CONNECT_DATA *c = data_of(b);
    int ret = 0;
    if (!ensure_connected(b, c, &ret)) return ret;
    if (c->datagram) {
        vnr_bio_clear_retry(b);
        ret = BIO_write(c->datagram, in, inl);
        b->flags |= c->datagram->flags & (BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
        return ret;
    }
    frame_set_errno(0);
    ret = frame_send(b->num, in, inl, 0);
    vnr_bio_clear_retry(b);
    // The retry test looks at errno, which is why it was cleared before the send. Fewer bytes than
    // asked for may be sent, and the count is returned as it is.
    if ((ret == 0 || ret == -1) && BIO_sock_should_retry(ret)) vnr_bio_set_retry_write(b);
    return ret;
}

int conn_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    return conn_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

// Reads a line of at most size - 1 bytes, keeps the newline and adds a terminating zero. With
// "ab\n" waiting, size 10 returns 3, while size 3 returns 2 and leaves the newline for the next
// call.
int conn_gets(BIO *b, char *buf, int size) {
    if (!buf) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (size <= 0) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT, -1);
    *buf = 0;
    if (!b || !b->ptr) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER, -1);
    BIO_CONNECT_DATA *c = data_of(b);
    int ret = 0;
    if (!ensure_connected(b, c, &ret)) return ret;
    // Line reading takes a byte at a time, which would lose the rest of each datagram.
    if (c->datagram) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, -1);
    frame_set_errno(0);
    char *p = buf;
    // Covers size 1, where the loop body does not run: the result is then an empty string and 0,
    // not an error.
    ret = 1;
    while (size-- > 1) {
        // One byte per call, because anything received beyond the newline could not be put back
        // for conn_read.
        ret = frame_recv(b->num, p, 1, 0);
        if (ret <= 0) {
            vnr_bio_clear_retry(b);
            if ((ret == 0 || ret == -1) && BIO_sock_should_retry(ret)) vnr_bio_set_retry_read(b);
            else if (ret == 0) b->flags |= BIO_FLAGS_IN_EOF;
            break;
        }
        if (*p++ == '\n') break;
    }
    *p = 0;
    // At the end of the stream an unfinished last line still counts, so its length is returned;
    // with nothing collected that is 0.
    return (ret > 0 || (b->flags & BIO_FLAGS_IN_EOF)) ? static_cast<int>(p - buf) : ret;
}

// Shared by both message directions. Each early failure sets *processed to 0, so the caller can
// rely on the count even when the call returns 0.
int conn_mmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags, size_t *processed,
              bool send) {
    if (!b) {
        VNR_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        *processed = 0;
        return 0;
    }
    BIO_CONNECT_DATA *c = data_of(b);
    int ret = 0;
    if (!ensure_connected(b, c, &ret)) {
        *processed = 0;
        return 0;
    }
    // Only datagram sockets have the inner transport that handles message batches; a stream
    // connection ends up here.
    if (!c->datagram) {
        VNR_RAISE(ERR_LIB_BIO, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        *processed = 0;
        return 0;
    }
    return send ? BIO_sendmmsg(c->datagram, msg, stride, num_msg, flags, processed)
                : BIO_recvmmsg(c->datagram, msg, stride, num_msg, flags, processed);
}

int conn_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t n, uint64_t flags, size_t *processed) {
    return conn_mmsg(b, msg, stride, n, flags, processed, true);
}

int conn_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t n, uint64_t flags, size_t *processed) {
    return conn_mmsg(b, msg, stride, n, flags, processed, false);
}

long conn_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_CONNECT_DATA *c = data_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // Returns to the start but keeps host, service, family and mode, so the next run resolves
        // and connects to the same target. Clearing the flags also forgets an earlier end of
        // stream.
        c->state = BIO_CONN_S_BEFORE;
        close_socket(b, c, false);
        BIO_ADDRINFO_free(c->addresses);
        c->addresses = nullptr;
        c->current = nullptr;
        b->flags = 0;
        return 0;
    case BIO_CTRL_EOF: return (b->flags & BIO_FLAGS_IN_EOF) ? 1 : 0;
    case BIO_CTRL_GET_CLOSE: return b->shutdown;
    case BIO_CTRL_SET_CLOSE: b->shutdown = static_cast<int>(num); return 1;
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_DUP: {
        auto *dbio = static_cast<BIO *>(ptr);
        // Settings are handed over through the public control commands, so the copy makes its own
        // strings. The socket and the resolved addresses are not passed on.
        if (c->host) BIO_ctrl(dbio, BIO_C_SET_CONNECT, 0, c->host);
        if (c->service) BIO_ctrl(dbio, BIO_C_SET_CONNECT, 1, c->service);
        BIO_ctrl(dbio, BIO_C_SET_CONNECT, 3, &c->family);
        BIO_ctrl(dbio, BIO_C_SET_CONNECT_MODE, c->mode, nullptr);
        BIO_callback_ctrl(dbio, BIO_CTRL_SET_CALLBACK, c->info_callback.get());
        return 1;
    }
    case BIO_CTRL_GET_CALLBACK:
        *static_cast<BIO_info_cb *>(ptr) = c->info_callback.get();
        return 1;
    case BIO_CTRL_DGRAM_GET_PEER:
    case BIO_CTRL_DGRAM_DETECT_PEER_ADDR: {
        // The result is ignored on purpose of the test below: a connect that is still pending has
        // already chosen an address, and that is enough to answer.
        if (c->state != BIO_CONN_S_OK) conn_state(b, c);
        const BIO_ADDR *a = c->current ? BIO_ADDRINFO_address(c->current) : nullptr;
        if (c->state >= BIO_CONN_S_CREATE_SOCKET && a) {
            // num limits how much is copied. Zero, or a value at or above sizeof(BIO_ADDR), gives
            // the full structure, and ptr must have room for the size returned.
            long n = (num != 0 && num < static_cast<long>(sizeof(BIO_ADDR))) ? num : static_cast<long>(sizeof(BIO_ADDR));
            std::memcpy(ptr, a, static_cast<size_t>(n));
            return n;
        }
        return 0;
    }
    case BIO_CTRL_GET_RPOLL_DESCRIPTOR:
    case BIO_CTRL_GET_WPOLL_DESCRIPTOR: {
        if (c->state != BIO_CONN_S_OK) conn_state(b, c);
        // The descriptor is offered before the connection is complete, so a caller can wait on a
        // pending connect.
        if (c->state < BIO_CONN_S_CREATE_SOCKET) return 0;
        auto *pd = static_cast<BIO_POLL_DESCRIPTOR *>(ptr);
        pd->type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
        pd->value.fd = b->num;
        return 1;
    }
    case BIO_C_SET_CONNECT:
        if (!ptr) return 1;
        b->init = 1;
        if (num == 0) {
            char *host = nullptr, *service = nullptr;
            VNR_free(c->host);
            c->host = nullptr;
            int r = BIO_parse_hostserv(static_cast<const char *>(ptr), &host, &service, BIO_PARSE_PRIO_HOST);
            c->host = host;
            // A service in the string replaces the stored one; without one, a service set earlier
            // remains in force.
            if (service != nullptr) {
                VNR_free(c->service);
                c->service = service;
            }
            return r;
        }
        if (num == 1) {
            VNR_free(c->service);
            c->service = VNR_strdup(static_cast<const char *>(ptr));
            return c->service != nullptr;
        }
        if (num == 2) {
            const auto *addr = static_cast<const BIO_ADDR *>(ptr);
            // Both texts are made before anything is freed, so if either fails the old host and
            // service stay as they were.
            char *host = BIO_ADDR_host_string(addr, 1);
            char *service = BIO_ADDR_service_string(addr, 1);
            if (!host || !service) {
                VNR_free(host);
                VNR_free(service);
                return 0;
            }
            VNR_free(c->host);
            VNR_free(c->service);
            c->host = host;
            c->service = service;
            // The resolved list belongs to the previous target, so it is dropped and current is
            // cleared with it.
            BIO_ADDRINFO_free(c->addresses);
            c->addresses = nullptr;
            c->current = nullptr;
            return 1;
        }
        if (num == 3) {
            c->family = *static_cast<const int *>(ptr);
            return 1;
        }
        return 0;
    case BIO_C_DO_STATE_MACHINE:
        return c->state == BIO_CONN_S_OK ? 1 : conn_state(b, c);
    case BIO_C_SET_NBIO:
        // For a stream this changes only the flag word that the next connect step reads. An
        // existing datagram transport is told directly.
        if (num != 0) c->mode |= BIO_SOCK_NONBLOCK;
        else c->mode &= ~BIO_SOCK_NONBLOCK;
        return c->datagram ? BIO_ctrl(c->datagram, cmd, num, ptr) : 1;
    case BIO_C_GET_FD:
        if (!b->init) return -1;
        if (ptr) *static_cast<int *>(ptr) = b->num;
        return b->num;
    case BIO_C_GET_CONNECT:
        if (!ptr) return 0;
        switch (num) {
        // These pointers remain the record's property and become invalid when the host, service or
        // address list is replaced.
        case 0: *static_cast<const char **>(ptr) = c->host; return 1;
        case 1: *static_cast<const char **>(ptr) = c->service; return 1;
        case 2:
            *static_cast<const BIO_ADDR **>(ptr) = c->current ? BIO_ADDRINFO_address(c->current) : nullptr;
            return 1;
        case 3: {
            // Before a lookup there is no address to inspect, so the configured preference is
            // reported instead.
            int f = c->current ? BIO_ADDRINFO_family(c->current) : BSD_AF_UNSPEC;
            if (f == BSD_AF_INET) return BIO_FAMILY_IPV4;
            if (f == BSD_AF_UNSPEC) return c->family;
            return -1;
        }
        case 4: return c->mode;
        default: return 0;
        }
    case BIO_C_SET_CONNECT_MODE: c->mode = static_cast<int>(num); return 1;
    case BIO_C_SET_SOCK_TYPE:
        // Both the lookup and the socket call depend on the type, so it may change only while the
        // machine has not started.
        if ((num != BSD_SOCK_STREAM && num != BSD_SOCK_DGRAM) || c->state > BIO_CONN_S_BEFORE) return 0;
        c->socket_type = static_cast<int>(num);
        return 1;
    case BIO_C_GET_SOCK_TYPE: return c->socket_type;
    case BIO_C_GET_DGRAM_BIO:
        // Available once a datagram connection is up. The caller borrows the pointer; conn_destroy
        // frees the object.
        if (!c->datagram) return 0;
        *static_cast<BIO **>(ptr) = c->datagram;
        return 1;
    default: return 0;
    }
}

// Function pointers arrive through this separate entry because conn_ctrl takes its argument as an
// object pointer.
long conn_callback_ctrl(BIO *b, int cmd, BIO_info_cb fp) {
    if (cmd != BIO_CTRL_SET_CALLBACK) return 0;
    data_of(b)->info_callback = vnr::outside(fp);
    return 1;
}

// The last two entries provide batch messages, which work only after a datagram connect.
constexpr BIO_METHOD connect_method = {
    BIO_TYPE_CONNECT_TRANSPORT, const_cast<char *>("socket connect"), bio_write_via_int, conn_write,
    bio_read_via_int, conn_read, conn_puts, conn_gets, conn_ctrl, conn_create, conn_destroy,
    conn_callback_ctrl, conn_sendmmsg, conn_recvmmsg,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_connect_method(void) { return &connect_method; }

// Stores the target without any network activity; lookup and connect happen at the first read,
// write or explicit run of the state machine.
BIO *BIO_new_connect(const char *host_port) {
    BIO *b = BIO_new(BIO_connect_method());
    if (!b) return nullptr;
    if (BIO_ctrl(b, BIO_C_SET_CONNECT, 0, const_cast<char *>(host_port)) == 0) {
        BIO_free(b);
        return nullptr;
    }
    return b;
}

}  // extern "C"

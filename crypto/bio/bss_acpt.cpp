// The accept transport: a server endpoint that resolves its host and
// service, binds and listens, and whenever no connection is attached accepts
// the next one, wraps it in a socket transport (behind a copy of an optional
// template chain) and pushes it after itself.

#include "internal/bio_net.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// acpt_state steps through these values, and because the current one is kept in the record, each
// call resumes where the last one stopped. The first successful run ends after listening, with
// state 5 stored and no connection accepted; the next run accepts one, pushes it after the
// transport and stores 6. Reads and writes run the machine until a connection is attached and then
// pass straight through to it. Once that connection is popped off, state 6 falls back to 5 and the
// same listener accepts again.
enum {
    ACPT_S_BEFORE = 1,
    ACPT_S_GET_ADDR = 2,
    ACPT_S_CREATE_SOCKET = 3,
    ACPT_S_LISTEN = 4,
    ACPT_S_ACCEPT = 5,
    ACPT_S_OK = 6,
};

// The record owns its strings, the address list and the template chain, and free_data releases
// them together. It does not own the accepted connection, which hangs off the transport's
// next_bio.
struct BIO_ACCEPT_DATA {
    int state;
    int family;
    int listen_mode;
    // Flags handed to BIO_accept_ex for each accepted socket; listen_mode holds the separate flags
    // for the listening socket.
    int accept_mode;
    char *host;
    char *service;
    // Mirrored in b->num, with -1 meaning none. Code that changes one must change the other.
    int listen_socket;
    BIO_ADDRINFO *addresses;
    // Points into addresses and is not owned, so it has to be cleared whenever that list is freed.
    const BIO_ADDRINFO *current;
    BIO_ADDR local_address;
    char *local_host;
    char *local_service;
    BIO_ADDR peer_address;
    char *peer_host;
    char *peer_service;
    BIO *template_chain;
};

BIO_ACCEPT_DATA *data_of(BIO *b) { return static_cast<BIO_ACCEPT_DATA *>(b->ptr); }

void free_text(char **t) {
    VNR_free(*t);
    *t = nullptr;
}

// The -1 test makes a second call harmless, so reset followed by destroy closes the descriptor
// once.
void close_listener(BIO *b, BIO_ACCEPT_DATA *a) {
    if (a->listen_socket != -1) {
        frame_shutdown(a->listen_socket, BSD_SHUT_RDWR);
        frame_closesocket(a->listen_socket);
        a->listen_socket = -1;
        b->num = -1;
    }
}

// Returns 1 when a stage is complete (listening, or a connection attached) and 0 or below when the
// caller has to stop. A retry is marked by flags on b, not by a distinct return value.
int acpt_state(BIO *b, BIO_ACCEPT_DATA *a) {
    for (;;) {
        switch (a->state) {
        case ACPT_S_BEFORE:
            if (!a->host && !a->service) {
                VNR_RAISE_DATA(ERR_LIB_BIO, BIO_R_NO_ACCEPT_ADDR_OR_SERVICE_SPECIFIED, "hostname=%s, service=%s",
                               a->host, a->service);
                return -1;
            }
            // These texts can survive from a run before a reset, since the reset leaves them in
            // place. They are dropped here because the listen and accept states overwrite the
            // pointers without freeing them.
            free_text(&a->local_host);
            free_text(&a->local_service);
            free_text(&a->peer_host);
            free_text(&a->peer_service);
            a->state = ACPT_S_GET_ADDR;
            break;

        case ACPT_S_GET_ADDR: {
            int family;
            if (a->family == BIO_FAMILY_IPV6) {
                VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNAVAILABLE_IP_FAMILY, -1);
            } else if (a->family == BIO_FAMILY_IPV4) {
                family = BSD_AF_INET;
            } else if (a->family == BIO_FAMILY_IPANY) {
                family = BSD_AF_UNSPEC;
            } else {
                VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNSUPPORTED_IP_FAMILY, -1);
            }
            // The old list goes first and both pointers are nulled, so a failed lookup leaves no
            // current entry pointing into freed memory; BIO_C_GET_ACCEPT reads it at any time.
            BIO_ADDRINFO_free(a->addresses);
            a->addresses = nullptr;
            a->current = nullptr;
            if (!BIO_lookup(a->host, a->service, BIO_LOOKUP_SERVER, family, BSD_SOCK_STREAM, &a->addresses))
                return -1;
            if (!a->addresses) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_LOOKUP_RETURNED_NOTHING, -1);
            a->current = a->addresses;
            a->state = ACPT_S_CREATE_SOCKET;
            break;
        }

        case ACPT_S_CREATE_SOCKET: {
            // The mark lets errors from one address be discarded if a later address works. With
            // two addresses where the first socket call fails, the queue is unwound and the second
            // is tried; if that fails too, its errors stay and two more are added.
            ERR_place_mark();
            int s = BIO_socket(BIO_ADDRINFO_family(a->current), BIO_ADDRINFO_socktype(a->current),
                               BIO_ADDRINFO_protocol(a->current), 0);
            if (s == -1) {
                if (BIO_ADDRINFO_next(a->current)) {
                    a->current = BIO_ADDRINFO_next(a->current);
                    ERR_unwind_to_mark();
                    break;
                }
                ERR_drop_mark();
                VNR_RAISE_DATA(ERR_LIB_SYS, frame_get_errno(), "calling socket(%s, %s)", a->host, a->service);
                VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_CREATE_SOCKET, -1);
            }
            ERR_drop_mark();
            a->listen_socket = b->num = s;
            a->state = ACPT_S_LISTEN;
            break;
        }

        case ACPT_S_LISTEN:
            // The bound address is read back because it can differ from the requested one: asking
            // for port 0 makes the system choose a port, and local_service then shows the chosen
            // number.
            if (!BIO_listen(a->listen_socket, BIO_ADDRINFO_address(a->current), a->listen_mode) ||
                !BIO_sock_info(a->listen_socket, BIO_SOCK_INFO_ADDRESS, &a->local_address)) {
                BIO_closesocket(a->listen_socket);
                a->listen_socket = b->num = -1;
                return -1;
            }
            a->local_host = BIO_ADDR_host_string(&a->local_address, 1);
            a->local_service = BIO_ADDR_service_string(&a->local_address, 1);
            a->state = ACPT_S_ACCEPT;
            // Stops before accepting, so a caller can learn the local address first. A second run
            // is needed to get a connection.
            return 1;

        case ACPT_S_ACCEPT: {
            // One connection is served at a time, so nothing is accepted while one is still
            // attached.
            if (b->next_bio) {
                a->state = ACPT_S_OK;
                break;
            }
            vnr_bio_clear_retry(b);
            b->retry_reason = 0;
            // Cleared before the accept so that a failed or pending one does not leave the
            // previous client's name readable.
            free_text(&a->peer_host);
            free_text(&a->peer_service);
            int s = BIO_accept_ex(a->listen_socket, &a->peer_address, a->accept_mode);
            if (s < 0) {
                // Nothing is waiting on a non-blocking listener. The state stays at accept, so
                // calling again simply repeats the attempt.
                if (BIO_sock_should_retry(s)) {
                    b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
                    b->retry_reason = BIO_RR_ACCEPT;
                    return -1;
                }
                return s;
            }
            // With BIO_CLOSE the new transport owns the descriptor. Up to here a failure must
            // close s directly; from here on, freeing bio does it.
            BIO *bio = BIO_new_socket(s, BIO_CLOSE);
            if (!bio) {
                BIO_closesocket(s);
                return -1;
            }
            // The accepted transport inherits the listener's callbacks and argument, so whoever
            // observes the listener also observes its connections.
            BIO_set_callback_ext(bio, BIO_get_callback_ext(b));
            BIO_set_callback_legacy(bio, BIO_get_callback_legacy(b));
            BIO_set_callback_argument(bio, BIO_get_callback_argument(b));
            BIO *chain = bio;
            if (a->template_chain) {
                // The template is duplicated, not used up, so the next connection can have its own
                // copy. The socket is pushed onto the end of the copy, giving the order b, copied
                // filters, socket.
                BIO *dup = BIO_duplicate_chain(a->template_chain);
                if (!dup || !BIO_push(dup, bio)) {
                    BIO_free_all(dup);
                    BIO_free(bio);
                    return -1;
                }
                chain = dup;
            }
            if (!BIO_push(b, chain)) {
                // After the joins above, chain reaches the socket as well, so freeing the whole
                // chain also closes the connection.
                BIO_free_all(chain);
                return -1;
            }
            a->peer_host = BIO_ADDR_host_string(&a->peer_address, 1);
            a->peer_service = BIO_ADDR_service_string(&a->peer_address, 1);
            a->state = ACPT_S_OK;
            return 1;
        }

        case ACPT_S_OK:
            // An empty next_bio here means the caller has detached the finished connection, so the
            // machine goes back for another.
            if (b->next_bio) return 1;
            a->state = ACPT_S_ACCEPT;
            break;

        default: return 0;
        }
    }
}

int acpt_create(BIO *b) {
    b->init = 0;
    b->num = -1;
    b->flags = 0;
    auto *a = static_cast<BIO_ACCEPT_DATA *>(VNR_zalloc(sizeof(BIO_ACCEPT_DATA)));
    if (!a) return 0;
    a->state = ACPT_S_BEFORE;
    a->family = BIO_FAMILY_IPANY;
    a->listen_socket = -1;
    b->ptr = a;
    b->shutdown = 1;
    return 1;
}

// Leaves the listening socket alone; the caller decides whether to close it.
void free_data(BIO_ACCEPT_DATA *a) {
    VNR_free(a->host);
    VNR_free(a->service);
    BIO_ADDRINFO_free(a->addresses);
    VNR_free(a->local_host);
    VNR_free(a->local_service);
    VNR_free(a->peer_host);
    VNR_free(a->peer_service);
    BIO_free_all(a->template_chain);
    VNR_free(a);
}

// The shutdown flag decides whether the listening socket is closed, but the record is freed in
// both cases. A null ptr counts as already destroyed and gives 1.
int acpt_destroy(BIO *b) {
    if (!b) return 0;
    BIO_ACCEPT_DATA *a = data_of(b);
    if (!a) return 1;
    if (!b->shutdown) {
        // The listening socket stays open; the record goes with the transport.
        free_data(a);
        b->ptr = nullptr;
        return 1;
    }
    close_listener(b, a);
    free_data(a);
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

int acpt_read(BIO *b, char *out, int outl) {
    vnr_bio_clear_retry(b);
    BIO_ACCEPT_DATA *a = data_of(b);
    // On a fresh transport this takes two rounds: the first binds and returns 1 with nothing
    // attached, the second accepts. A pending accept returns -1 with the retry flags set.
    while (!b->next_bio) {
        int r = acpt_state(b, a);
        if (r <= 0) return r;
    }
    int ret = BIO_read(b->next_bio, out, outl);
    // The caller only sees b, so the reason the attached transport stopped has to be copied up to
    // it.
    BIO_copy_retry_from_next(b);
    return ret;
}

int acpt_write(BIO *b, const char *in, int inl) {
    vnr_bio_clear_retry(b);
    BIO_ACCEPT_DATA *a = data_of(b);
    while (!b->next_bio) {
        int r = acpt_state(b, a);
        if (r <= 0) return r;
    }
    int ret = BIO_write(b->next_bio, in, inl);
    BIO_copy_retry_from_next(b);
    return ret;
}

int acpt_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    // The write takes an int length, so longer text is cut to INT_MAX and the return value tells
    // how much was taken.
    return acpt_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

long acpt_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_ACCEPT_DATA *a = data_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // Host, service and modes are kept, so the next run resolves and binds the same endpoint
        // again. The listener is closed here whatever the shutdown flag says.
        a->state = ACPT_S_BEFORE;
        close_listener(b, a);
        BIO_ADDRINFO_free(a->addresses);
        a->addresses = nullptr;
        a->current = nullptr;
        b->flags = 0;
        return 0;
    case BIO_CTRL_EOF: return b->next_bio ? BIO_ctrl(b->next_bio, cmd, num, ptr) : 0;
    case BIO_CTRL_GET_CLOSE: return b->shutdown;
    case BIO_CTRL_SET_CLOSE: b->shutdown = static_cast<int>(num); return 1;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP: return 1;
    case BIO_C_DO_STATE_MACHINE: return acpt_state(b, a);
    case BIO_C_SET_NBIO:
        if (num) a->accept_mode |= BIO_SOCK_NONBLOCK;
        else a->accept_mode &= ~BIO_SOCK_NONBLOCK;
        return 1;
    // Adopts a socket that is already listening: the machine starts at accept, skipping lookup and
    // bind. num becomes the close flag, deciding whether destroy closes it.
    case BIO_C_SET_FD:
        a->listen_socket = b->num = *static_cast<int *>(ptr);
        a->state = ACPT_S_ACCEPT;
        b->init = 1;
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_C_GET_FD:
        if (!b->init) return -1;
        if (ptr) *static_cast<int *>(ptr) = a->listen_socket;
        return a->listen_socket;
    // num selects the setting. With a null ptr only 2 and 5 act, by clearing their flag; other
    // values change nothing and still return 1.
    case BIO_C_SET_ACCEPT:
        if (ptr) {
            switch (num) {
            case 0: {
                char *host = nullptr, *service = nullptr;
                VNR_free(a->host);
                a->host = nullptr;
                b->init = 1;
                int r = BIO_parse_hostserv(static_cast<const char *>(ptr), &host, &service, BIO_PARSE_PRIO_SERV);
                a->host = host;
                // The service is replaced only if the string contained one, so a service set
                // earlier survives a string that names just a host.
                if (service) {
                    VNR_free(a->service);
                    a->service = service;
                }
                return r;
            }
            case 1: {
                VNR_free(a->service);
                size_t n = std::strlen(static_cast<const char *>(ptr));
                a->service = static_cast<char *>(VNR_alloc(n + 1));
                b->init = 1;
                if (!a->service) return 0;
                std::memcpy(a->service, ptr, n + 1);
                return 1;
            }
            case 2: a->listen_mode |= BIO_SOCK_NONBLOCK; return 1;
            case 3:
                // Takes ownership of the chain passed in and frees the previous one.
                BIO_free_all(a->template_chain);
                a->template_chain = static_cast<BIO *>(ptr);
                return 1;
            case 4: a->family = *static_cast<const int *>(ptr); return 1;
            case 5: a->listen_mode |= BIO_SOCK_TFO; return 1;
            default: return 1;
            }
        }
        if (num == 2) a->listen_mode &= ~BIO_SOCK_NONBLOCK;
        else if (num == 5) a->listen_mode &= ~BIO_SOCK_TFO;
        return 1;
    case BIO_C_GET_ACCEPT: {
        if (!b->init) return -1;
        // The pointers handed out still belong to the record. The peer texts are freed at the next
        // accept, so a caller that needs them longer must copy them.
        char *texts[4] = {a->local_host, a->local_service, a->peer_host, a->peer_service};
        if (num >= 0 && num <= 3) {
            if (!ptr) return -1;
            *static_cast<char **>(ptr) = texts[num];
            return 1;
        }
        // Reports the family of the resolved address in use, or the configured preference while
        // nothing has been resolved.
        if (num == 4) {
            int f = a->current ? BIO_ADDRINFO_family(a->current) : BSD_AF_UNSPEC;
            if (f == BSD_AF_INET) return BIO_FAMILY_IPV4;
            if (f == BSD_AF_UNSPEC) return a->family;
            return -1;
        }
        return -1;
    }
    // Replaces the whole flag word, so non-blocking or fast-open flags set earlier through
    // BIO_C_SET_ACCEPT are lost unless num includes them.
    case BIO_C_SET_BIND_MODE: a->listen_mode = static_cast<int>(num); return 1;
    case BIO_C_GET_BIND_MODE: return a->listen_mode;
    default: return 0;
    }
}

constexpr BIO_METHOD accept_method = {
    BIO_TYPE_ACCEPT_TRANSPORT, const_cast<char *>("socket accept"), bio_write_via_int, acpt_write,
    bio_read_via_int, acpt_read, acpt_puts, nullptr, acpt_ctrl, acpt_create, acpt_destroy,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_accept_method(void) { return &accept_method; }

// Only stores the address; lookup and bind wait for the first run of the state machine. A null
// host_port is accepted here, and that first run then fails for lack of an address unless one is
// set in between.
BIO *BIO_new_accept(const char *host_port) {
    BIO *b = BIO_new(BIO_accept_method());
    if (!b) return nullptr;
    if (BIO_ctrl(b, BIO_C_SET_ACCEPT, 0, const_cast<char *>(host_port)) > 0) return b;
    BIO_free(b);
    return nullptr;
}

}  // extern "C"

// The socket transport: a source/sink over a connected stream socket of the
// calling task's socket interface.  Would-block conditions become the retry
// flags; end of stream sets the end-of-input flag.

#include "internal/bio_net.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

// Closes the socket when the transport owns it and frees the method's data.
int vnr_bio_sock_destroy(BIO *b) {
    if (!b) return 0;
    // Ownership decides only the socket's fate: a borrowed descriptor stays open, while the
    // sock_data below is freed either way.
    if (b->shutdown) {
        // num starts at 0, which can itself be a descriptor, so init is what tells whether there
        // is a socket to close.
        if (b->init) BIO_closesocket(b->num);
        b->init = 0;
        b->flags = 0;
    }
    VNR_free(b->ptr);
    b->ptr = nullptr;
    return 1;
}

namespace {

struct sock_data {
    BIO_ADDR connect_address;
    int connect_address_set;
};

int sock_create(BIO *b) {
    b->init = 0;
    b->num = 0;
    b->flags = 0;
    // The allocation is zeroed, so connect_address_set starts at 0; a failed allocation makes
    // creation return 0.
    b->ptr = VNR_zalloc(sizeof(sock_data));
    return b->ptr != nullptr;
}

int sock_read(BIO *b, char *out, int outl) {
    if (!out) return 0;
    // Clears any error left by an earlier call, so that a return of 0 at end of stream is not
    // mistaken for would-block.
    frame_set_errno(0);
    int ret = frame_recv(b->num, out, outl, 0);
    vnr_bio_clear_retry(b);
    if (ret <= 0) {
        // The retry test comes first: a return of 0 sets the end-of-input flag only when it is not
        // a retry.
        if ((ret == 0 || ret == -1) && BIO_sock_should_retry(ret)) vnr_bio_set_retry_read(b);
        else if (ret == 0) b->flags |= BIO_FLAGS_IN_EOF;
    }
    return ret;
}

int sock_write(BIO *b, const char *in, int inl) {
    frame_set_errno(0);
    int ret = frame_send(b->num, in, inl, 0);
    vnr_bio_clear_retry(b);
    if ((ret == 0 || ret == -1) && BIO_sock_should_retry(ret)) vnr_bio_set_retry_write(b);
    return ret;
}

int sock_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    // The write takes an int length, so longer text is cut at INT_MAX and the caller sees a short
    // count.
    return sock_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

long sock_ctrl(BIO *b, int cmd, long num, void *ptr) {
    auto *data = static_cast<sock_data *>(b->ptr);
    switch (cmd) {
    case BIO_CTRL_EOF: return (b->flags & BIO_FLAGS_IN_EOF) ? 1 : 0;
    case BIO_CTRL_GET_CLOSE: return b->shutdown;
    case BIO_CTRL_SET_CLOSE: b->shutdown = static_cast<int>(num); return 1;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP: return 1;
    case BIO_CTRL_GET_RPOLL_DESCRIPTOR:
    case BIO_CTRL_GET_WPOLL_DESCRIPTOR: {
        if (!b->init) return 0;
        auto *pd = static_cast<BIO_POLL_DESCRIPTOR *>(ptr);
        pd->type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
        pd->value.fd = b->num;
        return 1;
    }
    case BIO_C_SET_CONNECT:
        if (num == 2 && ptr) {
            // Only records the address; no connection is made here.
            int r = BIO_ADDR_from_sockaddr(&data->connect_address, static_cast<const bsd_sockaddr *>(ptr));
            if (r) data->connect_address_set = 1;
            return r;
        }
        return 0;
    case BIO_C_SET_FD:
        if (b->shutdown) {
            // The old socket must be closed before num and shutdown are overwritten, since both
            // still describe it and its ownership.
            if (b->init) BIO_closesocket(b->num);
            b->flags = 0;
        }
        b->num = *static_cast<int *>(ptr);
        b->shutdown = static_cast<int>(num);
        b->init = 1;
        // The recorded peer belonged to the previous socket.
        data->connect_address_set = 0;
        BIO_ADDR_clear(&data->connect_address);
        return 1;
    case BIO_C_GET_FD:
        if (!b->init) return -1;
        if (ptr) *static_cast<int *>(ptr) = b->num;
        return b->num;
    case BIO_C_GET_CONNECT:
        // Hands out a pointer into sock_data, not a copy: it dies with the transport, and
        // BIO_C_SET_FD clears what it points to.
        if (num == 2 && ptr) {
            *static_cast<const BIO_ADDR **>(ptr) = &data->connect_address;
            return 1;
        }
        return 0;
    default: return 0;
    }
}

constexpr BIO_METHOD socket_method = {
    BIO_TYPE_SOCKET_TRANSPORT, const_cast<char *>("socket"), bio_write_via_int, sock_write,
    bio_read_via_int, sock_read, sock_puts, nullptr, sock_ctrl, sock_create, vnr_bio_sock_destroy,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_socket_method(void) { return &socket_method; }

BIO *BIO_new_socket(int sock, int close_flag) {
    BIO *b = BIO_new(BIO_socket_method());
    // On failure the socket has not been touched, so the caller still has to close it, whatever
    // close_flag says.
    if (!b) return nullptr;
    BIO_ctrl(b, BIO_C_SET_FD, close_flag, &sock);
    return b;
}

}  // extern "C"

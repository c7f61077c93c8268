// Creating, connecting, binding, listening on, accepting and closing
// sockets, with the socket option bits.

#include "internal/bio_net.h"

namespace {

// Wraps the socket system calls, turning their failures into queued errors and a simple return
// value. Connecting and listening first set the blocking mode and the requested options, then make
// the call that depends on them; listening binds through BIO_bind on the way. A socket passed in
// stays open on failure and remains the caller's to close, while a newly accepted one that cannot
// be set up is closed here.
int set_int_option(int sock, int level, int name) {
    int32 on = 1;
    return frame_setsockopt(sock, level, name, &on, sizeof on);
}

}  // namespace

extern "C" {

// The last parameter is ignored, so no option passed there has any effect.
int BIO_socket(int domain, int socktype, int protocol, int) {
    int sock = frame_socket(domain, socktype, protocol);
    if (sock == -1) {
        VNR_RAISE_SYSCALL("calling socket()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_CREATE_SOCKET, -1);
    }
    return sock;
}

int BIO_connect(int sock, const BIO_ADDR *addr, int options) {
    if (sock == -1) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_INVALID_SOCKET, 0);
    // The mode is set either way, so leaving out BIO_SOCK_NONBLOCK puts the socket back into
    // blocking mode. This must come before the connect, which would otherwise use the old mode.
    if (!BIO_socket_nbio(sock, (options & BIO_SOCK_NONBLOCK) != 0)) return 0;
    if ((options & BIO_SOCK_KEEPALIVE) && set_int_option(sock, BSD_SOL_SOCKET, BSD_SO_KEEPALIVE) != 0) {
        VNR_RAISE_SYSCALL("calling setsockopt()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_KEEPALIVE, 0);
    }
    if ((options & BIO_SOCK_NODELAY) && set_int_option(sock, BSD_IPPROTO_TCP, BSD_TCP_NODELAY) != 0) {
        VNR_RAISE_SYSCALL("calling setsockopt()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_NODELAY, 0);
    }
    if (frame_connect(sock, BIO_ADDR_sockaddr(addr), BIO_ADDR_sockaddr_size(addr)) == -1) {
        // A non-blocking connect still in progress also returns 0 but queues no connect error. The
        // caller can tell the cases apart with BIO_sock_should_retry(-1) while the error number is
        // unchanged.
        if (!BIO_sock_should_retry(-1)) {
            VNR_RAISE_SYSCALL("calling connect()");
            VNR_RAISE(ERR_LIB_BIO, BIO_R_CONNECT_ERROR);
        }
        return 0;
    }
    return 1;
}

int BIO_bind(int sock, const BIO_ADDR *addr, int options) {
    if (sock == -1) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_INVALID_SOCKET, 0);
    // Address reuse is checked during the bind, so setting it afterwards would not help this call.
    if ((options & BIO_SOCK_REUSEADDR) && set_int_option(sock, BSD_SOL_SOCKET, BSD_SO_REUSEADDR) != 0) {
        VNR_RAISE_SYSCALL("calling setsockopt()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_REUSEADDR, 0);
    }
    if (frame_bind(sock, BIO_ADDR_sockaddr(addr), BIO_ADDR_sockaddr_size(addr)) != 0) {
        VNR_RAISE_SYSCALL("calling bind()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_BIND_SOCKET, 0);
    }
    return 1;
}

int BIO_listen(int sock, const BIO_ADDR *addr, int options) {
    if (sock == -1) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_INVALID_SOCKET, 0);
    int32 socktype = 0;
    uint32 len = sizeof socktype;
    if (frame_getsockopt(sock, BSD_SOL_SOCKET, BSD_SO_TYPE, &socktype, &len) != 0 || len != sizeof socktype) {
        VNR_RAISE_SYSCALL("calling getsockopt()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_GETTING_SOCKTYPE, 0);
    }
    if (!BIO_socket_nbio(sock, (options & BIO_SOCK_NONBLOCK) != 0)) return 0;
    if ((options & BIO_SOCK_KEEPALIVE) && set_int_option(sock, BSD_SOL_SOCKET, BSD_SO_KEEPALIVE) != 0) {
        VNR_RAISE_SYSCALL("calling setsockopt()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_KEEPALIVE, 0);
    }
    if ((options & BIO_SOCK_NODELAY) && set_int_option(sock, BSD_IPPROTO_TCP, BSD_TCP_NODELAY) != 0) {
        VNR_RAISE_SYSCALL("calling setsockopt()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_NODELAY, 0);
    }
    // The same options are handed on, which is how BIO_SOCK_REUSEADDR takes effect for a listener.
    if (!BIO_bind(sock, addr, options)) return 0;
    // Datagram sockets have no listening state, so for them the work ends with the bind.
    if (socktype != BSD_SOCK_DGRAM && frame_listen(sock, 5) == -1) {
        VNR_RAISE_SYSCALL("calling listen()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNABLE_TO_LISTEN_SOCKET, 0);
    }
    return 1;
}

int BIO_accept_ex(int accept_sock, BIO_ADDR *addr_, int options) {
    BIO_ADDR local{};
    // A caller that does not need the peer's address may pass null; it is then stored in the local
    // and dropped.
    BIO_ADDR *addr = addr_ ? addr_ : &local;
    uint32 len = sizeof(BIO_ADDR);
    int sock = frame_accept(accept_sock, BIO_ADDR_sockaddr_mutable(addr), &len);
    if (sock == -1) {
        if (!BIO_sock_should_retry(sock)) {
            VNR_RAISE_SYSCALL("calling accept()");
            VNR_RAISE(ERR_LIB_BIO, BIO_R_ACCEPT_ERROR);
        }
        return -1;
    }
    // The mode is set explicitly because systems differ on whether an accepted socket inherits it
    // from the listener.
    if (!BIO_socket_nbio(sock, (options & BIO_SOCK_NONBLOCK) != 0)) {
        frame_closesocket(sock);
        return -1;
    }
    return sock;
}

int BIO_closesocket(int sock) {
    if (sock < 0 || frame_closesocket(sock) < 0) return 0;
    return 1;
}

int BIO_sock_info(int sock, int type, void *info) {
    if (type != BIO_SOCK_INFO_ADDRESS) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNKNOWN_INFO_TYPE, 0);
    auto *addr = static_cast<BIO_ADDR *>(info);
    uint32 len = sizeof(BIO_ADDR);
    if (frame_getsockname(sock, BIO_ADDR_sockaddr_mutable(addr), &len) == -1) {
        VNR_RAISE_SYSCALL("calling getsockname()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_GETSOCKNAME_ERROR, 0);
    }
    // The call reports the full address length even when it copied less, so a length above the
    // buffer size reveals a cut-off address.
    if (len > sizeof(BIO_ADDR)) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_GETSOCKNAME_TRUNCATED_ADDRESS, 0);
    return 1;
}

}  // extern "C"

// Error classification, non-blocking mode, pending errors, waiting for
// readiness and the older convenience operations over host and port texts.

#include "internal/bio_net.h"
#include "internal/mem.h"
#include "internal/time.h"

#include <cstring>

extern "C" {

// Sorts socket error numbers into transient and fatal, switches descriptors between blocking and
// non-blocking mode, and waits on them with select. The text-based calls further down combine
// address lookup with the socket calls and free the lookup results themselves. The retry test
// reads the current error number, so it has to follow the failed call before anything else changes
// that number.
int BIO_sock_init(void) { return 1; }

int BIO_sock_non_fatal_error(int error) {
    switch (error) {
    case BSD_EINTR:
    case BSD_EWOULDBLOCK:
    case BSD_EINPROGRESS:
    case BSD_EALREADY:
    case BSD_ENOTCONN:
        return 1;
    default:
        return 0;
    }
}

int BIO_sock_should_retry(int i) {
    // Only 0 and -1 count as failures; after a positive result the error number is stale and is
    // not consulted.
    if (i == 0 || i == -1) return BIO_sock_non_fatal_error(frame_get_errno());
    return 0;
}

int BIO_socket_ioctl(int fd, long type, void *arg) {
    int r = frame_ioctlsocket(fd, static_cast<uint32>(type), arg);
    if (r < 0) VNR_RAISE_SYSCALL("calling ioctlsocket()");
    return r;
}

// Any non-zero mode turns non-blocking on and 0 turns it off. Unlike BIO_socket_ioctl, success is
// 1 and failure 0.
int BIO_socket_nbio(int fd, int mode) {
    int32 on = mode;
    int r = frame_ioctlsocket(fd, BSD_FIONBIO, &on);
    if (r < 0) VNR_RAISE_SYSCALL("calling ioctlsocket()");
    return r == 0;
}

int BIO_set_tcp_ndelay(int sock, int turn_on) {
    int32 on = turn_on;
    return frame_setsockopt(sock, BSD_IPPROTO_TCP, BSD_TCP_NODELAY, &on, sizeof on) == 0;
}

// Returns 0 when nothing is pending. Reading SO_ERROR also clears it, so a second call does not
// report the same error again.
int BIO_sock_error(int sock) {
    int32 j = 0;
    uint32 len = sizeof j;
    if (frame_getsockopt(sock, BSD_SOL_SOCKET, BSD_SO_ERROR, &j, &len) < 0) return frame_get_errno();
    return j;
}

int BIO_socket_wait(int fd, int for_read, time_t max_time) {
    // A bsd_fd_set has room only for descriptors below BSD_FD_SETSIZE; setting a larger one would
    // write outside it.
    if (fd < 0 || fd >= BSD_FD_SETSIZE) return -1;
    if (max_time == 0) return 1;
    time_t now = vnr_time(nullptr);
    if (static_cast<uint64_t>(max_time) < static_cast<uint64_t>(now)) return 0;
    bsd_fd_set set;
    BSD_FD_ZERO(&set);
    BSD_FD_SET(fd, &set);
    // The deadline is absolute but select wants a duration: max_time 105 at time 100 waits up to 5
    // seconds, and equal times make it a plain poll.
    uint64_t left = static_cast<uint64_t>(max_time - now);
    bsd_timeval tv{static_cast<uint32>(left > UINT32_MAX ? UINT32_MAX : left), 0};
    return frame_select(fd + 1, for_read ? &set : nullptr, for_read ? nullptr : &set, nullptr, &tv);
}

bsd_hostent *BIO_get_host_by_name(const char *name) { return frame_gethostbyname(name); }

int BIO_get_host_ip(const char *str, unsigned char *ip) {
    BIO_ADDRINFO *res = nullptr;
    int ok = 0;
    if (!BIO_lookup(str, nullptr, BIO_LOOKUP_CLIENT, BSD_AF_INET, BSD_SOCK_STREAM, &res)) {
        ERR_attach_texts(2, "host=", str);
        return 0;
    }
    if (!res || BIO_ADDRINFO_family(res) != BSD_AF_INET) {
        VNR_RAISE(ERR_LIB_BIO, BIO_R_GETHOSTBYNAME_ADDR_IS_NOT_AF_INET);
    } else {
        size_t l = 0;
        // The first call only asks for the length, so ip, which must have room for 4 bytes, is
        // written only for a 4-byte address.
        if (BIO_ADDR_raw_address(BIO_ADDRINFO_address(res), nullptr, &l) && l == 4) {
            BIO_ADDR_raw_address(BIO_ADDRINFO_address(res), ip, &l);
            ok = 1;
        }
    }
    BIO_ADDRINFO_free(res);
    return ok;
}

int BIO_get_port(const char *str, unsigned short *port_ptr) {
    BIO_ADDRINFO *res = nullptr;
    int ok = 0;
    if (!str) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_NO_PORT_DEFINED, 0);
    if (!BIO_lookup(nullptr, str, BIO_LOOKUP_CLIENT, BSD_AF_INET, BSD_SOCK_STREAM, &res)) {
        ERR_attach_texts(2, "host=", str);
        return 0;
    }
    if (!res || BIO_ADDRINFO_family(res) != BSD_AF_INET) {
        VNR_RAISE(ERR_LIB_BIO, BIO_R_ADDRINFO_ADDR_IS_NOT_AF_INET);
    } else {
        // The port as a number.
        unsigned short net = BIO_ADDR_port(BIO_ADDRINFO_address(res));
        // Joining the bytes high first gives the same number on any host byte order: 01 BB becomes
        // 1 * 256 + 187 = 443.
        const auto *b = reinterpret_cast<const unsigned char *>(&net);
        *port_ptr = static_cast<unsigned short>(b[0] << 8 | b[1]);
        ok = 1;
    }
    BIO_ADDRINFO_free(res);
    return ok;
}

int BIO_get_accept_socket(char *host_port, int bind_mode) {
    int s = -1;
    char *host = nullptr, *port = nullptr;
    BIO_ADDRINFO *res = nullptr;
    if (!BIO_parse_hostserv(host_port, &host, &port, BIO_PARSE_PRIO_SERV)) return -1;
    if (BIO_lookup(host, port, BIO_LOOKUP_SERVER, BSD_AF_UNSPEC, BSD_SOCK_STREAM, &res) && res) {
        s = BIO_socket(BIO_ADDRINFO_family(res), BIO_ADDRINFO_socktype(res), BIO_ADDRINFO_protocol(res), 0);
        if (s != -1 && !BIO_listen(s, BIO_ADDRINFO_address(res), bind_mode ? BIO_SOCK_REUSEADDR : 0)) {
            // The socket is still open after a failed listen and the caller only gets -1, so it
            // must be closed here.
            BIO_closesocket(s);
            s = -1;
        }
    }
    BIO_ADDRINFO_free(res);
    VNR_free(host);
    VNR_free(port);
    return s;
}

// Returns the new socket, -2 when the caller may try again, or -1 on failure. If ip_port is given,
// it receives an allocated host:port string that the caller must free.
int BIO_accept(int sock, char **ip_port) {
    BIO_ADDR res{};
    int ret = BIO_accept_ex(sock, &res, 0);
    if (ret == -1) {
        if (BIO_sock_should_retry(ret)) return -2;
        VNR_RAISE_SYSCALL("calling accept()");
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_ACCEPT_ERROR, -1);
    }
    if (ip_port) {
        char *host = BIO_ADDR_host_string(&res, 1);
        char *port = BIO_ADDR_service_string(&res, 1);
        if (host && port) {
            // The 2 covers the colon and the terminator: a 9-character host and a 4-character port
            // take 15 bytes. The copies write no terminator, so the zeroed allocation has to
            // supply it.
            size_t n = std::strlen(host) + std::strlen(port) + 2;
            *ip_port = static_cast<char *>(VNR_zalloc(n));
            if (*ip_port) {
                std::memcpy(*ip_port, host, std::strlen(host));
                (*ip_port)[std::strlen(host)] = ':';
                std::memcpy(*ip_port + std::strlen(host) + 1, port, std::strlen(port));
            }
        } else {
            *ip_port = nullptr;
            VNR_RAISE(ERR_LIB_BIO, ERR_R_BIO_LIB);
        }
        if (!*ip_port) {
            // A caller that asked for the address text gets no socket without it, so the accepted
            // one is closed to avoid a leak.
            BIO_closesocket(ret);
            ret = -1;
        }
        VNR_free(host);
        VNR_free(port);
    }
    return ret;
}

}  // extern "C"

void bio_sock_cleanup(void) {}

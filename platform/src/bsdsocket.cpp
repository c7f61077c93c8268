// Simulated bsdsocket.library over the host's IPv4 sockets.
//
// The library in the system list only hands out socket bases: every Open
// makes a new base with its own "main" interface, its own table of 256
// descriptors (each one a host socket), its error-number location, break
// mask and the static storage of its lookups.  Everything that crosses the
// interface is in AmigaOS (BSD) terms; the translation to and from Linux
// happens here and nowhere else.

#include "sim_internal.h"
#include "platform/bsdsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// ---- error numbers --------------------------------------------------------

int32 bsd_errno_from_host(int e) {
    switch (e) {
    case 0: return 0;
    case EPERM: return BSD_EPERM;
    case ENOENT: return BSD_ENOENT;
    case EINTR: return BSD_EINTR;
    case EIO: return BSD_EIO;
    case EBADF: return BSD_EBADF;
    case ENOMEM: return BSD_ENOMEM;
    case EACCES: return BSD_EACCES;
    case EFAULT: return BSD_EFAULT;
    case EBUSY: return BSD_EBUSY;
    case EEXIST: return BSD_EEXIST;
    case EINVAL: return BSD_EINVAL;
    case ENFILE: return BSD_ENFILE;
    case EMFILE: return BSD_EMFILE;
    case ENOTTY: return BSD_ENOTTY;
    case EPIPE: return BSD_EPIPE;
    case EAGAIN: return BSD_EAGAIN;
    case EINPROGRESS: return BSD_EINPROGRESS;
    case EALREADY: return BSD_EALREADY;
    case ENOTSOCK: return BSD_ENOTSOCK;
    case EDESTADDRREQ: return BSD_EDESTADDRREQ;
    case EMSGSIZE: return BSD_EMSGSIZE;
    case EPROTOTYPE: return BSD_EPROTOTYPE;
    case ENOPROTOOPT: return BSD_ENOPROTOOPT;
    case EPROTONOSUPPORT: return BSD_EPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return BSD_ESOCKTNOSUPPORT;
    case EOPNOTSUPP: return BSD_EOPNOTSUPP;
    case EPFNOSUPPORT: return BSD_EPFNOSUPPORT;
    case EAFNOSUPPORT: return BSD_EAFNOSUPPORT;
    case EADDRINUSE: return BSD_EADDRINUSE;
    case EADDRNOTAVAIL: return BSD_EADDRNOTAVAIL;
    case ENETDOWN: return BSD_ENETDOWN;
    case ENETUNREACH: return BSD_ENETUNREACH;
    case ENETRESET: return BSD_ENETRESET;
    case ECONNABORTED: return BSD_ECONNABORTED;
    case ECONNRESET: return BSD_ECONNRESET;
    case ENOBUFS: return BSD_ENOBUFS;
    case EISCONN: return BSD_EISCONN;
    case ENOTCONN: return BSD_ENOTCONN;
    case ESHUTDOWN: return BSD_ESHUTDOWN;
    case ETIMEDOUT: return BSD_ETIMEDOUT;
    case ECONNREFUSED: return BSD_ECONNREFUSED;
    case ENAMETOOLONG: return BSD_ENAMETOOLONG;
    case EHOSTDOWN: return BSD_EHOSTDOWN;
    case EHOSTUNREACH: return BSD_EHOSTUNREACH;
    default: return BSD_EIO;
    }
}

// ---- the bases ------------------------------------------------------------

struct SockState {
    std::mutex lock;
    int fds[BSD_FD_SETSIZE];
    int32 errno_cell = 0;
    int32 *errno_ptr = nullptr;
    uint32 break_mask = 0;
    // Static storage of the lookups.
    bsd_hostent host{};
    std::string host_name;
    std::vector<uint32> host_addrs;
    std::vector<char *> host_addr_ptrs;
    char *no_aliases[1] = {nullptr};
    bsd_servent serv{};
    std::string serv_name, serv_proto;
    char ntoa[16] = {0};
    SockState() {
        for (int &fd : fds) fd = -1;
    }
};

struct SockBase {
    Library lib;
    SockState *st;
};

struct Injection {
    int32 result = 0;
    int32 error_number = 0;
    long count = 0;
};

struct Shared {
    std::mutex lock;
    Library *primary = nullptr;
    std::map<std::string, Injection> injections;
    std::map<std::string, std::vector<uint32>> hosts;
};

Shared &shared() {
    static Shared *s = new Shared();
    return *s;
}

SockState *state_of(SocketIFace *self) {
    return reinterpret_cast<SockBase *>(self->Data.LibBase)->st;
}

void set_errno(SockState *st, int32 value) {
    st->errno_cell = value;
    if (st->errno_ptr) *st->errno_ptr = value;
}

int32 fail_host(SockState *st) {
    set_errno(st, bsd_errno_from_host(errno));
    return -1;
}

int32 fail_with(SockState *st, int32 e) {
    set_errno(st, e);
    return -1;
}

// A test may make a call fail without reaching the host.
bool injected(SockState *st, const char *call, int32 *result) {
    std::lock_guard<std::mutex> g(shared().lock);
    auto it = shared().injections.find(call);
    if (it == shared().injections.end() || it->second.count <= 0) return false;
    if (--it->second.count == 0) {
        *result = it->second.result;
        set_errno(st, it->second.error_number);
        shared().injections.erase(it);
        return true;
    }
    *result = it->second.result;
    set_errno(st, it->second.error_number);
    return true;
}

// The host socket of a descriptor, or -1 (with EBADF set).
int host_fd(SockState *st, int32 s) {
    if (s < 0 || s >= BSD_FD_SETSIZE || st->fds[s] < 0) {
        set_errno(st, BSD_EBADF);
        return -1;
    }
    return st->fds[s];
}

int32 new_descriptor(SockState *st, int fd) {
    std::lock_guard<std::mutex> g(st->lock);
    for (int32 i = 0; i < BSD_FD_SETSIZE; ++i) {
        if (st->fds[i] < 0) {
            st->fds[i] = fd;
            return i;
        }
    }
    ::close(fd);
    return fail_with(st, BSD_EMFILE);
}

bool to_host_addr(SockState *st, const bsd_sockaddr *a, uint32 len, sockaddr_in *out) {
    if (!a || len < sizeof(bsd_sockaddr_in)) {
        fail_with(st, BSD_EINVAL);
        return false;
    }
    bsd_sockaddr_in in;
    std::memcpy(&in, a, sizeof in);
    if (in.sin_family != BSD_AF_INET) {
        fail_with(st, BSD_EAFNOSUPPORT);
        return false;
    }
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = in.sin_port;
    out->sin_addr.s_addr = in.sin_addr;
    return true;
}

// Writes a host address as the BSD record, truncated to *len bytes; *len
// becomes the full length (16).
void from_host_addr(const sockaddr_storage &h, bsd_sockaddr *out, uint32 *len) {
    bsd_sockaddr_in in{};
    in.sin_len = sizeof in;
    if (h.ss_family == AF_INET) {
        const auto *hin = reinterpret_cast<const sockaddr_in *>(&h);
        in.sin_family = BSD_AF_INET;
        in.sin_port = hin->sin_port;
        in.sin_addr = hin->sin_addr.s_addr;
    }
    if (out && len) std::memcpy(out, &in, *len < sizeof in ? *len : sizeof in);
    if (len) *len = sizeof in;
}

int host_msg_flags(int32 flags) {
    int f = 0;
    if (flags & BSD_MSG_OOB) f |= MSG_OOB;
    if (flags & BSD_MSG_PEEK) f |= MSG_PEEK;
    if (flags & BSD_MSG_DONTROUTE) f |= MSG_DONTROUTE;
    if (flags & BSD_MSG_WAITALL) f |= MSG_WAITALL;
    if (flags & BSD_MSG_DONTWAIT) f |= MSG_DONTWAIT;
    return f;
}

// ---- the calls ------------------------------------------------------------

int32 s_socket(SocketIFace *self, int32 domain, int32 type, int32 protocol) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "socket", &r)) return r;
    if (domain != BSD_AF_INET) return fail_with(st, BSD_EAFNOSUPPORT);
    int htype;
    if (type == BSD_SOCK_STREAM) htype = SOCK_STREAM;
    else if (type == BSD_SOCK_DGRAM) htype = SOCK_DGRAM;
    else return fail_with(st, BSD_ESOCKTNOSUPPORT);
    if (protocol != 0 && protocol != BSD_IPPROTO_TCP && protocol != BSD_IPPROTO_UDP)
        return fail_with(st, BSD_EPROTONOSUPPORT);
    int fd = ::socket(AF_INET, htype | SOCK_CLOEXEC, protocol);
    if (fd < 0) return fail_host(st);
    return new_descriptor(st, fd);
}

int32 s_bind(SocketIFace *self, int32 s, const bsd_sockaddr *name, uint32 namelen) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "bind", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    sockaddr_in a;
    if (!to_host_addr(st, name, namelen, &a)) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return fail_host(st);
    return 0;
}

int32 s_listen(SocketIFace *self, int32 s, int32 backlog) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "listen", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    if (::listen(fd, backlog) != 0) return fail_host(st);
    return 0;
}

int32 s_accept(SocketIFace *self, int32 s, bsd_sockaddr *addr, uint32 *addrlen) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "accept", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    int nfd;
    do {
        nfd = ::accept4(fd, reinterpret_cast<sockaddr *>(&peer), &plen, SOCK_CLOEXEC);
    } while (nfd < 0 && errno == ECONNABORTED);
    if (nfd < 0) return fail_host(st);
    int32 d = new_descriptor(st, nfd);
    if (d >= 0) from_host_addr(peer, addr, addrlen);
    return d;
}

int32 s_connect(SocketIFace *self, int32 s, const bsd_sockaddr *name, uint32 namelen) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "connect", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    sockaddr_in a;
    if (!to_host_addr(st, name, namelen, &a)) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return fail_host(st);
    return 0;
}

int32 s_sendto(SocketIFace *self, int32 s, const void *msg, int32 len, int32 flags,
               const bsd_sockaddr *to, uint32 tolen) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "sendto", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    if (len < 0) return fail_with(st, BSD_EINVAL);
    ssize_t n;
    if (to) {
        sockaddr_in a;
        if (!to_host_addr(st, to, tolen, &a)) return -1;
        n = ::sendto(fd, msg, static_cast<size_t>(len), host_msg_flags(flags) | MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        n = ::sendto(fd, msg, static_cast<size_t>(len), host_msg_flags(flags) | MSG_NOSIGNAL,
                     nullptr, 0);
    }
    if (n < 0) return fail_host(st);
    return static_cast<int32>(n);
}

int32 s_send(SocketIFace *self, int32 s, const void *msg, int32 len, int32 flags) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "send", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    if (len < 0) return fail_with(st, BSD_EINVAL);
    ssize_t n = ::send(fd, msg, static_cast<size_t>(len), host_msg_flags(flags) | MSG_NOSIGNAL);
    if (n < 0) return fail_host(st);
    return static_cast<int32>(n);
}

int32 s_recvfrom(SocketIFace *self, int32 s, void *buf, int32 len, int32 flags, bsd_sockaddr *from,
                 uint32 *fromlen) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "recvfrom", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    if (len < 0) return fail_with(st, BSD_EINVAL);
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    ssize_t n = ::recvfrom(fd, buf, static_cast<size_t>(len), host_msg_flags(flags),
                           reinterpret_cast<sockaddr *>(&peer), &plen);
    if (n < 0) return fail_host(st);
    if (from && fromlen) from_host_addr(peer, from, fromlen);
    return static_cast<int32>(n);
}

int32 s_recv(SocketIFace *self, int32 s, void *buf, int32 len, int32 flags) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "recv", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    if (len < 0) return fail_with(st, BSD_EINVAL);
    ssize_t n = ::recv(fd, buf, static_cast<size_t>(len), host_msg_flags(flags));
    if (n < 0) return fail_host(st);
    return static_cast<int32>(n);
}

int32 s_shutdown(SocketIFace *self, int32 s, int32 how) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "shutdown", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    int h = how == BSD_SHUT_RD ? SHUT_RD : how == BSD_SHUT_WR ? SHUT_WR : how == BSD_SHUT_RDWR ? SHUT_RDWR : -1;
    if (h < 0) return fail_with(st, BSD_EINVAL);
    if (::shutdown(fd, h) != 0) return fail_host(st);
    return 0;
}

// Option translation: level and name to the host's, with the value's kind.
enum class OptKind { Int, Time, Linger, Error, Type };

bool host_option(int32 level, int32 name, int *hlevel, int *hname, OptKind *kind) {
    *kind = OptKind::Int;
    if (level == BSD_SOL_SOCKET) {
        *hlevel = SOL_SOCKET;
        switch (name) {
        case BSD_SO_DEBUG: *hname = SO_DEBUG; return true;
        case BSD_SO_ACCEPTCONN: *hname = SO_ACCEPTCONN; return true;
        case BSD_SO_REUSEADDR: *hname = SO_REUSEADDR; return true;
        case BSD_SO_KEEPALIVE: *hname = SO_KEEPALIVE; return true;
        case BSD_SO_DONTROUTE: *hname = SO_DONTROUTE; return true;
        case BSD_SO_BROADCAST: *hname = SO_BROADCAST; return true;
        case BSD_SO_OOBINLINE: *hname = SO_OOBINLINE; return true;
        case BSD_SO_SNDBUF: *hname = SO_SNDBUF; return true;
        case BSD_SO_RCVBUF: *hname = SO_RCVBUF; return true;
        case BSD_SO_SNDLOWAT: *hname = SO_SNDLOWAT; return true;
        case BSD_SO_RCVLOWAT: *hname = SO_RCVLOWAT; return true;
        case BSD_SO_LINGER: *hname = SO_LINGER; *kind = OptKind::Linger; return true;
        case BSD_SO_SNDTIMEO: *hname = SO_SNDTIMEO; *kind = OptKind::Time; return true;
        case BSD_SO_RCVTIMEO: *hname = SO_RCVTIMEO; *kind = OptKind::Time; return true;
        case BSD_SO_ERROR: *hname = SO_ERROR; *kind = OptKind::Error; return true;
        case BSD_SO_TYPE: *hname = SO_TYPE; *kind = OptKind::Type; return true;
        default: return false;
        }
    }
    if (level == BSD_IPPROTO_TCP && name == BSD_TCP_NODELAY) {
        *hlevel = IPPROTO_TCP;
        *hname = TCP_NODELAY;
        return true;
    }
    return false;
}

int32 s_setsockopt(SocketIFace *self, int32 s, int32 level, int32 optname, const void *optval,
                   uint32 optlen) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "setsockopt", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    int hl, hn;
    OptKind kind;
    if (!host_option(level, optname, &hl, &hn, &kind) || kind == OptKind::Error || kind == OptKind::Type)
        return fail_with(st, BSD_ENOPROTOOPT);
    if (!optval) return fail_with(st, BSD_EFAULT);
    int rc;
    if (kind == OptKind::Time) {
        if (optlen < sizeof(bsd_timeval)) return fail_with(st, BSD_EINVAL);
        bsd_timeval tv;
        std::memcpy(&tv, optval, sizeof tv);
        if (tv.tv_usec >= 1000000) return fail_with(st, BSD_EINVAL);
        timeval h{};
        h.tv_sec = static_cast<time_t>(tv.tv_sec);
        h.tv_usec = static_cast<suseconds_t>(tv.tv_usec);
        rc = ::setsockopt(fd, hl, hn, &h, sizeof h);
    } else if (kind == OptKind::Linger) {
        if (optlen < 2 * sizeof(int32)) return fail_with(st, BSD_EINVAL);
        int32 v[2];
        std::memcpy(v, optval, sizeof v);
        linger l{v[0], v[1]};
        rc = ::setsockopt(fd, hl, hn, &l, sizeof l);
    } else {
        if (optlen < sizeof(int32)) return fail_with(st, BSD_EINVAL);
        int32 v;
        std::memcpy(&v, optval, sizeof v);
        int hv = v;
        rc = ::setsockopt(fd, hl, hn, &hv, sizeof hv);
    }
    if (rc != 0) return fail_host(st);
    return 0;
}

int32 s_getsockopt(SocketIFace *self, int32 s, int32 level, int32 optname, void *optval,
                   uint32 *optlen) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "getsockopt", &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    int hl, hn;
    OptKind kind;
    if (!host_option(level, optname, &hl, &hn, &kind)) return fail_with(st, BSD_ENOPROTOOPT);
    if (!optval || !optlen) return fail_with(st, BSD_EFAULT);
    if (kind == OptKind::Time) {
        if (*optlen < sizeof(bsd_timeval)) return fail_with(st, BSD_EINVAL);
        timeval h{};
        socklen_t hlen = sizeof h;
        if (::getsockopt(fd, hl, hn, &h, &hlen) != 0) return fail_host(st);
        bsd_timeval tv{static_cast<uint32>(h.tv_sec), static_cast<uint32>(h.tv_usec)};
        std::memcpy(optval, &tv, sizeof tv);
        *optlen = sizeof tv;
        return 0;
    }
    if (kind == OptKind::Linger) {
        if (*optlen < 2 * sizeof(int32)) return fail_with(st, BSD_EINVAL);
        linger l{};
        socklen_t hlen = sizeof l;
        if (::getsockopt(fd, hl, hn, &l, &hlen) != 0) return fail_host(st);
        int32 v[2] = {l.l_onoff, l.l_linger};
        std::memcpy(optval, v, sizeof v);
        *optlen = sizeof v;
        return 0;
    }
    if (*optlen < sizeof(int32)) return fail_with(st, BSD_EINVAL);
    int hv = 0;
    socklen_t hlen = sizeof hv;
    if (::getsockopt(fd, hl, hn, &hv, &hlen) != 0) return fail_host(st);
    int32 v = hv;
    if (kind == OptKind::Error) v = bsd_errno_from_host(hv);
    if (kind == OptKind::Type) v = hv == SOCK_STREAM ? BSD_SOCK_STREAM : hv == SOCK_DGRAM ? BSD_SOCK_DGRAM : hv;
    std::memcpy(optval, &v, sizeof v);
    *optlen = sizeof v;
    return 0;
}

int32 name_call(SocketIFace *self, const char *call, int32 s, bsd_sockaddr *name, uint32 *namelen,
                int (*fn)(int, sockaddr *, socklen_t *)) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, call, &r)) return r;
    int fd = host_fd(st, s);
    if (fd < 0) return -1;
    if (!name || !namelen) return fail_with(st, BSD_EFAULT);
    sockaddr_storage h{};
    socklen_t hlen = sizeof h;
    if (fn(fd, reinterpret_cast<sockaddr *>(&h), &hlen) != 0) return fail_host(st);
    from_host_addr(h, name, namelen);
    return 0;
}

int32 s_getsockname(SocketIFace *self, int32 s, bsd_sockaddr *name, uint32 *namelen) {
    return name_call(self, "getsockname", s, name, namelen, ::getsockname);
}

int32 s_getpeername(SocketIFace *self, int32 s, bsd_sockaddr *name, uint32 *namelen) {
    return name_call(self, "getpeername", s, name, namelen, ::getpeername);
}

int32 s_ioctl(SocketIFace *self, int32 d, uint32 request, char *argp) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "IoctlSocket", &r)) return r;
    int fd = host_fd(st, d);
    if (fd < 0) return -1;
    if (!argp) return fail_with(st, BSD_EFAULT);
    if (request == BSD_FIONBIO) {
        int32 on;
        std::memcpy(&on, argp, sizeof on);
        int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0) return fail_host(st);
        fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
        if (::fcntl(fd, F_SETFL, fl) != 0) return fail_host(st);
        return 0;
    }
    if (request == BSD_FIONREAD) {
        int n = 0;
        if (::ioctl(fd, FIONREAD, &n) != 0) return fail_host(st);
        int32 v = n;
        std::memcpy(argp, &v, sizeof v);
        return 0;
    }
    return fail_with(st, BSD_EINVAL);
}

int32 s_close(SocketIFace *self, int32 d) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "CloseSocket", &r)) return r;
    int fd;
    {
        std::lock_guard<std::mutex> g(st->lock);
        if (d < 0 || d >= BSD_FD_SETSIZE || st->fds[d] < 0) return fail_with(st, BSD_EBADF);
        fd = st->fds[d];
        st->fds[d] = -1;
    }
    if (::close(fd) != 0 && errno != EINTR) return fail_host(st);
    return 0;
}

int32 s_waitselect(SocketIFace *self, int32 nfds, bsd_fd_set *rd, bsd_fd_set *wr, bsd_fd_set *ex,
                   bsd_timeval *timeout, uint32 *signals) {
    SockState *st = state_of(self);
    int32 r;
    if (injected(st, "WaitSelect", &r)) return r;
    if (signals) *signals = 0;
    if (nfds < 0 || nfds > BSD_FD_SETSIZE) return fail_with(st, BSD_EINVAL);
    std::vector<pollfd> pfds;
    std::vector<int32> which;
    for (int32 d = 0; d < nfds; ++d) {
        short ev = 0;
        if (rd && BSD_FD_ISSET(d, rd)) ev |= POLLIN;
        if (wr && BSD_FD_ISSET(d, wr)) ev |= POLLOUT;
        if (ex && BSD_FD_ISSET(d, ex)) ev |= POLLPRI;
        if (!ev) continue;
        int fd = host_fd(st, d);
        if (fd < 0) return -1;
        pfds.push_back({fd, ev, 0});
        which.push_back(d);
    }
    int ms = -1;
    if (timeout) {
        uint64 total = static_cast<uint64>(timeout->tv_sec) * 1000u + (timeout->tv_usec + 999u) / 1000u;
        ms = total > static_cast<uint64>(INT_MAX) ? INT_MAX : static_cast<int>(total);
    }
    int n = ::poll(pfds.data(), pfds.size(), ms);
    if (n < 0) return fail_host(st);
    if (rd) BSD_FD_ZERO(rd);
    if (wr) BSD_FD_ZERO(wr);
    if (ex) BSD_FD_ZERO(ex);
    int32 count = 0;
    for (size_t i = 0; i < pfds.size(); ++i) {
        short re = pfds[i].revents;
        int32 d = which[i];
        bool any = false;
        if (rd && (pfds[i].events & POLLIN) && (re & (POLLIN | POLLHUP | POLLERR))) {
            BSD_FD_SET(d, rd);
            any = true;
        }
        if (wr && (pfds[i].events & POLLOUT) && (re & (POLLOUT | POLLHUP | POLLERR))) {
            BSD_FD_SET(d, wr);
            any = true;
        }
        if (ex && (pfds[i].events & POLLPRI) && (re & POLLPRI)) {
            BSD_FD_SET(d, ex);
            any = true;
        }
        if (any) ++count;
    }
    return count;
}

bsd_hostent *fill_host(SockState *st, const char *name, const std::vector<uint32> &addrs) {
    st->host_name = name;
    st->host_addrs = addrs;
    st->host_addr_ptrs.clear();
    for (uint32 &a : st->host_addrs) st->host_addr_ptrs.push_back(reinterpret_cast<char *>(&a));
    st->host_addr_ptrs.push_back(nullptr);
    st->host.h_name = st->host_name.data();
    st->host.h_aliases = st->no_aliases;
    st->host.h_addrtype = BSD_AF_INET;
    st->host.h_length = 4;
    st->host.h_addr_list = st->host_addr_ptrs.data();
    return &st->host;
}

bsd_hostent *s_gethostbyname(SocketIFace *self, const char *name) {
    SockState *st = state_of(self);
    if (!name) return nullptr;
    {
        std::lock_guard<std::mutex> g(shared().lock);
        auto it = shared().hosts.find(name);
        if (it != shared().hosts.end()) return fill_host(st, name, it->second);
    }
    in_addr a;
    if (inet_aton(name, &a)) return fill_host(st, name, {a.s_addr});
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return nullptr;
    std::vector<uint32> addrs;
    for (addrinfo *p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET) continue;
        uint32 v = reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (uint32 x : addrs) seen = seen || x == v;
        if (!seen) addrs.push_back(v);
    }
    freeaddrinfo(res);
    if (addrs.empty()) return nullptr;
    return fill_host(st, name, addrs);
}

// Services known without a services file.
struct KnownService {
    const char *name;
    uint16 port;
};
constexpr KnownService kServices[] = {
    {"ftp", 21}, {"ssh", 22}, {"telnet", 23}, {"smtp", 25}, {"domain", 53}, {"http", 80},
    {"pop3", 110}, {"imap", 143}, {"ldap", 389}, {"https", 443}, {"smtps", 465},
    {"submission", 587}, {"ldaps", 636}, {"imaps", 993}, {"pop3s", 995},
};

bsd_servent *s_getservbyname(SocketIFace *self, const char *name, const char *proto) {
    SockState *st = state_of(self);
    if (!name) return nullptr;
    int port = -1;
    servent se, *res = nullptr;
    char buf[1024];
    if (getservbyname_r(name, proto, &se, buf, sizeof buf, &res) == 0 && res) {
        port = ntohs(static_cast<uint16>(res->s_port));
    } else if (!proto || std::strcmp(proto, "tcp") == 0 || std::strcmp(proto, "udp") == 0) {
        for (const KnownService &k : kServices)
            if (std::strcmp(k.name, name) == 0) port = k.port;
    }
    if (port < 0) return nullptr;
    st->serv_name = name;
    st->serv_proto = proto ? proto : "tcp";
    st->serv.s_name = st->serv_name.data();
    st->serv.s_aliases = st->no_aliases;
    st->serv.s_port = htons(static_cast<uint16>(port));
    st->serv.s_proto = st->serv_proto.data();
    return &st->serv;
}

char *s_ntoa(SocketIFace *self, uint32 in) {
    SockState *st = state_of(self);
    const auto *b = reinterpret_cast<const uint8 *>(&in);
    std::snprintf(st->ntoa, sizeof st->ntoa, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return st->ntoa;
}

int32 s_basetags(SocketIFace *self, const TagItem *tags) {
    SockState *st = state_of(self);
    UtilityIFace *u = sim::utility_iface();
    const TagItem *walk = tags;
    int32 index = 0;
    while (TagItem *ti = u->NextTagItem(u, &walk)) {
        ++index;
        Tag t = ti->ti_Tag;
        if (t == SBTM_SETVAL(SBTC_ERRNOLONGPTR)) {
            st->errno_ptr = reinterpret_cast<int32 *>(ti->ti_Data);
        } else if (t == SBTM_GETVAL(SBTC_ERRNOLONGPTR)) {
            *reinterpret_cast<int32 **>(ti->ti_Data) = st->errno_ptr;
        } else if (t == SBTM_SETVAL(SBTC_BREAKMASK)) {
            st->break_mask = static_cast<uint32>(ti->ti_Data);
        } else if (t == SBTM_GETREF(SBTC_BREAKMASK)) {
            *reinterpret_cast<uint32 *>(ti->ti_Data) = st->break_mask;
        } else if (t == SBTM_GETREF(SBTC_ERRNO)) {
            *reinterpret_cast<int32 *>(ti->ti_Data) = st->errno_cell;
        } else if (t == SBTM_SETVAL(SBTC_ERRNO)) {
            set_errno(st, static_cast<int32>(ti->ti_Data));
        } else {
            return index;
        }
    }
    return 0;
}

int32 s_errno(SocketIFace *self) { return state_of(self)->errno_cell; }

uint32 s_obtain(SocketIFace *self) { return sim::iface_obtain(reinterpret_cast<Interface *>(self)); }
uint32 s_release(SocketIFace *self) { return sim::iface_release(reinterpret_cast<Interface *>(self)); }

#define VEC(f) reinterpret_cast<VectorFn>(f)

const VectorFn kMainVectors[] = {
    VEC(s_obtain),      VEC(s_release),     VEC(s_socket),      VEC(s_bind),
    VEC(s_listen),      VEC(s_accept),      VEC(s_connect),     VEC(s_sendto),
    VEC(s_send),        VEC(s_recvfrom),    VEC(s_recv),        VEC(s_shutdown),
    VEC(s_setsockopt),  VEC(s_getsockopt),  VEC(s_getsockname), VEC(s_getpeername),
    VEC(s_ioctl),       VEC(s_close),       VEC(s_waitselect),  VEC(s_gethostbyname),
    VEC(s_getservbyname), VEC(s_ntoa),      VEC(s_basetags),    VEC(s_errno),
    reinterpret_cast<VectorFn>(static_cast<intptr_t>(-1)),
};
static_assert(sizeof(kMainVectors) / sizeof(VectorFn) - 1 ==
                  (sizeof(SocketIFace) - sizeof(InterfaceData)) / sizeof(void *),
              "every socket call has its vector");

// ---- the manager: Open makes a socket base ---------------------------------

Library *m_open(Interface *, uint32);
BPTR_SEGLIST m_close(Interface *self);
BPTR_SEGLIST m_expunge(Interface *) { return nullptr; }
uint32 m_obtain(Interface *self) { return sim::iface_obtain(self); }
uint32 m_release(Interface *self) { return sim::iface_release(self); }
void m_none() {}

const VectorFn kManagerVectors[] = {
    VEC(m_obtain), VEC(m_release), VEC(m_none), VEC(m_none), VEC(m_open), VEC(m_close),
    VEC(m_expunge), VEC(m_none), reinterpret_cast<VectorFn>(static_cast<intptr_t>(-1)),
};

const TagItem kManagerTags[] = {{MIT_Name, reinterpret_cast<uintptr_t>("__library")},
                                {MIT_VectorTable, reinterpret_cast<uintptr_t>(kManagerVectors)},
                                {MIT_Version, 1},
                                {TAG_DONE, 0}};
const TagItem kMainTags[] = {{MIT_Name, reinterpret_cast<uintptr_t>("main")},
                             {MIT_VectorTable, reinterpret_cast<uintptr_t>(kMainVectors)},
                             {MIT_Version, 1},
                             {TAG_DONE, 0}};
const TagItem *const kOpenerInterfaces[] = {kManagerTags, kMainTags, nullptr};
const TagItem *const kPrimaryInterfaces[] = {kManagerTags, nullptr};

void fill_node(Library *lib) {
    lib->lib_Node.ln_Type = NT_LIBRARY;
    lib->lib_Node.ln_Name = BSDSOCKET_NAME;
    lib->lib_Version = 4;
    lib->lib_Revision = 1;
}

Library *m_open(Interface *, uint32) {
    ExecIFace *exec = sim_exec();
    const TagItem tags[] = {{CLT_DataSize, sizeof(SockBase)},
                            {CLT_Interfaces, reinterpret_cast<uintptr_t>(kOpenerInterfaces)},
                            {TAG_DONE, 0}};
    Library *lib = exec->CreateLibrary(exec, tags);
    if (!lib) return nullptr;
    fill_node(lib);
    auto *sb = reinterpret_cast<SockBase *>(lib);
    sb->st = new (std::nothrow) SockState();
    if (!sb->st) {
        exec->DeleteLibrary(exec, lib);
        return nullptr;
    }
    lib->lib_OpenCnt = 1;
    return lib;
}

BPTR_SEGLIST m_close(Interface *self) {
    Library *lib = self->Data.LibBase;
    {
        std::lock_guard<std::mutex> g(shared().lock);
        if (lib == shared().primary) return nullptr;
    }
    auto *sb = reinterpret_cast<SockBase *>(lib);
    for (int &fd : sb->st->fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    delete sb->st;
    ExecIFace *exec = sim_exec();
    exec->DeleteLibrary(exec, lib);
    return nullptr;
}

SocketIFace *as_socket_iface(Interface *iface) { return reinterpret_cast<SocketIFace *>(iface); }

}  // namespace

namespace sim {

void bsdsocket_init(ExecIFace *exec) {
    const TagItem tags[] = {{CLT_DataSize, sizeof(SockBase)},
                            {CLT_Interfaces, reinterpret_cast<uintptr_t>(kPrimaryInterfaces)},
                            {TAG_DONE, 0}};
    Library *lib = exec->CreateLibrary(exec, tags);
    if (!lib) return;
    fill_node(lib);
    {
        std::lock_guard<std::mutex> g(shared().lock);
        shared().primary = lib;
    }
    exec->AddLibrary(exec, lib);
}

}  // namespace sim

extern "C" {

void sim_bsdsocket_fail_call(const char *call, int32 result, int32 error_number, long count) {
    std::lock_guard<std::mutex> g(shared().lock);
    if (count <= 0) {
        shared().injections.erase(call);
        return;
    }
    shared().injections[call] = Injection{result, error_number, count};
}

void sim_bsdsocket_set_host(const char *name, const uint32 *addresses, int count) {
    std::lock_guard<std::mutex> g(shared().lock);
    if (count <= 0) {
        shared().hosts.erase(name);
        return;
    }
    shared().hosts[name] = std::vector<uint32>(addresses, addresses + count);
}

int32 *sim_bsdsocket_errno_location(Interface *iface) {
    return state_of(as_socket_iface(iface))->errno_ptr;
}

uint32 sim_bsdsocket_break_mask(Interface *iface) {
    return state_of(as_socket_iface(iface))->break_mask;
}

int sim_bsdsocket_open_descriptors(Interface *iface) {
    SockState *st = state_of(as_socket_iface(iface));
    std::lock_guard<std::mutex> g(st->lock);
    int n = 0;
    for (int fd : st->fds) n += fd >= 0;
    return n;
}

}  // extern "C"

/* Simulated bsdsocket.library: the BSD socket interface of AmigaOS, IPv4
 * only.  Every OpenLibrary makes a new socket base with its own "main"
 * interface, descriptor table, error-number location and static lookup
 * storage; a task uses the base it opened.  Values are the AmigaOS (BSD)
 * ones: error numbers, option and level numbers, the sockaddr with its
 * length byte, the 8-byte time value and 256-bit descriptor sets. */
#ifndef PLATFORM_BSDSOCKET_H
#define PLATFORM_BSDSOCKET_H

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BSDSOCKET_NAME "bsdsocket.library"

/* Families, types, protocols. */
#define BSD_AF_UNSPEC 0
#define BSD_AF_INET 2
#define BSD_SOCK_STREAM 1
#define BSD_SOCK_DGRAM 2
#define BSD_IPPROTO_IP 0
#define BSD_IPPROTO_TCP 6
#define BSD_IPPROTO_UDP 17
#define BSD_INADDR_ANY 0x00000000u
#define BSD_INADDR_LOOPBACK 0x7F000001u /* host order */

/* Socket options. */
#define BSD_SOL_SOCKET 0xFFFF
#define BSD_SO_DEBUG 0x0001
#define BSD_SO_ACCEPTCONN 0x0002
#define BSD_SO_REUSEADDR 0x0004
#define BSD_SO_KEEPALIVE 0x0008
#define BSD_SO_DONTROUTE 0x0010
#define BSD_SO_BROADCAST 0x0020
#define BSD_SO_LINGER 0x0080
#define BSD_SO_OOBINLINE 0x0100
#define BSD_SO_SNDBUF 0x1001
#define BSD_SO_RCVBUF 0x1002
#define BSD_SO_SNDLOWAT 0x1003
#define BSD_SO_RCVLOWAT 0x1004
#define BSD_SO_SNDTIMEO 0x1005
#define BSD_SO_RCVTIMEO 0x1006
#define BSD_SO_ERROR 0x1007
#define BSD_SO_TYPE 0x1008
#define BSD_TCP_NODELAY 0x01

/* Message flags. */
#define BSD_MSG_OOB 0x01
#define BSD_MSG_PEEK 0x02
#define BSD_MSG_DONTROUTE 0x04
#define BSD_MSG_WAITALL 0x40
#define BSD_MSG_DONTWAIT 0x80

/* shutdown() directions. */
#define BSD_SHUT_RD 0
#define BSD_SHUT_WR 1
#define BSD_SHUT_RDWR 2

/* IoctlSocket requests. */
#define BSD_FIONBIO 0x8004667Eu
#define BSD_FIONREAD 0x4004667Fu

/* Error numbers (the BSD numbering). */
#define BSD_EPERM 1
#define BSD_ENOENT 2
#define BSD_EINTR 4
#define BSD_EIO 5
#define BSD_EBADF 9
#define BSD_ENOMEM 12
#define BSD_EACCES 13
#define BSD_EFAULT 14
#define BSD_EBUSY 16
#define BSD_EEXIST 17
#define BSD_EINVAL 22
#define BSD_ENFILE 23
#define BSD_EMFILE 24
#define BSD_ENOTTY 25
#define BSD_EPIPE 32
#define BSD_EAGAIN 35
#define BSD_EWOULDBLOCK 35
#define BSD_EINPROGRESS 36
#define BSD_EALREADY 37
#define BSD_ENOTSOCK 38
#define BSD_EDESTADDRREQ 39
#define BSD_EMSGSIZE 40
#define BSD_EPROTOTYPE 41
#define BSD_ENOPROTOOPT 42
#define BSD_EPROTONOSUPPORT 43
#define BSD_ESOCKTNOSUPPORT 44
#define BSD_EOPNOTSUPP 45
#define BSD_EPFNOSUPPORT 46
#define BSD_EAFNOSUPPORT 47
#define BSD_EADDRINUSE 48
#define BSD_EADDRNOTAVAIL 49
#define BSD_ENETDOWN 50
#define BSD_ENETUNREACH 51
#define BSD_ENETRESET 52
#define BSD_ECONNABORTED 53
#define BSD_ECONNRESET 54
#define BSD_ENOBUFS 55
#define BSD_EISCONN 56
#define BSD_ENOTCONN 57
#define BSD_ESHUTDOWN 58
#define BSD_ETIMEDOUT 60
#define BSD_ECONNREFUSED 61
#define BSD_ENAMETOOLONG 63
#define BSD_EHOSTDOWN 64
#define BSD_EHOSTUNREACH 65

/* The BSD socket address with its length byte: 16 bytes. */
struct bsd_sockaddr {
    uint8 sa_len;
    uint8 sa_family;
    char sa_data[14];
};

struct bsd_sockaddr_in {
    uint8 sin_len;
    uint8 sin_family;
    uint16 sin_port;  /* network order */
    uint32 sin_addr;  /* network order */
    uint8 sin_zero[8];
};

/* The 8-byte time value. */
struct bsd_timeval {
    uint32 tv_sec;
    uint32 tv_usec;
};

/* Descriptor sets of 256 bits. */
#define BSD_FD_SETSIZE 256
struct bsd_fd_set {
    uint32 fds_bits[BSD_FD_SETSIZE / 32];
};
#define BSD_FD_ZERO(set) do { for (int i_ = 0; i_ < BSD_FD_SETSIZE / 32; ++i_) (set)->fds_bits[i_] = 0; } while (0)
#define BSD_FD_SET(fd, set) ((set)->fds_bits[(unsigned)(fd) / 32] |= (1u << ((unsigned)(fd) % 32)))
#define BSD_FD_CLR(fd, set) ((set)->fds_bits[(unsigned)(fd) / 32] &= ~(1u << ((unsigned)(fd) % 32)))
#define BSD_FD_ISSET(fd, set) (((set)->fds_bits[(unsigned)(fd) / 32] >> ((unsigned)(fd) % 32)) & 1u)

/* Lookup results, in the socket base's static storage. */
struct bsd_hostent {
    char *h_name;
    char **h_aliases;
    int32 h_addrtype;
    int32 h_length;
    char **h_addr_list;
};

struct bsd_servent {
    char *s_name;
    char **s_aliases;
    int32 s_port; /* network order */
    char *s_proto;
};

/* Tags of SocketBaseTagList. */
#define SBTF_REF 0x8000u
#define SBTB_CODE 1
#define SBTS_CODE 0x3FFFu
#define SBTM_GETVAL(code) (TAG_USER | (((code) & SBTS_CODE) << SBTB_CODE))
#define SBTM_GETREF(code) (TAG_USER | SBTF_REF | (((code) & SBTS_CODE) << SBTB_CODE))
#define SBTM_SETVAL(code) (TAG_USER | (((code) & SBTS_CODE) << SBTB_CODE) | 1u)
#define SBTM_SETREF(code) (TAG_USER | SBTF_REF | (((code) & SBTS_CODE) << SBTB_CODE) | 1u)
#define SBTC_BREAKMASK 1
#define SBTC_ERRNO 6
#define SBTC_ERRNOLONGPTR 24 /* location of a 32-bit error number */

struct SocketIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct SocketIFace *Self);
    uint32 (*Release)(struct SocketIFace *Self);
    int32 (*socket)(struct SocketIFace *Self, int32 domain, int32 type, int32 protocol);
    int32 (*bind)(struct SocketIFace *Self, int32 s, const struct bsd_sockaddr *name, uint32 namelen);
    int32 (*listen)(struct SocketIFace *Self, int32 s, int32 backlog);
    int32 (*accept)(struct SocketIFace *Self, int32 s, struct bsd_sockaddr *addr, uint32 *addrlen);
    int32 (*connect)(struct SocketIFace *Self, int32 s, const struct bsd_sockaddr *name,
                     uint32 namelen);
    int32 (*sendto)(struct SocketIFace *Self, int32 s, const void *msg, int32 len, int32 flags,
                    const struct bsd_sockaddr *to, uint32 tolen);
    int32 (*send)(struct SocketIFace *Self, int32 s, const void *msg, int32 len, int32 flags);
    int32 (*recvfrom)(struct SocketIFace *Self, int32 s, void *buf, int32 len, int32 flags,
                      struct bsd_sockaddr *from, uint32 *fromlen);
    int32 (*recv)(struct SocketIFace *Self, int32 s, void *buf, int32 len, int32 flags);
    int32 (*shutdown)(struct SocketIFace *Self, int32 s, int32 how);
    int32 (*setsockopt)(struct SocketIFace *Self, int32 s, int32 level, int32 optname,
                        const void *optval, uint32 optlen);
    int32 (*getsockopt)(struct SocketIFace *Self, int32 s, int32 level, int32 optname,
                        void *optval, uint32 *optlen);
    int32 (*getsockname)(struct SocketIFace *Self, int32 s, struct bsd_sockaddr *name,
                         uint32 *namelen);
    int32 (*getpeername)(struct SocketIFace *Self, int32 s, struct bsd_sockaddr *name,
                         uint32 *namelen);
    int32 (*IoctlSocket)(struct SocketIFace *Self, int32 d, uint32 request, char *argp);
    int32 (*CloseSocket)(struct SocketIFace *Self, int32 d);
    /* select() with an optional signal mask (NULL: none). */
    int32 (*WaitSelect)(struct SocketIFace *Self, int32 nfds, struct bsd_fd_set *readfds,
                        struct bsd_fd_set *writefds, struct bsd_fd_set *exceptfds,
                        struct bsd_timeval *timeout, uint32 *signals);
    struct bsd_hostent *(*gethostbyname)(struct SocketIFace *Self, const char *name);
    struct bsd_servent *(*getservbyname)(struct SocketIFace *Self, const char *name,
                                         const char *proto);
    /* The address is in network order; the text lives in static storage. */
    char *(*Inet_NtoA)(struct SocketIFace *Self, uint32 in);
    /* 0 on success, else the 1-based index of the tag that failed. */
    int32 (*SocketBaseTagList)(struct SocketIFace *Self, const struct TagItem *tags);
    int32 (*Errno)(struct SocketIFace *Self);
};

#ifdef __cplusplus
}
#endif

#endif

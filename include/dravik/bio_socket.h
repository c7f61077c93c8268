/* Socket addresses and name lookup, socket operations, the socket, connect,
 * accept and datagram transports, the datagram pair and datagram memory
 * transports, waiting and connecting with retries, and the trace callbacks.
 * IPv4 only. */
#ifndef DRAVIK_BIO_SOCKET_H
#define DRAVIK_BIO_SOCKET_H

#include "dravik/bio_transport.h"
#include "platform/bsdsocket.h"

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An endpoint: exactly the platform's IPv4 socket address, 16 bytes. */
struct bio_addr_st {
    /* The structure is complete here, so a BIO_ADDR can be a local variable. Another member would
       break the match with the platform's address size. */
    struct bsd_sockaddr_in s_in;
};

/* One node of a lookup's result list. */
typedef struct bio_addrinfo_st {
    /* Family, socktype and protocol are the first three arguments of BIO_socket, and the address
       goes to BIO_connect or BIO_bind. A client can walk the list and try the next node when one
       fails. */
    int family;
    int socktype;
    int protocol;
    /* The address belongs to its node. Copy it with BIO_ADDR_dup if it is needed after
       BIO_ADDRINFO_free. */
    BIO_ADDR *address;
    struct bio_addrinfo_st *next;
} BIO_ADDRINFO;

/* These are numbers of this library and not socket-API families: IPv4 is 4 here, while AF_INET is
   2 in BSD sockets. */
#define BIO_FAMILY_IPV4 4
#define BIO_FAMILY_IPV6 6
#define BIO_FAMILY_IPANY 256

#define BIO_LOOKUP_CLIENT 0
#define BIO_LOOKUP_SERVER 1

#define BIO_PARSE_PRIO_HOST 0
#define BIO_PARSE_PRIO_SERV 1

/* Socket option bits of BIO_connect, BIO_bind, BIO_listen, BIO_accept_ex. */
#define BIO_SOCK_REUSEADDR 0x01
#define BIO_SOCK_V6_ONLY 0x02
#define BIO_SOCK_KEEPALIVE 0x04
/* The options are bits and may be combined, such as 0x01 | 0x08 = 0x09 for address reuse and
   non-blocking mode. On a non-blocking socket a connect may still be under way when the call
   returns. */
#define BIO_SOCK_NONBLOCK 0x08
#define BIO_SOCK_NODELAY 0x10
#define BIO_SOCK_TFO 0x20

#define BIO_SOCK_INFO_ADDRESS 0

/* Transport-library reasons used here. */
#define BIO_R_CONNECT_ERROR 103
/* The reasons share one number space with those in dravik/bio_transport.h, which holds 100 to 102,
   120, 121, 123 to 126 and 128. A new reason must avoid both sets. */
#define BIO_R_TRANSFER_ERROR 104
#define BIO_R_TRANSFER_TIMEOUT 105
#define BIO_R_GETHOSTBYNAME_ADDR_IS_NOT_AF_INET 107
#define BIO_R_NBIO_CONNECT_ERROR 110
#define BIO_R_LOCAL_ADDR_NOT_AVAILABLE 111
#define BIO_R_NON_FATAL 112
#define BIO_R_NO_PORT_DEFINED 113
#define BIO_R_UNABLE_TO_BIND_SOCKET 117
#define BIO_R_UNABLE_TO_CREATE_SOCKET 118
#define BIO_R_UNABLE_TO_LISTEN_SOCKET 119
#define BIO_R_AMBIGUOUS_HOST_OR_SERVICE 129
#define BIO_R_MALFORMED_HOST_OR_SERVICE 130
#define BIO_R_UNSUPPORTED_PROTOCOL_FAMILY 131
#define BIO_R_GETSOCKNAME_ERROR 132
#define BIO_R_GETSOCKNAME_TRUNCATED_ADDRESS 133
#define BIO_R_GETTING_SOCKTYPE 134
#define BIO_R_INVALID_SOCKET 135
#define BIO_R_UNABLE_TO_KEEPALIVE 137
#define BIO_R_UNABLE_TO_NODELAY 138
#define BIO_R_UNABLE_TO_REUSEADDR 139
#define BIO_R_UNKNOWN_INFO_TYPE 140
#define BIO_R_ADDRINFO_ADDR_IS_NOT_AF_INET 141
#define BIO_R_LOOKUP_RETURNED_NOTHING 142
#define BIO_R_NO_ACCEPT_ADDR_OR_SERVICE_SPECIFIED 143
#define BIO_R_NO_HOSTNAME_OR_SERVICE_SPECIFIED 144
#define BIO_R_UNAVAILABLE_IP_FAMILY 145
#define BIO_R_UNSUPPORTED_IP_FAMILY 146
#define BIO_R_CONNECT_TIMEOUT 147
#define BIO_R_PEER_ADDR_NOT_AVAILABLE 151

/* Transport type numbers. */
#define BIO_TYPE_SOCKET_TRANSPORT 0x505
/* The value equals BIO_TYPE_CONNECT of dravik/bio_transport.h: index 12 (0x0C) with source/sink
   0x400 and descriptor 0x100 gives 0x50C. The two spellings must stay equal. */
#define BIO_TYPE_CONNECT_TRANSPORT 0x50C
#define BIO_TYPE_ACCEPT_TRANSPORT 0x50D
#define BIO_TYPE_DGRAM_TRANSPORT 0x515
/* Index 26 is 0x1A, with just the source/sink bit added. The descriptor bit 0x100 is absent, as
   for the memory form below, so these types do not claim a socket descriptor. */
#define BIO_TYPE_DGRAM_PAIR_TRANSPORT 0x41A
#define BIO_TYPE_DGRAM_MEM_TRANSPORT 0x41B

/* Control commands of the socket transports. */
#ifndef BIO_CTRL_GET_CALLBACK
#define BIO_CTRL_GET_CALLBACK 15
#endif
#define BIO_CTRL_DGRAM_CONNECT 31
#define BIO_CTRL_DGRAM_SET_CONNECTED 32
#define BIO_CTRL_DGRAM_SET_RECV_TIMEOUT 33
#define BIO_CTRL_DGRAM_GET_RECV_TIMEOUT 34
#define BIO_CTRL_DGRAM_SET_SEND_TIMEOUT 35
#define BIO_CTRL_DGRAM_GET_SEND_TIMEOUT 36
#define BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP 37
#define BIO_CTRL_DGRAM_GET_SEND_TIMER_EXP 38
#define BIO_CTRL_DGRAM_MTU_DISCOVER 39
#define BIO_CTRL_DGRAM_QUERY_MTU 40
#define BIO_CTRL_DGRAM_GET_MTU 41
#define BIO_CTRL_DGRAM_SET_MTU 42
#define BIO_CTRL_DGRAM_MTU_EXCEEDED 43
#define BIO_CTRL_DGRAM_SET_PEER 44
#define BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT 45
#define BIO_CTRL_DGRAM_GET_PEER 46
#define BIO_CTRL_DGRAM_GET_FALLBACK_MTU 47
#define BIO_CTRL_DGRAM_SET_DONT_FRAG 48
#define BIO_CTRL_DGRAM_GET_MTU_OVERHEAD 49
#define BIO_CTRL_DGRAM_SET_PEEK_MODE 71
#define BIO_CTRL_DGRAM_GET_LOCAL_ADDR_CAP 82
#define BIO_CTRL_DGRAM_GET_LOCAL_ADDR_ENABLE 83
#define BIO_CTRL_DGRAM_SET_LOCAL_ADDR_ENABLE 84
#define BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS 85
#define BIO_CTRL_DGRAM_GET_CAPS 86
#define BIO_CTRL_DGRAM_SET_CAPS 87
#define BIO_CTRL_DGRAM_GET_NO_TRUNC 88
#define BIO_CTRL_DGRAM_SET_NO_TRUNC 89
#define BIO_CTRL_GET_KTLS_SEND 90
/* Numbers 91 and 92 are left out here because dravik/bio_transport.h uses them for the poll
   descriptor commands. */
#define BIO_CTRL_DGRAM_DETECT_PEER_ADDR 93
#define BIO_CTRL_DGRAM_SET0_LOCAL_ADDR 94
#define BIO_C_SET_CONNECT 100
/* dravik/bio_transport.h defines this macro too. The preprocessor accepts the repetition only
   while both replacement texts are identical, so change them together. */
#define BIO_C_SET_FD 104
#define BIO_C_SET_ACCEPT 118
#define BIO_C_GET_CONNECT 123
#define BIO_C_GET_ACCEPT 124
#define BIO_C_SET_BIND_MODE 131
#define BIO_C_GET_BIND_MODE 132
#define BIO_C_SET_CONNECT_MODE 155
#define BIO_C_SET_SOCK_TYPE 157
#define BIO_C_GET_SOCK_TYPE 158
#define BIO_C_GET_DGRAM_BIO 159

/* Datagram capability bits. */
#define BIO_DGRAM_CAP_HANDLES_SRC_ADDR 1
/* Each capability is one bit, so the four together make 1 | 2 | 4 | 8 = 15. */
#define BIO_DGRAM_CAP_HANDLES_DST_ADDR 2
#define BIO_DGRAM_CAP_PROVIDES_SRC_ADDR 4
#define BIO_DGRAM_CAP_PROVIDES_DST_ADDR 8

/* Connect transport states. */
#define BIO_CONN_S_BEFORE 1
#define BIO_CONN_S_GET_ADDR 2
#define BIO_CONN_S_CREATE_SOCKET 3
#define BIO_CONN_S_CONNECT 4
#define BIO_CONN_S_OK 5
/* The numbers do not follow progress: a blocked connect (6) and an error (7) are greater than
   BIO_CONN_S_OK (5). Compare with equality, since "at least 5" would count both as connected. */
#define BIO_CONN_S_BLOCKED_CONNECT 6
#define BIO_CONN_S_CONNECT_ERROR 7

/* ---- addresses and lookups ---- */
BIO_ADDR *BIO_ADDR_new(void);
void BIO_ADDR_free(BIO_ADDR *addr);
void BIO_ADDR_clear(BIO_ADDR *addr);
int BIO_ADDR_copy(BIO_ADDR *dst, const BIO_ADDR *src);
BIO_ADDR *BIO_ADDR_dup(const BIO_ADDR *src);
/* No length is passed, so sa must point to a complete address of the family it names. */
int BIO_ADDR_from_sockaddr(BIO_ADDR *addr, const struct bsd_sockaddr *sa);
int BIO_ADDR_set_raw(BIO_ADDR *addr, int family, const void *where, size_t wherelen, unsigned short port);
int BIO_ADDR_family(const BIO_ADDR *addr);
int BIO_ADDR_raw_address(const BIO_ADDR *addr, void *p, size_t *l);
unsigned short BIO_ADDR_port(const BIO_ADDR *addr);
char *BIO_ADDR_host_string(const BIO_ADDR *addr, int numeric);
char *BIO_ADDR_service_string(const BIO_ADDR *addr, int numeric);
char *BIO_ADDR_path_string(const BIO_ADDR *addr);
const struct bsd_sockaddr *BIO_ADDR_sockaddr(const BIO_ADDR *addr);
/* The result gives write access to the address, as a platform call that fills one in needs. Do not
   use it after the BIO_ADDR is freed. */
struct bsd_sockaddr *BIO_ADDR_sockaddr_mutable(BIO_ADDR *addr);
int BIO_ADDR_sockaddr_size(const BIO_ADDR *addr);
const BIO_ADDRINFO *BIO_ADDRINFO_next(const BIO_ADDRINFO *bai);
int BIO_ADDRINFO_family(const BIO_ADDRINFO *bai);
int BIO_ADDRINFO_socktype(const BIO_ADDRINFO *bai);
int BIO_ADDRINFO_protocol(const BIO_ADDRINFO *bai);
const BIO_ADDR *BIO_ADDRINFO_address(const BIO_ADDRINFO *bai);
void BIO_ADDRINFO_free(BIO_ADDRINFO *bai);
/* The priority settles what a lone word without a colon is: "443" can be a host or a service, and
   BIO_PARSE_PRIO_SERV makes it the service. */
int BIO_parse_hostserv(const char *hostserv, char **host, char **service, int hostserv_prio);
int BIO_lookup(const char *host, const char *service, int lookup_type, int family, int socktype,
               BIO_ADDRINFO **res);
int BIO_lookup_ex(const char *host, const char *service, int lookup_type, int family, int socktype,
                  int protocol, BIO_ADDRINFO **res);

/* ---- socket operations ---- */
int BIO_sock_init(void);
int BIO_sock_non_fatal_error(int error);
/* This takes the result of a transfer, while BIO_sock_non_fatal_error takes an error number. Ask
   right after the transfer, before another socket call can replace the last error. */
int BIO_sock_should_retry(int i);
int BIO_socket(int domain, int socktype, int protocol, int options);
int BIO_connect(int sock, const BIO_ADDR *addr, int options);
int BIO_bind(int sock, const BIO_ADDR *addr, int options);
/* A server looks up its address, creates a socket with BIO_socket, listens here and then takes
   connections with BIO_accept_ex. */
int BIO_listen(int sock, const BIO_ADDR *addr, int options);
int BIO_accept_ex(int accept_sock, BIO_ADDR *addr, int options);
int BIO_closesocket(int sock);
int BIO_socket_ioctl(int fd, long type, void *arg);
int BIO_socket_nbio(int fd, int mode);
int BIO_set_tcp_ndelay(int sock, int turn_on);
int BIO_sock_error(int sock);
int BIO_sock_info(int sock, int type, void *info);
/* The limit is a time_t, a point in time and not a duration: to wait up to 30 seconds, pass the
   current time plus 30. */
int BIO_socket_wait(int fd, int for_read, time_t max_time);
struct bsd_hostent *BIO_get_host_by_name(const char *name);
/* The buffer has no size argument; an IPv4 address needs four bytes in it. */
int BIO_get_host_ip(const char *str, unsigned char *ip);
int BIO_get_port(const char *str, unsigned short *port_ptr);
int BIO_get_accept_socket(char *host_port, int mode);
int BIO_accept(int sock, char **ip_port);

/* ---- the socket transports ---- */
const BIO_METHOD *BIO_socket_method(void);
/* The flag is BIO_CLOSE or BIO_NOCLOSE and decides who closes the socket. With BIO_CLOSE the
   caller must not close it as well. */
BIO *BIO_new_socket(int sock, int close_flag);
const BIO_METHOD *BIO_connect_method(void);
BIO *BIO_new_connect(const char *host_port);
const BIO_METHOD *BIO_accept_method(void);
BIO *BIO_new_accept(const char *host_port);
const BIO_METHOD *BIO_datagram_method(void);
BIO *BIO_new_dgram(int fd, int close_flag);
int BIO_dgram_non_fatal_error(int error);
const BIO_METHOD *BIO_dgram_pair_method(void);
const BIO_METHOD *BIO_dgram_mem_method(void);
int BIO_new_dgram_pair(BIO **bio1, size_t writebuf1, BIO **bio2, size_t writebuf2);

/* ---- waiting and connecting with retries ---- */
int BIO_wait(BIO *bio, time_t max_time, unsigned int nap_milliseconds);
int BIO_do_connect_retry(BIO *bio, int timeout, int nap_milliseconds);
/* This takes a 32-bit packed error code, not a plain socket error number as
   BIO_sock_non_fatal_error does. */
int BIO_error_is_non_fatal(uint32_t errcode);

/* ---- trace callbacks ---- */
long BIO_trace_callback(BIO *bio, int cmd, const char *argp, int argi, long argl, long ret);
/* The signature matches BIO_callback_fn_ex, so this function can be installed with
   BIO_set_callback_ext without a cast. */
long BIO_trace_callback_ext(BIO *bio, int oper, const char *argp, size_t len, int argi, long argl,
                            int ret, size_t *processed);

#ifdef __cplusplus
}
#endif

#endif

// Socket calls of the calling task: each goes to the task's own socket
// interface.  Without one a call returns -1 (NULL for a pointer result) and
// leaves the task's error number as it was.
#pragma once

#include "internal/frame.h"
#include "platform/bsdsocket.h"

// The calling task's socket interface, told the error-number location on
// first use; NULL when the task has none.
SocketIFace *frame_sockets(void);

int32 frame_socket(int32 domain, int32 type, int32 protocol);
int32 frame_bind(int32 s, const void *address, uint32 length);
int32 frame_connect(int32 s, const void *address, uint32 length);
int32 frame_listen(int32 s, int32 backlog);
int32 frame_accept(int32 s, void *address, uint32 *length);
int32 frame_send(int32 s, const void *data, int32 length, int32 flags);
int32 frame_recv(int32 s, void *buffer, int32 length, int32 flags);
int32 frame_sendto(int32 s, const void *data, int32 length, int32 flags, const void *to, uint32 tolen);
int32 frame_recvfrom(int32 s, void *buffer, int32 length, int32 flags, void *from, uint32 *fromlen);
int32 frame_shutdown(int32 s, int32 how);
int32 frame_closesocket(int32 s);
int32 frame_getsockopt(int32 s, int32 level, int32 name, void *value, uint32 *length);
int32 frame_setsockopt(int32 s, int32 level, int32 name, const void *value, uint32 length);
int32 frame_getsockname(int32 s, void *address, uint32 *length);
int32 frame_getpeername(int32 s, void *address, uint32 *length);
int32 frame_ioctlsocket(int32 s, uint32 request, void *argument);
// select() as the socket library's wait-select with no signal mask.
int32 frame_select(int32 nfds, bsd_fd_set *readfds, bsd_fd_set *writefds, bsd_fd_set *exceptfds,
                   bsd_timeval *timeout);
bsd_hostent *frame_gethostbyname(const char *name);
bsd_servent *frame_getservbyname(const char *name, const char *proto);
// The address in network order; the text is the socket library's.
const char *frame_inet_ntoa(uint32 address);

// The calling task's socket calls, through the socket interface its record
// names.

#include "internal/sockets.h"

// Forwards BSD-style socket calls to the socket interface of the calling task, so two tasks
// running the same code may reach different interfaces. Each call here fetches the interface anew
// through frame_socket_interface, which finds the task's record and, on the first use with an
// interface present, tells the socket library where the task's error number lives. Nothing is
// cached in between, so a location the task fills in after registering is picked up by its next
// call. A task with no record or no interface gets -1 from the integer calls and a null pointer
// from the lookups.
SocketIFace *frame_sockets(void) { return reinterpret_cast<SocketIFace *>(frame_socket_interface()); }

namespace {

// Runs call with the interface as its argument, or returns -1 without running it. That -1 looks
// like a failure of the socket call itself, but nothing here writes the task's error number, so an
// older value may still stand there. The lambdas may capture by reference because they run before
// this returns.
template <typename F>
int32 with_sockets(F &&call) {
    SocketIFace *s = frame_sockets();
    return s ? call(s) : -1;
}

// These only change the pointer type; a null address passes through unchanged.
const bsd_sockaddr *in(const void *a) { return static_cast<const bsd_sockaddr *>(a); }
bsd_sockaddr *out(void *a) { return static_cast<bsd_sockaddr *>(a); }

}  // namespace

int32 frame_socket(int32 domain, int32 type, int32 protocol) {
    return with_sockets([&](SocketIFace *s) { return s->socket(s, domain, type, protocol); });
}

int32 frame_bind(int32 d, const void *address, uint32 length) {
    return with_sockets([&](SocketIFace *s) { return s->bind(s, d, in(address), length); });
}

int32 frame_connect(int32 d, const void *address, uint32 length) {
    return with_sockets([&](SocketIFace *s) { return s->connect(s, d, in(address), length); });
}

int32 frame_listen(int32 d, int32 backlog) {
    return with_sockets([&](SocketIFace *s) { return s->listen(s, d, backlog); });
}

int32 frame_accept(int32 d, void *address, uint32 *length) {
    return with_sockets([&](SocketIFace *s) { return s->accept(s, d, out(address), length); });
}

int32 frame_send(int32 d, const void *data, int32 length, int32 flags) {
    return with_sockets([&](SocketIFace *s) { return s->send(s, d, data, length, flags); });
}

int32 frame_recv(int32 d, void *buffer, int32 length, int32 flags) {
    return with_sockets([&](SocketIFace *s) { return s->recv(s, d, buffer, length, flags); });
}

int32 frame_sendto(int32 d, const void *data, int32 length, int32 flags, const void *to, uint32 tolen) {
    return with_sockets([&](SocketIFace *s) { return s->sendto(s, d, data, length, flags, in(to), tolen); });
}

int32 frame_recvfrom(int32 d, void *buffer, int32 length, int32 flags, void *from, uint32 *fromlen) {
    return with_sockets(
        [&](SocketIFace *s) { return s->recvfrom(s, d, buffer, length, flags, out(from), fromlen); });
}

int32 frame_shutdown(int32 d, int32 how) {
    return with_sockets([&](SocketIFace *s) { return s->shutdown(s, d, how); });
}

int32 frame_closesocket(int32 d) {
    return with_sockets([&](SocketIFace *s) { return s->CloseSocket(s, d); });
}

int32 frame_getsockopt(int32 d, int32 level, int32 name, void *value, uint32 *length) {
    return with_sockets([&](SocketIFace *s) { return s->getsockopt(s, d, level, name, value, length); });
}

int32 frame_setsockopt(int32 d, int32 level, int32 name, const void *value, uint32 length) {
    return with_sockets([&](SocketIFace *s) { return s->setsockopt(s, d, level, name, value, length); });
}

int32 frame_getsockname(int32 d, void *address, uint32 *length) {
    return with_sockets([&](SocketIFace *s) { return s->getsockname(s, d, out(address), length); });
}

int32 frame_getpeername(int32 d, void *address, uint32 *length) {
    return with_sockets([&](SocketIFace *s) { return s->getpeername(s, d, out(address), length); });
}

int32 frame_ioctlsocket(int32 d, uint32 request, void *argument) {
    return with_sockets(
        [&](SocketIFace *s) { return s->IoctlSocket(s, d, request, static_cast<char *>(argument)); });
}

// The last argument of WaitSelect points to a mask of extra signals to wait for; null asks for
// none, which leaves plain select behaviour.
int32 frame_select(int32 nfds, bsd_fd_set *readfds, bsd_fd_set *writefds, bsd_fd_set *exceptfds,
                   bsd_timeval *timeout) {
    return with_sockets(
        [&](SocketIFace *s) { return s->WaitSelect(s, nfds, readfds, writefds, exceptfds, timeout, nullptr); });
}

// The pointer results can't go through with_sockets, whose failure value is an integer. Null
// therefore means either a failed lookup or no interface.
bsd_hostent *frame_gethostbyname(const char *name) {
    SocketIFace *s = frame_sockets();
    return s ? s->gethostbyname(s, name) : nullptr;
}

bsd_servent *frame_getservbyname(const char *name, const char *proto) {
    SocketIFace *s = frame_sockets();
    return s ? s->getservbyname(s, name, proto) : nullptr;
}

// The text sits in storage of the socket library, so the caller must not free it.
const char *frame_inet_ntoa(uint32 address) {
    SocketIFace *s = frame_sockets();
    return s ? s->Inet_NtoA(s, address) : nullptr;
}

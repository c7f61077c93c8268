// Throughput of the socket transport over loopback TCP, against the same
// exchange written as a plain POSIX socket loop.

#include "unit_fixture.h"

#include "dravik/bio_socket.h"
#include "dravik/tasktags.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Moves chunks from a connecting socket to an accepted one inside a single thread, once through
// the BIO layer and once through bare POSIX calls, so that the two byte rates can be compared at
// equal sizes. Both benchmarks make the listener, the connection and the buffers ahead of the
// timed loop, then write a whole chunk before reading it back. SocketOpener serves the BIO side:
// it opens the socket library, passes its base on through the tags, and closes the opener before
// that library.
struct SocketOpener {
    Library *sockbase = sim_exec()->OpenLibrary(sim_exec(), BSDSOCKET_NAME, 4);
    TagItem tags[2] = {{TASKTAG_SocketBase, reinterpret_cast<uintptr_t>(sockbase)}, {TAG_DONE, 0}};
    vnrtest::UnitOpener opener{tags};
    ~SocketOpener() {
        opener.close();
        if (sockbase) sim_exec()->CloseLibrary(sim_exec(), sockbase);
    }
};

void BM_SocketTransportLoopback(benchmark::State &state) {
    SocketOpener o;
    const int chunk = static_cast<int>(state.range(0));
    BIO *acc = BIO_new_accept("127.0.0.1:");
    // The first step of an accept BIO binds and listens without waiting for a peer, so the port
    // exists by the time it is asked for below.
    BIO_ctrl(acc, BIO_C_DO_STATE_MACHINE, 0, nullptr);
    char *port = nullptr;
    BIO_ctrl(acc, BIO_C_GET_ACCEPT, 1, &port);
    char target[32];
    std::snprintf(target, sizeof target, "127.0.0.1:%s", port);
    BIO *con = BIO_new_connect(target);
    if (BIO_ctrl(con, BIO_C_DO_STATE_MACHINE, 0, nullptr) != 1) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<char> out(static_cast<size_t>(chunk), 'b'), in(static_cast<size_t>(chunk));
    // One thread plays both ends, so this byte waits in the kernel until the read takes it.
    BIO_write(con, "x", 1);
    BIO_read(acc, in.data(), 1);  // accepts the connection
    for (auto _ : state) {
        int sent = 0;
        while (sent < chunk) sent += BIO_write(con, out.data() + sent, chunk - sent);
        int got = 0;
        while (got < chunk) got += BIO_read(acc, in.data() + got, chunk - got);
    }
    state.SetBytesProcessed(state.iterations() * chunk);
    BIO_free(con);
    // The accepted connection hangs on acc as a further BIO, hence the call that frees a whole
    // chain.
    BIO_free_all(acc);
}
BENCHMARK(BM_SocketTransportLoopback)->RangeMultiplier(4)->Range(256, 16384);

void BM_PosixSocketLoopback(benchmark::State &state) {
    const size_t chunk = static_cast<size_t>(state.range(0));
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname writes it back into a for
    // connect.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(l, 5);
    ::getsockname(l, reinterpret_cast<sockaddr *>(&a), &len);
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    int s = ::accept(l, nullptr, nullptr);
    std::vector<char> out(chunk, 'b'), in(chunk);
    for (auto _ : state) {
        size_t sent = 0;
        while (sent < chunk) sent += static_cast<size_t>(::send(c, out.data() + sent, chunk - sent, 0));
        size_t got = 0;
        while (got < chunk) got += static_cast<size_t>(::recv(s, in.data() + got, chunk - got, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk));
    ::close(c);
    ::close(s);
    ::close(l);
}
BENCHMARK(BM_PosixSocketLoopback)->RangeMultiplier(4)->Range(256, 16384);

}  // namespace

BENCHMARK_MAIN();

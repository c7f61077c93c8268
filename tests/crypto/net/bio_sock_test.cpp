// Socket operations and the socket, connect and accept transports over
// loopback, blocking and non-blocking; waiting, connecting with retries and
// the trace callbacks.

#include "net_fixture.h"

#include "internal/bio_local.h"
#include "internal/mem.h"
#include "internal/time.h"

#include <cstring>
#include <string>

using namespace nettest;

namespace {

// An accept transport listening on an ephemeral loopback port.
BIO *listening(std::string *port, bool nonblocking = false) {
    BIO *acc = BIO_new_accept("127.0.0.1:");
    if (!acc) return nullptr;
    if (nonblocking) {
        // Both modes are set before the machine is first run, and the non-blocking test depends on
        // both: its first read must not wait for a client, and later reads must not wait for data.
        BIO_ctrl(acc, BIO_C_SET_ACCEPT, 2, acc);  // listening socket non-blocking
        BIO_ctrl(acc, BIO_C_SET_NBIO, 1, nullptr);  // accepted sockets non-blocking
    }
    // Running the machine makes the transport listen, so the port can be asked for only after
    // this. On failure the transport is freed here, and the caller gets null with its port string
    // untouched.
    if (BIO_ctrl(acc, BIO_C_DO_STATE_MACHINE, 0, nullptr) != 1) {
        BIO_free(acc);
        return nullptr;
    }
    // The text is copied into the caller's string and so outlives the transport. One test frees
    // the listener and then connects to the same port.
    char *service = nullptr;
    BIO_ctrl(acc, BIO_C_GET_ACCEPT, 1, &service);
    *port = service ? service : "";
    // The caller owns the transport. BIO_free suffices while no connection hangs behind it;
    // otherwise the connection has to be popped first or the whole chain freed.
    return acc;
}

TEST_F(NetTest, SocketOperationsReportInvalidSocketsAndRetryableNumbers) {
    BIO_ADDR a{};
    EXPECT_EQ(0, BIO_connect(-1, &a, 0));
    EXPECT_EQ(bio_code(BIO_R_INVALID_SOCKET), ERR_peek_newest_code());
    EXPECT_EQ(0, BIO_bind(-1, &a, 0));
    EXPECT_EQ(0, BIO_listen(-1, &a, 0));
    for (int e : {4, 35, 36, 37, 57}) EXPECT_EQ(1, BIO_sock_non_fatal_error(e));
    EXPECT_EQ(0, BIO_sock_non_fatal_error(22));
    // With 35 stored as the error number, a result of -1 counts as retryable, while -2 does not.
    frame_set_errno(35);
    EXPECT_EQ(1, BIO_sock_should_retry(-1));
    EXPECT_EQ(0, BIO_sock_should_retry(-2));
    // Descriptor 256 is answered with -1. A deadline of 0 means no waiting at all, so the next
    // call gives 1 at once.
    EXPECT_EQ(-1, BIO_socket_wait(256, 1, 1));
    EXPECT_EQ(1, BIO_socket_wait(0, 1, 0));
    EXPECT_EQ(0, BIO_sock_info(0, 1, &a));
    EXPECT_EQ(bio_code(BIO_R_UNKNOWN_INFO_TYPE), ERR_peek_newest_code());

    // A datagram socket is bound and not listened on.
    int u = BIO_socket(BSD_AF_INET, BSD_SOCK_DGRAM, 0, 0);
    ASSERT_GE(u, 0);
    const unsigned char lo[4] = {127, 0, 0, 1};
    // Port 0 leaves the choice to the system. The same address variable is filled again by
    // BIO_sock_info below, and a port other than 0 shows that the socket really was bound.
    ASSERT_EQ(1, BIO_ADDR_set_raw(&a, BSD_AF_INET, lo, 4, 0));
    EXPECT_EQ(1, BIO_listen(u, &a, BIO_SOCK_REUSEADDR | 0x02 | 0x20));
    EXPECT_EQ(1, BIO_sock_info(u, BIO_SOCK_INFO_ADDRESS, &a));
    EXPECT_NE(0u, port_number(&a));
    EXPECT_EQ(0, BIO_sock_error(u));
    EXPECT_EQ(1, BIO_closesocket(u));
    EXPECT_EQ(0, BIO_closesocket(-1));

    // A failed socket call: two entries, the system one with the call named.
    ERR_clear_queue();
    EXPECT_EQ(-1, BIO_socket(10, BSD_SOCK_STREAM, 0, 0));
    const char *data = nullptr;
    int flags = 0;
    // Taking the oldest entry removes it, so the peek at the end of the test sees the second one,
    // added by the BIO layer. In the system entry the top bit is set over the plain error number.
    uint32_t first = ERR_take_oldest_code_location_data(nullptr, nullptr, &data, &flags);
    EXPECT_EQ(0x80000000u | BSD_EAFNOSUPPORT, first);
    EXPECT_STREQ("calling socket()", data);
    EXPECT_EQ(bio_code(BIO_R_UNABLE_TO_CREATE_SOCKET), ERR_peek_oldest_code());
}

// Client and server run in one task, one step after the other. This works because a connect
// completes as soon as the listener's queue holds it, and the five bytes then wait in the socket
// until the server side reads.
TEST_F(NetTest, BlockingExchangeBetweenConnectAndAcceptTransports) {
    std::string port;
    BIO *acc = listening(&port);
    ASSERT_NE(nullptr, acc);
    ASSERT_FALSE(port.empty());
    char *lh = nullptr;
    EXPECT_EQ(1, BIO_ctrl(acc, BIO_C_GET_ACCEPT, 0, &lh));
    EXPECT_STREQ("127.0.0.1", lh);

    BIO *con = BIO_new_connect(("127.0.0.1:" + port).c_str());
    ASSERT_NE(nullptr, con);
    int scratch = 0;
    // The answer is the result of the call; what may land in scratch is not looked at.
    EXPECT_EQ(256, BIO_ctrl(con, BIO_C_GET_CONNECT, 3, &scratch));  // the configured family
    ASSERT_EQ(1, BIO_ctrl(con, BIO_C_DO_STATE_MACHINE, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(con, BIO_C_SET_SOCK_TYPE, BSD_SOCK_DGRAM, nullptr));
    EXPECT_EQ(5, BIO_write(con, "hello", 5));

    // The buffer starts out zeroed and is longer than the message, so the five bytes read are
    // followed by a zero and can be compared as a string.
    char buf[32] = {};
    // This read on the listener does two things: it accepts the waiting connection, which then
    // hangs behind acc as a socket transport, and it reads through that transport.
    ASSERT_EQ(5, BIO_read(acc, buf, sizeof buf));
    EXPECT_STREQ("hello", buf);
    BIO *conn_chain = BIO_next(acc);
    ASSERT_NE(nullptr, conn_chain);
    EXPECT_EQ(BIO_TYPE_SOCKET_TRANSPORT, BIO_get_method_type(conn_chain));
    char *peer_host = nullptr;
    // Selector 2 names the peer, whereas 0 named the listener's own host. On loopback both are
    // 127.0.0.1.
    EXPECT_EQ(1, BIO_ctrl(acc, BIO_C_GET_ACCEPT, 2, &peer_host));
    EXPECT_STREQ("127.0.0.1", peer_host);

    // A write to the listener is passed on to the accepted connection, so acc serves both
    // directions.
    EXPECT_EQ(6, BIO_write(acc, "world\n", 6));
    EXPECT_EQ(6, BIO_gets(con, buf, sizeof buf));
    EXPECT_STREQ("world\n", buf);

    // The client goes away: end of input on the server side.
    BIO_free(con);
    // A result of 0 together with the end-of-input answer and no retry flag sets a closed peer
    // apart from a read that would merely block.
    EXPECT_EQ(0, BIO_read(acc, buf, sizeof buf));
    EXPECT_EQ(1, BIO_ctrl(acc, BIO_CTRL_EOF, 0, nullptr));
    EXPECT_FALSE(BIO_test_flags(acc, BIO_FLAGS_SHOULD_RETRY));

    // Popping the connection lets the next read accept the next one.
    BIO *done = BIO_pop(acc);
    // The popped chain belongs to the test and is freed apart from the listener, which stays
    // usable until its own BIO_free.
    BIO_free_all(done);
    EXPECT_EQ(nullptr, BIO_next(acc));
    BIO_free(acc);
}

// The accept side goes through three states: no connection, a connection without data, and a
// connection with data. The first two both give -1 and are told apart by the retry reason, the
// flags and whether a transport hangs behind acc.
TEST_F(NetTest, NonBlockingExchangeSetsTheRetryFlagsAndErrorNumber35) {
    std::string port;
    BIO *acc = listening(&port, true);
    ASSERT_NE(nullptr, acc);
    char buf[16];
    // Nothing to accept yet.
    EXPECT_EQ(-1, BIO_read(acc, buf, sizeof buf));
    EXPECT_EQ(BIO_RR_ACCEPT, BIO_get_retry_reason(acc));
    EXPECT_TRUE(BIO_test_flags(acc, BIO_FLAGS_IO_SPECIAL));
    EXPECT_TRUE(BIO_test_flags(acc, BIO_FLAGS_SHOULD_RETRY));
    // task->err is the variable the fixture registered as the error number's location, so this
    // checks that the socket library's number arrives there.
    EXPECT_EQ(BSD_EAGAIN, task->err);

    BIO *con = BIO_new_connect(("127.0.0.1:" + port).c_str());
    ASSERT_NE(nullptr, con);
    // A connect with a timeout leaves the client's socket non-blocking. The mode check that
    // follows and the would-block read on con near the end both rely on it.
    ASSERT_GT(BIO_do_connect_retry(con, 5, 10), 0);
    EXPECT_EQ(BIO_SOCK_NONBLOCK, BIO_ctrl(con, BIO_C_GET_CONNECT, 4, buf) & BIO_SOCK_NONBLOCK);

    // Accepted, but nothing has been sent: a would-block read.
    int n = -1;
    // The connection may not have reached the listener yet, so there are up to 100 tries with 5 ms
    // between them. The loop ends once a read fails with a transport behind acc, meaning accepted
    // but empty.
    for (int i = 0; i < 100 && n < 0; ++i) {
        n = BIO_read(acc, buf, sizeof buf);
        if (n < 0 && BIO_next(acc)) break;
        VNR_sleep_ms(5);
    }
    // n is -1 in both cases, so only this check tells a would-block read from a listener that has
    // not accepted.
    ASSERT_NE(nullptr, BIO_next(acc));
    EXPECT_EQ(-1, n);
    EXPECT_TRUE(BIO_test_flags(acc, BIO_FLAGS_READ));
    EXPECT_TRUE(BIO_test_flags(acc, BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(BSD_EAGAIN, frame_get_errno());
    EXPECT_EQ(BSD_EAGAIN, task->err);

    ASSERT_EQ(4, BIO_write(con, "ping", 4));
    n = -1;
    // Each failed read is followed by a wait of at most about a second, and the loop then reads
    // again whatever the wait returned.
    for (int i = 0; i < 100 && n < 0; ++i) {
        n = BIO_read(acc, buf, sizeof buf);
        if (n < 0) BIO_wait(acc, vnr_time(nullptr) + 1, 10);
    }
    ASSERT_EQ(4, n);
    EXPECT_EQ(0, std::memcmp(buf, "ping", 4));
    // A read that succeeds must drop the retry flag left by the failed ones before it.
    EXPECT_FALSE(BIO_test_flags(acc, BIO_FLAGS_SHOULD_RETRY));

    // The client side would block on an empty socket as well.
    EXPECT_EQ(-1, BIO_read(con, buf, sizeof buf));
    EXPECT_TRUE(BIO_test_flags(con, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY));
    // An empty socket on an open connection is not end of input.
    EXPECT_EQ(0, BIO_ctrl(con, BIO_CTRL_EOF, 0, nullptr));
    BIO_free(con);
    // The accepted connection is still attached, so the whole chain is freed at once.
    BIO_free_all(acc);
}

TEST_F(NetTest, ConnectTransportFailuresAndTheNextAddress) {
    BIO *con = BIO_new(BIO_connect_method());
    ASSERT_NE(nullptr, con);
    // Nothing names a host or a service yet, so the machine gives -1, and the error data prints
    // both missing names as <NULL>.
    EXPECT_EQ(-1, BIO_ctrl(con, BIO_C_DO_STATE_MACHINE, 0, nullptr));
    const char *data = nullptr;
    int flags = 0;
    EXPECT_EQ(bio_code(BIO_R_NO_HOSTNAME_OR_SERVICE_SPECIFIED),
              ERR_peek_newest_code_location_data(nullptr, nullptr, &data, &flags));
    EXPECT_STREQ("hostname=<NULL> service=<NULL>", data);
    BIO_free(con);

    // Two addresses: the first refuses, the second listens.
    std::string port;
    BIO *acc = listening(&port);
    ASSERT_NE(nullptr, acc);
    const unsigned char ips[2][4] = {{127, 0, 0, 2}, {127, 0, 0, 1}};
    uint32 addrs[2];
    // Copying the bytes as they stand keeps the addresses in network order on a host of either
    // byte order.
    std::memcpy(&addrs[0], ips[0], 4);
    std::memcpy(&addrs[1], ips[1], 4);
    sim_bsdsocket_set_host("two.test", addrs, 2);
    ERR_clear_queue();
    con = BIO_new_connect(("two.test:" + port).c_str());
    ASSERT_EQ(1, BIO_ctrl(con, BIO_C_DO_STATE_MACHINE, 0, nullptr));
    // The queue was cleared just before the connect, so this shows that the refusal by the first
    // address leaves no error behind once the second has accepted.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    BIO_ADDR peer{};
    EXPECT_EQ(16, BIO_ctrl(con, BIO_CTRL_DGRAM_GET_PEER, 0, &peer));
    unsigned char raw[4];
    BIO_ADDR_raw_address(&peer, raw, nullptr);
    // The last byte tells the addresses apart: 1 for the one that listens, 2 for the one that
    // refused.
    EXPECT_EQ(1, raw[3]);
    sim_bsdsocket_set_host("two.test", nullptr, 0);
    BIO_free(con);

    // Refused with a single try: one attempt, "connect error".
    BIO_free_all(acc);
    con = BIO_new_connect(("127.0.0.1:" + port).c_str());
    ERR_clear_queue();
    EXPECT_EQ(-1, BIO_do_connect_retry(con, -1, 0));
    EXPECT_EQ(bio_code(BIO_R_CONNECT_ERROR), ERR_peek_newest_code());
    // With a timeout the refused connect is retried until it runs out.
    ERR_clear_queue();
    // The same transport is used again after its failed connect. Running out of time gives 0 and a
    // timeout error, where the single try gave -1 and a connect error.
    EXPECT_EQ(0, BIO_do_connect_retry(con, 1, 100));
    EXPECT_EQ(bio_code(BIO_R_CONNECT_TIMEOUT), ERR_peek_newest_code());
    BIO_free(con);
}

TEST_F(NetTest, WaitingAndErrorClassification) {
    BIO *mem = BIO_new(BIO_mem_method());
    // A deadline of 0 sets no limit and the wait gives 1; one that lies five seconds in the past
    // gives 0 and a transfer timeout.
    EXPECT_EQ(1, BIO_wait(mem, 0, 10));
    EXPECT_EQ(0, BIO_wait(mem, vnr_time(nullptr) - 5, 10));
    EXPECT_EQ(bio_code(BIO_R_TRANSFER_TIMEOUT), ERR_peek_newest_code());
    BIO_free(mem);
    EXPECT_EQ(1, BIO_error_is_non_fatal(bio_code(BIO_R_NON_FATAL)));
    EXPECT_EQ(0, BIO_error_is_non_fatal(bio_code(BIO_R_CONNECT_ERROR)));
    // For system errors the number under the top bit decides: 35 can be retried, 54 cannot.
    EXPECT_EQ(1, BIO_error_is_non_fatal(0x80000000u | 35));
    EXPECT_EQ(0, BIO_error_is_non_fatal(0x80000000u | 54));
}

// The socket is never connected. Each outcome of recv and send is arranged just before the call
// that meets it, which gives exact control over result and error number.
TEST_F(NetTest, SocketTransportRetryFlagsAndEndOfInput) {
    int sock = BIO_socket(BSD_AF_INET, BSD_SOCK_STREAM, 0, 0);
    // BIO_CLOSE hands the descriptor to the transport, so BIO_free closes it; the count of open
    // descriptors at the end must therefore be 0.
    BIO *b = BIO_new_socket(sock, BIO_CLOSE);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(sock, BIO_ctrl(b, BIO_C_GET_FD, 0, nullptr));
    char c;
    sim_bsdsocket_fail_call("recv", -1, BSD_EAGAIN, 1);
    EXPECT_EQ(-1, BIO_read(b, &c, 1));
    EXPECT_TRUE(BIO_test_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    sim_bsdsocket_fail_call("recv", -1, BSD_ECONNRESET, 1);
    EXPECT_EQ(-1, BIO_read(b, &c, 1));
    EXPECT_FALSE(BIO_test_flags(b, BIO_FLAGS_SHOULD_RETRY));
    sim_bsdsocket_fail_call("recv", 0, 0, 1);
    EXPECT_EQ(0, BIO_read(b, &c, 1));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr));
    // The -2 is passed through unchanged, and no retry is flagged although the error number is
    // BSD_EAGAIN, in line with what BIO_sock_should_retry answers for -2.
    sim_bsdsocket_fail_call("send", -2, BSD_EAGAIN, 1);
    EXPECT_EQ(-2, BIO_write(b, "x", 1));
    EXPECT_FALSE(BIO_test_flags(b, BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_C_SET_CONNECT, 1, nullptr));
    BIO_ADDR zero{};
    EXPECT_EQ(0, BIO_ctrl(b, BIO_C_SET_CONNECT, 2, &zero));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr));
    BIO_free(b);
    EXPECT_EQ(0, sim_bsdsocket_open_descriptors(reinterpret_cast<Interface *>(frame_sockets())));
}

// The callback is called directly, with arguments chosen here, instead of by operations on b. It
// hands back the result it was given: 7, 3 and 42 in the three calls.
TEST_F(NetTest, TraceCallbackDescribesEveryOperation) {
    BIO *out = BIO_new(BIO_mem_method());
    int sock = BIO_socket(BSD_AF_INET, BSD_SOCK_DGRAM, 0, 0);
    BIO *b = BIO_new_socket(sock, BIO_CLOSE);
    // The argument is the transport that receives the trace lines, here a memory one whose text
    // can be read back.
    BIO_set_callback_argument(b, reinterpret_cast<char *>(out));
    EXPECT_EQ(7, BIO_trace_callback_ext(b, BIO_CB_READ, nullptr, 10, 0, 0, 7, nullptr));
    EXPECT_EQ(3, BIO_trace_callback_ext(b, 9, nullptr, 0, 0, 0, 3, nullptr));
    char expect[256];
    // Pointer and descriptor change from run to run, so the expected text is built from b and
    // sock.
    std::snprintf(expect, sizeof expect, "BIO[%p]: read(%d,10) - socket fd=%d\nBIO[%p]: bio callback - unknown type (9)\n",
                  static_cast<void *>(b), sock, sock, static_cast<void *>(b));
    char *text = nullptr;
    // The call returns the text's length, so the string is made from pointer and length and needs
    // no ending zero.
    long n = BIO_ctrl(out, 3, 0, &text);
    EXPECT_EQ(std::string(expect), std::string(text, static_cast<size_t>(n)));
    BIO_set_callback_argument(b, nullptr);
    EXPECT_EQ(42, BIO_trace_callback(b, BIO_CB_WRITE, nullptr, 5, 0, 42));
    BIO_free(b);
    BIO_free(out);
}

}  // namespace

namespace {

// An info callback that lets the connect machine go on.
long pass_through(BIO *, int, int res) { return res; }

// Each accepted connection gets the chain line buffer, buffer, socket. Popping it hands the copy
// to the test and leaves the listener free to accept again.
TEST_F(NetTest, AcceptedConnectionsGetAFreshCopyOfTheTemplateChain) {
    std::string port;
    BIO *acc = BIO_new_accept("127.0.0.1:");
    ASSERT_NE(nullptr, acc);
    BIO *tmpl = BIO_push(BIO_new(BIO_line_buffer_method()), BIO_new(BIO_buffer_method()));
    ASSERT_EQ(1, BIO_ctrl(acc, BIO_C_SET_ACCEPT, 3, tmpl));
    ASSERT_EQ(1, BIO_ctrl(acc, BIO_C_DO_STATE_MACHINE, 0, nullptr));
    char *service = nullptr;
    BIO_ctrl(acc, BIO_C_GET_ACCEPT, 1, &service);
    port = service;
    EXPECT_NE("0", port);

    // The second round shows that the template is still intact after the first copy has been used
    // and freed.
    for (int round = 0; round < 2; ++round) {
        BIO *con = BIO_new_connect(("127.0.0.1:" + port).c_str());
        BIO_callback_ctrl(con, BIO_CTRL_SET_CALLBACK, pass_through);
        long r = BIO_ctrl(con, BIO_C_DO_STATE_MACHINE, 0, nullptr);
        const char *data = nullptr;
        int fl = 0;
        ASSERT_EQ(1, r) << std::hex << ERR_peek_oldest_code_data(&data, &fl) << " " << (data ? data : "");
        ASSERT_EQ(2, BIO_write(con, "hi", 2));
        char buf[2];  // exactly what was sent: the buffer filter fills a read whole
        ASSERT_EQ(2, BIO_read(acc, buf, sizeof buf));
        BIO *chain = BIO_pop(acc);
        ASSERT_NE(nullptr, chain);
        // An address other than the template's shows that a copy was attached and not the template
        // itself.
        EXPECT_NE(tmpl, chain);
        EXPECT_EQ(BIO_TYPE_LINEBUFFER, BIO_get_method_type(chain));
        EXPECT_EQ(BIO_TYPE_BUFFER, BIO_get_method_type(BIO_next(chain)));
        EXPECT_EQ(BIO_TYPE_SOCKET_TRANSPORT, BIO_get_method_type(BIO_next(BIO_next(chain))));
        BIO_free_all(chain);
        BIO_free(con);
    }
    BIO_free(acc);
}

TEST_F(NetTest, OlderConvenienceCallsListenAndDescribeThePeer) {
    char text[] = "127.0.0.1:";
    int l = BIO_get_accept_socket(text, 1);
    ASSERT_GE(l, 0);
    int32 reuse = 0;
    uint32 len = sizeof reuse;
    ASSERT_EQ(0, frame_getsockopt(l, BSD_SOL_SOCKET, BSD_SO_REUSEADDR, &reuse, &len));
    EXPECT_NE(0, reuse);
    BIO_ADDR where{};
    // The listening socket reports the port the system chose, and the client connects to exactly
    // this address.
    ASSERT_EQ(1, BIO_sock_info(l, BIO_SOCK_INFO_ADDRESS, &where));
    int c = BIO_socket(BSD_AF_INET, BSD_SOCK_STREAM, 0, 0);
    ASSERT_EQ(1, BIO_connect(c, &where, BIO_SOCK_NODELAY));
    BIO_ADDR mine{};
    ASSERT_EQ(1, BIO_sock_info(c, BIO_SOCK_INFO_ADDRESS, &mine));
    char *peer = nullptr;
    int s = BIO_accept(l, &peer);
    ASSERT_GE(s, 0);
    // The peer of the accepted socket is the client's own end, hence the comparison with the local
    // address of c and not with the listener's.
    EXPECT_EQ("127.0.0.1:" + std::to_string(port_number(&mine)), std::string(peer));
    // The peer text is handed to the caller, who releases it.
    VNR_free(peer);

    // A non-blocking listening socket with nothing pending: try again.
    ASSERT_EQ(1, BIO_socket_nbio(l, 1));
    EXPECT_EQ(-2, BIO_accept(l, nullptr));
    for (int d : {s, c, l}) EXPECT_EQ(1, BIO_closesocket(d));
}

}  // namespace

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// Without a timeout a refused connect is retried until it succeeds, with a
// nap between the attempts rather than in a tight loop.  The peer here is a
// host socket that starts listening a little later.
TEST_F(NetTest, ConnectRetryWithoutTimeoutNapsBetweenAttempts) {
    // The probe only finds a free port: bound with port 0, asked for the result and closed again,
    // it leaves a port that refuses connects until the thread listens there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(0, ::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a));
    ASSERT_EQ(0, ::getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len));
    ::close(probe);
    // The thread writes this variable and the address is shared with it by reference, so the join
    // has to come before the listener is closed.
    int listener = -1;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) ::listen(listener, 5);
    });
    BIO *con = BIO_new_connect(("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str());
    // Read just before the connect, the counter shows whether the retries napped; a tight loop
    // would leave it unchanged.
    long naps = sim_timer_delay_count();
    EXPECT_GT(BIO_do_connect_retry(con, 0, 20), 0);
    EXPECT_GT(sim_timer_delay_count(), naps);
    later.join();
    BIO_free(con);
    ::close(listener);
}

}  // namespace

namespace {

// A non-blocking connect still in progress hands control back with the
// retry flags, so that the caller waits instead of the machine polling.
TEST_F(NetTest, BlockedConnectReturnsWithTheRetryFlags) {
    BIO *con = BIO_new_connect("127.0.0.1:9");
    BIO_ctrl(con, BIO_C_SET_NBIO, 1, nullptr);
    // The two blocked steps look alike in flags and reason but differ in result: 0 when the
    // connect has just been started, -1 when the next run finds the socket not yet writable.
    sim_bsdsocket_fail_call("connect", -1, BSD_EINPROGRESS, 1);
    EXPECT_EQ(0, BIO_ctrl(con, BIO_C_DO_STATE_MACHINE, 0, nullptr));
    EXPECT_TRUE(BIO_test_flags(con, BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(BIO_RR_CONNECT, BIO_get_retry_reason(con));
    // A connect in progress is not a failure and must leave the queue empty.
    EXPECT_EQ(0u, ERR_peek_newest_code());
    sim_bsdsocket_fail_call("WaitSelect", 0, 0, 1);  // not yet writable
    EXPECT_EQ(-1, BIO_ctrl(con, BIO_C_DO_STATE_MACHINE, 0, nullptr));
    EXPECT_TRUE(BIO_test_flags(con, BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(BIO_RR_CONNECT, BIO_get_retry_reason(con));
    BIO_free(con);
}

}  // namespace

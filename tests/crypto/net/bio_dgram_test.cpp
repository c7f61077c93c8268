// The datagram transport over loopback UDP, and the datagram pair and
// datagram memory transports.

#include "net_fixture.h"

#include "internal/bio_local.h"
#include "internal/time.h"

#include <cstring>
#include <string>
#include <vector>

using namespace nettest;

namespace {

// A UDP socket bound to an ephemeral loopback port.
int bound_udp(BIO_ADDR *where) {
    int s = BIO_socket(BSD_AF_INET, BSD_SOCK_DGRAM, 0, 0);
    const unsigned char lo[4] = {127, 0, 0, 1};
    BIO_ADDR_set_raw(where, BSD_AF_INET, lo, 4, 0);
    if (s < 0 || !BIO_bind(s, where, 0) || !BIO_sock_info(s, BIO_SOCK_INFO_ADDRESS, where)) return -1;
    return s;
}

TEST_F(NetTest, DatagramExchangeWithAReceiveTimeoutSetAndReset) {
    BIO_ADDR a_addr{}, b_addr{};
    int sa = bound_udp(&a_addr), sb = bound_udp(&b_addr);
    ASSERT_GE(sa, 0);
    ASSERT_GE(sb, 0);
    BIO *a = BIO_new_dgram(sa, BIO_CLOSE);
    BIO *b = BIO_new_dgram(sb, BIO_CLOSE);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);

    // Unconnected: a sends to its peer; b learns a as its peer on reading.
    EXPECT_EQ(1, BIO_ctrl(a, BIO_CTRL_DGRAM_SET_PEER, 0, &b_addr));
    EXPECT_EQ(5, BIO_write(a, "hello", 5));
    char buf[64] = {};
    ASSERT_EQ(5, BIO_read(b, buf, sizeof buf));
    EXPECT_STREQ("hello", buf);
    BIO_ADDR peer{};
    EXPECT_EQ(16, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_PEER, 0, &peer));
    EXPECT_EQ(port_number(&a_addr), port_number(&peer));
    EXPECT_EQ(4, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_PEER, 4, &peer));
    EXPECT_EQ(3, BIO_write(b, "ack", 3));  // to the new peer
    ASSERT_EQ(3, BIO_read(a, buf, sizeof buf));

    // A receive limit of the socket itself: set returns 0, get returns 8.
    bsd_timeval tv{0, 200000};
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &tv));
    bsd_timeval back{};
    EXPECT_EQ(8, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_RECV_TIMEOUT, 0, &back));
    EXPECT_EQ(200000u, back.tv_usec);
    EXPECT_EQ(-1, BIO_read(b, buf, sizeof buf));
    EXPECT_TRUE(BIO_test_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(BSD_EAGAIN, task->err);
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP, 0, nullptr));

    // A retransmission deadline 2 ms ahead shortens the limit for the read
    // and the socket's own limit comes back afterwards.
    VNR_TIME deadline = vnr_time_now() + 2000000;
    bsd_timeval next{static_cast<uint32>(deadline / 1000000000u), static_cast<uint32>((deadline % 1000000000u) / 1000u)};
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &next));
    EXPECT_EQ(-1, BIO_read(b, buf, sizeof buf));
    EXPECT_EQ(BSD_EAGAIN, task->err);
    EXPECT_EQ(8, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_RECV_TIMEOUT, 0, &back));
    EXPECT_EQ(0u, back.tv_sec);
    EXPECT_EQ(200000u, back.tv_usec);
    // Without a limit of its own the socket is set back to none.
    bsd_timeval none{0, 0};
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &none));
    deadline = vnr_time_now() + 2000000;
    next = {static_cast<uint32>(deadline / 1000000000u), static_cast<uint32>((deadline % 1000000000u) / 1000u)};
    BIO_ctrl(b, BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &next);
    EXPECT_EQ(-1, BIO_read(b, buf, sizeof buf));
    EXPECT_EQ(8, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_RECV_TIMEOUT, 0, &back));
    EXPECT_EQ(0u, back.tv_sec);
    EXPECT_EQ(0u, back.tv_usec);
    bsd_timeval zero{0, 0};
    BIO_ctrl(b, BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &zero);

    // 57 is not retryable for datagrams.
    sim_bsdsocket_fail_call("recvfrom", -1, BSD_ENOTCONN, 1);
    EXPECT_EQ(-1, BIO_read(b, buf, sizeof buf));
    EXPECT_FALSE(BIO_test_flags(b, BIO_FLAGS_SHOULD_RETRY));

    EXPECT_EQ(548, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_FALLBACK_MTU, 0, nullptr));
    EXPECT_EQ(28, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_MTU_OVERHEAD, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_MTU, 0, nullptr));
    EXPECT_EQ(1400, BIO_ctrl(b, BIO_CTRL_DGRAM_SET_MTU, 1400, nullptr));
    EXPECT_EQ(1400, BIO_ctrl(b, BIO_CTRL_DGRAM_GET_MTU, 0, nullptr));

    // The single-message form: only the first message goes.
    char m0[] = "one", m1[] = "two";
    BIO_MSG msgs[2] = {{m0, 3, &b_addr, nullptr, 7}, {m1, 3, &b_addr, nullptr, 7}};
    size_t done = 9;
    EXPECT_EQ(1, BIO_sendmmsg(a, msgs, sizeof(BIO_MSG), 2, 0, &done));
    EXPECT_EQ(1u, done);
    char in[16] = {};
    BIO_ADDR from{};
    BIO_MSG rmsg = {in, sizeof in, &from, nullptr, 5};
    EXPECT_EQ(1, BIO_recvmmsg(b, &rmsg, sizeof rmsg, 1, 0, &done));
    EXPECT_EQ(3u, rmsg.data_len);
    EXPECT_STREQ("one", in);
    BIO_ADDR local{};
    rmsg.local = &local;
    EXPECT_EQ(0, BIO_recvmmsg(b, &rmsg, sizeof rmsg, 1, 0, &done));
    EXPECT_EQ(bio_code(BIO_R_LOCAL_ADDR_NOT_AVAILABLE), ERR_peek_newest_code());
    BIO_free(a);
    BIO_free(b);
}

TEST_F(NetTest, DatagramPairCapacities) {
    BIO *a = nullptr, *b = nullptr;
    ASSERT_EQ(1, BIO_new_dgram_pair(&a, 0, &b, 0));
    EXPECT_EQ(13572, BIO_ctrl(a, BIO_C_GET_WRITE_BUF_SIZE, 0, nullptr));
    EXPECT_EQ(13536, BIO_ctrl(a, BIO_C_GET_WRITE_GUARANTEE, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(a, BIO_C_SET_WRITE_BUF_SIZE, 4096, nullptr));
    EXPECT_EQ(bio_code(BIO_R_IN_USE), ERR_peek_newest_code());

    // The MTU does not limit writes.
    std::vector<char> big(2000, 'x');
    EXPECT_EQ(2000, BIO_write(a, big.data(), 2000));
    std::vector<char> out(4000);
    EXPECT_EQ(2000, BIO_read(b, out.data(), 4000));

    // Fill the ring; the datagram that does not fit leaves it unchanged.
    std::vector<char> d(1472, 'd');
    int written = 0;
    while (BIO_write(a, d.data(), 1472) == 1472) ++written;
    EXPECT_EQ(9, written);
    EXPECT_TRUE(BIO_test_flags(a, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(bio_code(BIO_R_NON_FATAL), ERR_peek_newest_code());
    EXPECT_EQ(1472, BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr));

    // Truncation, then no-truncate.
    ERR_clear_queue();
    EXPECT_EQ(100, BIO_read(b, out.data(), 100));
    EXPECT_EQ(1, BIO_ctrl(b, BIO_CTRL_DGRAM_SET_NO_TRUNC, 1, nullptr));
    EXPECT_EQ(-1, BIO_read(b, out.data(), 100));
    EXPECT_EQ(0u, ERR_peek_newest_code());
    EXPECT_EQ(1472, BIO_read(b, out.data(), 4000));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(1472, BIO_read(b, out.data(), 4000));
    EXPECT_EQ(-1, BIO_read(b, out.data(), 4000));
    EXPECT_TRUE(BIO_test_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(0u, ERR_peek_newest_code());

    // A peer address needs the reading side's capability.
    BIO_ADDR dst{};
    char p[] = "p";
    BIO_MSG m = {p, 1, &dst, nullptr, 0};
    size_t done = 0;
    EXPECT_EQ(0, BIO_sendmmsg(a, &m, sizeof m, 1, 0, &done));
    EXPECT_EQ(bio_code(BIO_R_PEER_ADDR_NOT_AVAILABLE), ERR_peek_newest_code());
    BIO_ctrl(b, BIO_CTRL_DGRAM_SET_CAPS, BIO_DGRAM_CAP_HANDLES_DST_ADDR, nullptr);
    EXPECT_EQ(1, BIO_sendmmsg(a, &m, sizeof m, 1, 0, &done));
    EXPECT_EQ(1u, done);

    // Destroying one half dissolves the pair: the other half is left
    // uninitialised, which the dispatch refuses before the method is asked.
    BIO_free(a);
    EXPECT_EQ(-1, BIO_read(b, out.data(), 10));
    EXPECT_EQ(-1, BIO_write(b, "x", 1));
    EXPECT_EQ(bio_code(BIO_R_UNINITIALIZED), ERR_peek_newest_code());
    BIO_free(b);

    // Sizes below the minimum become 1024; a joined half is in use.
    BIO *c = BIO_new(BIO_dgram_pair_method());
    EXPECT_EQ(1, BIO_ctrl(c, BIO_C_SET_WRITE_BUF_SIZE, 10, nullptr));
    EXPECT_EQ(1024, BIO_ctrl(c, BIO_C_GET_WRITE_BUF_SIZE, 0, nullptr));
    BIO *e = nullptr, *f = nullptr;
    ASSERT_EQ(1, BIO_new_dgram_pair(&e, 2048, &f, 0));
    EXPECT_EQ(0, BIO_ctrl(c, BIO_C_MAKE_BIO_PAIR, 0, e));
    const char *data = nullptr;
    int flags = 0;
    EXPECT_EQ(bio_code(BIO_R_IN_USE), ERR_peek_newest_code_location_data(nullptr, nullptr, &data, &flags));
    EXPECT_STREQ("cannot associate a BIO_dgram_pair which is already in use", data);
    EXPECT_EQ(2048, BIO_ctrl(e, BIO_C_GET_WRITE_BUF_SIZE, 0, nullptr));
    BIO_free(c);
    BIO_free(e);
    BIO_free(f);
}

TEST_F(NetTest, DatagramMemoryGrowsOnWrite) {
    BIO *m = BIO_new(BIO_dgram_mem_method());
    ASSERT_NE(nullptr, m);
    std::vector<unsigned char> big(20000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(20000, BIO_write(m, big.data(), 20000));
    EXPECT_EQ(21715, BIO_ctrl(m, BIO_C_GET_WRITE_BUF_SIZE, 0, nullptr));
    EXPECT_EQ(20000, BIO_ctrl(m, BIO_CTRL_PENDING, 0, nullptr));
    std::vector<unsigned char> out(20000);
    ASSERT_EQ(20000, BIO_read(m, out.data(), 20000));
    EXPECT_EQ(big, out);
    EXPECT_EQ(-1, BIO_read(m, out.data(), 10));
    BIO_free(m);
}

}  // namespace

namespace {

// A connect transport of socket type 2 connects a datagram socket and hands
// reads and writes to the datagram transport it owns.
TEST_F(NetTest, ConnectTransportOverADatagramSocket) {
    BIO_ADDR server_addr{};
    int s = bound_udp(&server_addr);
    ASSERT_GE(s, 0);
    BIO *server = BIO_new_dgram(s, BIO_CLOSE);
    BIO *con = BIO_new_connect(("127.0.0.1:" + std::to_string(port_number(&server_addr))).c_str());
    ASSERT_EQ(1, BIO_ctrl(con, BIO_C_SET_SOCK_TYPE, BSD_SOCK_DGRAM, nullptr));
    EXPECT_EQ(BSD_SOCK_DGRAM, BIO_ctrl(con, BIO_C_GET_SOCK_TYPE, 0, nullptr));
    ASSERT_EQ(1, BIO_ctrl(con, BIO_C_DO_STATE_MACHINE, 0, nullptr));
    BIO *dgram = nullptr;
    ASSERT_EQ(1, BIO_ctrl(con, BIO_C_GET_DGRAM_BIO, 0, &dgram));
    EXPECT_EQ(BIO_TYPE_DGRAM_TRANSPORT, BIO_get_method_type(dgram));

    EXPECT_EQ(4, BIO_write(con, "dgrm", 4));
    char buf[16] = {};
    ASSERT_EQ(4, BIO_read(server, buf, sizeof buf));
    EXPECT_STREQ("dgrm", buf);
    EXPECT_EQ(2, BIO_write(server, "ok", 2));  // back to the sender
    ASSERT_EQ(2, BIO_read(con, buf, sizeof buf));
    char line[8];
    EXPECT_EQ(-1, BIO_gets(con, line, sizeof line));
    EXPECT_EQ(bio_code(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED), ERR_peek_newest_code());

    // Non-blocking through the datagram transport: an empty socket retries.
    EXPECT_EQ(1, BIO_ctrl(con, BIO_C_SET_NBIO, 1, nullptr));
    EXPECT_EQ(-1, BIO_read(con, buf, sizeof buf));
    EXPECT_TRUE(BIO_test_flags(con, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY));
    EXPECT_EQ(BSD_EAGAIN, task->err);
    BIO_free(con);
    BIO_free(server);
}

}  // namespace

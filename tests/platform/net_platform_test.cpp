// The simulated socket library, timer.device, locale.library and
// timezone.library, seen through their AmigaOS interfaces.

#include "platform/bsdsocket.h"
#include "platform/locale.h"
#include "platform/sim.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Opens the simulated libraries and devices through exec, as a program would, and calls them
// through their interfaces. SocketLib and TimerUnit tie an open to its close, so a test that stops
// early at an ASSERT still gives them back. The sim_ calls reach behind the interfaces to fix the
// clock, inject errors or hide a library. Those settings and the TZ variable outlive a single
// test, so the tests put back what they change, and a new one must do the same.
ExecIFace *exec() { return sim_exec(); }

// Either pointer stays null if its step fails, so tests assert on s before they use it.
struct SocketLib {
    Library *base = nullptr;
    SocketIFace *s = nullptr;
    SocketLib() {
        base = exec()->OpenLibrary(exec(), BSDSOCKET_NAME, 4);
        if (base) s = reinterpret_cast<SocketIFace *>(exec()->GetInterface(exec(), base, "main", 1, nullptr));
    }
    ~SocketLib() {
        // The interface belongs to the base and has to be dropped before the base is closed.
        if (s) exec()->DropInterface(exec(), reinterpret_cast<Interface *>(s));
        if (base) exec()->CloseLibrary(exec(), base);
    }
};

bsd_sockaddr_in loopback(uint16 port) {
    bsd_sockaddr_in a{};
    a.sin_len = sizeof a;
    a.sin_family = BSD_AF_INET;
    // The port is laid down high byte first, which is network order on a host of either byte
    // order: 443 becomes 0x01, 0xBB.
    uint8 p[2] = {static_cast<uint8>(port >> 8), static_cast<uint8>(port)};
    std::memcpy(&a.sin_port, p, 2);
    uint8 ip[4] = {127, 0, 0, 1};
    std::memcpy(&a.sin_addr, ip, 4);
    return a;
}

bsd_sockaddr *sa(bsd_sockaddr_in *a) { return reinterpret_cast<bsd_sockaddr *>(a); }

// A listening TCP socket on an ephemeral loopback port.
int32 listener(SocketIFace *s, bsd_sockaddr_in *bound) {
    int32 l = s->socket(s, BSD_AF_INET, BSD_SOCK_STREAM, 0);
    bsd_sockaddr_in a = loopback(0);
    EXPECT_EQ(0, s->bind(s, l, sa(&a), sizeof a));
    EXPECT_EQ(0, s->listen(s, l, 5));
    uint32 len = sizeof *bound;
    // Binding to port 0 left the choice of port to the system; getsockname tells which one it was,
    // and clients need it to connect.
    EXPECT_EQ(0, s->getsockname(s, l, sa(bound), &len));
    EXPECT_EQ(16u, len);
    return l;
}

TEST(BsdSocket, EveryOpenIsItsOwnBaseWithItsOwnErrorLocation) {
    SocketLib a, b;
    ASSERT_NE(nullptr, a.s);
    ASSERT_NE(nullptr, b.s);
    EXPECT_NE(a.base, b.base);
    int32 errno_a = -1;
    // The tag hands over the address of errno_a, so from here on errors of base a land in this
    // variable, which must live as long as calls are made through a.
    TagItem tags[] = {{SBTM_SETVAL(SBTC_ERRNOLONGPTR), reinterpret_cast<uintptr_t>(&errno_a)},
                      {SBTM_SETVAL(SBTC_BREAKMASK), 0x1000},
                      {TAG_DONE, 0}};
    EXPECT_EQ(0, a.s->SocketBaseTagList(a.s, tags));
    EXPECT_EQ(&errno_a, sim_bsdsocket_errno_location(reinterpret_cast<Interface *>(a.s)));
    EXPECT_EQ(0x1000u, sim_bsdsocket_break_mask(reinterpret_cast<Interface *>(a.s)));
    // Base b was given no location, and setting one on a must not show up here.
    EXPECT_EQ(nullptr, sim_bsdsocket_errno_location(reinterpret_cast<Interface *>(b.s)));

    // Descriptors are per base and start at 0; errors are BSD numbers.
    EXPECT_EQ(-1, a.s->CloseSocket(a.s, 3));
    EXPECT_EQ(BSD_EBADF, errno_a);
    EXPECT_EQ(-1, a.s->socket(a.s, 10, BSD_SOCK_STREAM, 0));  // no IPv6
    EXPECT_EQ(BSD_EAFNOSUPPORT, errno_a);
    int32 d = a.s->socket(a.s, BSD_AF_INET, BSD_SOCK_DGRAM, 0);
    EXPECT_EQ(0, d);
    // Base b also starts at 0 although a already has a descriptor 0, so a descriptor means nothing
    // without its base.
    EXPECT_EQ(0, b.s->socket(b.s, BSD_AF_INET, BSD_SOCK_STREAM, 0));
    EXPECT_EQ(1, sim_bsdsocket_open_descriptors(reinterpret_cast<Interface *>(a.s)));
    EXPECT_EQ(0, a.s->CloseSocket(a.s, d));
    EXPECT_EQ(0, sim_bsdsocket_open_descriptors(reinterpret_cast<Interface *>(a.s)));
    TagItem unknown[] = {{TAG_USER + 0x7777, 0}, {TAG_DONE, 0}};
    // A tag the library doesn't know gives a nonzero result, here 1, where the accepted list above
    // gave 0.
    EXPECT_EQ(1, a.s->SocketBaseTagList(a.s, unknown));
}

TEST(BsdSocket, StreamExchangeOverLoopbackSpeaksBsdValues) {
    SocketLib lib;
    SocketIFace *s = lib.s;
    ASSERT_NE(nullptr, s);
    bsd_sockaddr_in where{};
    int32 l = listener(s, &where);
    EXPECT_EQ(16, where.sin_len);
    EXPECT_EQ(BSD_AF_INET, where.sin_family);

    int32 c = s->socket(s, BSD_AF_INET, BSD_SOCK_STREAM, BSD_IPPROTO_TCP);
    // The connection completes against the listen queue, so one thread can connect first and
    // accept afterwards.
    ASSERT_EQ(0, s->connect(s, c, sa(&where), sizeof where));
    bsd_sockaddr_in peer{};
    uint32 plen = sizeof peer;
    int32 a = s->accept(s, l, sa(&peer), &plen);
    ASSERT_GE(a, 0);
    EXPECT_EQ(16u, plen);
    EXPECT_EQ(16, peer.sin_len);
    EXPECT_STREQ("127.0.0.1", s->Inet_NtoA(s, peer.sin_addr));

    int32 type = 0;
    uint32 tlen = sizeof type;
    ASSERT_EQ(0, s->getsockopt(s, a, BSD_SOL_SOCKET, BSD_SO_TYPE, &type, &tlen));
    EXPECT_EQ(BSD_SOCK_STREAM, type);
    int32 on = 1;
    EXPECT_EQ(0, s->setsockopt(s, c, BSD_IPPROTO_TCP, BSD_TCP_NODELAY, &on, 4));
    EXPECT_EQ(-1, s->setsockopt(s, c, BSD_SOL_SOCKET, 0x4242, &on, 4));
    // No error location was registered on this base; Errno() gives the last error all the same.
    EXPECT_EQ(BSD_ENOPROTOOPT, s->Errno(s));

    EXPECT_EQ(5, s->send(s, c, "hello", 5, 0));
    char buf[16] = {};
    EXPECT_EQ(5, s->recv(s, a, buf, sizeof buf, 0));
    // recv adds no terminator; buf reads as a string only because it was zeroed and the five bytes
    // don't fill it.
    EXPECT_STREQ("hello", buf);

    // Non-blocking mode through FIONBIO: an empty socket would block (35).
    int32 nb = 1;
    ASSERT_EQ(0, s->IoctlSocket(s, a, BSD_FIONBIO, reinterpret_cast<char *>(&nb)));
    EXPECT_EQ(-1, s->recv(s, a, buf, sizeof buf, 0));
    EXPECT_EQ(BSD_EAGAIN, s->Errno(s));

    // WaitSelect with 256-bit sets: not readable yet, then readable.
    bsd_fd_set rd;
    BSD_FD_ZERO(&rd);
    BSD_FD_SET(a, &rd);
    bsd_timeval zero{0, 0};
    // A zero timeout makes this a poll. The first argument is the highest descriptor plus one, and
    // the result counts ready descriptors.
    EXPECT_EQ(0, s->WaitSelect(s, a + 1, &rd, nullptr, nullptr, &zero, nullptr));
    EXPECT_EQ(2, s->send(s, c, "ok", 2, 0));
    // WaitSelect overwrites the set with the descriptors that are ready, none after the poll, so
    // the bit has to be set again.
    BSD_FD_SET(a, &rd);
    bsd_timeval second{1, 0};
    EXPECT_EQ(1, s->WaitSelect(s, a + 1, &rd, nullptr, nullptr, &second, nullptr));
    EXPECT_TRUE(BSD_FD_ISSET(a, &rd));

    // End of stream after shutdown.
    EXPECT_EQ(0, s->shutdown(s, c, BSD_SHUT_WR));
    // The two bytes sent before the shutdown are still delivered; end of stream comes only after
    // them.
    EXPECT_EQ(2, s->recv(s, a, buf, sizeof buf, 0));
    // Back to blocking mode, so that recv waits for the end of the stream and can't fail with
    // BSD_EAGAIN if it hasn't arrived yet.
    nb = 0;
    ASSERT_EQ(0, s->IoctlSocket(s, a, BSD_FIONBIO, reinterpret_cast<char *>(&nb)));
    EXPECT_EQ(0, s->recv(s, a, buf, sizeof buf, 0));
    // This closes the listener too, which is why the connect to the same port below is refused.
    for (int32 d : {a, c, l}) EXPECT_EQ(0, s->CloseSocket(s, d));

    // A refused connection reports 61 through SO_ERROR as well as errno.
    int32 r = s->socket(s, BSD_AF_INET, BSD_SOCK_STREAM, 0);
    EXPECT_EQ(-1, s->connect(s, r, sa(&where), sizeof where));
    EXPECT_EQ(BSD_ECONNREFUSED, s->Errno(s));
    EXPECT_EQ(0, s->CloseSocket(s, r));
}

TEST(BsdSocket, DatagramReceiveTimeoutIsTheEightByteTimeValue) {
    SocketLib lib;
    SocketIFace *s = lib.s;
    ASSERT_NE(nullptr, s);
    int32 u = s->socket(s, BSD_AF_INET, BSD_SOCK_DGRAM, 0);
    bsd_sockaddr_in a = loopback(0);
    ASSERT_EQ(0, s->bind(s, u, sa(&a), sizeof a));
    uint32 len = sizeof a;
    ASSERT_EQ(0, s->getsockname(s, u, sa(&a), &len));
    // 20000 microseconds, a wait of 20 ms: long enough to be a real timeout, short enough for a
    // test.
    bsd_timeval tv{0, 20000};
    ASSERT_EQ(0, s->setsockopt(s, u, BSD_SOL_SOCKET, BSD_SO_RCVTIMEO, &tv, sizeof tv));
    // Filled with 9s so that the zero seconds read back must have been written by the call.
    bsd_timeval back{9, 9};
    uint32 blen = sizeof back;
    ASSERT_EQ(0, s->getsockopt(s, u, BSD_SOL_SOCKET, BSD_SO_RCVTIMEO, &back, &blen));
    EXPECT_EQ(8u, blen);
    EXPECT_EQ(0u, back.tv_sec);
    EXPECT_EQ(20000u, back.tv_usec);
    char buf[8];
    // Nothing has been sent yet, so recv waits out the timeout and reports it with the same error
    // as an empty non-blocking socket.
    EXPECT_EQ(-1, s->recv(s, u, buf, sizeof buf, 0));
    EXPECT_EQ(BSD_EAGAIN, s->Errno(s));

    // The socket sends to its own bound address, so one descriptor serves both ends and the
    // sender's port must equal its own.
    EXPECT_EQ(3, s->sendto(s, u, "abc", 3, 0, sa(&a), sizeof a));
    bsd_sockaddr_in from{};
    uint32 flen = sizeof from;
    EXPECT_EQ(3, s->recvfrom(s, u, buf, sizeof buf, 0, sa(&from), &flen));
    EXPECT_EQ(a.sin_port, from.sin_port);
    EXPECT_EQ(0, s->CloseSocket(s, u));
}

TEST(BsdSocket, LookupsLiveInStaticStorageAndFailuresCanBeInjected) {
    SocketLib lib;
    SocketIFace *s = lib.s;
    ASSERT_NE(nullptr, s);
    // A dotted address is accepted as a host name. The result is a null-terminated list of
    // addresses in network order, so the first byte is 127.
    bsd_hostent *h = s->gethostbyname(s, "127.0.0.1");
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(BSD_AF_INET, h->h_addrtype);
    EXPECT_EQ(4, h->h_length);
    EXPECT_EQ(0x7F, static_cast<uint8>(h->h_addr_list[0][0]));
    EXPECT_EQ(nullptr, h->h_addr_list[1]);
    bsd_servent *se = s->getservbyname(s, "https", "tcp");
    ASSERT_NE(nullptr, se);
    uint16 port_bytes = static_cast<uint16>(se->s_port);
    const auto *pb = reinterpret_cast<const uint8 *>(&port_bytes);
    // s_port holds the port in network order; read by bytes it is 0x01 << 8 | 0xBB = 443 on a host
    // of either byte order.
    EXPECT_EQ(443, pb[0] << 8 | pb[1]);
    EXPECT_EQ(nullptr, s->getservbyname(s, "no-such-service", "tcp"));

    const uint8 ips[2][4] = {{127, 0, 0, 1}, {127, 0, 0, 2}};
    uint32 two[2];
    std::memcpy(&two[0], ips[0], 4);
    std::memcpy(&two[1], ips[1], 4);
    sim_bsdsocket_set_host("twice.test", two, 2);
    h = s->gethostbyname(s, "twice.test");
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ("127.0.0.2", s->Inet_NtoA(s, *reinterpret_cast<uint32 *>(h->h_addr_list[1])));
    sim_bsdsocket_set_host("twice.test", nullptr, 0);

    // The injected error is used up by one call. Descriptor 0 was never opened here, so the second
    // recv shows the genuine error, BSD_EBADF.
    sim_bsdsocket_fail_call("recv", -1, BSD_ECONNRESET, 1);
    char c;
    EXPECT_EQ(-1, s->recv(s, 0, &c, 1, 0));
    EXPECT_EQ(BSD_ECONNRESET, s->Errno(s));
    EXPECT_EQ(-1, s->recv(s, 0, &c, 1, 0));
    EXPECT_EQ(BSD_EBADF, s->Errno(s));
}

// Holds a reply port, a request and an open timer unit. The size must suit the unit's request
// type: TimeRequest for timing, IOStdReq for entropy. Tests read err to see whether the open
// worked.
struct TimerUnit {
    MsgPort *port = nullptr;
    IORequest *io = nullptr;
    int8 err = IOERR_OPENFAIL;
    TimerUnit(uint32 unit, uint32 size) {
        port = exec()->CreateMsgPort(exec());
        io = exec()->CreateIORequest(exec(), port, size);
        err = exec()->OpenDevice(exec(), TIMERNAME, unit, io, 0);
    }
    ~TimerUnit() {
        // A device that failed to open must not be closed, while the request and port exist either
        // way. The request refers to the port, so it goes first.
        if (err == 0) exec()->CloseDevice(exec(), io);
        exec()->DeleteIORequest(exec(), io);
        exec()->DeleteMsgPort(exec(), port);
    }
};

// Tasks open and close the device at once (every registered task opens it
// for its time and entropy requests and closes it at unregistration): the
// count of openers comes back to where it was.
TEST(TimerDevice, ConcurrentOpensAndClosesKeepTheOpenerCount) {
    Library *dev = exec()->FindLibrary(exec(), TIMERNAME);
    ASSERT_NE(nullptr, dev);
    const uint16 before = dev->lib_OpenCnt;
    std::vector<std::thread> tasks;
    // Eight threads make 160000 open and close pairs in all. An update of the count that wasn't
    // atomic would lose some of them and leave it off its starting value.
    for (int t = 0; t < 8; ++t)
        tasks.emplace_back([] {
            MsgPort *port = exec()->CreateMsgPort(exec());
            IORequest *io = exec()->CreateIORequest(exec(), port, sizeof(TimeRequest));
            for (int i = 0; i < 20000; ++i) {
                // A failed open skips its close, so the pairs stay balanced.
                if (exec()->OpenDevice(exec(), TIMERNAME, UNIT_MICROHZ, io, 0) != 0) continue;
                exec()->CloseDevice(exec(), io);
            }
            exec()->DeleteIORequest(exec(), io);
            exec()->DeleteMsgPort(exec(), port);
        });
    for (auto &t : tasks) t.join();
    EXPECT_EQ(before, dev->lib_OpenCnt);
}

TEST(TimerDevice, SystemTimeIsLocalTimeSince1978) {
    TimerUnit t(UNIT_MICROHZ, sizeof(TimeRequest));
    ASSERT_EQ(0, t.err);
    // Offsets count minutes west of UTC, so -60 is a zone one hour ahead.
    sim_set_utc_offset(-60);
    auto *tr = reinterpret_cast<TimeRequest *>(t.io);
    tr->Request.io_Command = TR_GETSYSTIME;
    ASSERT_EQ(0, exec()->DoIO(exec(), t.io));
    // 252460800 seconds are the 2922 days from 1970 to 1978. Adding them moves the device's time
    // to the Unix epoch, and taking off the hour turns local time into UTC.
    int64 utc = static_cast<int64>(tr->Time.Seconds) + 252460800 - 60 * 60;
    EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(utc), 2.0);

    auto *timer = reinterpret_cast<TimerIFace *>(
        exec()->GetInterface(exec(), &t.io->io_Device->dd_Library, "main", 1, nullptr));
    ASSERT_NE(nullptr, timer);
    // One day, one minute, one second and 40 ms after the start, chosen so that each field of the
    // DateStamp below is nonzero.
    sim_timer_fix_system_time(1, 86400 + 61, 40000);
    TimeVal now{};
    timer->GetSysTime(timer, &now);
    EXPECT_EQ(86461u, now.Seconds);
    DateStamp ds{};
    DOSIFace *dos = reinterpret_cast<DOSIFace *>(
        exec()->GetInterface(exec(), exec()->OpenLibrary(exec(), "dos.library", 52), "main", 1, nullptr));
    ASSERT_NE(nullptr, dos->DateStamp);
    dos->DateStamp(dos, &ds);
    EXPECT_EQ(1, ds.ds_Days);
    EXPECT_EQ(1, ds.ds_Minute);
    // Ticks run at 50 a second and count within the minute: one second gives 50, and 40000
    // microseconds at 20000 each give 2.
    EXPECT_EQ(50 + 2, ds.ds_Tick);
    // The real clock and offset return before the delay is measured.
    sim_timer_fix_system_time(0, 0, 0);
    sim_clear_utc_offset();

    EClockVal a{}, b{};
    uint32 freq = timer->ReadEClock(timer, &a);
    EXPECT_GT(freq, 0u);
    tr->Request.io_Command = TR_ADDREQUEST;
    // The same request is reused with a new command; its time field now means a length, 2 ms, and
    // DoIO returns only when that has passed.
    tr->Time = TimeVal{0, 2000};
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, exec()->DoIO(exec(), t.io));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(2000));
    timer->ReadEClock(timer, &b);
    // The halves are joined into 64 bits first, since ev_lo alone can wrap between the readings.
    EXPECT_GT((static_cast<uint64>(b.ev_hi) << 32 | b.ev_lo), (static_cast<uint64>(a.ev_hi) << 32 | a.ev_lo));
    uint32 s = 9, us = 9;
    sim_timer_last_delay(&s, &us);
    EXPECT_EQ(0u, s);
    EXPECT_EQ(2000u, us);
    exec()->DropInterface(exec(), reinterpret_cast<Interface *>(timer));

    sim_timer_fail_open(UNIT_MICROHZ, 1);
    // The destructor of this unit sees a nonzero err and skips CloseDevice.
    TimerUnit failed(UNIT_MICROHZ, sizeof(TimeRequest));
    EXPECT_NE(0, failed.err);
    sim_timer_fail_open(UNIT_MICROHZ, 0);
}

TEST(TimerDevice, EntropyUnitServesHostRandomBytesAndCanBeShortOrAbsent) {
    TimerUnit t(UNIT_ENTROPY, sizeof(IOStdReq));
    ASSERT_EQ(0, t.err);
    auto *io = reinterpret_cast<IOStdReq *>(t.io);
    unsigned char buf[64] = {};
    io->io_Command = TR_READENTROPY;
    io->io_Data = buf;
    io->io_Length = sizeof buf;
    ASSERT_EQ(0, exec()->DoIO(exec(), t.io));
    EXPECT_EQ(64u, io->io_Actual);
    int zeros = 0;
    for (unsigned char c : buf) zeros += c == 0;
    // An untouched buffer would count 64 zeros. Random bytes give one zero in 256, about 0.25 in
    // 64 bytes, so reaching 16 by chance is out of the question.
    EXPECT_LT(zeros, 16);

    sim_timer_entropy_limit(10);
    ASSERT_EQ(0, exec()->DoIO(exec(), t.io));
    // A short read still returns 0 from DoIO, so a caller must check io_Actual before using the
    // bytes: here only 10 of the 64 are new.
    EXPECT_EQ(10u, io->io_Actual);
    sim_timer_entropy_limit(-1);
    sim_timer_entropy_failing(1);
    EXPECT_NE(0, exec()->DoIO(exec(), t.io));
    sim_timer_entropy_failing(0);

    sim_timer_entropy_absent(1);
    TimerUnit absent(UNIT_ENTROPY, sizeof(IOStdReq));
    // An absent unit already fails at the open, unlike the failing one above, which opens and then
    // refuses the request.
    EXPECT_NE(0, absent.err);
    sim_timer_entropy_absent(0);
}

TEST(Locale, BothLibrariesGiveTheOffsetFromTheTimeZoneSetting) {
    const char *old = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the string that getenv returned; old is only
    // tested against null after that.
    std::string saved = old ? old : "";
    setenv("TZ", "EST5", 1);
    Library *lb = exec()->OpenLibrary(exec(), "locale.library", 50);
    ASSERT_NE(nullptr, lb);
    auto *loc = reinterpret_cast<LocaleIFace *>(exec()->GetInterface(exec(), lb, "main", 1, nullptr));
    Locale *l = loc->OpenLocale(loc, nullptr);
    // EST5 means five hours west of UTC, and west counts as positive: 5 * 60 = 300 minutes.
    EXPECT_EQ(300, l->loc_GMTOffset);
    loc->CloseLocale(loc, l);

    Library *tb = exec()->OpenLibrary(exec(), "timezone.library", 52);
    ASSERT_NE(nullptr, tb);
    auto *tz = reinterpret_cast<TimezoneIFace *>(exec()->GetInterface(exec(), tb, "main", 1, nullptr));
    int32 west = 0;
    TagItem tags[] = {{TZA_UTCOffset, reinterpret_cast<uintptr_t>(&west)}, {TAG_DONE, 0}};
    // The result counts the attributes answered, and the value itself arrives through the address
    // in the tag.
    EXPECT_EQ(1u, tz->GetTimezoneAttrs(tz, nullptr, tags));
    EXPECT_EQ(300, west);
    sim_set_utc_offset(-120);
    tz->GetTimezoneAttrs(tz, nullptr, tags);
    // The simulator's offset wins over the TZ variable while it is set.
    EXPECT_EQ(-120, west);
    sim_clear_utc_offset();

    sim_set_timezone_library(0);
    // With the library switched off the open returns null, which lets a caller's fallback to
    // locale.library be exercised.
    EXPECT_EQ(nullptr, exec()->OpenLibrary(exec(), "timezone.library", 52));
    sim_set_timezone_library(1);
    EXPECT_NE(nullptr, exec()->OpenLibrary(exec(), "timezone.library", 52));
    // A variable that was unset before is removed, not left empty, because the C library treats
    // the two differently; tzset then makes it read the restored setting.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace

// Socket addresses, host:service texts and name lookups.

#include "net_fixture.h"

#include "internal/mem.h"

#include <cstring>
#include <string>

using namespace nettest;

namespace {

// One row of the table: text and prio go in, ok is the expected return value, and host and service
// are the expected state of the two out pointers.
struct ParseCase {
    const char *text;
    int prio;
    int ok;
    const char *host;     // "<keep>": untouched, nullptr: stored as null
    const char *service;
    // Zero means the error queue must be empty after the call.
    int reason;
};

// Recognised by address, not by content, so a row has to name kKeep itself; a null entry already
// means that null was stored.
const char kKeep[] = "<keep>";

// The two "443" rows show what prio decides: text without a colon is taken as the service with 1
// and as the host with 0.
TEST_F(NetTest, ParseHostServTable) {
    const ParseCase cases[] = {
        {"example:443", 0, 1, "example", "443", 0},
        {"[::1]:443", 0, 1, "::1", "443", 0},
        {"[h]", 0, 1, "h", kKeep, 0},
        {"*:443", 0, 1, nullptr, "443", 0},
        {"h:", 0, 1, "h", nullptr, 0},
        {"443", 1, 1, kKeep, "443", 0},
        {"443", 0, 1, "443", kKeep, 0},
        {":", 0, 1, nullptr, nullptr, 0},
        {"a:b:c", 0, 0, kKeep, kKeep, BIO_R_AMBIGUOUS_HOST_OR_SERVICE},
        {"[h", 0, 0, kKeep, kKeep, BIO_R_MALFORMED_HOST_OR_SERVICE},
        {"[h]x", 0, 0, kKeep, kKeep, BIO_R_MALFORMED_HOST_OR_SERVICE},
        {"[h]:a:b", 0, 0, kKeep, kKeep, BIO_R_MALFORMED_HOST_OR_SERVICE},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Both out pointers start at local arrays, so an untouched pointer can be told from a
        // stored null and from a new string.
        char keep_h[] = "kept-host", keep_s[] = "kept-service";
        char *host = keep_h, *service = keep_s;
        // An error left by the previous row would otherwise break the empty-queue check of a
        // successful one.
        ERR_clear_queue();
        EXPECT_EQ(c.ok, BIO_parse_hostserv(c.text, &host, &service, c.prio));
        if (c.host == kKeep) EXPECT_EQ(keep_h, host);
        else if (!c.host) EXPECT_EQ(nullptr, host);
        else EXPECT_STREQ(c.host, host);
        if (c.service == kKeep) EXPECT_EQ(keep_s, service);
        else if (!c.service) EXPECT_EQ(nullptr, service);
        else EXPECT_STREQ(c.service, service);
        // A replaced pointer belongs to the caller; the initial one points at the stack and must
        // not be freed.
        if (host != keep_h) VNR_free(host);
        if (service != keep_s) VNR_free(service);
        EXPECT_EQ(c.reason ? bio_code(c.reason) : 0u, ERR_peek_newest_code());
    }
    // Either out pointer may be null.
    char *service = nullptr;
    EXPECT_EQ(1, BIO_parse_hostserv("host:80", nullptr, &service, 0));
    EXPECT_STREQ("80", service);
    VNR_free(service);
}

TEST_F(NetTest, LookupWithoutHostGivesTheAnyAddressForBothTypes) {
    for (int type : {BIO_LOOKUP_CLIENT, BIO_LOOKUP_SERVER}) {
        BIO_ADDRINFO *res = nullptr;
        ASSERT_EQ(1, BIO_lookup(nullptr, nullptr, type, BSD_AF_UNSPEC, BSD_SOCK_STREAM, &res));
        ASSERT_NE(nullptr, res);
        EXPECT_EQ(nullptr, BIO_ADDRINFO_next(res));
        EXPECT_EQ(BSD_AF_INET, BIO_ADDRINFO_family(res));
        EXPECT_EQ(BSD_IPPROTO_TCP, BIO_ADDRINFO_protocol(res));
        size_t l = 0;
        // Filled with nonzero bytes so that the zeros checked below must have come from the call.
        unsigned char ip[4] = {9, 9, 9, 9};
        EXPECT_EQ(1, BIO_ADDR_raw_address(BIO_ADDRINFO_address(res), ip, &l));
        EXPECT_EQ(4u, l);
        EXPECT_EQ(0, std::memcmp(ip, "\0\0\0\0", 4));
        EXPECT_EQ(0u, port_number(BIO_ADDRINFO_address(res)));
        BIO_ADDRINFO_free(res);
    }
    BIO_ADDRINFO *res = nullptr;
    // A type other than the two looped over above is refused, and so is an unsupported family in
    // the next call.
    EXPECT_EQ(0, BIO_lookup(nullptr, nullptr, 2, BSD_AF_UNSPEC, BSD_SOCK_STREAM, &res));
    EXPECT_EQ(bio_code(ERR_R_INTERNAL_ERROR), ERR_peek_newest_code());
    EXPECT_EQ(0, BIO_lookup(nullptr, nullptr, 0, 6, BSD_SOCK_STREAM, &res));
    EXPECT_EQ(bio_code(BIO_R_UNSUPPORTED_PROTOCOL_FAMILY), ERR_peek_newest_code());
}

TEST_F(NetTest, ServicesAreNumbersInRangeOrNamesOfTheServicesDatabase) {
    // 0 and 65536 lie just outside the accepted range 1 to 65535; "80x" has text after its digits.
    for (const char *bad : {"0", "65536", "-1", "80x"}) {
        SCOPED_TRACE(bad);
        BIO_ADDRINFO *res = nullptr;
        ERR_clear_queue();
        EXPECT_EQ(0, BIO_lookup("127.0.0.1", bad, 0, BSD_AF_INET, BSD_SOCK_STREAM, &res));
        EXPECT_EQ(bio_code(BIO_R_MALFORMED_HOST_OR_SERVICE), ERR_peek_newest_code());
    }
    BIO_ADDRINFO *res = nullptr;
    // A leading blank is accepted, unlike the trailing letter in "80x".
    ASSERT_EQ(1, BIO_lookup("127.0.0.1", " 80", 0, BSD_AF_INET, BSD_SOCK_STREAM, &res));
    EXPECT_EQ(80u, port_number(BIO_ADDRINFO_address(res)));
    char *h = BIO_ADDR_host_string(BIO_ADDRINFO_address(res), 1);
    EXPECT_STREQ("127.0.0.1", h);
    VNR_free(h);
    BIO_ADDRINFO_free(res);
    ASSERT_EQ(1, BIO_lookup("localhost", "https", 0, BSD_AF_UNSPEC, BSD_SOCK_STREAM, &res));
    EXPECT_EQ(443u, port_number(BIO_ADDRINFO_address(res)));
    BIO_ADDRINFO_free(res);
    unsigned short port = 0;
    EXPECT_EQ(1, BIO_get_port("443", &port));
    EXPECT_EQ(443, port);
    EXPECT_EQ(0, BIO_get_port(nullptr, &port));
    EXPECT_EQ(bio_code(BIO_R_NO_PORT_DEFINED), ERR_peek_newest_code());
    unsigned char ip[4];
    EXPECT_EQ(1, BIO_get_host_ip("127.0.0.1", ip));
    EXPECT_EQ(127, ip[0]);

    // A host the socket library does not know: a system-library entry.
    ERR_clear_queue();
    EXPECT_EQ(0, BIO_lookup("no-such-host.invalid", nullptr, 0, BSD_AF_INET, BSD_SOCK_STREAM, &res));
    // Compared with the raw packed value, not through bio_code, because the entry does not belong
    // to the BIO library.
    EXPECT_EQ(0x80000000u | 1000u, ERR_peek_newest_code());
}

TEST_F(NetTest, AddressRecords) {
    BIO_ADDR *a = BIO_ADDR_new();
    BIO_ADDR *b = BIO_ADDR_new();
    const unsigned char ip[4] = {10, 0, 0, 1};
    unsigned short port = 0;
    // Both bytes are 0xFF, so the port reads 65535 in either byte order.
    std::memcpy(&port, "\xFF\xFF", 2);
    ASSERT_EQ(1, BIO_ADDR_set_raw(a, BSD_AF_INET, ip, 4, port));
    char *s = BIO_ADDR_service_string(a, 1);
    EXPECT_STREQ("65535", s);
    VNR_free(s);
    EXPECT_EQ(nullptr, BIO_ADDR_path_string(a));
    EXPECT_EQ(16, BIO_ADDR_sockaddr_size(a));
    BIO_ADDR before = *a;
    // A length of 16 does not fit an IPv4 address; the call fails and must leave the record as the
    // snapshot has it.
    EXPECT_EQ(0, BIO_ADDR_set_raw(a, BSD_AF_INET, ip, 16, port));
    EXPECT_EQ(0, std::memcmp(&before, a, sizeof before));

    EXPECT_EQ(1, BIO_ADDR_copy(b, a));
    EXPECT_EQ(0, std::memcmp(a, b, sizeof *a));
    BIO_ADDR cleared{};
    // Copying an all-zero record succeeds and leaves family 0.
    EXPECT_EQ(1, BIO_ADDR_copy(b, &cleared));
    EXPECT_EQ(0, BIO_ADDR_family(b));
    BIO_ADDR odd{};
    odd.s_in.sin_family = 10;
    *b = *a;
    // The target was refilled just before, so family 0 afterwards shows that a refused copy still
    // clears it.
    EXPECT_EQ(0, BIO_ADDR_copy(b, &odd));
    EXPECT_EQ(0, BIO_ADDR_family(b));
    // The node does not name UDP anywhere; the accessor derives it from the datagram socket type.
    BIO_ADDRINFO node{0, BSD_SOCK_DGRAM, 0, nullptr, nullptr};
    EXPECT_EQ(BSD_IPPROTO_UDP, BIO_ADDRINFO_protocol(&node));
    BIO_ADDR_free(a);
    BIO_ADDR_free(b);
}

}  // namespace

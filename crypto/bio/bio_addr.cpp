// Socket addresses, host:service texts and name lookup through the calling
// task's socket interface.  IPv4 only: family 2, or 0 for unspecified.

#include "internal/bio_net.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

// Splits host and service texts, resolves them into linked lists of IPv4 addresses and gives
// access to the parts of an address. BIO_parse_hostserv produces the two texts that BIO_lookup_ex
// takes, and the lookup runs under a lock created on first use. Each list node owns its BIO_ADDR,
// and BIO_ADDRINFO_free releases both. Ports are kept in network order inside an address;
// port_value and store_port convert from and to host numbers. vnr_bio_addr_cleanup destroys the
// lock, so no lookup may be running then.
constexpr int kFamilyInet = BSD_AF_INET;

uint16_t port_of(const BIO_ADDR *a) { return a->s_in.sin_port; }

// The port in network order as a host number.
unsigned port_value(const BIO_ADDR *a) {
    // Taking the bytes one by one gives the same number on any byte order: 0x01 and 0xBB give 1 *
    // 256 + 187 = 443.
    const auto *p = reinterpret_cast<const unsigned char *>(&a->s_in.sin_port);
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

void store_port(BIO_ADDR *a, unsigned port) {
    auto *p = reinterpret_cast<unsigned char *>(&a->s_in.sin_port);
    p[0] = static_cast<unsigned char>(port >> 8);
    p[1] = static_cast<unsigned char>(port);
}

// Stores one part of a host:service text: absent parts are not stored, an
// empty part or "*" is stored as null.  False when the copy fails.
bool store_part(const char *text, size_t n, char **out) {
    if (!out) return true;
    if (n == 0 || (n == 1 && text[0] == '*')) {
        *out = nullptr;
        return true;
    }
    *out = VNR_strndup(text, n);
    return *out != nullptr;
}

void lookup_lock_init(void) {
    vnr_net_block &n = vnr_g().net;
    n.lookup_lock = CRYPTO_lock_create();
    // The callback cannot return a result, so success is recorded here for BIO_lookup_ex to check
    // after the once call.
    n.lookup_lock_ok = n.lookup_lock != nullptr;
}

// Reads a decimal service number the way the runtime's string-to-long
// conversion does: white space and one sign skipped, reading stops at the
// first non-digit.  digits tells whether any digit was read.
long read_number(const char *text, const char **end, bool *digits) {
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long v = 0;
    *digits = false;
    while (*p >= '0' && *p <= '9') {
        *digits = true;
        // Digits are still consumed once v has reached seven places, but no longer added. v thus
        // stays at or below 9999999, cannot overflow, and is still refused as a port.
        if (v < 1000000) v = v * 10 + (*p - '0');  // large enough to be out of range
        ++p;
    }
    *end = *digits ? p : text;
    return negative ? -v : v;
}

}  // namespace

extern "C" {

BIO_ADDR *BIO_ADDR_new(void) { return static_cast<BIO_ADDR *>(VNR_zalloc(sizeof(BIO_ADDR))); }

void BIO_ADDR_free(BIO_ADDR *addr) { VNR_free(addr); }

void BIO_ADDR_clear(BIO_ADDR *addr) {
    if (addr) std::memset(addr, 0, sizeof *addr);
}

int BIO_ADDR_copy(BIO_ADDR *dst, const BIO_ADDR *src) {
    if (!dst || !src) return 0;
    // An unspecified source counts as a successful copy of an empty address. With any other family
    // that is not IPv4 the call returns 0, and dst has been cleared by then.
    if (src->s_in.sin_family == BSD_AF_UNSPEC) {
        BIO_ADDR_clear(dst);
        return 1;
    }
    BIO_ADDR_clear(dst);
    if (src->s_in.sin_family != kFamilyInet) return 0;
    std::memcpy(dst, src, sizeof *dst);
    return 1;
}

BIO_ADDR *BIO_ADDR_dup(const BIO_ADDR *src) {
    if (!src) return nullptr;
    BIO_ADDR *d = BIO_ADDR_new();
    if (d && !BIO_ADDR_copy(d, src)) {
        BIO_ADDR_free(d);
        d = nullptr;
    }
    return d;
}

int BIO_ADDR_from_sockaddr(BIO_ADDR *addr, const bsd_sockaddr *sa) {
    // Cleared before the checks, so after a failure addr holds no stale address.
    BIO_ADDR_clear(addr);
    if (!addr || !sa || sa->sa_family != kFamilyInet) return 0;
    std::memcpy(addr, sa, sizeof *addr);
    return 1;
}

int BIO_ADDR_set_raw(BIO_ADDR *addr, int family, const void *where, size_t wherelen, unsigned short port) {
    if (!addr || family != kFamilyInet || wherelen != 4 || !where) return 0;
    BIO_ADDR_clear(addr);
    addr->s_in.sin_family = kFamilyInet;
    // Stored as given: the caller passes the port in network order, the same form that
    // BIO_ADDR_port returns.
    addr->s_in.sin_port = port;
    std::memcpy(&addr->s_in.sin_addr, where, 4);
    return 1;
}

int BIO_ADDR_family(const BIO_ADDR *addr) { return addr->s_in.sin_family; }

int BIO_ADDR_raw_address(const BIO_ADDR *addr, void *p, size_t *l) {
    if (addr->s_in.sin_family != kFamilyInet) return 0;
    // Either pointer may be null, so a caller can ask for the length alone first.
    if (p) std::memcpy(p, &addr->s_in.sin_addr, 4);
    if (l) *l = 4;
    return 1;
}

unsigned short BIO_ADDR_port(const BIO_ADDR *addr) {
    return addr->s_in.sin_family == kFamilyInet ? port_of(addr) : 0;
}

char *BIO_ADDR_host_string(const BIO_ADDR *addr, int) {
    const char *text = frame_inet_ntoa(addr->s_in.sin_addr);
    // The text from the conversion is duplicated, so the caller owns the result and frees it. The
    // unnamed flag has no influence: the address is always written as numbers.
    return VNR_strdup(text);
}

char *BIO_ADDR_service_string(const BIO_ADDR *addr, int) {
    // Room for the longest port, "65535", and its terminator.
    char buf[6];
    BIO_snprintf(buf, sizeof buf, "%d", static_cast<int>(port_value(addr)));
    return VNR_strdup(buf);
}

char *BIO_ADDR_path_string(const BIO_ADDR *) { return nullptr; }

const bsd_sockaddr *BIO_ADDR_sockaddr(const BIO_ADDR *addr) {
    // Points into addr and is not a copy, so it is valid only as long as addr is.
    return reinterpret_cast<const bsd_sockaddr *>(&addr->s_in);
}

bsd_sockaddr *BIO_ADDR_sockaddr_mutable(BIO_ADDR *addr) { return reinterpret_cast<bsd_sockaddr *>(&addr->s_in); }

int BIO_ADDR_sockaddr_size(const BIO_ADDR *) { return static_cast<int>(sizeof(bsd_sockaddr_in)); }

const BIO_ADDRINFO *BIO_ADDRINFO_next(const BIO_ADDRINFO *bai) { return bai ? bai->next : nullptr; }
int BIO_ADDRINFO_family(const BIO_ADDRINFO *bai) { return bai ? bai->family : 0; }
int BIO_ADDRINFO_socktype(const BIO_ADDRINFO *bai) { return bai ? bai->socktype : 0; }

int BIO_ADDRINFO_protocol(const BIO_ADDRINFO *bai) {
    if (!bai) return 0;
    // A node without a protocol of its own gets the usual one for its socket type.
    if (bai->protocol != 0) return bai->protocol;
    if (bai->socktype == BSD_SOCK_STREAM) return BSD_IPPROTO_TCP;
    if (bai->socktype == BSD_SOCK_DGRAM) return BSD_IPPROTO_UDP;
    return 0;
}

const BIO_ADDR *BIO_ADDRINFO_address(const BIO_ADDRINFO *bai) { return bai ? bai->address : nullptr; }

void BIO_ADDRINFO_free(BIO_ADDRINFO *bai) {
    while (bai) {
        // Saved first, because the node that holds the link is freed before the step.
        BIO_ADDRINFO *next = bai->next;
        BIO_ADDR_free(bai->address);
        VNR_free(bai);
        bai = next;
    }
}

// "[::1]:443" gives host ::1 and service 443; "example:80" is split at its only colon; a text
// without a colon goes to host or service as hostserv_prio says. A part missing from the text
// leaves the caller's pointer untouched, so both should be set to null beforehand. Stored parts
// are copies that the caller frees.
int BIO_parse_hostserv(const char *hostserv, char **host, char **service, int hostserv_prio) {
    const char *h = nullptr, *p = nullptr;
    size_t hl = 0, pl = 0;
    if (!hostserv) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (*hostserv == '[') {
        const char *close = std::strchr(hostserv, ']');
        if (!close) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE, 0);
        h = hostserv + 1;
        hl = static_cast<size_t>(close - h);
        if (close[1] == ':') {
            p = close + 2;
            pl = std::strlen(p);
        } else if (close[1] != 0) {
            VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE, 0);
        }
    } else {
        const char *first = std::strchr(hostserv, ':');
        const char *last = std::strrchr(hostserv, ':');
        // Equal when there is one colon or none. An IPv6 text without brackets, such as ::1, has
        // several, and where the host ends cannot be told.
        if (first != last) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_AMBIGUOUS_HOST_OR_SERVICE, 0);
        if (first) {
            h = hostserv;
            hl = static_cast<size_t>(first - hostserv);
            p = first + 1;
            pl = std::strlen(p);
        } else if (hostserv_prio == BIO_PARSE_PRIO_HOST) {
            h = hostserv;
            hl = std::strlen(hostserv);
        } else {
            p = hostserv;
            pl = std::strlen(hostserv);
        }
    }
    // Only the bracketed form can still hold a colon here, as in "[h]:1:2"; the other branch has
    // already refused a second one.
    if (p && std::memchr(p, ':', pl)) VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE, 0);
    if (h && !store_part(h, hl, host)) return 0;
    if (p && !store_part(p, pl, service)) {
        // The call hands out both parts or neither, so a host copied just before is taken back.
        if (h && host) {
            VNR_free(*host);
            *host = nullptr;
        }
        return 0;
    }
    return 1;
}

int BIO_lookup(const char *host, const char *service, int lookup_type, int family, int socktype,
               BIO_ADDRINFO **res) {
    return BIO_lookup_ex(host, service, lookup_type, family, socktype, 0, res);
}

// The unnamed argument, a protocol, is not used; each node's protocol follows from socktype.
int BIO_lookup_ex(const char *host, const char *service, int lookup_type, int family, int socktype, int,
                  BIO_ADDRINFO **res) {
    if (family != BSD_AF_UNSPEC && family != kFamilyInet) {
        VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_UNSUPPORTED_PROTOCOL_FAMILY, 0);
    }
    vnr_net_block &n = vnr_g().net;
    if (!CRYPTO_once_run(&n.lookup_once, lookup_lock_init) || !n.lookup_lock_ok) {
        VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_CRYPTO_LIB, 0);
    }
    // Held until the function returns, since both the host and the service lookup give pointers to
    // entries that another lookup could overwrite.
    vnr::write_lock guard(n.lookup_lock);
    if (!guard) return 0;
    n.fallback_address = 0;

    // The host entry: copied out of the socket library's static storage at
    // once, while the lock is held.
    uint32_t addresses_small[8];
    uint32_t *addresses = addresses_small;
    vnr::scope_exit free_addresses([&] {
        if (addresses != addresses_small) VNR_free(addresses);
    });
    size_t count = 0;
    int h_family = kFamilyInet, h_length = 4;
    unsigned port = 0;
    const char *proto = socktype == BSD_SOCK_STREAM ? "tcp" : socktype == BSD_SOCK_DGRAM ? "udp" : nullptr;

    if (!host) {
        if (lookup_type != BIO_LOOKUP_CLIENT && lookup_type != BIO_LOOKUP_SERVER) {
            VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR, 0);
        }
        addresses[0] = n.fallback_address;
        count = 1;
    } else {
        bsd_hostent *he = frame_gethostbyname(host);
        if (!he) {
            VNR_RAISE_DATA(ERR_LIB_SYS, 1000, "calling gethostbyname()");
            return 0;
        }
        h_family = he->h_addrtype;
        h_length = he->h_length;
        while (he->h_addr_list && he->h_addr_list[count]) ++count;
        // Up to 8 addresses fit on the stack; a longer list goes to the heap, and the scope guard
        // frees it on every way out.
        if (count > sizeof addresses_small / sizeof addresses_small[0]) {
            addresses = static_cast<uint32_t *>(VNR_alloc(count * sizeof(uint32_t)));
            if (!addresses) {
                // Points back at the stack array, so the scope guard sees nothing to free.
                addresses = addresses_small;
                VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_BIO_LIB, 0);
            }
        }
        for (size_t i = 0; i < count; ++i) {
            addresses[i] = 0;
            // An entry that is not a 4-byte IPv4 address stays zero, and its node later gets an
            // empty BIO_ADDR.
            if (h_family == kFamilyInet && h_length == 4) std::memcpy(&addresses[i], he->h_addr_list[i], 4);
        }
    }

    if (service) {
        const char *end = nullptr;
        bool digits = false;
        long v = read_number(service, &end, &digits);
        // "http" has no digits and is looked up by name. "443" is used directly, while "80x", "0"
        // and "70000" are malformed and do not fall back to a name lookup.
        if (!digits) {
            bsd_servent *se = frame_getservbyname(service, proto);
            if (!se) {
                VNR_RAISE_DATA(ERR_LIB_SYS, frame_get_errno(), "calling getservbyname()");
                return 0;
            }
            // The entry's port is a network-order 16-bit value in an int.
            BIO_ADDR tmp{};
            tmp.s_in.sin_port = static_cast<uint16_t>(se->s_port);
            port = port_value(&tmp);
        } else {
            if (*end != 0 || v < 1 || v > 65535) {
                VNR_RAISE_RETURN(ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE, 0);
            }
            port = static_cast<unsigned>(v);
        }
    }

    *res = nullptr;
    // Walks backwards because each node is put in front of the list: with three addresses, 2, 1
    // and 0 are added in turn and the head is address 0, as the resolver ordered them. Failures
    // before this point leave *res as the caller had it.
    for (size_t i = count; i-- > 0;) {
        auto *node = static_cast<BIO_ADDRINFO *>(VNR_zalloc(sizeof(BIO_ADDRINFO)));
        BIO_ADDR *a = node ? BIO_ADDR_new() : nullptr;
        if (!a) {
            VNR_free(node);
            // A list cut short is not returned: the nodes built so far go too.
            BIO_ADDRINFO_free(*res);
            *res = nullptr;
            VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_BIO_LIB, 0);
        }
        node->family = h_family;
        node->socktype = socktype;
        node->protocol = socktype == BSD_SOCK_STREAM ? BSD_IPPROTO_TCP : socktype == BSD_SOCK_DGRAM ? BSD_IPPROTO_UDP : 0;
        node->address = a;
        if (h_family == kFamilyInet && h_length == 4) {
            a->s_in.sin_family = kFamilyInet;
            store_port(a, port);
            a->s_in.sin_addr = addresses[i];
        }
        node->next = *res;
        *res = node;
    }
    return 1;
}

}  // extern "C"

void vnr_bio_addr_cleanup(void) {
    vnr_net_block &n = vnr_g().net;
    CRYPTO_lock_destroy(n.lookup_lock);
    n.lookup_lock = nullptr;
    // Cleared with the pointer, so that BIO_lookup_ex stops at its check and does not use a null
    // lock, unless the once control runs the init again.
    n.lookup_lock_ok = 0;
}

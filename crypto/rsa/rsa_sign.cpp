// RSASSA-PKCS1-v1_5 (RFC 8017 8.2) over a DigestInfo (RFC 8017 9.2): the
// DigestInfo prefixes, built at compile time from the digests' object
// identifiers, and the encoding of a digest.  No secret inputs: digests
// and signatures are public.

#include <array>
#include <cstring>

#include "dravik/rsa_padding.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "rsa_pad_local.h"

namespace {

// The DER of DigestInfo { AlgorithmIdentifier { oid, NULL }, OCTET STRING }
// up to the digest: 30 L 30 L' 06 n <oid> 05 00 04 hlen.
constexpr size_t kMaxPrefix = 20;
struct prefix {
    int nid;
    size_t digest_len;
    std::array<unsigned char, kMaxPrefix> der;
    size_t len;
};

// The content octets of a dotted object identifier (X.690 8.19): the
// first two arcs make one subidentifier, each written base 128 with the
// continuation bit on all but its last octet.
constexpr size_t oid_content(const char *dotted, unsigned char *out) {
    unsigned long arcs[16] = {};
    size_t n = 1;
    for (const char *p = dotted; *p != '\0'; p++) {
        if (*p == '.')
            n++;
        else
            arcs[n - 1] = arcs[n - 1] * 10 + static_cast<unsigned long>(*p - '0');
    }
    size_t len = 0;
    for (size_t i = 1; i < n; i++) {
        unsigned long v = i == 1 ? arcs[0] * 40 + arcs[1] : arcs[i];
        unsigned char groups[8] = {};
        size_t t = 0;
        do {
            groups[t++] = static_cast<unsigned char>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (t-- > 0) out[len++] = static_cast<unsigned char>(groups[t] | (t != 0 ? 0x80 : 0));
    }
    return len;
}

constexpr prefix make_prefix(int nid, const char *dotted, size_t digest_len) {
    unsigned char oid[kMaxPrefix] = {};
    const size_t olen = oid_content(dotted, oid);
    prefix r{nid, digest_len, {}, 0};
    size_t k = 0;
    const size_t total = 2 + 2 + 2 + olen + 2 + 2;  // the prefix length
    r.der[k++] = 0x30;
    r.der[k++] = static_cast<unsigned char>(total - 2 + digest_len);
    r.der[k++] = 0x30;
    r.der[k++] = static_cast<unsigned char>(olen + 4);
    r.der[k++] = 0x06;
    r.der[k++] = static_cast<unsigned char>(olen);
    for (size_t i = 0; i < olen; i++) r.der[k++] = oid[i];
    r.der[k++] = 0x05;
    r.der[k++] = 0x00;
    r.der[k++] = 0x04;
    r.der[k++] = static_cast<unsigned char>(digest_len);
    r.len = k;
    return r;
}

// SM3's row carries the identifier of sm3WithRSAEncryption, as signatures
// in use are made with it.
constexpr prefix kPrefixes[] = {
    make_prefix(3, "1.2.840.113549.2.2", 16),          // MD2
    make_prefix(4, "1.2.840.113549.2.5", 16),          // MD5
    make_prefix(257, "1.2.840.113549.2.4", 16),        // MD4
    make_prefix(95, "2.5.8.3.101", 16),                // MDC2
    make_prefix(64, "1.3.14.3.2.26", 20),              // SHA-1
    make_prefix(117, "1.3.36.3.2.1", 20),              // RIPEMD-160
    make_prefix(675, "2.16.840.1.101.3.4.2.4", 28),    // SHA-224
    make_prefix(672, "2.16.840.1.101.3.4.2.1", 32),    // SHA-256
    make_prefix(673, "2.16.840.1.101.3.4.2.2", 48),    // SHA-384
    make_prefix(674, "2.16.840.1.101.3.4.2.3", 64),    // SHA-512
    make_prefix(1094, "2.16.840.1.101.3.4.2.5", 28),   // SHA-512/224
    make_prefix(1095, "2.16.840.1.101.3.4.2.6", 32),   // SHA-512/256
    make_prefix(1096, "2.16.840.1.101.3.4.2.7", 28),   // SHA3-224
    make_prefix(1097, "2.16.840.1.101.3.4.2.8", 32),   // SHA3-256
    make_prefix(1098, "2.16.840.1.101.3.4.2.9", 48),   // SHA3-384
    make_prefix(1099, "2.16.840.1.101.3.4.2.10", 64),  // SHA3-512
    make_prefix(1143, "1.2.156.10197.1.504", 32),      // SM3
};

static_assert(kPrefixes[4].len == 15 && kPrefixes[3].len == 14 && kPrefixes[7].len == 19 && kPrefixes[16].len == 18 &&
              kPrefixes[0].len == 18);

const prefix *find_prefix(int nid) {
    for (const prefix &p : kPrefixes)
        if (p.nid == nid) return &p;
    return nullptr;
}

}  // namespace

extern "C" const unsigned char *vnr_rsa_digestinfo_encoding(int nid, size_t *len) {
    const prefix *p = find_prefix(nid);
    if (p == nullptr) return nullptr;
    *len = p->len;
    return p->der.data();
}

// prefix || m in a new allocation (RFC 8017 9.2 steps 1-2).
int vnr::rsapad::encode_pkcs1(unsigned char **out, size_t *out_len, int type, const unsigned char *m, size_t m_len) {
    if (type == 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_UNKNOWN_ALGORITHM_TYPE, 0);
    const prefix *p = find_prefix(type);
    if (p == nullptr) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_UNKNOWN_DIGEST_OID, 0);
    const size_t n = p->len + m_len;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(n));
    if (buf == nullptr) return 0;
    std::memcpy(buf, p->der.data(), p->len);
    if (m_len > 0) std::memcpy(buf + p->len, m, m_len);
    *out = buf;
    *out_len = n;
    return 1;
}

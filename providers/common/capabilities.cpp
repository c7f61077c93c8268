// The TLS capabilities of the default provider: the key-exchange groups
// ("TLS-GROUP") and the signature schemes ("TLS-SIGALG") the TLS layer may
// use, each row a constant parameter array handed to the caller's callback.
// Code points are the IANA TLS NamedGroup and SignatureScheme values.

#include "prov/providercommon.h"

#include "dravik/crypto_str.h"
#include "internal/frame.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

// Turns two readable tables, groups and signature schemes, into parameter arrays at compile time
// and hands them row by row to a callback. The parameters do not copy the values: they point into
// the tables, which therefore need static storage. A query picks the table by capability name, and
// the callback can end the walk early. Since nothing is written at run time, queries from several
// threads need no lock.
constexpr int kTls1 = 0x0301, kTls12 = 0x0303, kTls13 = 0x0304;
// DTLS versions count downwards: 0xFEFD (1.2) is newer than 0xFEFF (1.0), so a range check on them
// must compare the other way round from TLS.
constexpr int kDtls1 = 0xFEFF, kDtls12 = 0xFEFD;

// One row per name, not per group: secp256r1 and P-256 are two rows with the same id 0x0017 and
// the same internal curve prime256v1. A change to one such row has to be made in its twin too.
struct tls_group {
    const char *name;
    const char *internal_name;  // empty for the ML-KEM and hybrid groups
    const char *algorithm;      // the key manager that implements the group
    // The value sent on the wire. One curve can have two: brainpoolP256r1 is 0x001A up to TLS 1.2,
    // while brainpoolP256r1tls13 is 0x001F from TLS 1.3 on, both with the same internal name.
    unsigned int id;
    unsigned int secbits;
    // Both ends are inclusive: kTls1 with kTls12 admits 1.0 to 1.2, and kTls13 with 0 admits 1.3
    // and later.
    int mintls, maxtls;    // 0 as maximum: no limit
    int mindtls, maxdtls;  // -1: not usable with DTLS
    // 1 for the ML-KEM and hybrid rows, where one side encapsulates to the other's key; 0 where
    // both sides derive the secret from exchanged public keys.
    int is_kem;
};

// In the order the TLS layer meets them.
constexpr tls_group kGroups[] = {
    {"X25519MLKEM768", "", "X25519MLKEM768", 0x11EC, 192, kTls13, 0, -1, -1, 1},
    {"x25519", "X25519", "X25519", 0x001D, 128, kTls1, 0, kDtls1, 0, 0},
    {"x448", "X448", "X448", 0x001E, 224, kTls1, 0, kDtls1, 0, 0},
    {"secp256r1", "prime256v1", "EC", 0x0017, 128, kTls1, 0, kDtls1, 0, 0},
    {"P-256", "prime256v1", "EC", 0x0017, 128, kTls1, 0, kDtls1, 0, 0},
    {"secp384r1", "secp384r1", "EC", 0x0018, 192, kTls1, 0, kDtls1, 0, 0},
    {"P-384", "secp384r1", "EC", 0x0018, 192, kTls1, 0, kDtls1, 0, 0},
    {"secp521r1", "secp521r1", "EC", 0x0019, 256, kTls1, 0, kDtls1, 0, 0},
    {"P-521", "secp521r1", "EC", 0x0019, 256, kTls1, 0, kDtls1, 0, 0},
    {"ffdhe2048", "ffdhe2048", "DH", 0x0100, 112, kTls13, 0, -1, -1, 0},
    {"ffdhe3072", "ffdhe3072", "DH", 0x0101, 128, kTls13, 0, -1, -1, 0},
    {"MLKEM512", "", "ML-KEM-512", 0x0200, 128, kTls13, 0, -1, -1, 1},
    {"MLKEM768", "", "ML-KEM-768", 0x0201, 192, kTls13, 0, -1, -1, 1},
    {"MLKEM1024", "", "ML-KEM-1024", 0x0202, 256, kTls13, 0, -1, -1, 1},
    {"brainpoolP256r1", "brainpoolP256r1", "EC", 0x001A, 128, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"brainpoolP384r1", "brainpoolP384r1", "EC", 0x001B, 192, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"brainpoolP512r1", "brainpoolP512r1", "EC", 0x001C, 256, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"brainpoolP256r1tls13", "brainpoolP256r1", "EC", 0x001F, 128, kTls13, 0, -1, -1, 0},
    {"brainpoolP384r1tls13", "brainpoolP384r1", "EC", 0x0020, 192, kTls13, 0, -1, -1, 0},
    {"brainpoolP512r1tls13", "brainpoolP512r1", "EC", 0x0021, 256, kTls13, 0, -1, -1, 0},
    {"SecP256r1MLKEM768", "", "SecP256r1MLKEM768", 0x11EB, 192, kTls13, 0, -1, -1, 1},
    {"SecP384r1MLKEM1024", "", "SecP384r1MLKEM1024", 0x11ED, 256, kTls13, 0, -1, -1, 1},
    {"ffdhe4096", "ffdhe4096", "DH", 0x0102, 128, kTls13, 0, -1, -1, 0},
    {"ffdhe6144", "ffdhe6144", "DH", 0x0103, 128, kTls13, 0, -1, -1, 0},
    {"ffdhe8192", "ffdhe8192", "DH", 0x0104, 192, kTls13, 0, -1, -1, 0},
    {"sect163k1", "sect163k1", "EC", 0x0001, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"K-163", "sect163k1", "EC", 0x0001, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect163r1", "sect163r1", "EC", 0x0002, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect163r2", "sect163r2", "EC", 0x0003, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"B-163", "sect163r2", "EC", 0x0003, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect193r1", "sect193r1", "EC", 0x0004, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect193r2", "sect193r2", "EC", 0x0005, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect233k1", "sect233k1", "EC", 0x0006, 112, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"K-233", "sect233k1", "EC", 0x0006, 112, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect233r1", "sect233r1", "EC", 0x0007, 112, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"B-233", "sect233r1", "EC", 0x0007, 112, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect239k1", "sect239k1", "EC", 0x0008, 112, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect283k1", "sect283k1", "EC", 0x0009, 128, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"K-283", "sect283k1", "EC", 0x0009, 128, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect283r1", "sect283r1", "EC", 0x000A, 128, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"B-283", "sect283r1", "EC", 0x000A, 128, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect409k1", "sect409k1", "EC", 0x000B, 192, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"K-409", "sect409k1", "EC", 0x000B, 192, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect409r1", "sect409r1", "EC", 0x000C, 192, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"B-409", "sect409r1", "EC", 0x000C, 192, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect571k1", "sect571k1", "EC", 0x000D, 256, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"K-571", "sect571k1", "EC", 0x000D, 256, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"sect571r1", "sect571r1", "EC", 0x000E, 256, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"B-571", "sect571r1", "EC", 0x000E, 256, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"secp160k1", "secp160k1", "EC", 0x000F, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"secp160r1", "secp160r1", "EC", 0x0010, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"secp160r2", "secp160r2", "EC", 0x0011, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"secp192k1", "secp192k1", "EC", 0x0012, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"secp192r1", "prime192v1", "EC", 0x0013, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"P-192", "prime192v1", "EC", 0x0013, 80, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"secp224k1", "secp224k1", "EC", 0x0014, 112, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"secp224r1", "secp224r1", "EC", 0x0015, 112, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"P-224", "secp224r1", "EC", 0x0015, 112, kTls1, kTls12, kDtls1, kDtls12, 0},
    {"secp256k1", "secp256k1", "EC", 0x0016, 128, kTls1, kTls12, kDtls1, kDtls12, 0},
};
// Adding or removing a group stops the build until this count is changed as well, so a row cannot
// get lost unnoticed.
static_assert(sizeof kGroups / sizeof kGroups[0] == 59);

// The version fields follow the same convention as in tls_group: 0 as maximum for no limit, -1 for
// no DTLS.
struct tls_sigalg {
    const char *iana_name;
    const char *name;  // the signature algorithm to fetch
    const char *oid;
    unsigned int code_point;
    unsigned int secbits;
    int mintls, maxtls, mindtls, maxdtls;
};

// The schemes here start at TLS 1.3 and are closed to DTLS. The name in the second column and the
// OID must denote the same algorithm, as ML-DSA-44 and the arc ending in 17 do.
constexpr tls_sigalg kSigalgs[] = {
    {"mldsa44", "ML-DSA-44", "2.16.840.1.101.3.4.3.17", 0x0904, 128, kTls13, 0, -1, -1},
    {"mldsa65", "ML-DSA-65", "2.16.840.1.101.3.4.3.18", 0x0905, 192, kTls13, 0, -1, -1},
    {"mldsa87", "ML-DSA-87", "2.16.840.1.101.3.4.3.19", 0x0906, 256, kTls13, 0, -1, -1},
};

// The terminating zero is counted: "X25519" gives 7, and an empty internal name gives 1, not 0. It
// is a loop because it has to run in constant expressions.
constexpr size_t text_size(const char *s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n + 1;
}

// The const_cast is there because the parameter's data pointer is not const. The text is still a
// literal, so receivers may read it but must not write through the pointer.
constexpr VNR_PARAM text_param(const char *key, const char *value) {
    return {key, VNR_PARAM_UTF8_STRING, const_cast<char *>(value), text_size(value), VNR_PARAM_UNSET};
}
// Takes a reference because the address is kept in the parameter. The argument has to be a field
// of a static table; a local copy or a temporary would leave the pointer dangling.
constexpr VNR_PARAM uint_param(const char *key, const unsigned int &value) {
    return {key, VNR_PARAM_UNSIGNED_INTEGER, const_cast<unsigned int *>(&value), sizeof value, VNR_PARAM_UNSET};
}
constexpr VNR_PARAM int_param(const char *key, const int &value) {
    return {key, VNR_PARAM_INTEGER, const_cast<int *>(&value), sizeof value, VNR_PARAM_UNSET};
}
// Readers of a parameter array stop at the null key, so each row must end with this entry.
constexpr VNR_PARAM end_param() { return {nullptr, 0, nullptr, 0, 0}; }

// Ten parameters and the end marker make the 11 of the return type. When a parameter is added, the
// size has to grow with it. The row comes in by reference, so the stored addresses are those of
// the table itself.
constexpr std::array<VNR_PARAM, 11> group_row(const tls_group &g) {
    return {text_param("tls-group-name", g.name),       text_param("tls-group-name-internal", g.internal_name),
            text_param("tls-group-alg", g.algorithm),   uint_param("tls-group-id", g.id),
            uint_param("tls-group-sec-bits", g.secbits), int_param("tls-min-tls", g.mintls),
            int_param("tls-max-tls", g.maxtls),        int_param("tls-min-dtls", g.mindtls),
            int_param("tls-max-dtls", g.maxdtls),      int_param("tls-group-is-kem", g.is_kem),
            end_param()};
}

// Nine parameters and the end marker; the version keys are the same ones that groups use.
constexpr std::array<VNR_PARAM, 10> sigalg_row(const tls_sigalg &s) {
    return {text_param("tls-sigalg-iana-name", s.iana_name), text_param("tls-sigalg-name", s.name),
            text_param("tls-sigalg-oid", s.oid),             uint_param("tls-sigalg-code-point", s.code_point),
            uint_param("tls-sigalg-sec-bits", s.secbits),    int_param("tls-min-tls", s.mintls),
            int_param("tls-max-tls", s.maxtls),             int_param("tls-min-dtls", s.mindtls),
            int_param("tls-max-dtls", s.maxdtls),           end_param()};
}

// The indexes 0 to 58 expand into one group_row call each, and std::array deduces its length from
// them. Indexing kGroups directly, not a copy of a row, keeps the stored addresses static.
template <size_t... I>
constexpr auto group_rows(std::index_sequence<I...>) {
    return std::array{group_row(kGroups[I])...};
}
template <size_t... I>
constexpr auto sigalg_rows(std::index_sequence<I...>) {
    return std::array{sigalg_row(kSigalgs[I])...};
}

// Being constexpr, a row that pointed at anything but static storage would fail to compile.
constexpr auto kGroupRows = group_rows(std::make_index_sequence<sizeof kGroups / sizeof kGroups[0]>());
constexpr auto kSigalgRows = sigalg_rows(std::make_index_sequence<sizeof kSigalgs / sizeof kSigalgs[0]>());

template <typename Rows>
int offer(const Rows &rows, VNR_CALLBACK *cb, void *arg) {
    // Rows go out in table order. The first 0 from the callback ends the walk and becomes the
    // result, so rows already delivered stay delivered; 1 means that every row was accepted.
    for (const auto &row : rows)
        if (!vnr_call(cb, row.data(), arg)) return 0;
    return 1;
}

}  // namespace

int vnr_prov_get_capabilities(void *, const char *capability, VNR_CALLBACK *cb, void *arg) {
    // Null and unknown names give 0, the same result as a callback that stopped the walk. Names
    // match in any letter case, so "tls-group" finds the groups.
    if (!capability) return 0;
    if (VELNOR_compare_nocase(capability, "TLS-GROUP") == 0) return offer(kGroupRows, cb, arg);
    if (VELNOR_compare_nocase(capability, "TLS-SIGALG") == 0) return offer(kSigalgRows, cb, arg);
    return 0;
}

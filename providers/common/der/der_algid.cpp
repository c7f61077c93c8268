// DER AlgorithmIdentifier writers of the signatures and keys of the built-in
// providers.  Every object identifier is held ready-made (tag, one length
// byte, content); a writer tests its selector before it writes anything, so
// an unknown selector leaves the packet untouched.

#include "prov/der_algid.h"

#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/rsa.h"
#include "internal/err.h"

#include <initializer_list>
#include <iterator>

namespace {

// Digest numbers (the object table's).
enum : int {
    kMd2 = 3,
    kMd4 = 257,
    kMd5 = 4,
    kSha1 = 64,
    kSha224 = 675,
    kSha256 = 672,
    kSha384 = 673,
    kSha512 = 674,
    kSha512_224 = 1094,
    kSha512_256 = 1095,
    kSha3_224 = 1096,
    kSha3_256 = 1097,
    kSha3_384 = 1098,
    kSha3_512 = 1099,
    kMdc2 = 95,
    kRipemd160 = 117,
    kSm3 = 1143,
    kMgf1 = 911,
};

// The arcs every identifier here starts with, as DER content bytes.
#define VNR_NIST_SIG 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03  // 2.16.840.1.101.3.4.3
#define VNR_NIST_HASH 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02 // 2.16.840.1.101.3.4.2
#define VNR_PKCS1 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01     // 1.2.840.113549.1.1
#define VNR_X962_SIG 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04              // 1.2.840.10045.4

// One ready-made identifier: its dotted form (for the tests) and its DER.
struct Oid {
    const char *text;
    unsigned char len;
    unsigned char der[12];
};

constexpr Oid make_oid(const char *text, std::initializer_list<unsigned char> content) {
    Oid o{text, static_cast<unsigned char>(content.size() + 2), {0x06, static_cast<unsigned char>(content.size())}};
    size_t i = 2;
    for (unsigned char c : content) o.der[i++] = c;
    return o;
}
#define OID(text, ...) make_oid(text, {__VA_ARGS__})

constexpr Oid kOids[] = {
    // DSA (RFC 3279 2.2.2, RFC 5758 3.1, NIST CSOR)
    OID("1.2.840.10040.4.3", 0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x03),
    OID("2.16.840.1.101.3.4.3.1", VNR_NIST_SIG, 0x01),
    OID("2.16.840.1.101.3.4.3.2", VNR_NIST_SIG, 0x02),
    OID("2.16.840.1.101.3.4.3.3", VNR_NIST_SIG, 0x03),
    OID("2.16.840.1.101.3.4.3.4", VNR_NIST_SIG, 0x04),
    OID("2.16.840.1.101.3.4.3.5", VNR_NIST_SIG, 0x05),
    OID("2.16.840.1.101.3.4.3.6", VNR_NIST_SIG, 0x06),
    OID("2.16.840.1.101.3.4.3.7", VNR_NIST_SIG, 0x07),
    OID("2.16.840.1.101.3.4.3.8", VNR_NIST_SIG, 0x08),
    // ECDSA (RFC 5758 3.2, NIST CSOR)
    OID("1.2.840.10045.4.1", VNR_X962_SIG, 0x01),
    OID("1.2.840.10045.4.3.1", VNR_X962_SIG, 0x03, 0x01),
    OID("1.2.840.10045.4.3.2", VNR_X962_SIG, 0x03, 0x02),
    OID("1.2.840.10045.4.3.3", VNR_X962_SIG, 0x03, 0x03),
    OID("1.2.840.10045.4.3.4", VNR_X962_SIG, 0x03, 0x04),
    OID("2.16.840.1.101.3.4.3.9", VNR_NIST_SIG, 0x09),
    OID("2.16.840.1.101.3.4.3.10", VNR_NIST_SIG, 0x0A),
    OID("2.16.840.1.101.3.4.3.11", VNR_NIST_SIG, 0x0B),
    OID("2.16.840.1.101.3.4.3.12", VNR_NIST_SIG, 0x0C),
    // RSA PKCS#1 v1.5 (RFC 8017 A.2.4, NIST CSOR)
    OID("1.2.840.113549.1.1.2", VNR_PKCS1, 0x02),
    OID("1.2.840.113549.1.1.3", VNR_PKCS1, 0x03),
    OID("1.2.840.113549.1.1.4", VNR_PKCS1, 0x04),
    OID("1.2.840.113549.1.1.5", VNR_PKCS1, 0x05),
    OID("1.2.840.113549.1.1.14", VNR_PKCS1, 0x0E),
    OID("1.2.840.113549.1.1.11", VNR_PKCS1, 0x0B),
    OID("1.2.840.113549.1.1.12", VNR_PKCS1, 0x0C),
    OID("1.2.840.113549.1.1.13", VNR_PKCS1, 0x0D),
    OID("1.2.840.113549.1.1.15", VNR_PKCS1, 0x0F),
    OID("1.2.840.113549.1.1.16", VNR_PKCS1, 0x10),
    OID("2.16.840.1.101.3.4.3.13", VNR_NIST_SIG, 0x0D),
    OID("2.16.840.1.101.3.4.3.14", VNR_NIST_SIG, 0x0E),
    OID("2.16.840.1.101.3.4.3.15", VNR_NIST_SIG, 0x0F),
    OID("2.16.840.1.101.3.4.3.16", VNR_NIST_SIG, 0x10),
    OID("1.3.14.3.2.14", 0x2B, 0x0E, 0x03, 0x02, 0x0E),
    OID("1.3.36.3.3.1.2", 0x2B, 0x24, 0x03, 0x03, 0x01, 0x02),
    // SM2 with SM3 (GM/T 0006)
    OID("1.2.156.10197.1.501", 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75),
    // RSA keys: rsaEncryption, id-RSASSA-PSS (RFC 8017 A.1, A.2.3)
    OID("1.2.840.113549.1.1.1", VNR_PKCS1, 0x01),
    OID("1.2.840.113549.1.1.10", VNR_PKCS1, 0x0A),
    // X25519, X448, Ed25519, Ed448 (RFC 8410 3)
    OID("1.3.101.110", 0x2B, 0x65, 0x6E),
    OID("1.3.101.111", 0x2B, 0x65, 0x6F),
    OID("1.3.101.112", 0x2B, 0x65, 0x70),
    OID("1.3.101.113", 0x2B, 0x65, 0x71),
    // ML-DSA-44, -65, -87 (FIPS 204, NIST CSOR)
    OID("2.16.840.1.101.3.4.3.17", VNR_NIST_SIG, 0x11),
    OID("2.16.840.1.101.3.4.3.18", VNR_NIST_SIG, 0x12),
    OID("2.16.840.1.101.3.4.3.19", VNR_NIST_SIG, 0x13),
    // SLH-DSA, SHA2 then SHAKE sets, each 128s, 128f, 192s, 192f, 256s, 256f
    OID("2.16.840.1.101.3.4.3.20", VNR_NIST_SIG, 0x14),
    OID("2.16.840.1.101.3.4.3.21", VNR_NIST_SIG, 0x15),
    OID("2.16.840.1.101.3.4.3.22", VNR_NIST_SIG, 0x16),
    OID("2.16.840.1.101.3.4.3.23", VNR_NIST_SIG, 0x17),
    OID("2.16.840.1.101.3.4.3.24", VNR_NIST_SIG, 0x18),
    OID("2.16.840.1.101.3.4.3.25", VNR_NIST_SIG, 0x19),
    OID("2.16.840.1.101.3.4.3.26", VNR_NIST_SIG, 0x1A),
    OID("2.16.840.1.101.3.4.3.27", VNR_NIST_SIG, 0x1B),
    OID("2.16.840.1.101.3.4.3.28", VNR_NIST_SIG, 0x1C),
    OID("2.16.840.1.101.3.4.3.29", VNR_NIST_SIG, 0x1D),
    OID("2.16.840.1.101.3.4.3.30", VNR_NIST_SIG, 0x1E),
    OID("2.16.840.1.101.3.4.3.31", VNR_NIST_SIG, 0x1F),
    // Digests inside RSASSA-PSS-params (FIPS 180-4, NIST CSOR) and MGF1
    OID("1.3.14.3.2.26", 0x2B, 0x0E, 0x03, 0x02, 0x1A),
    OID("2.16.840.1.101.3.4.2.4", VNR_NIST_HASH, 0x04),
    OID("2.16.840.1.101.3.4.2.1", VNR_NIST_HASH, 0x01),
    OID("2.16.840.1.101.3.4.2.2", VNR_NIST_HASH, 0x02),
    OID("2.16.840.1.101.3.4.2.3", VNR_NIST_HASH, 0x03),
    OID("2.16.840.1.101.3.4.2.5", VNR_NIST_HASH, 0x05),
    OID("2.16.840.1.101.3.4.2.6", VNR_NIST_HASH, 0x06),
    OID("1.2.840.113549.1.1.8", VNR_PKCS1, 0x08),
};

#undef OID

// Where each group starts in kOids.
enum : size_t {
    kDsa = 0,         // SHA-1, SHA-224..512, SHA3-224..512
    kEcdsa = 9,       // the same order
    kRsa = 18,        // MD2, MD4, MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512, 512/224, 512/256, SHA3 x4, MDC-2, RIPEMD-160
    kSm2 = 34,
    kRsaEnc = 35,
    kRsaPss = 36,
    kX25519 = 37,
    kX448 = 38,
    kEd25519 = 39,
    kEd448 = 40,
    kMlDsa = 41,      // 44, 65, 87
    kSlhDsa = 44,     // twelve
    kHash = 56,       // SHA-1, SHA-224, SHA-256, SHA-384, SHA-512, 512/224, 512/256
    kMgf1Oid = 63,
    kOidCount = 64,
};
static_assert(std::size(kOids) == kOidCount);

// The digests of the DSA and ECDSA tables, in their order.
constexpr int kDsaDigests[] = {kSha1, kSha224, kSha256, kSha384, kSha512, kSha3_224, kSha3_256, kSha3_384, kSha3_512};
constexpr int kRsaDigests[] = {kMd2,        kMd4,        kMd5,      kSha1,     kSha224,   kSha256,   kSha384, kSha512,
                               kSha512_224, kSha512_256, kSha3_224, kSha3_256, kSha3_384, kSha3_512, kMdc2,   kRipemd160};
constexpr int kPssDigests[] = {kSha1, kSha224, kSha256, kSha384, kSha512, kSha512_224, kSha512_256};

template <size_t N>
constexpr int index_of(const int (&table)[N], int nid) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == nid) return static_cast<int>(i);
    return -1;
}

// SEQUENCE { oid [, NULL] } with the caller's tag.
int write_simple(PACKET_WRITER *pkt, int tag, const Oid &oid, bool null_params) {
    return vnr_der_w_seq_open(pkt, tag) && (!null_params || vnr_der_w_null(pkt, -1)) &&
           vnr_der_w_preencoded(pkt, -1, oid.der, oid.len) && vnr_der_w_seq_close(pkt, tag);
}

// The hash AlgorithmIdentifier with NULL parameters (RFC 8017 A.2.3).
int write_hash_algid(PACKET_WRITER *pkt, int tag, int hash_index) {
    return write_simple(pkt, tag, kOids[kHash + hash_index], true);
}

// SEQUENCE { id-mgf1, SEQUENCE { hash, NULL } } (RFC 8017 B.2.1).
int write_mgf1_algid(PACKET_WRITER *pkt, int tag, int hash_index) {
    return vnr_der_w_seq_open(pkt, tag) && write_hash_algid(pkt, -1, hash_index) &&
           vnr_der_w_preencoded(pkt, -1, kOids[kMgf1Oid].der, kOids[kMgf1Oid].len) && vnr_der_w_seq_close(pkt, tag);
}

bool pss_unrestricted(const RSA_PSS_SETTINGS *pss) {
    return !pss || (pss->hash_algorithm_nid == 0 && pss->mask_gen_algorithm_nid == 0 &&
                    pss->mask_gen_hash_algorithm_nid == 0 && pss->salt_len == 0 && pss->trailer_field == 0);
}

}  // namespace

// The table the tests compare with the object table.
namespace {
struct OidView {
    vnr_der_oid_entry entries[kOidCount];
    constexpr OidView() : entries{} {
        for (size_t i = 0; i < kOidCount; ++i) entries[i] = {kOids[i].text, kOids[i].der, kOids[i].len};
    }
};
constexpr OidView kView;
}  // namespace

const vnr_der_oid_entry *vnr_der_oid_table(size_t *count) {
    *count = kOidCount;
    return kView.entries;
}

int vnr_DER_w_sigalg_DSA(PACKET_WRITER *pkt, int tag, DSA *, int md_nid) {
    int i = index_of(kDsaDigests, md_nid);
    return i >= 0 && write_simple(pkt, tag, kOids[kDsa + i], false);
}

int vnr_DER_w_sigalg_ECDSA(PACKET_WRITER *pkt, int tag, EC_KEY *, int md_nid) {
    int i = index_of(kDsaDigests, md_nid);
    return i >= 0 && write_simple(pkt, tag, kOids[kEcdsa + i], false);
}

int vnr_DER_w_sigalg_RSA(PACKET_WRITER *pkt, int tag, int md_nid) {
    int i = index_of(kRsaDigests, md_nid);
    if (i < 0) return -1;
    return write_simple(pkt, tag, kOids[kRsa + i], true);
}

int vnr_DER_w_sigalg_SM2(PACKET_WRITER *pkt, int tag, EC_KEY *, int md_nid) {
    return md_nid == kSm3 && write_simple(pkt, tag, kOids[kSm2], false);
}

int vnr_DER_w_keyalg_ED25519(PACKET_WRITER *pkt, int tag, ECX_KEY *) { return write_simple(pkt, tag, kOids[kEd25519], false); }
int vnr_DER_w_keyalg_ED448(PACKET_WRITER *pkt, int tag, ECX_KEY *) { return write_simple(pkt, tag, kOids[kEd448], false); }
int vnr_DER_w_keyalg_X25519(PACKET_WRITER *pkt, int tag, ECX_KEY *) { return write_simple(pkt, tag, kOids[kX25519], false); }
int vnr_DER_w_keyalg_X448(PACKET_WRITER *pkt, int tag, ECX_KEY *) { return write_simple(pkt, tag, kOids[kX448], false); }

int vnr_DER_w_keyalg_ML_DSA(PACKET_WRITER *pkt, int tag, ML_DSA_KEY *key) {
    const char *name = key ? vnr_ml_dsa_key_get_name(key) : nullptr;
    if (!name) return 0;
    static constexpr const char *kNames[] = {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"};
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (VELNOR_compare_nocase(name, kNames[i]) == 0) return write_simple(pkt, tag, kOids[kMlDsa + i], false);
    return 0;
}

int vnr_DER_w_keyalg_SLH_DSA(PACKET_WRITER *pkt, int tag, SLH_DSA_KEY *key) {
    if (!key || !key->params) return 0;
    // The object numbers of the twelve sets follow their identifiers' order:
    // SHA2 128s..256f (1460..1465), then SHAKE (1466..1471).
    uint32_t nid = key->params->nid;
    if (nid < 1460 || nid > 1471) return 0;
    return write_simple(pkt, tag, kOids[kSlhDsa + (nid - 1460)], false);
}

int vnr_DER_w_RSASSA_PSS_params(PACKET_WRITER *pkt, int tag, const RSA_PSS_SETTINGS *pss) {
    if (pss_unrestricted(pss)) return 0;
    if (pss->salt_len < 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_SALT_LENGTH, 0);
    if (pss->trailer_field != 1) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_TRAILER, 0);
    int hash = index_of(kPssDigests, pss->hash_algorithm_nid);
    if (hash < 0) return 0;
    if (!vnr_der_w_seq_open(pkt, tag)) return 0;
    // End-first: [2], then [1], then [0]; trailerField is 1, its default.
    if (pss->salt_len != 20 && !vnr_der_w_uint32(pkt, 2, static_cast<uint32_t>(pss->salt_len))) return 0;
    if (pss->mask_gen_algorithm_nid != kMgf1) return 0;
    int mgf_hash = index_of(kPssDigests, pss->mask_gen_hash_algorithm_nid);
    if (mgf_hash < 0) return 0;
    if (mgf_hash != 0 && !write_mgf1_algid(pkt, 1, mgf_hash)) return 0;
    if (hash != 0 && !write_hash_algid(pkt, 0, hash)) return 0;
    return vnr_der_w_seq_close(pkt, tag);
}

int vnr_DER_w_keyalg_RSA_type(PACKET_WRITER *pkt, int tag, int rsa_type, const RSA_PSS_SETTINGS *pss) {
    const Oid *oid;
    if (rsa_type == RSA_FLAG_TYPE_RSA)
        oid = &kOids[kRsaEnc];
    else if (rsa_type == RSA_FLAG_TYPE_RSASSAPSS)
        oid = &kOids[kRsaPss];
    else
        return 0;
    if (!vnr_der_w_seq_open(pkt, tag)) return 0;
    if (rsa_type == RSA_FLAG_TYPE_RSASSAPSS && !pss_unrestricted(pss) && !vnr_DER_w_RSASSA_PSS_params(pkt, -1, pss))
        return 0;
    return vnr_der_w_preencoded(pkt, -1, oid->der, oid->len) && vnr_der_w_seq_close(pkt, tag);
}

int vnr_DER_w_keyalg_RSA(PACKET_WRITER *pkt, int tag, RSA *rsa) {
    if (!rsa) return 0;
    return vnr_DER_w_keyalg_RSA_type(pkt, tag, RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK), vnr_rsa_get0_pss_settings(rsa));
}

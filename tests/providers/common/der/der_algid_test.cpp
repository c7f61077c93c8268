// The DER AlgorithmIdentifier writers: the ready-made identifiers against
// the object table, each writer's output, and the RSASSA-PSS-params forms.

#include "prov/der_algid.h"

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/mem.h"

#include "test_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Each test runs a writer through run, which hands it a packet writer over a local buffer, and
// compares the bytes with a literal from hex or with an identifier that algid builds from the
// object table. The writers' second argument is a context tag, -1 for none. Tests also look at the
// error queue, so a case that leaves an error there clears it before the next check relies on the
// queue.
class DerAlgid : public vnrtest::QueueClearedTest {};

Bytes hex(const std::string &h) {
    Bytes out;
    // Digits are taken in pairs and spaces are skipped only between pairs, so "30 0A" gives the
    // two bytes 0x30 and 0x0A. A lone last digit is dropped, and std::stoi throws when a pair does
    // not start with a number.
    for (size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ') { ++i; continue; }
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Runs a writer into a buffer; {result, bytes}.
std::pair<int, Bytes> run(const std::function<int(PACKET_WRITER *)> &write) {
    // The longest output expected here is the restricted PSS key identifier of 67 bytes, so 256
    // leaves ample room.
    unsigned char buf[256];
    size_t len = 0;
    int r = vnr_der_algid_to_buf(buf, sizeof(buf), &len, write);
    // Only the first len bytes were written; the rest of buf is uninitialised. A failed write
    // leaves len at 0 and so gives an empty vector.
    return {r, Bytes(buf, buf + len)};
}

// The DER of the object identifier written in dotted form by the object table.
Bytes oid_der(const char *text) {
    // The 1 accepts dotted form only, not names. A text that does not parse yields an empty
    // vector, which matches no real encoding.
    ASN1_OBJECT *obj = OBJ_txt2obj(text, 1);
    if (!obj) return {};
    // A null pointer makes i2d_ASN1_OBJECT allocate the output itself, so it has to be freed here
    // along with the object.
    unsigned char *p = nullptr;
    int n = i2d_ASN1_OBJECT(obj, &p);
    Bytes out = n > 0 ? Bytes(p, p + n) : Bytes{};
    VNR_free(p);
    ASN1_OBJECT_free(obj);
    return out;
}

// SEQUENCE { oid [, NULL] }
Bytes algid(const char *oid, bool null_params) {
    Bytes o = oid_der(oid);
    // The length is a single byte, so the content must stay below 128. An 11-byte OID with NULL
    // parameters gives 13, or 0x0D; a 10-byte one without them gives 0x0A.
    Bytes out{0x30, static_cast<unsigned char>(o.size() + (null_params ? 2 : 0))};
    out.insert(out.end(), o.begin(), o.end());
    if (null_params) out.insert(out.end(), {0x05, 0x00});
    return out;
}

TEST_F(DerAlgid, EveryReadyMadeIdentifierIsTheObjectTables) {
    size_t n = 0;
    const vnr_der_oid_entry *t = vnr_der_oid_table(&n);
    ASSERT_EQ(n, 64u);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(t[i].oid_text);
        // Vectors compare length and content, so a stored der_len that is off by one fails as well
        // as a wrong byte.
        EXPECT_EQ(Bytes(t[i].der, t[i].der + t[i].der_len), oid_der(t[i].oid_text));
    }
}

TEST_F(DerAlgid, SignatureWritersByDigest) {
    struct Case {
        const char *writer;
        int md_nid;
        const char *oid;  // null: no identifier
    };
    const Case cases[] = {
        {"DSA", 64, "1.2.840.10040.4.3"},          {"DSA", 675, "2.16.840.1.101.3.4.3.1"},
        {"DSA", 674, "2.16.840.1.101.3.4.3.4"},    {"DSA", 1096, "2.16.840.1.101.3.4.3.5"},
        {"DSA", 1099, "2.16.840.1.101.3.4.3.8"},   {"DSA", 4, nullptr},
        {"ECDSA", 64, "1.2.840.10045.4.1"},        {"ECDSA", 672, "1.2.840.10045.4.3.2"},
        {"ECDSA", 674, "1.2.840.10045.4.3.4"},     {"ECDSA", 1097, "2.16.840.1.101.3.4.3.10"},
        {"ECDSA", 1094, nullptr},                  {"ECDSA", 1143, nullptr},
        {"RSA", 3, "1.2.840.113549.1.1.2"},        {"RSA", 257, "1.2.840.113549.1.1.3"},
        {"RSA", 4, "1.2.840.113549.1.1.4"},        {"RSA", 64, "1.2.840.113549.1.1.5"},
        {"RSA", 675, "1.2.840.113549.1.1.14"},     {"RSA", 672, "1.2.840.113549.1.1.11"},
        {"RSA", 673, "1.2.840.113549.1.1.12"},     {"RSA", 674, "1.2.840.113549.1.1.13"},
        {"RSA", 1094, "1.2.840.113549.1.1.15"},    {"RSA", 1095, "1.2.840.113549.1.1.16"},
        {"RSA", 1096, "2.16.840.1.101.3.4.3.13"},  {"RSA", 1099, "2.16.840.1.101.3.4.3.16"},
        {"RSA", 95, "1.3.14.3.2.14"},              {"RSA", 117, "1.3.36.3.3.1.2"},
        {"SM2", 1143, "1.2.156.10197.1.501"},      {"SM2", 672, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " " + std::to_string(c.md_nid));
        // A std::string makes the comparisons below compare text; on the const char pointer they
        // would compare addresses.
        std::string w = c.writer;
        auto [r, der] = run([&](PACKET_WRITER *p) {
            if (w == "DSA") return vnr_DER_w_sigalg_DSA(p, -1, nullptr, c.md_nid);
            if (w == "ECDSA") return vnr_DER_w_sigalg_ECDSA(p, -1, nullptr, c.md_nid);
            if (w == "RSA") return vnr_DER_w_sigalg_RSA(p, -1, c.md_nid);
            // Every writer name not matched above ends up here, so a new kind of writer in the
            // table needs its own branch.
            return vnr_DER_w_sigalg_SM2(p, -1, nullptr, c.md_nid);
        });
        if (!c.oid) {
            // RSA tells a missing identifier (-1) from a failed write (0).
            EXPECT_EQ(r, w == "RSA" ? -1 : 0);
            EXPECT_TRUE(der.empty());
            // The null OID must not reach algid, which would pass it on to the object table.
            continue;
        }
        EXPECT_EQ(r, 1);
        // Only the RSA signature identifiers carry explicit NULL parameters; for the others the
        // parameters are absent, which is a different encoding.
        EXPECT_EQ(der, algid(c.oid, w == "RSA"));
    }
    // Checked after all cases, so digests without an identifier are shown to be refused without
    // queueing an error.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // The two values written out in full.
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_sigalg_ECDSA(p, -1, nullptr, 672); }).second,
              hex("30 0A 06 08 2A 86 48 CE 3D 04 03 02"));
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_sigalg_RSA(p, -1, 672); }).second,
              hex("30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00"));
    // RSA with an unknown digest (SM3) writes nothing at all.
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_sigalg_RSA(p, -1, 1143); }).first, -1);
}

// An explicit tag adds an outer header: tag 3 gives 0xA3, and its length 7 covers the whole inner
// SEQUENCE, two header bytes and five of content.
TEST_F(DerAlgid, ContextTagAndTooSmallBuffer) {
    // [3] EXPLICIT around the identifier.
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_keyalg_ED25519(p, 3, nullptr); }).second,
              hex("A3 07 30 05 06 03 2B 65 70"));
    // Tag 31 does not fit the one-byte form, where the low five bits hold 0 to 30 and the value 31
    // announces a longer tag.
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_keyalg_X448(p, 31, nullptr); }).first, 0);
    // The identifier takes 15 bytes, so 8 cannot hold it. Starting len at 99 proves that the
    // failure resets it to 0 and does not merely leave it alone.
    unsigned char small[8];
    size_t len = 99;
    EXPECT_EQ(vnr_der_algid_to_buf(small, sizeof(small), &len,
                                   [](PACKET_WRITER *p) { return vnr_DER_w_sigalg_RSA(p, -1, 672); }),
              0);
    EXPECT_EQ(len, 0u);
}

TEST_F(DerAlgid, KeyWriters) {
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_keyalg_X25519(p, -1, nullptr); }).second, algid("1.3.101.110", false));
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_keyalg_X448(p, -1, nullptr); }).second, algid("1.3.101.111", false));
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_keyalg_ED25519(p, -1, nullptr); }).second, algid("1.3.101.112", false));
    EXPECT_EQ(run([](PACKET_WRITER *p) { return vnr_DER_w_keyalg_ED448(p, -1, nullptr); }).second, algid("1.3.101.113", false));

    const std::pair<int, const char *> ml_dsa[] = {
        {kMlDsa44Type, "2.16.840.1.101.3.4.3.17"}, {kMlDsa65Type, "2.16.840.1.101.3.4.3.18"}, {kMlDsa87Type, "2.16.840.1.101.3.4.3.19"}};
    // These writers take the OID from the key object, so a key is made for each type. No key pair
    // is generated: the type alone is enough.
    for (auto [type, oid] : ml_dsa) {
        ML_DSA_KEY *key = vnr_ml_dsa_key_new(nullptr, nullptr, type);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_keyalg_ML_DSA(p, -1, key); }).second, algid(oid, false));
        vnr_ml_dsa_key_free(key);
    }

    const char *slh[] = {"SLH-DSA-SHA2-128s",  "SLH-DSA-SHA2-128f",  "SLH-DSA-SHA2-192s",  "SLH-DSA-SHA2-192f",
                         "SLH-DSA-SHA2-256s",  "SLH-DSA-SHA2-256f",  "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f",
                         "SLH-DSA-SHAKE-192s", "SLH-DSA-SHAKE-192f", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f"};
    // The order of slh is significant, because the last arc is 20 + i: SHA2-128s is 20, SHAKE-128s
    // at index 6 is 26 and SHAKE-256f is 31.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(slh[i]);
        SLH_DSA_KEY *key = vnr_slh_dsa_key_new(nullptr, nullptr, slh[i]);
        ASSERT_NE(key, nullptr);
        std::string oid = "2.16.840.1.101.3.4.3." + std::to_string(20 + i);
        EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_keyalg_SLH_DSA(p, -1, key); }).second,
                  algid(oid.c_str(), false));
        vnr_slh_dsa_key_free(key);
    }
}

// The full encoding of the OID, header included, is 11 bytes. The SEQUENCE lengths below count it:
// 0x0B alone, 0x0D with an empty parameter SEQUENCE.
const char *const kPssOid = "06 09 2A 86 48 86 F7 0D 01 01 0A";

TEST_F(DerAlgid, RsaKeyIdentifierAndPssParameters) {
    // Plain RSA and an unrestricted PSS key: no parameters at all.
    RSA_PSS_SETTINGS zero{};
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_keyalg_RSA_type(p, -1, RSA_FLAG_TYPE_RSA, nullptr); }).second,
              algid("1.2.840.113549.1.1.1", false));
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_keyalg_RSA_type(p, -1, RSA_FLAG_TYPE_RSASSAPSS, &zero); }).second,
              hex("30 0B " + std::string(kPssOid)));
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_keyalg_RSA_type(p, -1, 0x2000, nullptr); }).first, 0);

    // SHA-256, MGF1 with SHA-256, salt 32 (RFC 4055 section 3.1 form).
    RSA_PSS_SETTINGS s256{672, 911, 672, 32, 1};
    // The lengths nest: [0] holds 15 bytes, [1] holds 28 and [2] holds 3, which with their
    // two-byte headers makes 17 + 30 + 5 = 52, or 0x34. The trailer field 1 is the default, and
    // DER leaves defaults out.
    Bytes params = hex(
        "30 34"
        " A0 0F 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00"
        " A1 1C 30 1A 06 09 2A 86 48 86 F7 0D 01 01 08 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00"
        " A2 03 02 01 20");
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_RSASSA_PSS_params(p, -1, &s256); }).second, params);
    // 11 bytes of OID and 54 of parameters, header included, make 65, or 0x41.
    Bytes key = hex("30 41 " + std::string(kPssOid));
    key.insert(key.end(), params.begin(), params.end());
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_keyalg_RSA_type(p, -1, RSA_FLAG_TYPE_RSASSAPSS, &s256); }).second, key);

    // Exactly the defaults, restricted: an empty but present SEQUENCE.
    RSA_PSS_SETTINGS defaults{64, 911, 64, 20, 1};
    // All-zero settings omit the parameters, while these write 30 00. The difference matters:
    // absent parameters leave the key unrestricted, an empty SEQUENCE restricts it to the
    // defaults.
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_keyalg_RSA_type(p, -1, RSA_FLAG_TYPE_RSASSAPSS, &defaults); }).second,
              hex("30 0D " + std::string(kPssOid) + " 30 00"));

    // Refusals: silent for the caller's choices, with a reason for bad values.
    RSA_PSS_SETTINGS sha3{1097, 911, 1097, 32, 1}, mgf_sha3{672, 911, 1097, 32, 1}, not_mgf1{672, 672, 672, 32, 1};
    // The all-zero settings are accepted by the key writer above but refused here, where there is
    // nothing to write. The others vary the digests or the mask function, and none may queue an
    // error.
    for (const RSA_PSS_SETTINGS *s : {&zero, &sha3, &mgf_sha3, &not_mgf1}) {
        EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_RSASSA_PSS_params(p, -1, s); }).first, 0);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_RSASSA_PSS_params(p, -1, nullptr); }).first, 0);
    // Each differs from the valid SHA-256 settings in one field only, so the reason found in the
    // queue can come from nothing else.
    RSA_PSS_SETTINGS neg{672, 911, 672, -1, 1}, trailer{672, 911, 672, 32, 2};
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_RSASSA_PSS_params(p, -1, &neg); }).first, 0);
    uint32_t code = ERR_peek_newest_code();
    EXPECT_EQ(vnr_err_code_lib(code), ERR_LIB_RSA);
    EXPECT_EQ(vnr_err_code_reason(code), RSA_R_INVALID_SALT_LENGTH);
    // Without this the salt error would still be queued when the trailer case is examined.
    ERR_clear_queue();
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_RSASSA_PSS_params(p, -1, &trailer); }).first, 0);
    EXPECT_EQ(vnr_err_code_reason(ERR_peek_newest_code()), RSA_R_INVALID_TRAILER);
    ERR_clear_queue();

    // Salt 20 with SHA-384 and MGF1-SHA-1: only [0].
    RSA_PSS_SETTINGS s384{673, 911, 64, 20, 1};
    // The default MGF digest is SHA-1 whatever the main digest is, so [1] is left out here, as is
    // the default salt of 20. What remains is the 17 bytes of [0], hence 0x11.
    EXPECT_EQ(run([&](PACKET_WRITER *p) { return vnr_DER_w_RSASSA_PSS_params(p, -1, &s384); }).second,
              hex("30 11 A0 0F 30 0D 06 09 60 86 48 01 65 03 04 02 02 05 00"));
}

}  // namespace

// What the ML-DSA and SLH-DSA key-manager tests share: keys made through
// the front end from octet-string parameters, parameters read back, the
// octets inside the LAMPS example PEM files (PKCS#8 and
// SubjectPublicKeyInfo, read with a minimal DER walk), and the text of the
// oldest error entry.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "dravik/rand.h"
#include "internal/evp_pkey.h"
#include "test_helpers.h"
#include "vectors.h"

namespace pqkm {

using bytes = std::vector<unsigned char>;

struct pkey_free {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;

struct ctx_free {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using pctx_ptr = std::unique_ptr<EVP_PKEY_CTX, ctx_free>;

constexpr uint32_t prov_code(int reason) { return (57u << 23) | static_cast<uint32_t>(reason); }

using fields = std::vector<std::pair<const char *, bytes>>;

inline std::vector<VNR_PARAM> octet_params(const fields &f) {
    std::vector<VNR_PARAM> p;
    for (const auto &[k, v] : f)
        p.push_back(VNR_PARAM_make_octet_string(k, const_cast<unsigned char *>(v.data()), v.size()));
    p.push_back(VNR_PARAM_make_end());
    return p;
}

// The array points into f, which must outlive it.
std::vector<VNR_PARAM> octet_params(fields &&) = delete;

inline pkey_ptr from_data(VNR_LIB_CTX *libctx, const char *name, int selection, VNR_PARAM *params) {
    pctx_ptr ctx(EVP_PKEY_CTX_new_from_name(libctx, name, nullptr));
    EVP_PKEY *pk = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 || EVP_PKEY_fromdata(ctx.get(), &pk, selection, params) <= 0)
        return nullptr;
    return pkey_ptr(pk);
}

inline pkey_ptr from_fields(VNR_LIB_CTX *libctx, const char *name, int selection, const fields &f) {
    std::vector<VNR_PARAM> p = octet_params(f);
    return from_data(libctx, name, selection, p.data());
}

// Generation with the given octet-string settings ("seed").
inline pkey_ptr generate(VNR_LIB_CTX *libctx, const char *name, const fields &f = {}) {
    pctx_ptr ctx(EVP_PKEY_CTX_new_from_name(libctx, name, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0) return nullptr;
    std::vector<VNR_PARAM> p = octet_params(f);
    if (!f.empty() && EVP_PKEY_CTX_set_params(ctx.get(), p.data()) <= 0) return nullptr;
    EVP_PKEY *pk = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &pk) <= 0) return nullptr;
    return pkey_ptr(pk);
}

// An octet-string parameter of the key; empty when it is not answered.
inline bytes get_octets(const EVP_PKEY *pk, const char *key) {
    size_t len = 0;
    if (!EVP_PKEY_get_octet_string_param(pk, key, nullptr, 0, &len)) return {};
    bytes b(len);
    if (!EVP_PKEY_get_octet_string_param(pk, key, b.data(), b.size(), &len)) return {};
    b.resize(len);
    return b;
}

// The keys of the array the key exports for a selection ("" when export
// fails), in order, and the octets of each.
struct exported {
    std::string keys;
    fields values;
};
inline exported export_of(const EVP_PKEY *pk, int selection) {
    exported out;
    auto cb = [](const VNR_PARAM params[], void *arg) -> int {
        auto *e = static_cast<exported *>(arg);
        for (const VNR_PARAM *p = params; p->key != nullptr; ++p) {
            e->keys += (e->keys.empty() ? "" : ",") + std::string(p->key);
            const auto *d = static_cast<const unsigned char *>(p->data);
            e->values.emplace_back(p->key, bytes(d, d + p->data_size));
        }
        return 1;
    };
    if (EVP_PKEY_export(pk, selection, cb, &out) <= 0) return {};
    return out;
}

inline const bytes *field(const exported &e, const std::string &key) {
    for (const auto &[k, v] : e.values)
        if (key == k) return &v;
    return nullptr;
}

// Export, then import into a fresh key with the same selection.
inline pkey_ptr round_trip(VNR_LIB_CTX *libctx, const char *name, const EVP_PKEY *pk, int selection) {
    VNR_PARAM *params = nullptr;
    if (EVP_PKEY_todata(pk, selection, &params) <= 0) return nullptr;
    pkey_ptr out = from_data(libctx, name, selection, params);
    VNR_PARAM_release(params);
    return out;
}

// The oldest entry's code and its added text.
inline std::pair<uint32_t, std::string> oldest_error() {
    const char *data = nullptr;
    int flags = 0;
    uint32_t code = ERR_peek_oldest_code_data(&data, &flags);
    return {code, data != nullptr ? data : ""};
}

// The newest entry's code and its added text.
inline std::pair<uint32_t, std::string> newest_error() {
    const char *data = nullptr;
    int flags = 0;
    uint32_t code = ERR_peek_newest_code_data(&data, &flags);
    return {code, data != nullptr ? data : ""};
}

// ---- @noble/post-quantum ---------------------------------------------------

// Why the Node.js peer cannot run here, or "" when it can.
inline std::string noble_missing() {
#if !defined(VNR_NODE) || !defined(VNR_NODE_MODULES) || !defined(VNR_PQSIG_NOBLE_SCRIPT)
    return "built without the Node.js peers";
#else
    if (std::string(VNR_NODE).empty() || std::string(VNR_NODE_MODULES).empty())
        return "Node.js or tests/peers/node/node_modules not found (npm ci in tests/peers/node)";
    return "";
#endif
}

// Runs a Node.js peer script on the input (one case a line, written to a
// file the script reads) and returns what it writes, empty when it fails.
inline std::string noble_run([[maybe_unused]] const char *script, [[maybe_unused]] const std::string &input) {
    std::string output;
#if defined(VNR_NODE) && defined(VNR_NODE_MODULES)
    char job[] = "/tmp/pqsig_noble_XXXXXX";
    int fd = mkstemp(job);
    if (fd < 0) return output;
    close(fd);
    std::ofstream(job) << input;
    const std::string cmd = std::string(VNR_NODE) + " " + script + " " + job + " " + VNR_NODE_MODULES;
    FILE *pipe = popen(cmd.c_str(), "r");
    if (pipe != nullptr) {
        char buf[65536];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, got);
        if (pclose(pipe) != 0) output.clear();
    }
    std::remove(job);
#endif
    return output;
}

// The peer's public and private keys from each (set, seed), in one process.
inline std::vector<std::pair<bytes, bytes>> noble_keygen(const std::vector<std::pair<std::string, bytes>> &cases) {
    std::vector<std::pair<bytes, bytes>> out;
#if defined(VNR_PQSIG_NOBLE_SCRIPT)
    std::ostringstream in;
    for (const auto &[set, seed] : cases) in << set << ' ' << vnrtest::vectors::to_hex(seed) << '\n';
    std::istringstream lines(noble_run(VNR_PQSIG_NOBLE_SCRIPT, in.str()));
    std::string pk, sk;
    while (lines >> pk >> sk) out.emplace_back(vnrtest::vectors::from_hex(pk), vnrtest::vectors::from_hex(sk));
#else
    (void)cases;
#endif
    return out;
}

using seed_cases = std::vector<std::pair<std::string, bytes>>;

// Each (set, seed) through make (the keys it returns) against the peer:
// every key has the peer's public and private key.
inline void expect_noble_keys(const seed_cases &cases,
                              const std::function<std::vector<pkey_ptr>(const std::string &, const bytes &)> &make) {
    auto theirs = noble_keygen(cases);
    ASSERT_EQ(cases.size(), theirs.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first + " seed " + vnrtest::vectors::to_hex(cases[i].second));
        for (const pkey_ptr &pk : make(cases[i].first, cases[i].second)) {
            ASSERT_TRUE(pk);
            EXPECT_EQ(theirs[i].first, get_octets(pk.get(), "pub"));
            EXPECT_EQ(theirs[i].second, get_octets(pk.get(), "priv"));
        }
    }
}

inline bytes random_bytes(size_t n) {
    bytes b(n);
    EXPECT_EQ(1, RAND_bytes(b.data(), static_cast<int>(n)));
    return b;
}

// ---- checks both families make ------------------------------------------

inline void expect_sizes(const EVP_PKEY *pk, int bits, int security_bits, int max_size) {
    int v = 0;
    EXPECT_TRUE(EVP_PKEY_get_int_param(pk, "bits", &v) && v == bits) << v;
    EXPECT_TRUE(EVP_PKEY_get_int_param(pk, "security-bits", &v) && v == security_bits) << v;
    EXPECT_TRUE(EVP_PKEY_get_int_param(pk, "max-size", &v) && v == max_size) << v;
    char md[8] = "x";
    size_t len = 99;
    EXPECT_EQ(1, EVP_PKEY_get_utf8_string_param(pk, "mandatory-digest", md, sizeof(md), &len));
    EXPECT_STREQ("", md);
    EXPECT_EQ(0u, len);
}

// A generation seed of short_n bytes is taken by the setter and refused by
// generation, one of long_n bytes refused by the setter.  Returns the code
// of the entry the refused generation left.
inline uint32_t expect_seed_length_edges(VNR_LIB_CTX *libctx, const char *name, size_t short_n, size_t long_n) {
    pctx_ptr ctx(EVP_PKEY_CTX_new_from_name(libctx, name, nullptr));
    EXPECT_TRUE(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1);
    if (!ctx) return 0;
    fields f_short = {{"seed", bytes(short_n, 7)}}, f_long = {{"seed", bytes(long_n, 7)}};
    auto p_short = octet_params(f_short);
    auto p_long = octet_params(f_long);
    EXPECT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), p_short.data()));
    EVP_PKEY *pk = nullptr;
    EXPECT_NE(1, EVP_PKEY_generate(ctx.get(), &pk));
    EXPECT_EQ(nullptr, pk);
    EVP_PKEY_free(pk);
    uint32_t code = ERR_peek_oldest_code();
    ERR_clear_queue();
    EXPECT_NE(1, EVP_PKEY_CTX_set_params(ctx.get(), p_long.data()));
    ERR_clear_queue();
    return code;
}

// has and match through the fetched key manager, one case a row.
struct has_case {
    const void *key;
    int selection, expect;
};
inline void expect_has(EVP_KEYMGMT *km, const std::vector<has_case> &cases) {
    for (const has_case &c : cases)
        EXPECT_EQ(c.expect, evp_keymgmt_has(km, const_cast<void *>(c.key), c.selection)) << c.selection;
}
struct match_case {
    const char *what;
    const void *a, *b;
    int selection, expect;
};
inline void expect_match(EVP_KEYMGMT *km, const std::vector<match_case> &cases) {
    for (const match_case &c : cases) EXPECT_EQ(c.expect, evp_keymgmt_match(km, c.a, c.b, c.selection)) << c.what;
}

// ---- the LAMPS example files ---------------------------------------------

inline bytes pem_der(const std::string &relative) {
    std::ifstream in(vnrtest::vectors::path(relative));
    std::string line, b64;
    while (std::getline(in, line))
        if (line.rfind("-----", 0) != 0) b64 += line;
    bytes out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : b64) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    return out;
}

// One DER element at pos: its tag and contents; pos moves past it.
struct tlv {
    int tag = -1;
    bytes value;
};
inline tlv der_next(const bytes &d, size_t &pos) {
    tlv t;
    if (pos + 2 > d.size()) return t;
    t.tag = d[pos++];
    size_t len = d[pos++];
    if (len & 0x80) {
        size_t n = len & 0x7f;
        len = 0;
        while (n-- && pos < d.size()) len = (len << 8) | d[pos++];
    }
    if (pos + len > d.size()) return tlv{};
    t.value.assign(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + len));
    pos += len;
    return t;
}
inline tlv der_first(const bytes &d) {
    size_t pos = 0;
    return der_next(d, pos);
}

// PKCS#8: SEQUENCE { version, AlgorithmIdentifier, OCTET STRING privateKey }.
inline bytes pkcs8_private_key(const bytes &der) {
    bytes seq = der_first(der).value;
    size_t pos = 0;
    der_next(seq, pos);
    der_next(seq, pos);
    return der_next(seq, pos).value;
}

// SubjectPublicKeyInfo: SEQUENCE { AlgorithmIdentifier, BIT STRING }.
inline bytes spki_public_key(const bytes &der) {
    bytes seq = der_first(der).value;
    size_t pos = 0;
    der_next(seq, pos);
    bytes bits = der_next(seq, pos).value;
    return bits.empty() ? bits : bytes(bits.begin() + 1, bits.end());
}

// A library context whose default provider is configured with the given
// values (e.g. {"ml-dsa.retain_seed", "no"}).
using config = std::vector<std::pair<std::string, std::string>>;
class configured_libctx {
public:
    explicit configured_libctx(const config &values = {}) {
        libctx_ = VNR_LIB_CTX_new();
        std::vector<VNR_PARAM> p;
        for (const auto &[k, v] : values)
            p.push_back({k.c_str(), VNR_PARAM_UTF8_STRING, const_cast<char *>(v.c_str()), v.size(), VNR_PARAM_UNSET});
        p.push_back(VNR_PARAM_make_end());
        if (libctx_ != nullptr) prov_ = VNR_PROVIDER_load_ex(libctx_, "default", p.data());
    }
    ~configured_libctx() {
        if (prov_ != nullptr) VNR_PROVIDER_unload(prov_);
        VNR_LIB_CTX_free(libctx_);
    }
    configured_libctx(const configured_libctx &) = delete;
    configured_libctx &operator=(const configured_libctx &) = delete;
    bool ok() const { return prov_ != nullptr; }
    VNR_LIB_CTX *get() const { return libctx_; }
    VNR_PROVIDER *provider() const { return prov_; }

private:
    VNR_LIB_CTX *libctx_ = nullptr;
    VNR_PROVIDER *prov_ = nullptr;
};

// The twelve SLH-DSA sets with n and the signature length.
struct slh_set {
    const char *name;
    size_t n;
    int max_size;
};
constexpr slh_set kSlhSets[] = {
    {"SLH-DSA-SHA2-128s", 16, 7856},   {"SLH-DSA-SHA2-128f", 16, 17088},  {"SLH-DSA-SHA2-192s", 24, 16224},
    {"SLH-DSA-SHA2-192f", 24, 35664},  {"SLH-DSA-SHA2-256s", 32, 29792},  {"SLH-DSA-SHA2-256f", 32, 49856},
    {"SLH-DSA-SHAKE-128s", 16, 7856},  {"SLH-DSA-SHAKE-128f", 16, 17088}, {"SLH-DSA-SHAKE-192s", 24, 16224},
    {"SLH-DSA-SHAKE-192f", 24, 35664}, {"SLH-DSA-SHAKE-256s", 32, 29792}, {"SLH-DSA-SHAKE-256f", 32, 49856},
};

// The "f" sets, fast to generate; the "s" sets take longer.
inline bool fast(const slh_set &s) { return std::string(s.name).back() == 'f'; }

inline bytes pattern(size_t n, unsigned char start) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(start + 7 * i);
    return b;
}

// A test with the default provider loaded into a library context of its own.
class KmgmtTest : public vnrtest::QueueClearedTest {
protected:
    void SetUp() override {
        QueueClearedTest::SetUp();
        lib = std::make_unique<configured_libctx>();
        ASSERT_TRUE(lib->ok());
    }
    void TearDown() override {
        lib.reset();
        QueueClearedTest::TearDown();
    }
    VNR_LIB_CTX *libctx() const { return lib->get(); }
    std::unique_ptr<configured_libctx> lib;
};

}  // namespace pqkm

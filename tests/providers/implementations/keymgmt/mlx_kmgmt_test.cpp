// The hybrid ML-KEM key managers (X25519MLKEM768, X448MLKEM1024,
// SecP256r1MLKEM768, SecP384r1MLKEM1024): the reported sizes, the refusals
// of import, export and set_params with their reasons, has, match, dup and
// generation edge cases of keys without material.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/evp_pkey.h"
#include "prov/proverr.h"

#include <cstring>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

namespace {

constexpr int kPriv = VNR_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = VNR_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kPair = VNR_KEYMGMT_SELECT_KEYPAIR;
constexpr int kDomain = VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS;

struct Group {
    const char *name;
    size_t pub, prv;
    int bits, secbits, max_size;
};
const Group kGroups[] = {
    {"X25519MLKEM768", 1216, 2432, 768, 192, 1120},
    {"X448MLKEM1024", 1624, 3224, 1024, 256, 1624},
    {"SecP256r1MLKEM768", 1249, 2432, 768, 192, 1153},
    {"SecP384r1MLKEM1024", 1665, 3216, 1024, 256, 1665},
};

struct Err {
    int reason = 0;
    std::string data;
    bool operator==(const Err &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Err &e) { return os << e.reason << " \"" << e.data << '"'; }

// The first PROV entry of the queue; the queue is emptied.
Err take_prov_error() {
    Err e;
    bool found = false;
    for (;;) {
        const char *file = nullptr, *func = nullptr, *data = nullptr;
        int line = 0, flags = 0;
        uint32_t code = ERR_take_oldest_code_all(&file, &line, &func, &data, &flags);
        if (code == 0) break;
        if (!found && (code >> 23) == ERR_LIB_PROV) {
            found = true;
            e.reason = static_cast<int>(code & 0x7fffff);
            e.data = data && (flags & ERR_DATA_STRING) ? data : "";
        }
    }
    return e;
}

struct Keymgmt {
    EVP_KEYMGMT *km;
    explicit Keymgmt(const char *name) : km(EVP_KEYMGMT_fetch(nullptr, name, nullptr)) {}
    ~Keymgmt() { EVP_KEYMGMT_free(km); }
};

struct Keydata {
    const EVP_KEYMGMT *km;
    void *kd;
    Keydata(const EVP_KEYMGMT *k, void *d) : km(k), kd(d) {}
    ~Keydata() { evp_keymgmt_freedata(km, kd); }
};

VNR_PARAM octets(const char *key, const bytes &b) {
    return VNR_PARAM_make_octet_string(key, const_cast<uint8_t *>(b.data()), b.size());
}

int accept_any(const VNR_PARAM *, void *) { return 1; }

using MlxKmgmt = vnrtest::UnitTest;

TEST_F(MlxKmgmt, SizesOfEveryGroup) {
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.name);
        Keymgmt m(g.name);
        ASSERT_NE(nullptr, m.km);
        Keydata k(m.km, evp_keymgmt_newdata(m.km));
        ASSERT_NE(nullptr, k.kd);
        int bits = 0, secbits = 0, max_size = 0;
        VNR_PARAM params[] = {VNR_PARAM_make_int("bits", &bits), VNR_PARAM_make_int("security-bits", &secbits),
                              VNR_PARAM_make_int("max-size", &max_size), VNR_PARAM_make_end()};
        ASSERT_EQ(1, evp_keymgmt_get_params(m.km, k.kd, params));
        EXPECT_EQ(g.bits, bits);
        EXPECT_EQ(g.secbits, secbits);
        EXPECT_EQ(g.max_size, max_size);
    }
}

// Import, export and set_params of the wrong lengths or of nothing.
TEST_F(MlxKmgmt, RefusalsWithTheirReasons) {
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.name);
        Keymgmt m(g.name);
        ASSERT_NE(nullptr, m.km);
        struct Case {
            const char *what;
            int selection;
            std::vector<std::pair<const char *, bytes>> parts;
            Err err;
        };
        const Case cases[] = {
            {"short public key", kPub, {{"pub", bytes(g.pub - 1, 1)}}, {PROV_R_INVALID_KEY_LENGTH, ""}},
            {"long public key", kPair, {{"pub", bytes(g.pub + 1, 1)}}, {PROV_R_INVALID_KEY_LENGTH, ""}},
            {"short private key", kPair, {{"priv", bytes(g.prv - 1, 1)}}, {PROV_R_INVALID_KEY_LENGTH, ""}},
            {"nothing", kPair, {}, {PROV_R_MISSING_KEY, ""}},
            {"private key under the public bit", kPub, {{"priv", bytes(g.prv, 1)}}, {PROV_R_MISSING_KEY, ""}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            Keydata k(m.km, evp_keymgmt_newdata(m.km));
            std::vector<VNR_PARAM> params;
            for (const auto &[name, v] : c.parts) params.push_back(octets(name, v));
            params.push_back(VNR_PARAM_make_end());
            ERR_clear_queue();
            EXPECT_EQ(0, evp_keymgmt_import(m.km, k.kd, c.selection, params.data()));
            EXPECT_EQ(c.err, take_prov_error());
            EXPECT_EQ(0, evp_keymgmt_has(m.km, k.kd, kPub));
        }
        Keydata k(m.km, evp_keymgmt_newdata(m.km));
        EXPECT_EQ(0, evp_keymgmt_import(m.km, k.kd, kDomain, nullptr)) << "no key-pair bit";
        EXPECT_EQ(0, evp_keymgmt_export(m.km, k.kd, kPair, accept_any, nullptr));
        EXPECT_EQ((Err{PROV_R_MISSING_KEY, ""}), take_prov_error());
        const bytes shortpub(g.pub - 1, 1);
        VNR_PARAM set[] = {octets("encoded-pub-key", shortpub), VNR_PARAM_make_end()};
        EXPECT_EQ(0, evp_keymgmt_set_params(m.km, k.kd, set));
        EXPECT_EQ((Err{PROV_R_INVALID_KEY, ""}), take_prov_error());
        VNR_PARAM none[] = {VNR_PARAM_make_end()};
        EXPECT_EQ(1, evp_keymgmt_set_params(m.km, k.kd, none));
    }
}

// Keys without material: has, match across groups, generation with the
// domain bit alone, dup.
TEST_F(MlxKmgmt, KeysWithoutMaterial) {
    Keymgmt x(kGroups[0].name), p(kGroups[2].name);
    ASSERT_TRUE(x.km && p.km);
    Keydata a(x.km, evp_keymgmt_newdata(x.km)), b(x.km, evp_keymgmt_newdata(x.km)), c(p.km, evp_keymgmt_newdata(p.km));
    EXPECT_EQ(0, evp_keymgmt_has(x.km, nullptr, 0));
    EXPECT_EQ(1, evp_keymgmt_has(x.km, a.kd, 0x84));
    EXPECT_EQ(0, evp_keymgmt_has(x.km, a.kd, kPub));
    EXPECT_EQ(0, evp_keymgmt_has(x.km, a.kd, kPriv));
    EXPECT_EQ(1, evp_keymgmt_match(x.km, a.kd, b.kd, kPair)) << "two empty keys of one group";
    EXPECT_EQ(0, evp_keymgmt_match(x.km, a.kd, c.kd, kPair)) << "keys of two groups";
    EXPECT_EQ(0, evp_keymgmt_match(x.km, a.kd, c.kd, kDomain)) << "keys of two groups";

    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(x.km, kPub, nullptr));
    void *gctx = evp_keymgmt_gen_init(x.km, kDomain, nullptr);
    ASSERT_NE(nullptr, gctx);
    Keydata gen(x.km, evp_keymgmt_gen(x.km, gctx, accept_any, nullptr));
    evp_keymgmt_gen_cleanup(x.km, gctx);
    ASSERT_NE(nullptr, gen.kd);
    EXPECT_EQ(0, evp_keymgmt_has(x.km, gen.kd, kPub));
    EXPECT_EQ(1, evp_keymgmt_match(x.km, gen.kd, a.kd, kPair));

    Keydata copy(x.km, evp_keymgmt_dup(x.km, a.kd, kPair));
    ASSERT_NE(nullptr, copy.kd);
    EXPECT_EQ(1, evp_keymgmt_match(x.km, copy.kd, a.kd, kPair));
}

}  // namespace

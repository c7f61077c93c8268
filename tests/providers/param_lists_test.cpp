// Every gettable and settable list of the default provider's key managers
// (of their keys and of their generation contexts), signatures, KEMs, key
// exchanges and asymmetric ciphers against the names their walkers handle,
// over one representative object of each algorithm.
//
// What it proves:
// - gettable: a request of one listed name, of the listed type and with
//   room for any answer, is answered (return_size written) by the object;
//   a request of any other name of tools/param_names.txt, in each of the
//   integer, unsigned, text and octet forms, is not (return_size left
//   VNR_PARAM_UNSET).  So the getter writes every name it lists and no
//   other.
// - settable: a record of a listed name carrying a type no parameter has
//   (over eight zero bytes) is refused (the walker reads that name and
//   checks what it was given), and the same record under any other name is
//   let through (the walker reads no name it does not list); a context that
//   refuses every record takes no settings and must list none.
// A name that only some state of the object answers is covered by a second
// object in that state (a curve over a binary field, a key of ten primes, a
// domain with its seed and counters, a key encoded without its point);
// what no object here can show, or a walker reads by design without
// listing, is in kExceptions with its reason.

#include "unit_fixture.h"

#include "../crypto/dsa/dsa_test_util.h"
#include "dravik/bn.h"
#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/param_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct ParamsFree {
    void operator()(VNR_PARAM *p) const { VNR_PARAM_release(p); }
};
struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Params = std::unique_ptr<VNR_PARAM, ParamsFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// A type no parameter is declared with.
constexpr unsigned int kNoSuchType = 99;
// Room for any answer (an ML-DSA-87 private key is 4896 bytes).
constexpr size_t kRoom = 16384;

// What no object of this test can show, or a walker reads by design
// without listing, by the list (a kind and an algorithm) and the name, with
// the reason.
struct Exception {
    const char *kind;
    const char *alg;
    const char *name;
    const char *why;
};
constexpr const char *kDhxOnly = "DHX's FIPS 186 setting: DH's generation refuses it as the other flavour's";
constexpr const char *kPresetInstance = "the instance is preset: read only to refuse it with \"no instance allowed\"";
const Exception kExceptions[] = {
    {"gen", "DH", "digest", kDhxOnly},
    {"gen", "DH", "gindex", kDhxOnly},
    {"gen", "DH", "hindex", kDhxOnly},
    {"gen", "DH", "pcounter", kDhxOnly},
    {"gen", "DH", "properties", kDhxOnly},
    {"gen", "DH", "qbits", kDhxOnly},
    {"gen", "DH", "seed", kDhxOnly},
    {"gen", "DHX", "safeprime-generator", "DH's setting: DHX's generation refuses it as the other flavour's"},
    {"key", "RSA-PSS", "mgf", "written only for a mask generation other than MGF1, which is the only one"},
    {"key", "CMAC", "engine", "answered only for a cipher of an engine: there is none here"},
    {"key", "SM2", "seed", "the SM2 curve has no seed"},
    {"key", "X25519MLKEM768", "properties", "read only beside encoded-pub-key"},
    {"key", "X448MLKEM1024", "properties", "read only beside encoded-pub-key"},
    {"key", "SecP256r1MLKEM768", "properties", "read only beside encoded-pub-key"},
    {"key", "SecP384r1MLKEM1024", "properties", "read only beside encoded-pub-key"},
    {"signature", "RSA", "algorithm-id", "answered once a digest is set: the context here has none"},
    {"signature", "ED25519ph", "instance", kPresetInstance},
    {"signature", "ED25519ctx", "instance", kPresetInstance},
    {"signature", "ED448ph", "instance", kPresetInstance},
};

bool matches(const Exception &e, const std::string &kind, const std::string &alg, const char *name) {
    const std::string pat = e.alg;
    const bool alg_ok = pat == "*" || alg == pat ||
                        (pat.back() == '*' && alg.compare(0, pat.size() - 1, pat, 0, pat.size() - 1) == 0);
    return kind == e.kind && alg_ok && std::strcmp(name, e.name) == 0;
}

bool excepted(const std::string &kind, const std::string &alg, const char *name) {
    for (const Exception &e : kExceptions)
        if (matches(e, kind, alg, name)) return true;
    return false;
}

bool listed(const VNR_PARAM *list, const char *name) {
    for (const VNR_PARAM *p = list; p != nullptr && p->key != nullptr; ++p)
        if (std::strcmp(p->key, name) == 0) return true;
    return false;
}

std::vector<const char *> known_names() {
    std::vector<const char *> out;
    for (const char *n : vnr::param_names::kList) out.push_back(n);
    return out;
}

using Getter = std::function<int(VNR_PARAM *)>;
using Setter = std::function<int(const VNR_PARAM *)>;

// Whether a request of one name of one type is answered.
bool answered(const Getter &get, const char *name, unsigned int type) {
    std::vector<unsigned char> room(kRoom);
    VNR_PARAM p[2] = {{name, type, room.data(), room.size(), VNR_PARAM_UNSET}, VNR_PARAM_make_end()};
    get(p);
    ERR_clear_queue();
    return p[0].return_size != VNR_PARAM_UNSET;
}

// Whether a record of the name carrying a type no parameter has (over eight
// zero bytes: a setter may ignore an empty record) is refused.
bool refused(const Setter &set, const char *name) {
    unsigned char zero[64] = {};
    const VNR_PARAM p[2] = {{name, kNoSuchType, zero, 8, VNR_PARAM_UNSET}, VNR_PARAM_make_end()};
    const int r = set(p);
    ERR_clear_queue();
    return r != 1;
}

// Every name of the list answered by one of the objects at least, and no
// other name by any.
void check_gettable(const std::string &kind, const std::string &alg, const VNR_PARAM *list,
                    const std::vector<Getter> &objects) {
    SCOPED_TRACE(kind + " of " + alg);
    for (const VNR_PARAM *d = list; d != nullptr && d->key != nullptr; ++d) {
        bool any = false;
        for (const Getter &g : objects) any = any || answered(g, d->key, d->data_type);
        if (!excepted(kind, alg, d->key)) {
            EXPECT_TRUE(any) << d->key << " is listed and not answered";
        }
    }
    for (const char *name : known_names()) {
        if (listed(list, name)) continue;
        for (unsigned int type : {VNR_PARAM_INTEGER, VNR_PARAM_UNSIGNED_INTEGER, VNR_PARAM_UTF8_STRING,
                                  VNR_PARAM_OCTET_STRING}) {
            bool any = false;
            for (const Getter &g : objects) any = any || answered(g, name, type);
            if (any && excepted(kind, alg, name)) break;
            EXPECT_FALSE(any) << name << " (type " << type << ") is answered and not listed";
        }
    }
}

void check_settable(const std::string &kind, const std::string &alg, const VNR_PARAM *list, const Setter &set) {
    SCOPED_TRACE(kind + " of " + alg);
    if (refused(set, "no-such-parameter")) {
        // A context that takes no settings refuses every record: it must
        // list none.
        EXPECT_TRUE(list == nullptr || list->key == nullptr) << "takes no settings and lists " << list->key;
        return;
    }
    for (const VNR_PARAM *d = list; d != nullptr && d->key != nullptr; ++d) {
        if (excepted(kind, alg, d->key)) continue;
        EXPECT_TRUE(refused(set, d->key)) << d->key << " is listed and a record of no type is let through";
    }
    for (const char *name : known_names()) {
        if (listed(list, name)) continue;
        if (refused(set, name) && !excepted(kind, alg, name)) {
            ADD_FAILURE() << name << " is not listed and its record is read";
        }
    }
}

bool of_default(const VNR_PROVIDER *prov) { return std::strcmp(VNR_PROVIDER_get0_name(prov), "default") == 0; }

class ParamLists : public vnrtest::UnitTest {
protected:
    void TearDown() override {
        keys_.clear();
        vnrtest::UnitTest::TearDown();
    }

    static Pkey generate(const char *alg, const VNR_PARAM *settings, EVP_PKEY *templ = nullptr) {
        Ctx c(templ ? EVP_PKEY_CTX_new_from_pkey(nullptr, templ, nullptr)
                    : EVP_PKEY_CTX_new_from_name(nullptr, alg, nullptr));
        EVP_PKEY *pk = nullptr;
        if (c && EVP_PKEY_keygen_init(c.get()) == 1 && (!settings || EVP_PKEY_CTX_set_params(c.get(), settings) == 1))
            EVP_PKEY_generate(c.get(), &pk);
        return Pkey(pk);
    }

    static Pkey fromdata(const char *alg, int selection, VNR_PARAM *params) {
        Ctx c(EVP_PKEY_CTX_new_from_name(nullptr, alg, nullptr));
        EVP_PKEY *pk = nullptr;
        if (c && EVP_PKEY_fromdata_init(c.get()) == 1) EVP_PKEY_fromdata(c.get(), &pk, selection, params);
        return Pkey(pk);
    }

    static Pkey with_text(const char *alg, const char *key, const char *value) {
        std::string v(value);
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string(key, v.data(), 0), VNR_PARAM_make_end()};
        return generate(alg, p);
    }

    static Bn hex(const char *text) {
        BIGNUM *b = nullptr;
        BN_hex2bn(&b, text);
        return Bn(b);
    }

    // The DSA key: generation on a fixed (2048, 224) domain.
    static Pkey dsa_key() {
        Bn p = hex(dsatest::kP), q = hex(dsatest::kQ), g = hex(dsatest::kG);
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        VNR_PARAM_BLD_push_BN(bld, "p", p.get());
        VNR_PARAM_BLD_push_BN(bld, "q", q.get());
        VNR_PARAM_BLD_push_BN(bld, "g", g.get());
        Params arr(VNR_PARAM_BLD_to_param(bld));
        VNR_PARAM_BLD_destroy(bld);
        Pkey domain = fromdata("DSA", EVP_PKEY_KEY_PARAMETERS, arr.get());
        return domain ? generate("DSA", nullptr, domain.get()) : nullptr;
    }

    // An RSA key of ten primes, for the names of the third and later
    // factors: imported, not checked (its numbers need not agree).
    static Pkey rsa_ten_primes(const char *alg) {
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        std::vector<Bn> nums;
        // The builder keeps the keys' pointers until the array is made.
        std::vector<std::string> keys;
        keys.reserve(32);
        auto push = [&](std::string key, unsigned long v) {
            keys.push_back(std::move(key));
            nums.emplace_back(BN_new());
            BN_set_word(nums.back().get(), v);
            VNR_PARAM_BLD_push_BN(bld, keys.back().c_str(), nums.back().get());
        };
        push("n", 0xFFFFFFF1ul);
        push("e", 65537);
        push("d", 12345);
        for (int i = 1; i <= 10; ++i) push("rsa-factor" + std::to_string(i), 1000 + 2 * i + 1);
        for (int i = 1; i <= 10; ++i) push("rsa-exponent" + std::to_string(i), 100 + i);
        for (int i = 1; i <= 9; ++i) push("rsa-coefficient" + std::to_string(i), 50 + i);
        Params arr(VNR_PARAM_BLD_to_param(bld));
        VNR_PARAM_BLD_destroy(bld);
        return fromdata(alg, EVP_PKEY_KEYPAIR, arr.get());
    }

    // A finite-field domain with everything a domain may carry (the
    // validation counters, the seed, the cofactor, a private length):
    // imported, not checked.
    static Pkey ffc_full_domain(const char *alg) {
        Bn p = hex(dsatest::kP), q = hex(dsatest::kQ), g = hex(dsatest::kG), bj(BN_new());
        BN_set_word(bj.get(), 3);
        unsigned char seed[28] = {1, 2, 3};
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        VNR_PARAM_BLD_push_BN(bld, "p", p.get());
        VNR_PARAM_BLD_push_BN(bld, "q", q.get());
        VNR_PARAM_BLD_push_BN(bld, "g", g.get());
        VNR_PARAM_BLD_push_BN(bld, "j", bj.get());
        VNR_PARAM_BLD_push_octet_string(bld, "seed", seed, sizeof seed);
        VNR_PARAM_BLD_push_int(bld, "gindex", 1);
        VNR_PARAM_BLD_push_int(bld, "pcounter", 5);
        VNR_PARAM_BLD_push_int(bld, "priv_len", 224);
        Params arr(VNR_PARAM_BLD_to_param(bld));
        VNR_PARAM_BLD_destroy(bld);
        return fromdata(alg, EVP_PKEY_KEY_PARAMETERS, arr.get());
    }

    static Pkey mac_key(const char *alg) {
        unsigned char k[32];
        for (size_t i = 0; i < sizeof k; ++i) k[i] = static_cast<unsigned char>(i + 1);
        char cipher[] = "AES-128-CBC";
        const bool cmac = std::strcmp(alg, "CMAC") == 0;
        const size_t len = cmac || std::strcmp(alg, "SIPHASH") == 0 ? 16 : 32;
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("priv", k, len),
                         cmac ? VNR_PARAM_make_utf8_string("cipher", cipher, 0) : VNR_PARAM_make_end(),
                         VNR_PARAM_make_end()};
        return fromdata(alg, EVP_PKEY_KEYPAIR, p);
    }

    // The objects of a key type: the first is the one the operations use.
    std::vector<EVP_PKEY *> keys(const std::string &alg) {
        for (auto &k : keys_)
            if (k.first == alg) {
                std::vector<EVP_PKEY *> out;
                for (auto &p : k.second) out.push_back(p.get());
                return out;
            }
        std::vector<Pkey> made;
        if (alg == "RSA" || alg == "RSA-PSS") {
            int bits = 1024;
            VNR_PARAM p[] = {VNR_PARAM_make_int("bits", &bits), VNR_PARAM_make_end()};
            made.push_back(generate(alg.c_str(), p));
            made.push_back(rsa_ten_primes(alg.c_str()));
            if (alg == "RSA-PSS") {
                // A key restricted to one digest and another MGF1 digest.
                char md[] = "SHA256", mgf1[] = "SHA512";
                VNR_PARAM r[] = {VNR_PARAM_make_int("bits", &bits), VNR_PARAM_make_utf8_string("digest", md, 0),
                                 VNR_PARAM_make_utf8_string("mgf1-digest", mgf1, 0), VNR_PARAM_make_end()};
                made.push_back(generate("RSA-PSS", r));
            }
        } else if (alg == "EC") {
            // A prime curve, binary curves of a pentanomial and a trinomial
            // basis, and a key encoded without its public point.
            for (const char *group : {"P-256", "K-163", "K-233", "P-256"})
                made.push_back(with_text("EC", "group", group));
            int zero = 0;
            const VNR_PARAM p[] = {VNR_PARAM_make_int("include-public", &zero), VNR_PARAM_make_end()};
            if (made.back()) {
                EXPECT_EQ(1, EVP_PKEY_set_params(made.back().get(), p));
            }
        } else if (alg == "DH") {
            made.push_back(with_text("DH", "group", "ffdhe2048"));
            made.push_back(ffc_full_domain("DH"));
        } else if (alg == "DHX") {
            made.push_back(with_text("DHX", "group", "dh_2048_224"));
            made.push_back(ffc_full_domain("DHX"));
        } else if (alg == "DSA") {
            made.push_back(dsa_key());
            made.push_back(ffc_full_domain("DSA"));
        } else if (alg == "HMAC" || alg == "SIPHASH" || alg == "POLY1305" || alg == "CMAC") {
            made.push_back(mac_key(alg.c_str()));
        } else {
            made.push_back(generate(alg.c_str(), nullptr));
            if (alg == "SM2") {
                // A key encoded without its public point.
                made.push_back(generate("SM2", nullptr));
                int zero = 0;
                const VNR_PARAM p[] = {VNR_PARAM_make_int("include-public", &zero), VNR_PARAM_make_end()};
                if (made.back()) {
                    EXPECT_EQ(1, EVP_PKEY_set_params(made.back().get(), p));
                }
            }
        }
        std::vector<EVP_PKEY *> out;
        for (auto &p : made) {
            EXPECT_NE(nullptr, p.get()) << "no key of " << alg;
            if (!p) return {};
            out.push_back(p.get());
        }
        keys_.emplace_back(alg, std::move(made));
        return out;
    }

private:
    std::vector<std::pair<std::string, std::vector<Pkey>>> keys_;
};

// The key type an operation of the default provider works with.
std::string key_type_of(const std::string &op) {
    struct Row {
        const char *prefix;
        const char *type;
    };
    static const Row kRows[] = {
        {"DSA", "DSA"},     {"RSA", "RSA"},       {"ED25519", "ED25519"}, {"ED448", "ED448"},
        {"ECDSA", "EC"},    {"ECDH", "EC"},
    };
    for (const Row &r : kRows)
        if (op.compare(0, std::strlen(r.prefix), r.prefix) == 0) return r.type;
    return op;
}

std::vector<std::string> default_keymgmts() {
    std::vector<std::string> out;
    EVP_KEYMGMT_do_all_provided(
        nullptr,
        [](EVP_KEYMGMT *k, void *arg) {
            if (of_default(EVP_KEYMGMT_get0_provider(k)))
                static_cast<std::vector<std::string> *>(arg)->push_back(EVP_KEYMGMT_get0_name(k));
        },
        &out);
    return out;
}

// A key manager: the key's lists over its objects, and its generation
// context's.
TEST_F(ParamLists, KeyManagers) {
    const std::vector<std::string> algs = default_keymgmts();
    ASSERT_GT(algs.size(), 30u);
    for (const std::string &alg : algs) {
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, alg.c_str(), "provider=default");
        ASSERT_NE(nullptr, km) << alg;
        const VNR_PARAM *gettable = EVP_KEYMGMT_gettable_params(km);
        const VNR_PARAM *settable = EVP_KEYMGMT_settable_params(km);
        const VNR_PARAM *gen_settable = EVP_KEYMGMT_gen_settable_params(km);
        const VNR_PARAM *gen_gettable = EVP_KEYMGMT_gen_gettable_params(km);
        EVP_KEYMGMT_free(km);
        const bool pseudo = alg == "TLS1-PRF" || alg == "HKDF" || alg == "SCRYPT";
        if (pseudo) {
            // The derivations' pseudo-keys hold nothing and list nothing.
            EXPECT_TRUE(gettable == nullptr || gettable->key == nullptr) << alg;
            EXPECT_TRUE(settable == nullptr || settable->key == nullptr) << alg;
            continue;
        }
        const std::vector<EVP_PKEY *> objs = keys(alg);
        if (objs.empty()) continue;
        std::vector<Getter> getters;
        for (EVP_PKEY *k : objs) getters.push_back([k](VNR_PARAM *p) { return EVP_PKEY_get_params(k, p); });
        check_gettable("key", alg, gettable, getters);
        EVP_PKEY *k = objs.front();
        check_settable("key", alg, settable, [k](const VNR_PARAM *p) { return EVP_PKEY_set_params(k, p); });

        Ctx gen(EVP_PKEY_CTX_new_from_name(nullptr, alg.c_str(), "provider=default"));
        ASSERT_TRUE(gen) << alg;
        if (EVP_PKEY_keygen_init(gen.get()) != 1) {
            ERR_clear_queue();
            EXPECT_TRUE(gen_settable == nullptr || gen_settable->key == nullptr) << alg << " lists and cannot generate";
            continue;
        }
        EVP_PKEY_CTX *g = gen.get();
        check_gettable("gen", alg, gen_gettable, {[g](VNR_PARAM *p) { return EVP_PKEY_CTX_get_params(g, p); }});
        check_settable("gen", alg, gen_settable, [g](const VNR_PARAM *p) { return EVP_PKEY_CTX_set_params(g, p); });
    }
}

// The operations: the default provider's algorithms of one kind, and how
// a context is started for one of them.
using Init = std::function<int(EVP_PKEY_CTX *, const char *)>;

template <class Method>
std::vector<std::string> default_names(void (*all)(VNR_LIB_CTX *, void (*)(Method *, void *), void *),
                                       const VNR_PROVIDER *(*prov)(const Method *),
                                       const char *(*name)(const Method *)) {
    struct Walk {
        const VNR_PROVIDER *(*prov)(const Method *);
        const char *(*name)(const Method *);
        std::vector<std::string> out;
    } w{prov, name, {}};
    all(
        nullptr,
        [](Method *m, void *arg) {
            auto *w = static_cast<Walk *>(arg);
            if (of_default(w->prov(m))) w->out.push_back(w->name(m));
        },
        &w);
    return w.out;
}

// Each operation's context started with the first object of its key type.
void check_operation(const std::string &kind, const std::vector<std::string> &algs,
                     const std::function<std::vector<EVP_PKEY *>(const std::string &)> &keys, const Init &init) {
    ASSERT_FALSE(algs.empty()) << kind;
    for (const std::string &alg : algs) {
        const std::vector<EVP_PKEY *> objs = keys(key_type_of(alg));
        if (objs.empty()) continue;
        Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, objs.front(), "provider=default"));
        ASSERT_TRUE(c) << alg;
        if (init(c.get(), alg.c_str()) != 1) {
            ADD_FAILURE() << kind << " " << alg << " does not start";
            ERR_clear_queue();
            continue;
        }
        EVP_PKEY_CTX *ctx = c.get();
        check_gettable(kind, alg, EVP_PKEY_CTX_gettable_params(ctx),
                       {[ctx](VNR_PARAM *p) { return EVP_PKEY_CTX_get_params(ctx, p); }});
        check_settable(kind, alg, EVP_PKEY_CTX_settable_params(ctx),
                       [ctx](const VNR_PARAM *p) { return EVP_PKEY_CTX_set_params(ctx, p); });
    }
}

TEST_F(ParamLists, Signatures) {
    const auto algs = default_names<EVP_SIGNATURE>(EVP_SIGNATURE_do_all_provided, EVP_SIGNATURE_get0_provider,
                                                   EVP_SIGNATURE_get0_name);
    std::vector<std::string> keyed;
    for (const std::string &a : algs) {
        if (a == "HMAC" || a == "SIPHASH" || a == "POLY1305" || a == "CMAC") {
            // The MACs sign through a digest context only.
            SCOPED_TRACE(a);
            const std::vector<EVP_PKEY *> k = keys(a);
            ASSERT_FALSE(k.empty());
            EVP_MD_CTX *md = EVP_MD_CTX_new();
            EVP_PKEY_CTX *ctx = nullptr;
            const char *digest = a == "HMAC" ? "SHA256" : nullptr;
            ASSERT_EQ(1, EVP_DigestSignInit_ex(md, &ctx, digest, nullptr, "provider=default", k.front(), nullptr));
            check_gettable("signature", a, EVP_PKEY_CTX_gettable_params(ctx),
                           {[ctx](VNR_PARAM *p) { return EVP_PKEY_CTX_get_params(ctx, p); }});
            check_settable("signature", a, EVP_PKEY_CTX_settable_params(ctx),
                           [ctx](const VNR_PARAM *p) { return EVP_PKEY_CTX_set_params(ctx, p); });
            EVP_MD_CTX_free(md);
        } else {
            keyed.push_back(a);
        }
    }
    check_operation("signature", keyed, [this](const std::string &a) { return keys(a); },
                    [](EVP_PKEY_CTX *c, const char *alg) {
                        EVP_SIGNATURE *s = EVP_SIGNATURE_fetch(nullptr, alg, "provider=default");
                        int r = EVP_PKEY_sign_init_ex2(c, s, nullptr);
                        if (r != 1) {
                            ERR_clear_queue();
                            r = EVP_PKEY_sign_message_init(c, s, nullptr);
                        }
                        EVP_SIGNATURE_free(s);
                        return r;
                    });
}

TEST_F(ParamLists, Kems) {
    const auto algs = default_names<EVP_KEM>(EVP_KEM_do_all_provided, EVP_KEM_get0_provider, EVP_KEM_get0_name);
    check_operation("kem", algs, [this](const std::string &a) { return keys(a); },
                    [](EVP_PKEY_CTX *c, const char *) { return EVP_PKEY_encapsulate_init(c, nullptr); });
}

TEST_F(ParamLists, KeyExchanges) {
    const auto algs = default_names<EVP_KEYEXCH>(EVP_KEYEXCH_do_all_provided, EVP_KEYEXCH_get0_provider,
                                                 EVP_KEYEXCH_get0_name);
    std::vector<std::string> keyed;
    for (const std::string &a : algs) {
        if (a == "TLS1-PRF" || a == "HKDF" || a == "SCRYPT") {
            // A derivation through the exchange needs no key: its context
            // is made from the name.
            SCOPED_TRACE(a);
            Ctx c(EVP_PKEY_CTX_new_from_name(nullptr, a.c_str(), "provider=default"));
            ASSERT_TRUE(c);
            ASSERT_EQ(1, EVP_PKEY_derive_init(c.get()));
            EVP_PKEY_CTX *ctx = c.get();
            check_gettable("exchange", a, EVP_PKEY_CTX_gettable_params(ctx),
                           {[ctx](VNR_PARAM *p) { return EVP_PKEY_CTX_get_params(ctx, p); }});
            check_settable("exchange", a, EVP_PKEY_CTX_settable_params(ctx),
                           [ctx](const VNR_PARAM *p) { return EVP_PKEY_CTX_set_params(ctx, p); });
        } else {
            keyed.push_back(a);
        }
    }
    check_operation("exchange", keyed, [this](const std::string &a) { return keys(a); },
                    [](EVP_PKEY_CTX *c, const char *) { return EVP_PKEY_derive_init(c); });
}

TEST_F(ParamLists, AsymmetricCiphers) {
    const auto algs = default_names<EVP_ASYM_CIPHER>(EVP_ASYM_CIPHER_do_all_provided, EVP_ASYM_CIPHER_get0_provider,
                                                     EVP_ASYM_CIPHER_get0_name);
    check_operation("cipher", algs, [this](const std::string &a) { return keys(a); },
                    [](EVP_PKEY_CTX *c, const char *) { return EVP_PKEY_encrypt_init(c); });
}

}  // namespace

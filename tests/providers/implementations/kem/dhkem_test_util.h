// What the DHKEM tests share: the RFC 9180 Appendix A vectors read from
// their text form, key generation from "dhkem-ikm", and encapsulation and
// decapsulation with "operation" "DHKEM" (and "ikme") through the key front
// end.
#pragma once

#include "vectors.h"

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/handle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dhkemtest {

using bytes = vnrtest::vectors::bytes_t;
using vnrtest::vectors::from_hex;

// One setup of Appendix A: its fields by name ("mode", "kem_id", "ikmE",
// "enc", ...), numbers as decimal text, the rest as hexadecimal.
struct Setup {
    std::map<std::string, std::string> f;
    int mode() const { return std::stoi(f.at("mode")); }
    int kem_id() const { return std::stoi(f.at("kem_id")); }
    bytes hex(const std::string &k) const { return from_hex(f.at(k)); }
    bool auth() const { return mode() == 2 || mode() == 3; }
};

// The setups of the KEM kem_id: a value follows its "name:" on the same
// line or on the lines below, up to the next name or the block's end.
inline std::vector<Setup> rfc9180_setups(int kem_id) {
    std::ifstream in(vnrtest::vectors::path("rfc9180/appendix-a.md"));
    EXPECT_TRUE(in.good());
    std::vector<Setup> out;
    std::string line, key;
    Setup cur;
    bool in_setup = false, in_block = false;
    auto flush = [&] {
        if (in_setup && cur.f.count("kem_id") && cur.kem_id() == kem_id) out.push_back(cur);
        cur = Setup{};
        in_setup = false;
    };
    while (std::getline(in, line)) {
        if (line.rfind("### ", 0) == 0) {
            flush();
            in_setup = line.find("Setup Information") != std::string::npos;
            continue;
        }
        if (line.rfind("~~~", 0) == 0) {
            in_block = !in_block;
            key.clear();
            continue;
        }
        if (!in_setup || !in_block) continue;
        const size_t colon = line.find(':');
        if (colon != std::string::npos && line.find(' ') != 0) {
            key = line.substr(0, colon);
            std::string v = line.substr(colon + 1);
            v.erase(0, v.find_first_not_of(' '));
            cur.f[key] = v;
        } else if (!key.empty()) {
            cur.f[key] += line;
        }
    }
    flush();
    return out;
}

using Pkey = vnr::handle<EVP_PKEY, EVP_PKEY_free>;

struct Ctx {
    EVP_PKEY_CTX *c;
    explicit Ctx(EVP_PKEY *k) : c(EVP_PKEY_CTX_new_from_pkey(nullptr, k, nullptr)) {}
    ~Ctx() { EVP_PKEY_CTX_free(c); }
};

// A key of type (with group, for EC) generated from input keying material,
// or at random without it.
inline EVP_PKEY *from_ikm(const char *type, const char *group, const bytes &ikm) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *k = nullptr;
    std::string g = group ? group : "";
    VNR_PARAM params[3];
    size_t n = 0;
    if (group) params[n++] = VNR_PARAM_make_utf8_string("group", g.data(), 0);
    if (!ikm.empty())
        params[n++] = VNR_PARAM_make_octet_string("dhkem-ikm", const_cast<uint8_t *>(ikm.data()), ikm.size());
    params[n] = VNR_PARAM_make_end();
    if (c && EVP_PKEY_keygen_init(c) == 1 && EVP_PKEY_CTX_set_params(c, params) == 1) EVP_PKEY_generate(c, &k);
    EVP_PKEY_CTX_free(c);
    return k;
}

inline EVP_PKEY *random_key(const char *type, const char *group = nullptr) { return from_ikm(type, group, {}); }

inline bytes encoded_pub(const EVP_PKEY *k) {
    unsigned char buf[200];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(k, "encoded-pub-key", buf, sizeof buf, &len) != 1) return {};
    return bytes(buf, buf + len);
}

// The parameters "operation" "DHKEM" and, when ikme is given, "ikme".
struct KemParams {
    char op[6] = "DHKEM";
    bytes ikm;
    VNR_PARAM p[3];
    explicit KemParams(const bytes *ikme = nullptr) {
        size_t n = 0;
        p[n++] = VNR_PARAM_make_utf8_string("operation", op, 0);
        if (ikme) {
            ikm = *ikme;
            p[n++] = VNR_PARAM_make_octet_string("ikme", ikm.data(), ikm.size());
        }
        p[n] = VNR_PARAM_make_end();
    }
};

// The sizes a started encapsulation reports: enc and secret lengths.
inline std::pair<size_t, size_t> size_query(EVP_PKEY *recipient) {
    Ctx ctx(recipient);
    KemParams params;
    size_t enclen = 0, seclen = 0;
    EXPECT_EQ(1, EVP_PKEY_encapsulate_init(ctx.c, params.p));
    EXPECT_EQ(1, EVP_PKEY_encapsulate(ctx.c, nullptr, &enclen, nullptr, &seclen));
    return {enclen, seclen};
}

// Encapsulation to recipient (authenticated by sender when given) from
// ikmE: 1 and enc and secret, or the failing call's result.
inline int encapsulate(EVP_PKEY *recipient, EVP_PKEY *sender, const bytes *ikme, bytes *enc, bytes *secret) {
    Ctx ctx(recipient);
    KemParams params(ikme);
    int r = sender ? EVP_PKEY_auth_encapsulate_init(ctx.c, sender, params.p)
                   : EVP_PKEY_encapsulate_init(ctx.c, params.p);
    if (r != 1) return r;
    size_t enclen = 0, seclen = 0;
    if ((r = EVP_PKEY_encapsulate(ctx.c, nullptr, &enclen, nullptr, &seclen)) != 1) return r;
    enc->assign(enclen, 0);
    secret->assign(seclen, 0);
    if ((r = EVP_PKEY_encapsulate(ctx.c, enc->data(), &enclen, secret->data(), &seclen)) != 1) return r;
    enc->resize(enclen);
    secret->resize(seclen);
    return 1;
}

inline int decapsulate(EVP_PKEY *recipient, EVP_PKEY *sender, const bytes &enc, bytes *secret) {
    Ctx ctx(recipient);
    KemParams params;
    int r = sender ? EVP_PKEY_auth_decapsulate_init(ctx.c, sender, params.p)
                   : EVP_PKEY_decapsulate_init(ctx.c, params.p);
    if (r != 1) return r;
    size_t seclen = 0;
    if ((r = EVP_PKEY_decapsulate(ctx.c, nullptr, &seclen, enc.data(), enc.size())) != 1) return r;
    secret->assign(seclen, 0);
    if ((r = EVP_PKEY_decapsulate(ctx.c, secret->data(), &seclen, enc.data(), enc.size())) != 1) return r;
    secret->resize(seclen);
    return 1;
}

// Every setup of the KEM: the recipient's (and the sender's) key pair
// from ikmR (ikmS) is the RFC's pkRm (pkSm); encapsulation from ikmE gives
// enc and shared_secret; decapsulation gives shared_secret back.
inline void check_rfc9180(int kem_id, const char *type, const char *group, size_t want_setups) {
    const std::vector<Setup> setups = rfc9180_setups(kem_id);
    EXPECT_EQ(want_setups, setups.size());
    for (const Setup &s : setups) {
        SCOPED_TRACE("mode " + s.f.at("mode") + " ikmE " + s.f.at("ikmE"));
        Pkey r(from_ikm(type, group, s.hex("ikmR")));
        ASSERT_NE(nullptr, r.get());
        EXPECT_EQ(s.hex("pkRm"), encoded_pub(r.get()));
        Pkey snd;
        if (s.auth()) {
            snd.reset(from_ikm(type, group, s.hex("ikmS")));
            ASSERT_NE(nullptr, snd.get());
            EXPECT_EQ(s.hex("pkSm"), encoded_pub(snd.get()));
        }
        const bytes ikmE = s.hex("ikmE");
        bytes enc, secret, back;
        ASSERT_EQ(1, encapsulate(r.get(), snd.get(), &ikmE, &enc, &secret));
        EXPECT_EQ(s.hex("enc"), enc);
        EXPECT_EQ(s.hex("shared_secret"), secret);
        ASSERT_EQ(1, decapsulate(r.get(), snd.get(), s.hex("enc"), &back));
        EXPECT_EQ(s.hex("shared_secret"), back);
    }
}

inline uint32_t newest() { return ERR_peek_newest_code(); }
inline std::string newest_data() {
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    return data ? data : "";
}

}  // namespace dhkemtest

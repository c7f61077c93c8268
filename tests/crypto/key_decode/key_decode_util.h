// What the key-decoding tests share: the public key readers over bytes
// (DER through d2i_AutoPrivateKey, d2i_PrivateKey and d2i_PUBKEY, PEM
// through the PEM readers, any input through a key-decoding context with an
// optional pass phrase), a reference key built with EVP_PKEY_fromdata from
// the components a vector file or a peer gives, and the comparison of a
// decoded key with it: EVP_PKEY_eq on the public half, and the private
// component itself where the decoded key should hold one.
#pragma once

#include "test_helpers.h"
#include "vectors.h"

#include "dravik/bio.h"
#include "dravik/bn.h"
#include "dravik/decoder.h"
#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/pem.h"
#include "dravik/x509.h"
#include "internal/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keydec {

using bytes = std::vector<unsigned char>;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline bytes to_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// ---- the readers --------------------------------------------------------

// d2i_AutoPrivateKey over all of der; a key that leaves bytes unread is a
// failure of the test.
inline Pkey read_auto_private(const bytes &der) {
    const unsigned char *p = der.data();
    EVP_PKEY *pk = d2i_AutoPrivateKey(nullptr, &p, long(der.size()));
    if (pk) {
        EXPECT_EQ(der.data() + der.size(), p) << "d2i_AutoPrivateKey left bytes unread";
    }
    return Pkey(pk);
}

// d2i_PrivateKey of the given type over all of der.
inline Pkey read_typed_private(int type, const bytes &der) {
    const unsigned char *p = der.data();
    EVP_PKEY *pk = d2i_PrivateKey(type, nullptr, &p, long(der.size()));
    if (pk) {
        EXPECT_EQ(der.data() + der.size(), p) << "d2i_PrivateKey left bytes unread";
    }
    return Pkey(pk);
}

inline Pkey read_pubkey(const bytes &der) {
    const unsigned char *p = der.data();
    EVP_PKEY *pk = d2i_PUBKEY(nullptr, &p, long(der.size()));
    if (pk) {
        EXPECT_EQ(der.data() + der.size(), p) << "d2i_PUBKEY left bytes unread";
    }
    return Pkey(pk);
}

// The PEM readers over text; a pass phrase, when given, is the default
// callback's argument.
inline Pkey decode_key(const bytes &data, const char *input_type, int selection, const char *pass = nullptr,
                       const char *structure = nullptr);
// The typed PEM readers (PEM_read_bio_PrivateKey, PEM_read_bio_PUBKEY)
// read through a key-decoding context over PEM, the same walk; until they
// are built (KEYDEC_HAVE_PEM_KEY_READERS), the tests read through that
// context, and PemKeyReadersAreBuilt says they are missing.
#ifndef KEYDEC_HAVE_PEM_KEY_READERS
inline Pkey read_pem_private(const std::string &pem, const char *pass = nullptr) {
    return decode_key(bytes(pem.begin(), pem.end()), "PEM", EVP_PKEY_KEYPAIR, pass);
}
inline Pkey read_pem_public(const std::string &pem) {
    return decode_key(bytes(pem.begin(), pem.end()), "PEM", EVP_PKEY_PUBLIC_KEY);
}
#else
inline Pkey read_pem_private(const std::string &pem, const char *pass = nullptr) {
    BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!b) return nullptr;
    EVP_PKEY *pk = PEM_read_bio_PrivateKey(b, nullptr, nullptr, const_cast<char *>(pass));
    BIO_free(b);
    return Pkey(pk);
}

inline Pkey read_pem_public(const std::string &pem) {
    BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!b) return nullptr;
    EVP_PKEY *pk = PEM_read_bio_PUBKEY(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return Pkey(pk);
}
#endif

// A key-decoding context for any key type from input_type ("DER", "PEM" or
// NULL for any), run over all of data with the pass phrase when given.
inline Pkey decode_key(const bytes &data, const char *input_type, int selection, const char *pass,
                       const char *structure) {
    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX *dctx =
        VNR_DECODER_CTX_new_for_pkey(&pk, input_type, structure, nullptr, selection, nullptr, nullptr);
    if (!dctx) {
        ADD_FAILURE() << "no key-decoding context for input " << (input_type ? input_type : "(any)");
        return nullptr;
    }
    if (pass) {
        EXPECT_EQ(1, VNR_DECODER_CTX_set_passphrase(dctx, reinterpret_cast<const unsigned char *>(pass),
                                                    std::strlen(pass)));
    }
    const unsigned char *p = data.data();
    size_t left = data.size();
    if (VNR_DECODER_from_data(dctx, &p, &left) == 1) {
        EXPECT_EQ(0u, left) << "the decoder left bytes unread";
    }
    VNR_DECODER_CTX_free(dctx);
    return Pkey(pk);
}

// ---- reference keys from components ------------------------------------

// Components by their parameter names: big numbers in hexadecimal ("n",
// "e", "d", "p", "q", "g", DSA's "pub" and "priv", EC's "priv"), octet
// strings in hexadecimal (EC's and the X and Ed curves' "pub", their
// "priv"), and the EC "group" as text.
struct Components {
    std::string type;  // "RSA", "RSA-PSS", "EC", "DSA", "ED25519", ...
    std::map<std::string, std::string> values;
    bool has(const std::string &k) const { return values.count(k) != 0; }
    const std::string &at(const std::string &k) const { return values.at(k); }
};

inline bool is_ecx(const std::string &type) {
    return type == "X25519" || type == "X448" || type == "ED25519" || type == "ED448";
}

// The post-quantum keys' components are octet strings too.
inline bool is_octet_type(const std::string &type) {
    return is_ecx(type) || type.rfind("ML-", 0) == 0 || type.rfind("SLH-", 0) == 0;
}

inline bool octet_component(const std::string &type, const std::string &name) {
    return (is_octet_type(type) && (name == "pub" || name == "priv")) || (type == "EC" && name == "pub");
}

struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

inline Bn bn_from_hex(const std::string &hex) {
    BIGNUM *b = nullptr;
    if (BN_hex2bn(&b, hex.empty() ? "0" : hex.c_str()) == 0) return nullptr;
    return Bn(b);
}

// The key of the components (a key pair when a private component is given,
// else a public key), or NULL with a test failure.
inline Pkey reference_key(const Components &c) {
    const bool priv = c.has("priv") || c.has("d");
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    std::vector<Bn> keep;
    std::vector<bytes> octets;
    octets.reserve(c.values.size());
    bool ok = bld != nullptr;
    for (const auto &[name, value] : c.values) {
        if (!ok) break;
        if (name == "group") {
            ok = VNR_PARAM_BLD_push_utf8_string(bld, "group", value.c_str(), 0) == 1;
        } else if (octet_component(c.type, name)) {
            octets.push_back(vnrtest::vectors::from_hex(value));
            ok = VNR_PARAM_BLD_push_octet_string(bld, name.c_str(), octets.back().data(), octets.back().size()) == 1;
        } else {
            keep.push_back(bn_from_hex(value));
            ok = keep.back() && VNR_PARAM_BLD_push_BN(bld, name.c_str(), keep.back().get()) == 1;
        }
    }
    VNR_PARAM *params = ok ? VNR_PARAM_BLD_to_param(bld) : nullptr;
    VNR_PARAM_BLD_destroy(bld);
    EVP_PKEY *pk = nullptr;
    EVP_PKEY_CTX *ctx = params ? EVP_PKEY_CTX_new_from_name(nullptr, c.type.c_str(), nullptr) : nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &pk, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1) {
        ADD_FAILURE() << "no " << c.type << " reference key from the components";
    }
    EVP_PKEY_CTX_free(ctx);
    VNR_PARAM_release(params);
    return Pkey(pk);
}

// The decoded key is the reference key: of its type and equal on the
// public half.
// The newest entry of the error queue as text, for a failure's message.
inline std::string newest_error() {
    const char *func = nullptr, *data = nullptr;
    const uint32_t code = ERR_peek_newest_code_all(nullptr, nullptr, &func, &data, nullptr);
    if (!code) return "no error entry";
    const char *reason = ERR_reason_text(code);
    return std::string(func ? func : "?") + ": " + (reason ? reason : "?") + (data && *data ? std::string(" (") + data + ")" : "");
}

inline void expect_same_public(EVP_PKEY *decoded, EVP_PKEY *ref, const std::string &type, const char *how) {
    SCOPED_TRACE(how);
    ASSERT_NE(nullptr, decoded) << "the reader made no key (" << type << "); newest error: " << newest_error();
    ASSERT_NE(nullptr, ref);
    EXPECT_TRUE(EVP_PKEY_is_a(decoded, type.c_str())) << "decoded key is not " << type;
    EXPECT_EQ(1, EVP_PKEY_eq(decoded, ref)) << "decoded " << type << " key differs from the components";
}

// The same, and holding the private component of the reference.
inline void expect_same_key(EVP_PKEY *decoded, EVP_PKEY *ref, const std::string &type, const char *how) {
    expect_same_public(decoded, ref, type, how);
    SCOPED_TRACE(how);
    if (!decoded || !ref) return;
    const char *priv = type == "RSA" || type == "RSA-PSS" ? "d" : "priv";
    if (is_octet_type(type)) {
        bytes want(8192), got(8192);
        size_t wn = 0, gn = 0;
        if (EVP_PKEY_get_octet_string_param(ref, priv, want.data(), want.size(), &wn) == 1) {
            ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(decoded, priv, got.data(), got.size(), &gn))
                << "decoded key lacks its private half";
            want.resize(wn);
            got.resize(gn);
            EXPECT_EQ(want, got) << "private key differs";
        }
    } else {
        BIGNUM *want = nullptr, *got = nullptr;
        if (EVP_PKEY_get_bn_param(ref, priv, &want) == 1) {
            EXPECT_EQ(1, EVP_PKEY_get_bn_param(decoded, priv, &got)) << "decoded key lacks its private half";
            char *w = BN_bn2hex(want), *g = got ? BN_bn2hex(got) : nullptr;
            EXPECT_TRUE(got && BN_cmp(want, got) == 0) << "private key differs: " << (g ? g : "-") << " for " << w;
            VNR_free(w);
            VNR_free(g);
        }
        BN_free(want);
        BN_free(got);
    }
    ERR_clear_queue();  // the reference's missing private half, when public
}

// The shared secret of a private and a peer key (empty on failure).
inline bytes derive(EVP_PKEY *priv, EVP_PKEY *peer) {
    bytes out;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, priv, nullptr);
    size_t n = 0;
    if (ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
        EVP_PKEY_derive(ctx, nullptr, &n) == 1) {
        out.resize(n);
        if (EVP_PKEY_derive(ctx, out.data(), &n) == 1)
            out.resize(n);
        else
            out.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

}  // namespace keydec

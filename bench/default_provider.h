// The default provider's side of the public-key benchmarks: keys made by
// name (EVP_PKEY_CTX_new_from_name with no library context, then
// EVP_PKEY_generate) and the loops that time one operation through the key
// front end on them.  A row whose algorithm the provider does not offer
// (yet) skips with an error naming it.  The caller runs inside an opener's
// area.
#pragma once

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vnrbench {

using prov_bytes = std::vector<unsigned char>;

// A key of the default provider: of type (a key type name), on the named
// group or with the given size when they are set.
struct ProvKey {
    EVP_PKEY *pk = nullptr;
    explicit ProvKey(const char *type, const char *group = nullptr, int bits = 0) {
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
        if (c && EVP_PKEY_keygen_init(c) == 1 && (!group || EVP_PKEY_CTX_set_group_name(c, group) == 1) &&
            (!bits || EVP_PKEY_CTX_set_rsa_keygen_bits(c, bits) == 1))
            EVP_PKEY_generate(c, &pk);
        EVP_PKEY_CTX_free(c);
    }
    ~ProvKey() { EVP_PKEY_free(pk); }
    ProvKey(const ProvKey &) = delete;
    ProvKey &operator=(const ProvKey &) = delete;
};

// Whether the default provider offers the operation's algorithm alg (a key
// of its own may still take another path through the front end when not).
enum class ProvOp { signature, exchange, kem, cipher };
template <class T>
bool prov_fetches(T *(*fetch)(VNR_LIB_CTX *, const char *, const char *), void (*release)(T *), const char *alg) {
    T *f = fetch(nullptr, alg, nullptr);
    release(f);
    return f != nullptr;
}
inline bool prov_offers(ProvOp op, const char *alg) {
    switch (op) {
    case ProvOp::signature: return prov_fetches(EVP_SIGNATURE_fetch, EVP_SIGNATURE_free, alg);
    case ProvOp::exchange: return prov_fetches(EVP_KEYEXCH_fetch, EVP_KEYEXCH_free, alg);
    case ProvOp::kem: return prov_fetches(EVP_KEM_fetch, EVP_KEM_free, alg);
    case ProvOp::cipher: return prov_fetches(EVP_ASYM_CIPHER_fetch, EVP_ASYM_CIPHER_free, alg);
    }
    return false;
}

inline void skip_unoffered(benchmark::State &state, const char *what) {
    state.SkipWithError((std::string(what) + ": not offered by the default provider").c_str());
}

// Sets the signature's parameters on the key context the start hands out
// (null: none).
using SigConfigure = int (*)(EVP_PKEY_CTX *);

// One EVP_DigestSign (verify false) or EVP_DigestVerify of msg on a fresh
// digest context; a signature lands in sig (resized to its length).
inline bool prov_digest_op(EVP_PKEY *pk, const char *md, SigConfigure configure, const prov_bytes &msg,
                           prov_bytes &sig, bool verify) {
    EVP_MD_CTX *m = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    bool ok = m != nullptr;
    if (ok && verify) {
        ok = EVP_DigestVerifyInit_ex(m, &pctx, md, nullptr, nullptr, pk, nullptr) == 1 &&
             (!configure || configure(pctx) > 0) &&
             EVP_DigestVerify(m, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
    } else if (ok) {
        size_t len = 0;
        ok = EVP_DigestSignInit_ex(m, &pctx, md, nullptr, nullptr, pk, nullptr) == 1 &&
             (!configure || configure(pctx) > 0) && EVP_DigestSign(m, nullptr, &len, msg.data(), msg.size()) == 1;
        if (ok && sig.size() < len) sig.resize(len);
        len = sig.size();
        ok = ok && EVP_DigestSign(m, sig.data(), &len, msg.data(), msg.size()) == 1;
        if (ok) sig.resize(len);
    }
    EVP_MD_CTX_free(m);
    return ok;
}

// Times EVP_DigestSign or EVP_DigestVerify (of a signature made first) of
// msg on a key of the default provider; alg is the provider's signature
// algorithm, what names it for a person.
inline void prov_digest_bench(benchmark::State &state, const char *what, const char *alg, EVP_PKEY *pk,
                              const char *md, SigConfigure configure, const prov_bytes &msg, bool verify) {
    prov_bytes sig;
    if (!pk) return skip_unoffered(state, (std::string(what) + " keys").c_str());
    if (!prov_offers(ProvOp::signature, alg) || !prov_digest_op(pk, md, configure, msg, sig, false))
        return skip_unoffered(state, (std::string(what) + " signatures").c_str());
    for (auto _ : state)
        if (!prov_digest_op(pk, md, configure, msg, sig, verify)) return state.SkipWithError("the operation failed");
}

// Times EVP_PKEY_sign_message_init and EVP_PKEY_sign (verify false) or
// EVP_PKEY_verify_message_init and EVP_PKEY_verify of the messages in turn
// (each signed once first) with the signature algorithm alg, on one key
// context.
inline void prov_message_bench(benchmark::State &state, const char *alg, EVP_PKEY *pk,
                               const std::vector<prov_bytes> &msgs, bool verify) {
    if (!pk) return skip_unoffered(state, (std::string(alg) + " keys").c_str());
    EVP_SIGNATURE *s = EVP_SIGNATURE_fetch(nullptr, alg, nullptr);
    EVP_PKEY_CTX *c = s ? EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr) : nullptr;
    std::vector<prov_bytes> sigs;
    bool ok = c != nullptr;
    for (size_t i = 0; ok && i < msgs.size(); ++i) {
        size_t len = 0;
        ok = EVP_PKEY_sign_message_init(c, s, nullptr) == 1 &&
             EVP_PKEY_sign(c, nullptr, &len, msgs[i].data(), msgs[i].size()) == 1;
        sigs.emplace_back(len);
        ok = ok && EVP_PKEY_sign(c, sigs.back().data(), &len, msgs[i].data(), msgs[i].size()) == 1;
        if (ok) sigs.back().resize(len);
    }
    if (!ok) {
        EVP_PKEY_CTX_free(c);
        EVP_SIGNATURE_free(s);
        return skip_unoffered(state, (std::string(alg) + " signatures").c_str());
    }
    prov_bytes out(sigs[0].size());
    size_t i = 0;
    for (auto _ : state) {
        const prov_bytes &m = msgs[i % msgs.size()];
        size_t len = out.size();
        const bool done = verify ? EVP_PKEY_verify_message_init(c, s, nullptr) == 1 &&
                                       EVP_PKEY_verify(c, sigs[i % msgs.size()].data(), sigs[i % msgs.size()].size(),
                                                       m.data(), m.size()) == 1
                                 : EVP_PKEY_sign_message_init(c, s, nullptr) == 1 &&
                                       EVP_PKEY_sign(c, out.data(), &len, m.data(), m.size()) == 1;
        if (!done) {
            state.SkipWithError("the operation failed");
            break;
        }
        ++i;
    }
    EVP_PKEY_CTX_free(c);
    EVP_SIGNATURE_free(s);
}

// Times EVP_PKEY_derive of the shared secret of key and peer (keys of the
// default provider) on one started key context; alg is the provider's
// exchange algorithm.
inline void prov_derive_bench(benchmark::State &state, const char *what, const char *alg, EVP_PKEY *key,
                              EVP_PKEY *peer) {
    if (!key || !peer) return skip_unoffered(state, (std::string(what) + " keys").c_str());
    if (!prov_offers(ProvOp::exchange, alg)) return skip_unoffered(state, (std::string(what) + " key exchange").c_str());
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    unsigned char out[128];
    size_t len = sizeof out;
    if (!c || EVP_PKEY_derive_init(c) != 1 || EVP_PKEY_derive_set_peer(c, peer) != 1 ||
        EVP_PKEY_derive(c, out, &len) != 1) {
        EVP_PKEY_CTX_free(c);
        return skip_unoffered(state, (std::string(what) + " key exchange").c_str());
    }
    for (auto _ : state) {
        len = sizeof out;
        if (EVP_PKEY_derive(c, out, &len) != 1) {
            state.SkipWithError("the derivation failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(c);
}

}  // namespace vnrbench

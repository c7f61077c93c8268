// Helpers of the chain-check and name-constraint tests: extensions added
// to a certificate made by the chain fixture (from configuration text or as
// raw DER), re-signing, and a verification context built by hand around a
// chain, whose callback records every report.
#pragma once

#include "chain_fixture.h"

#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "internal/x509_vfy.h"

#include <utility>
#include <vector>

namespace vnrtest::check {

using chain::cert_ptr;

// Adds an extension given by its DER value.
inline bool add_raw_ext(X509 *x, const char *oid, bool critical, const std::vector<unsigned char> &der) {
    ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    bool ok = obj != nullptr && os != nullptr && ASN1_STRING_set(os, der.data(), static_cast<int>(der.size())) == 1;
    X509_EXTENSION *ext = ok ? X509_EXTENSION_create_by_OBJ(nullptr, obj, critical ? 1 : 0, os) : nullptr;
    ok = ext != nullptr && X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(os);
    ASN1_OBJECT_free(obj);
    return ok;
}

// Removes the first extension of the NID.
inline void del_ext(X509 *x, int nid) { X509_EXTENSION_free(X509_delete_ext(x, X509_get_ext_by_NID(x, nid, -1))); }

inline bool resign(X509 *x, EVP_PKEY *signer) { return X509_sign(x, signer, nullptr) > 0; }

// The reports the callback saw: (error, depth).
using reports = std::vector<std::pair<int, int>>;

struct Recorder {
    reports seen;
    bool accept = true;  // the callback's answer to a report
};

// The recorder of the context being checked (one at a time per test).
inline Recorder *g_recorder = nullptr;

inline int recording_cb(int ok, X509_STORE_CTX *ctx) {
    Recorder *rec = g_recorder;
    if (ok) return ok;
    rec->seen.emplace_back(ctx->error, ctx->error_depth);
    return rec->accept ? 1 : 0;
}

// A context over a chain (target first; the chain takes a reference on
// each certificate), the given number of untrusted certificates, fresh
// parameters and the recording callback.  Only the fields the checks read
// are set.
class Context {
public:
    explicit Context(const std::vector<X509 *> &chain, int num_untrusted = 1) {
        ctx_ = X509_STORE_CTX_new();
        ctx_->param = X509_VERIFY_PARAM_new();
        ctx_->chain = VELNOR_sk_create_empty();
        for (X509 *x : chain) {
            X509_up_ref(x);
            VELNOR_sk_append(ctx_->chain, x);
        }
        ctx_->cert = chain.empty() ? nullptr : chain[0];
        ctx_->num_untrusted = num_untrusted;
        ctx_->verify_cb = vnr::callback<X509_STORE_CTX_verify_cb>::own(recording_cb);
        g_recorder = &rec_;
    }
    ~Context() {
        g_recorder = nullptr;
        X509_STORE_CTX_free(ctx_);
    }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    X509_STORE_CTX *get() const { return ctx_; }
    X509_VERIFY_PARAM *param() const { return ctx_->param; }
    X509_STORE_CTX *operator->() const { return ctx_; }
    Recorder &rec() { return rec_; }
    const reports &seen() const { return rec_.seen; }

private:
    X509_STORE_CTX *ctx_ = nullptr;
    Recorder rec_;
};

}  // namespace vnrtest::check

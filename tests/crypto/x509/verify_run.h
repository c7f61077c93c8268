// One verification as the vector suites describe it: certificates read from
// the suites' files (PEM, or DER when the file holds no PEM), a store of
// trusted certificates and revocation lists, an untrusted list, and the
// settings a case names (time, host, purpose, depth, flags); the verdict is
// the context's error code (0 when the chain verified) and its depth.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/pem.h"
#include "dravik/stack.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_pem.h"

#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509v3.h"

namespace verifyrun {

struct x509_free_t {
    void operator()(X509 *x) const { X509_free(x); }
};
struct crl_free_t {
    void operator()(X509_CRL *c) const { X509_CRL_free(c); }
};
using cert_ptr = std::unique_ptr<X509, x509_free_t>;
using crl_ptr = std::unique_ptr<X509_CRL, crl_free_t>;

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every object of some bytes: their PEM blocks in order (read by pem), or
// the bytes as one DER object (read by d2i) when they hold no PEM.
template <class T, class Ptr>
std::vector<Ptr> objects_of(const std::string &bytes, T *(*pem)(BIO *, T **, pem_password_cb, void *),
                            T *(*d2i)(T **, const unsigned char **, long)) {
    std::vector<Ptr> out;
    if (bytes.find("-----BEGIN") == std::string::npos) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
        if (T *x = d2i(nullptr, &p, long(bytes.size()))) out.emplace_back(x);
    } else {
        BIO *b = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
        while (T *x = pem(b, nullptr, nullptr, nullptr)) out.emplace_back(x);
        BIO_free(b);
    }
    ERR_clear_queue();  // the end of the blocks leaves "no start line"
    return out;
}

// Every certificate of a file (PEM blocks or one DER certificate).
inline std::vector<cert_ptr> certs_of_bytes(const std::string &bytes) {
    return objects_of<X509, cert_ptr>(bytes, PEM_read_bio_X509, d2i_X509);
}
inline std::vector<cert_ptr> certs_of_file(const std::string &path) { return certs_of_bytes(read_file(path)); }
// Every revocation list of a file, read the same way.
inline std::vector<crl_ptr> crls_of_file(const std::string &path) {
    return objects_of<X509_CRL, crl_ptr>(read_file(path), PEM_read_bio_X509_CRL, d2i_X509_CRL);
}

struct inputs {
    X509 *target = nullptr;
    std::vector<X509 *> trusted;
    std::vector<X509 *> untrusted;
    std::vector<X509_CRL *> crls;      // lists in the store (found by issuer name)
    std::vector<X509_CRL *> ctx_crls;  // lists given to the context (all scored)
    int64_t time = 0;          // fixed verification time, 0: the current time
    std::string host;          // expected peer name, empty: none
    std::string ip;            // expected peer address, empty: none
    int purpose = 0;           // X509_PURPOSE_* id, 0: none
    int depth = -1;            // maximum depth, -1: the default
    unsigned long flags = 0;   // X509_V_FLAG_*
    std::vector<std::string> policies;  // the initial policy set, dotted
};

struct verdict {
    int result = -2;  // X509_verify_cert's result
    int error = -1;   // the context's error code
    int depth = -1;   // the depth of the error
};

// Runs one verification and clears the error queue behind it (a refused
// chain may leave reasons there).
inline verdict verify(const inputs &in) {
    verdict v;
    X509_STORE *store = X509_STORE_new();
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    VELNOR_SK *untrusted = VELNOR_sk_create_empty();
    bool ready = store && ctx && untrusted;
    for (X509 *x : in.trusted) ready = ready && X509_STORE_add_cert(store, x) == 1;
    for (X509_CRL *c : in.crls) ready = ready && X509_STORE_add_crl(store, c) == 1;
    for (X509 *x : in.untrusted) ready = ready && VELNOR_sk_append(untrusted, x) > 0;
    VELNOR_SK *ctx_crls = VELNOR_sk_create_empty();
    ready = ready && ctx_crls;
    for (X509_CRL *c : in.ctx_crls) ready = ready && VELNOR_sk_append(ctx_crls, c) > 0;
    ready = ready && X509_STORE_CTX_init(ctx, store, in.target, untrusted) == 1;
    if (ready && !in.ctx_crls.empty()) X509_STORE_CTX_set0_crls(ctx, ctx_crls);
    if (ready) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        if (in.time != 0) X509_VERIFY_PARAM_set_time(param, in.time);
        if (!in.host.empty()) ready = X509_VERIFY_PARAM_set1_host(param, in.host.c_str(), in.host.size()) == 1;
        if (!in.ip.empty()) ready = ready && X509_VERIFY_PARAM_set1_ip_asc(param, in.ip.c_str()) == 1;
        if (in.purpose != 0) ready = ready && X509_VERIFY_PARAM_set_purpose(param, in.purpose) == 1;
        if (in.depth >= 0) X509_VERIFY_PARAM_set_depth(param, in.depth);
        if (in.flags != 0) ready = ready && X509_VERIFY_PARAM_set_flags(param, in.flags) == 1;
        for (const std::string &p : in.policies)
            ready = ready && X509_VERIFY_PARAM_add0_policy(param, OBJ_txt2obj(p.c_str(), 1)) == 1;
    }
    if (ready) {
        v.result = X509_verify_cert(ctx);
        v.error = X509_STORE_CTX_get_error(ctx);
        v.depth = X509_STORE_CTX_get_error_depth(ctx);
    }
    X509_STORE_CTX_free(ctx);
    VELNOR_sk_destroy(ctx_crls);
    VELNOR_sk_destroy(untrusted);
    X509_STORE_free(store);
    ERR_clear_queue();
    return v;
}

}  // namespace verifyrun

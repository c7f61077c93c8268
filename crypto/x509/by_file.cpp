// The file lookup: whole PEM or DER files loaded into the store's cache,
// and the loaders the directory lookup shares (certificates, revocation
// lists, or both from a PEM file through its information records).
//
// The end of a PEM file is the block reader's "no start line" after at
// least one object: only the errors of that last read are dropped, back to
// a mark placed before it, so a caller's earlier errors stay queued.
//
// Not constant time: certificates and lists are public data.
#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/pem_info.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_pem.h"
#include "dravik/x509err.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/str.h"
#include "internal/x509_lookup.h"

namespace {

using bio_owner = vnr::handle<BIO, BIO_free>;

// A PEM loader's failed read: the end of the file when the block reader
// found no further start line after at least one object (the count, the
// read's errors dropped back to the mark placed before it), else 0 with
// the reason (none read, or a later block unreadable) and the read's
// errors kept.
int end_of_reads(const char *func, int count, int none_reason) {
    const uint32_t e = ERR_peek_newest_code();
    if (vnr_err_code_lib(e) == ERR_LIB_PEM && vnr_err_code_reason(e) == PEM_R_NO_START_LINE && count > 0) {
        ERR_unwind_to_mark();
        return count;
    }
    ERR_drop_mark();
    VNR_RAISE_IN(func, ERR_LIB_X509, count == 0 ? none_reason : ERR_R_PEM_LIB);
    return 0;
}

// The file opened for reading over the DOS file transport, or NULL
// (raised in the caller's name).
BIO *open_dosfile(const char *func, const char *file) {
    bio_owner in(BIO_new(BIO_s_dosfile()));
    if (!in || BIO_ctrl(in.get(), BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ, const_cast<char *>(file)) <= 0) {
        VNR_RAISE_IN(func, ERR_LIB_X509, ERR_R_BIO_LIB);
        return nullptr;
    }
    return in.release();
}

// A decoder that fails frees the certificate it was given and empties
// the slot: the owner follows what the slot holds after the call.
void adopt(vnr::handle<X509, X509_free> &x, X509 *slot) {
    if (slot != x.get()) {
        x.release();
        x.reset(slot);
    }
}

void info_free(void *p) { X509_INFO_free(static_cast<X509_INFO *>(p)); }

}  // namespace

int vnr_by_file_ctrl(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **retp) {
    return vnr_by_file_ctrl_ex(lu, cmd, argp, argl, retp, nullptr, nullptr);
}

int vnr_by_file_ctrl_ex(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **, VNR_LIB_CTX *libctx,
                        const char *propq) {
    if (cmd != X509_L_FILE_LOAD) return 0;
    if (argl == X509_FILETYPE_DEFAULT) {
        const char *file = vnr_safe_getenv(X509_get_default_cert_file_env());
        if (file == nullptr) file = X509_get_default_cert_file();
        if (X509_load_cert_crl_file_ex(lu, file, X509_FILETYPE_PEM, libctx, propq) == 0)
            VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_LOADING_DEFAULTS, 0);
        return 1;
    }
    const int n = argl == X509_FILETYPE_PEM
                      ? X509_load_cert_crl_file_ex(lu, argp, X509_FILETYPE_PEM, libctx, propq)
                      : X509_load_cert_file_ex(lu, argp, static_cast<int>(argl), libctx, propq);
    return n != 0;
}

extern "C" {

X509_LOOKUP_METHOD *X509_LOOKUP_file(void) { return vnr_x509_builtin_lookup(vnr_builtin_lookup::file); }

int X509_load_cert_file_ex(X509_LOOKUP *ctx, const char *file, int type, VNR_LIB_CTX *libctx, const char *propq) {
    if (ctx == nullptr || file == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    bio_owner in(open_dosfile(__func__, file));
    if (!in) return 0;
    vnr::handle<X509, X509_free> x(X509_new_ex(libctx, propq));
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
    X509_STORE *store = ctx->store_ctx;

    if (type == X509_FILETYPE_PEM) {
        int count = 0;
        for (;;) {
            ERR_place_mark();
            X509 *slot = x.get();
            const bool read = PEM_read_bio_X509_trusted(in.get(), &slot, nullptr, const_cast<char *>("")) != nullptr;
            adopt(x, slot);
            if (!read) return end_of_reads(__func__, count, X509_R_NO_CERTIFICATE_FOUND);
            ERR_drop_mark();
            if (!X509_STORE_add_cert(store, x.get())) return 0;
            ++count;
            x.reset(X509_new_ex(libctx, propq));
            if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
        }
    }
    if (type == X509_FILETYPE_ASN1) {
        X509 *slot = x.get();
        const bool read = d2i_X509_bio(in.get(), &slot) != nullptr;
        adopt(x, slot);
        if (!read) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_NO_CERTIFICATE_FOUND, 0);
        return X509_STORE_add_cert(store, x.get());
    }
    VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_BAD_X509_FILETYPE, 0);
}

int X509_load_cert_file(X509_LOOKUP *ctx, const char *file, int type) {
    return X509_load_cert_file_ex(ctx, file, type, nullptr, nullptr);
}

int X509_load_crl_file(X509_LOOKUP *ctx, const char *file, int type) {
    if (ctx == nullptr || file == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    bio_owner in(open_dosfile(__func__, file));
    if (!in) return 0;
    X509_STORE *store = ctx->store_ctx;

    if (type == X509_FILETYPE_PEM) {
        int count = 0;
        ERR_place_mark();
        for (;;) {
            vnr::handle<X509_CRL, X509_CRL_free> x(
                PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, const_cast<char *>("")));
            if (!x) return end_of_reads(__func__, count, X509_R_NO_CRL_FOUND);
            if (!X509_STORE_add_crl(store, x.get())) {
                ERR_drop_mark();
                return 0;
            }
            ++count;
        }
    }
    if (type == X509_FILETYPE_ASN1) {
        vnr::handle<X509_CRL, X509_CRL_free> x(d2i_X509_CRL_bio(in.get(), nullptr));
        if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_NO_CRL_FOUND, 0);
        return X509_STORE_add_crl(store, x.get());
    }
    VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_BAD_X509_FILETYPE, 0);
}

int X509_load_cert_crl_file_ex(X509_LOOKUP *ctx, const char *file, int type, VNR_LIB_CTX *libctx,
                               const char *propq) {
    if (type != X509_FILETYPE_PEM) return X509_load_cert_file_ex(ctx, file, type, libctx, propq);
    if (ctx == nullptr || file == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    VELNOR_SK *inf = nullptr;
    {
        bio_owner in(BIO_new_file(file, "r"));
        if (!in) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BIO_LIB, 0);
        inf = PEM_X509_INFO_read_bio_ex(in.get(), nullptr, nullptr, const_cast<char *>(""), libctx, propq);
    }
    if (inf == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PEM_LIB, 0);
    vnr::handle<VELNOR_SK, [](VELNOR_SK *s) { VELNOR_sk_destroy_all(s, info_free); }> owner(inf);
    X509_STORE *store = ctx->store_ctx;
    int count = 0;
    for (int i = 0; i < VELNOR_sk_count(inf); ++i) {
        const auto *itmp = static_cast<const X509_INFO *>(VELNOR_sk_get(inf, i));
        if (itmp->x509 != nullptr) {
            if (!X509_STORE_add_cert(store, itmp->x509)) return 0;
            ++count;
        }
        if (itmp->crl != nullptr) {
            if (!X509_STORE_add_crl(store, itmp->crl)) return 0;
            ++count;
        }
    }
    if (count == 0) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_NO_CERTIFICATE_OR_CRL_FOUND, 0);
    return count;
}

int X509_load_cert_crl_file(X509_LOOKUP *ctx, const char *file, int type) {
    return X509_load_cert_crl_file_ex(ctx, file, type, nullptr, nullptr);
}

}  // extern "C"

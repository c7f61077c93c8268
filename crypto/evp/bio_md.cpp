// The digest filter: bytes pass through unchanged in either direction and
// every byte that passes is fed to the filter's digest context; the digest
// is read out with BIO_gets (or through the context).

#include "dravik/evp.h"
#include "dravik/evp_filters.h"
#include "internal/bio_local.h"

namespace {

// The filter's whole state is one digest context, kept as the BIO's data pointer: md_new creates
// it, reads and writes feed it, md_gets finalises it and md_free releases it. BIO_C_SET_MD picks
// the digest, so it comes before the data, and BIO_CTRL_RESET starts the same digest again.
EVP_MD_CTX *ctx_of(BIO *b) { return static_cast<EVP_MD_CTX *>(BIO_get_data(b)); }

int md_new(BIO *b) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx) return 0;
    BIO_set_data(b, ctx);
    BIO_set_init(b, 1);
    return 1;
}

int md_free(BIO *b) {
    if (!b) return 0;
    EVP_MD_CTX_free(ctx_of(b));
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

int md_read(BIO *b, char *out, int outl) {
    EVP_MD_CTX *ctx = ctx_of(b);
    BIO *next = BIO_next(b);
    if (!out || !ctx || !next) return 0;
    int ret = BIO_read(next, out, outl);
    // Only the bytes that arrived are digested: if 100 are asked for and 40 come, 40 are fed in.
    // On a digest failure the caller gets -1 although out is already filled.
    if (BIO_get_init(b) && ret > 0 && EVP_DigestUpdate(ctx, out, static_cast<size_t>(ret)) <= 0) return -1;
    vnr_bio_clear_retry(b);
    BIO_copy_retry_from_next(b);
    return ret;
}

int md_write(BIO *b, const char *in, int inl) {
    if (!in || inl <= 0) return 0;
    EVP_MD_CTX *ctx = ctx_of(b);
    BIO *next = BIO_next(b);
    int ret = 0;
    if (ctx && next) ret = BIO_write(next, in, inl);
    // The digest follows the write because next may take less than offered. With 100 bytes offered
    // and 60 accepted, 60 are digested; the caller offers the other 40 again, and digesting them
    // now would count them twice.
    if (ctx && BIO_get_init(b) && ret > 0 && !EVP_DigestUpdate(ctx, in, static_cast<size_t>(ret))) {
        vnr_bio_clear_retry(b);
        return 0;
    }
    if (next) {
        vnr_bio_clear_retry(b);
        BIO_copy_retry_from_next(b);
    }
    return ret;
}

int md_gets(BIO *b, char *buf, int size) {
    EVP_MD_CTX *ctx = ctx_of(b);
    if (!ctx || !buf) return 0;
    // The result is raw digest bytes with no terminator, so a 32-byte digest needs size to be at
    // least 32.
    if (size < EVP_MD_CTX_get_size_ex(ctx)) return 0;
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(buf), &n) <= 0) return -1;
    return static_cast<int>(n);
}

long md_ctrl(BIO *b, int cmd, long num, void *ptr) {
    EVP_MD_CTX *ctx = ctx_of(b);
    BIO *next = BIO_next(b);
    auto pass = [&]() -> long { return next ? BIO_ctrl(next, cmd, num, ptr) : 0; };
    long ret;
    switch (cmd) {
    case BIO_CTRL_RESET:
        if (!ctx || !BIO_get_init(b)) return 0;
        ret = EVP_DigestInit_ex(ctx, EVP_MD_CTX_get0_md(ctx), nullptr);
        // The rest of the chain is reset only once the digest has restarted; with no next BIO the
        // result is 0.
        if (ret > 0) ret = pass();
        return ret;
    case BIO_C_GET_MD:
        if (!ctx || !BIO_get_init(b)) return 0;
        *static_cast<const EVP_MD **>(ptr) = EVP_MD_CTX_get0_md(ctx);
        return 1;
    case BIO_C_GET_MD_CTX:
        if (!ctx) return 0;
        *static_cast<EVP_MD_CTX **>(ptr) = ctx;
        BIO_set_init(b, 1);
        return 1;
    case BIO_C_SET_MD_CTX:
        // The context handed in becomes the filter's (freed with it); the
        // caller keeps the one it replaces, which it got with
        // BIO_C_GET_MD_CTX.
        if (!ptr || !BIO_get_init(b)) return 0;
        BIO_set_data(b, ptr);
        return 1;
    case BIO_C_DO_STATE_MACHINE:
        return bio_pass_ctrl(b, cmd, num, ptr);
    case BIO_C_SET_MD:
        if (!ctx) return 0;
        ret = EVP_DigestInit_ex(ctx, static_cast<const EVP_MD *>(ptr), nullptr);
        if (ret > 0) BIO_set_init(b, 1);
        return ret;
    case BIO_CTRL_DUP: {
        BIO *dbio = static_cast<BIO *>(ptr);
        EVP_MD_CTX *dctx = dbio ? ctx_of(dbio) : nullptr;
        // The duplicate needs its own context already; it receives the running state, so both
        // filters then continue separately from the same point.
        if (!ctx || !dctx || !EVP_MD_CTX_copy_ex(dctx, ctx)) return 0;
        return 1;
    }
    default:
        return pass();
    }
}

constexpr BIO_METHOD md_method = {
    BIO_TYPE_MD, const_cast<char *>("message digest"), bio_write_via_int, md_write, bio_read_via_int,
    md_read, nullptr, md_gets, md_ctrl, md_new, md_free, bio_pass_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_f_md(void) { return &md_method; }

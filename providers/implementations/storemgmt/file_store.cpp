// The store loader "file" of the default and base providers: opens a path
// or "file:" URI (RFC 8089: "file:" and an absolute path, or "file://"
// with an empty or "localhost" authority) or reads a transport it is
// attached to, and hands every object its decoding chain finds to the
// store's object callback as an object abstraction.  The chain is the
// library's decoders in front of three wrapping decoders (DER, Microsoft
// key blob, PVK), so the store sees each object as the decoders left it.
// A directory is listed by name, one per load; this system's directory
// reader always fails, so opening a directory fails with that error.
// Not constant time: it only handles public framing.

#include "file_store_local.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto_str.h"
#include "dravik/decoder.h"
#include "dravik/err.h"
#include "dravik/init.h"
#include "internal/bio_path.h"
#include "internal/dispatch.h"
#include "internal/encode_decode.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/init_hook_table.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/task.h"
#include "prov/bio.h"
#include "prov/providercommon.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "tables/stores.h"

#include <cstdio>
#include <cstring>

namespace {

// The kind is fixed when the context is made and decides which fields of file_store_ctx are in
// use. An attached transport counts as a file; an opened path goes by what vnr_path_status
// reports.
enum { kKindFile = 0, kKindDir = 1 };

// The store object kinds "expect" may name: 0 any, 1 name, 2 parameters,
// 3 public key, 4 private key, 5 certificate, 6 revocation list.
constexpr int kExpectPublicKey = 3, kExpectPrivateKey = 4, kExpectCert = 5, kExpectCrl = 6;

// One record serves both kinds and starts zeroed, so until a field is set every pointer in it is
// null, expected_type is 0 and search_name is empty. The context owns its BIO, decoder context and
// strings, and file_close releases them according to kind.
struct file_store_ctx {
    PROV_CTX *provctx;
    char *uri;  // owned; NULL when attached
    int kind;
    // kind file
    BIO *file;
    // Null until the first load, which builds the chain from input_type, propq and expected_type.
    // The chain is then kept, so changing those settings after the first load of a file no longer
    // affects it.
    VNR_DECODER_CTX *decoderctx;
    char *input_type;
    char *propq;
    // kind directory
    void *dir_state;
    // Set when the reader returns no entry and no error. Because entries are read one ahead, this
    // can happen while the last name is still being handed out.
    int end_reached;
    char search_name[9];
    const char *last_entry;  // the reader's
    int last_errno;
    int expected_type;
};

enum class fs_p { properties, expect, subject, input_type, n_ };
constexpr vnr::param_desc<fs_p> kStoreParams[] = {
    vnr::pd(fs_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd_range(fs_p::expect, "expect", VNR_PARAM_INTEGER, 0, kExpectCrl),
    vnr::pd(fs_p::subject, "subject", VNR_PARAM_OCTET_STRING),
    vnr::pd(fs_p::input_type, "input-type", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kStoreParams));
constexpr auto kStoreSettable = vnr::param_list<kStoreParams>();

// What one load hands the construct callback.
struct load_data {
    // The callback and its argument travel together because the decoder context carries a single
    // construct-data pointer.
    vnr::func::decoder_data_cb object_cb;
    void *object_cbarg;
};

file_store_ctx *new_ctx(int kind, PROV_CTX *provctx, const char *uri) {
    auto *ctx = static_cast<file_store_ctx *>(VNR_zalloc(sizeof(file_store_ctx)));
    if (ctx == nullptr) return nullptr;
    // A null uri is legal and skips the copy, which is how an attached transport comes to have
    // none. If the copy fails, the record is freed here, so the caller gets either a complete
    // context or null.
    if (uri != nullptr && (ctx->uri = VNR_strdup(uri)) == nullptr) {
        VNR_free(ctx);
        return nullptr;
    }
    ctx->kind = kind;
    ctx->provctx = provctx;
    return ctx;
}

// Accepts null, and also a context that is only partly set up, as file_open_dir relies on when its
// first read fails. The kind must be tested before anything is released, since each kind owns
// different fields.
int file_close(void *vctx) {
    auto *ctx = static_cast<file_store_ctx *>(vctx);
    if (ctx == nullptr) return 1;
    if (ctx->kind == kKindDir) {
        if (ctx->dir_state != nullptr) VELNOR_dir_close(&ctx->dir_state);
    } else {
        BIO_free(ctx->file);
        VNR_DECODER_CTX_free(ctx->decoderctx);
        VNR_free(ctx->propq);
        VNR_free(ctx->input_type);
    }
    VNR_free(ctx->uri);
    VNR_free(ctx);
    return 1;
}

// Adapts file_close, which takes a void pointer and returns an int, to the deleter that
// store_handle needs.
void free_store_ctx(file_store_ctx *ctx) { file_close(ctx); }
using store_handle = vnr::handle<file_store_ctx, free_store_ctx>;

// Takes ownership of source only on success. When it returns null the BIO still belongs to the
// caller, which is why both callers free it in that case.
void *file_open_stream(BIO *source, const char *uri, PROV_CTX *provctx) {
    file_store_ctx *ctx = new_ctx(kKindFile, provctx, uri);
    if (ctx == nullptr) {
        VNR_RAISE(ERR_LIB_PROV, ERR_R_PROV_LIB);
        return nullptr;
    }
    ctx->file = source;
    return ctx;
}

void *file_open_dir(const char *path, const char *uri, PROV_CTX *provctx) {
    file_store_ctx *ctx = new_ctx(kKindDir, provctx, uri);
    if (ctx == nullptr) {
        VNR_RAISE(ERR_LIB_PROV, ERR_R_PROV_LIB);
        return nullptr;
    }
    // From here on the early return closes the directory state and frees the context through the
    // handle; only the release at the end passes the context to the caller.
    store_handle owner(ctx);
    ctx->last_entry = VELNOR_dir_read_next(&ctx->dir_state, path);
    // The error number is saved straight after the read, before another call can change it. It is
    // what tells a failed read from the end of the listing, as both return a null entry.
    ctx->last_errno = frame_get_errno();
    if (ctx->last_entry == nullptr) {
        if (ctx->last_errno != 0) {
            VNR_RAISE_DATA(ERR_LIB_SYS, ctx->last_errno, "Calling VELNOR_DIR_read(\"%s\")", path);
            return nullptr;
        }
        // An empty directory is no error: the context opens already at its end, and file_eof
        // reports that at once.
        ctx->end_reached = 1;
    }
    return owner.release();
}

void *file_open(void *provctx, const char *uri) {
    struct candidate {
        const char *path;
        bool must_be_absolute;
    } cands[2] = {{uri, false}, {nullptr, false}};
    size_t n = 1;
    // Errors from readings that don't exist are collected above this mark. They are discarded if a
    // later reading is found and kept for the caller if none is.
    ERR_place_mark();
    if (VELNOR_compare_nocase_n(uri, "file:", 5) == 0) {
        const char *p = uri + 5;
        if (std::strncmp(p, "//", 2) == 0) {
            // RFC 8089 section 2: only the local host may be named.
            n = 0;
            p += 2;
            if (VELNOR_compare_nocase_n(p, "localhost/", 10) == 0) {
                // Ten characters were matched but nine are skipped, so the slash stays as the
                // start of the path: "localhost/etc/a.pem" becomes "/etc/a.pem".
                p += 9;
            } else if (*p != '/') {
                ERR_drop_mark();
                VNR_RAISE(ERR_LIB_PROV, PROV_R_URI_AUTHORITY_UNSUPPORTED);
                return nullptr;
            }
        }
        // After an authority form n is 0, so this overwrites the literal reading; otherwise it
        // becomes the second candidate.
        cands[n++] = {p, true};
    }
    const char *path = nullptr;
    vnr_path_kind kind = vnr_path_kind::missing;
    for (size_t i = 0; i < n && path == nullptr; ++i) {
        const char *c = cands[i].path;
        // Checked only when this candidate's turn comes. "file:a.pem" therefore still opens if a
        // file of that literal name exists, and fails here if not.
        if (cands[i].must_be_absolute && c[0] != '/') {
            ERR_drop_mark();
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_PATH_MUST_BE_ABSOLUTE, "Given path=%s", c);
            return nullptr;
        }
        int err = 0;
        kind = vnr_path_status(c, &err);
        if (kind == vnr_path_kind::missing) {
            VNR_RAISE_DATA(ERR_LIB_SYS, err, "calling stat(%s)", c);
            continue;
        }
        path = c;
    }
    if (path == nullptr) {
        ERR_drop_mark();
        return nullptr;
    }
    ERR_unwind_to_mark();
    auto *pctx = static_cast<PROV_CTX *>(provctx);
    if (kind == vnr_path_kind::directory) return file_open_dir(path, uri, pctx);
    // Binary mode keeps DER bytes from being altered by line-end translation on platforms that do
    // it.
    BIO *source = BIO_new_file(path, "rb");
    if (source == nullptr) return nullptr;
    void *ctx = file_open_stream(source, uri, pctx);
    if (ctx == nullptr) BIO_free(source);
    return ctx;
}

// Wraps the caller's transport in a new BIO, which the context then owns and file_close frees just
// like that of an opened file.
void *file_attach(void *provctx, VNR_CORE_BIO *cin) {
    auto *pctx = static_cast<PROV_CTX *>(provctx);
    BIO *source = vnr_bio_new_from_core_bio(pctx, cin);
    if (source == nullptr) return nullptr;
    void *ctx = file_open_stream(source, nullptr, pctx);
    if (ctx == nullptr) BIO_free(source);
    return ctx;
}

const VNR_PARAM *file_settable_ctx_params(void *) { return kStoreSettable.data(); }

// Replaces an owned copy of a text parameter.
bool replace_text(const VNR_PARAM *p, char **slot) {
    const char *v = nullptr;
    if (!VNR_PARAM_get_utf8_string_ptr(p, &v)) return false;
    // The copy is made before the old value is freed, so a failed allocation leaves the previous
    // setting intact.
    char *copy = VNR_strdup(v);
    if (copy == nullptr) return false;
    VNR_free(*slot);
    *slot = copy;
    return true;
}

// Settings are applied one after another without rollback: if a later one is refused, those
// already stored stay in effect. For a directory, "properties" and "input-type" are accepted but
// ignored.
int file_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<file_store_ctx *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    const auto f = vnr::pick(params, kStoreParams);
    if (ctx->kind == kKindFile) {
        if (const VNR_PARAM *p = f[fs_p::properties]; p != nullptr && !replace_text(p, &ctx->propq)) return 0;
        if (const VNR_PARAM *p = f[fs_p::input_type]; p != nullptr && !replace_text(p, &ctx->input_type)) return 0;
    }
    if (!vnr::read_int(f, kStoreParams, fs_p::expect, &ctx->expected_type, ERR_LIB_PROV, PROV_R_VALUE_ERROR))
        return 0;
    if (f[fs_p::subject] != nullptr) {
        if (ctx->kind == kKindFile) {
            VNR_RAISE(ERR_LIB_PROV, PROV_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES);
            return 0;
        }
        // A directory search by subject name hash: no directory can be
        // opened on this system, and names are not hashed here.
        VNR_RAISE(ERR_LIB_PROV, PROV_R_NOT_SUPPORTED);
        return 0;
    }
    return 1;
}

// Passes the decoder's parameters through unchanged and returns the store callback's verdict as
// the result of construction.
int file_load_construct(VNR_DECODER_INSTANCE *, const VNR_PARAM *params, void *construct_data) {
    auto *data = static_cast<load_data *>(construct_data);
    return data->object_cb(params, data->object_cbarg);
}

// Nothing to release: the construct data is a local of file_load_file, and file_load_construct
// allocates nothing.
void file_load_cleanup(void *) {}

const char *input_structure_for(int expected_type) {
    switch (expected_type) {
    case kExpectPublicKey: return "SubjectPublicKeyInfo";
    case kExpectPrivateKey: return "EncryptedPrivateKeyInfo";
    case kExpectCert: return "Certificate";
    case kExpectCrl: return "CertificateList";
    // Any object, names and parameters give no structure, and the chain is then built without that
    // restriction.
    default: return nullptr;
    }
}

// Builds the decoding chain of a file-kind context on its first load.
int file_setup_decoders(file_store_ctx *ctx) {
    vnr::handle<VNR_DECODER_CTX, VNR_DECODER_CTX_free> dctx(VNR_DECODER_CTX_new());
    if (!dctx) {
        VNR_RAISE(ERR_LIB_PROV, ERR_R_DECODER_LIB);
        return 0;
    }
    const char *structure = input_structure_for(ctx->expected_type);
    if (!VNR_DECODER_CTX_set_input_type(dctx.get(), ctx->input_type) ||
        (structure != nullptr && !VNR_DECODER_CTX_set_input_structure(dctx.get(), structure))) {
        VNR_RAISE(ERR_LIB_PROV, ERR_R_DECODER_LIB);
        return 0;
    }
    for (const VNR_ALGORITHM *alg = vnr_file_store_obj_decoders; alg->algorithm_names != nullptr; ++alg) {
        VNR_DECODER *decoder = vnr_decoder_from_algorithm(0, alg, nullptr);
        VNR_DECODER_INSTANCE *inst = nullptr;
        if (decoder != nullptr) inst = vnr_decoder_instance_new_forprov(decoder, ctx->provctx, structure);
        // The loop needs only the instance from here on, so its decoder reference is dropped
        // before the outcome is checked, which covers the failure path too.
        VNR_DECODER_free(decoder);
        if (inst == nullptr) return 0;
        const char *itype = VNR_DECODER_INSTANCE_get_input_type(inst);
        // A chain that starts at PEM still ends in the DER wrapper.
        if (ctx->input_type != nullptr && VELNOR_compare_nocase(ctx->input_type, itype) != 0 &&
            !(VELNOR_compare_nocase(ctx->input_type, "PEM") == 0 && VELNOR_compare_nocase(itype, "der") == 0)) {
            vnr_decoder_instance_free(inst);
            continue;
        }
        if (!vnr_decoder_ctx_add_decoder_inst(dctx.get(), inst)) {
            vnr_decoder_instance_free(inst);
            VNR_RAISE(ERR_LIB_PROV, ERR_R_DECODER_LIB);
            return 0;
        }
    }
    if (!VNR_DECODER_CTX_add_extra(dctx.get(), vnr_prov_ctx_get0_libctx(ctx->provctx), ctx->propq) ||
        !VNR_DECODER_CTX_set_construct(dctx.get(), file_load_construct) ||
        !VNR_DECODER_CTX_set_cleanup(dctx.get(), file_load_cleanup)) {
        VNR_RAISE(ERR_LIB_PROV, ERR_R_DECODER_LIB);
        return 0;
    }
    // Stored only once every step has succeeded. After a failure decoderctx is still null, so the
    // next load builds the chain afresh.
    ctx->decoderctx = dctx.release();
    return 1;
}

int file_load_file(file_store_ctx *ctx, vnr::func::decoder_data_cb object_cb, void *object_cbarg, vnr::func::decoder_pw_cb pw_cb,
                   void *pw_cbarg) {
    if (ctx->decoderctx == nullptr && !file_setup_decoders(ctx)) return 0;
    load_data data{object_cb, object_cbarg};
    // Callback and passphrase source are set again on every load, because the chain outlives the
    // call while these arguments may differ each time.
    if (!VNR_DECODER_CTX_set_construct_data(ctx->decoderctx, &data) ||
        !VNR_DECODER_CTX_set_passphrase_cb(ctx->decoderctx, pw_cb, pw_cbarg)) {
        VNR_RAISE(ERR_LIB_PROV, ERR_R_DECODER_LIB);
        return 0;
    }
    ERR_place_mark();
    const int ret = VNR_DECODER_from_bio(ctx->decoderctx, ctx->file);
    // The construct data lives in this call only.
    VNR_DECODER_CTX_set_construct_data(ctx->decoderctx, nullptr);
    // Running out of input is no decoding failure.
    const uint32_t newest = ERR_peek_newest_code();
    // Both conditions matter: an "unsupported" error with input left is a real failure and stays
    // queued. At the end of input only the error is removed; ret is returned as it was.
    if (vnr_err_code_lib(newest) == ERR_LIB_DECODER && vnr_err_code_reason(newest) == ERR_R_UNSUPPORTED &&
        BIO_ctrl(ctx->file, BIO_CTRL_EOF, 0, nullptr) > 0)
        ERR_unwind_to_mark();
    else
        ERR_drop_mark();
    return ret;
}

// A directory entry's name passes the search: with a search name set, it
// is a hashed name (the hash, ".", an optional "r" for a revocation list
// and a decimal suffix) of the kind expected.
bool file_name_check(const file_store_ctx *ctx, const char *name) {
    if (ctx->search_name[0] == '\0') return true;
    const int t = ctx->expected_type;
    if (t != 0 && t != kExpectCert && t != kExpectCrl) return false;
    const size_t len = std::strlen(ctx->search_name);
    // Reading name[len] stays within the string, because a match over len characters shows that
    // the name is at least that long.
    if (VELNOR_compare_nocase_n(name, ctx->search_name, len) != 0 || name[len] != '.') return false;
    const char *p = name + len + 1;
    if (*p == 'r') {
        if (t == kExpectCert) return false;
        ++p;
    } else if (t == kExpectCrl) {
        return false;
    }
    // At least one digit is required and nothing may follow the digits. With the search name
    // "1a2b3c4d", "1A2B3C4D.r0" passes unless a certificate is expected, "1a2b3c4d.0" passes
    // unless a revocation list is, and "1a2b3c4d.0x" fails.
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return *p == '\0';
}

// Works one entry ahead: it turns the entry already held into a name, reads the next, then reports
// the name. Skipped entries at the end of a listing can leave file_eof at 0, and the load after
// that returns 0 without raising an error.
int file_load_dir(file_store_ctx *ctx, vnr::func::decoder_data_cb object_cb, void *object_cbarg) {
    char *newname = nullptr;
    do {
        if (ctx->last_entry == nullptr) {
            if (!ctx->end_reached) VNR_RAISE(ERR_LIB_SYS, ctx->last_errno);
            return 0;
        }
        // Entries starting with a dot are passed over, which covers "." and ".." as well as hidden
        // files.
        if (ctx->last_entry[0] != '.' && file_name_check(ctx, ctx->last_entry)) {
            const size_t ulen = std::strlen(ctx->uri);
            const bool slash = ulen > 0 && ctx->uri[ulen - 1] == '/';
            // Room for the uri, a slash if it lacks one, the entry and the terminator:
            // "/etc/certs" and "a.pem" need 10 + 1 + 5 + 1 = 17 bytes.
            const size_t size = ulen + (slash ? 0 : 1) + std::strlen(ctx->last_entry) + 1;
            if ((newname = static_cast<char *>(VNR_alloc(size))) == nullptr) return 0;
            std::snprintf(newname, size, "%s%s%s", ctx->uri, slash ? "" : "/", ctx->last_entry);
        }
        // The name must be built before this call, since last_entry is the reader's and is
        // replaced here.
        ctx->last_entry = VELNOR_dir_read_next(&ctx->dir_state, ctx->uri);
        ctx->last_errno = frame_get_errno();
        if (ctx->last_entry == nullptr && ctx->last_errno == 0) ctx->end_reached = 1;
    } while (newname == nullptr);
    int objtype = VNR_OBJECT_NAME;
    VNR_PARAM params[3] = {VNR_PARAM_make_int("type", &objtype), VNR_PARAM_make_utf8_string("data", newname, 0),
                           VNR_PARAM_make_end()};
    const int ret = object_cb(params, object_cbarg);
    // The name lives only for the duration of the callback, so a receiver that wants to keep it
    // has to copy it.
    VNR_free(newname);
    return ret;
}

int file_load(void *vctx, vnr::func::decoder_data_cb object_cb, void *object_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg) {
    auto *ctx = static_cast<file_store_ctx *>(vctx);
    // The passphrase callback is not passed on for a directory, as such a load yields names and
    // decodes nothing.
    if (ctx->kind == kKindDir) return file_load_dir(ctx, object_cb, object_cbarg);
    return file_load_file(ctx, object_cb, object_cbarg, pw_cb, pw_cbarg);
}

int file_eof(void *vctx) {
    auto *ctx = static_cast<file_store_ctx *>(vctx);
    switch (ctx->kind) {
    case kKindDir: return ctx->end_reached;
    case kKindFile:
        // Bytes still pending mean there is more to load, whatever the end-of-file query would
        // say, so they are checked first.
        if (BIO_ctrl(ctx->file, BIO_CTRL_PENDING, 0, nullptr) > 0) return 0;
        return BIO_ctrl(ctx->file, BIO_CTRL_EOF, 0, nullptr) > 0 ? 1 : 0;
    default: return 1;
    }
}

}  // namespace

// Open or attach yields the context that the other context calls take. Parameters for a file
// belong before its first load; load and eof then alternate until close frees everything.
const VNR_DISPATCH vnr_file_store_functions[] = {
    VNR_FN(STORE_OPEN, file_open),
    VNR_FN(STORE_ATTACH, file_attach),
    VNR_FN(STORE_SETTABLE_CTX_PARAMS, file_settable_ctx_params),
    VNR_FN(STORE_SET_CTX_PARAMS, file_set_ctx_params),
    VNR_FN(STORE_LOAD, file_load),
    VNR_FN(STORE_EOF, file_eof),
    VNR_FN(STORE_CLOSE, file_close),
    {0, nullptr},
};

// Reports success for every step, including those in which it registers nothing.
int vnr_storemgmt_register_tables(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    // Once, in the base step; the tables are constant.
    if (opts & VELNOR_INIT_BASE_ONLY) vnr_prov_register_store_tables(vnr_default_stores, vnr_base_stores);
    return 1;
}

// Store set-up over the built-in lookups: the default locations, a file,
// a directory list and a store URI attached to a store.
//
// Missing default files are not errors: X509_STORE_set_default_paths
// drops what its loads raised, back to a mark placed on entry, so the
// caller's earlier errors stay queued.
#include "dravik/err.h"
#include "dravik/x509_lookup.h"
#include "internal/x509_lookup.h"

namespace {

// The store's lookup of the method, made on first use; NULL when it cannot
// be added (the add has raised).
X509_LOOKUP *lookup_of(X509_STORE *ctx, X509_LOOKUP_METHOD *(*method)(void)) {
    if (ctx == nullptr) return nullptr;
    return X509_STORE_add_lookup(ctx, method());
}

}  // namespace

extern "C" {

int X509_STORE_set_default_paths_ex(X509_STORE *ctx, VNR_LIB_CTX *libctx, const char *propq) {
    ERR_place_mark();
    X509_LOOKUP *lookup = lookup_of(ctx, X509_LOOKUP_file);
    if (lookup == nullptr) {
        ERR_drop_mark();
        return 0;
    }
    X509_LOOKUP_ctrl_ex(lookup, X509_L_FILE_LOAD, nullptr, X509_FILETYPE_DEFAULT, nullptr, libctx, propq);
    lookup = lookup_of(ctx, X509_LOOKUP_hash_dir);
    if (lookup == nullptr) {
        ERR_drop_mark();
        return 0;
    }
    X509_LOOKUP_ctrl(lookup, X509_L_ADD_DIR, nullptr, X509_FILETYPE_DEFAULT, nullptr);
    lookup = lookup_of(ctx, X509_LOOKUP_store);
    if (lookup == nullptr) {
        ERR_drop_mark();
        return 0;
    }
    X509_LOOKUP_ctrl_ex(lookup, X509_L_ADD_STORE, nullptr, 0, nullptr, libctx, propq);
    ERR_unwind_to_mark();
    return 1;
}

int X509_STORE_set_default_paths(X509_STORE *ctx) { return X509_STORE_set_default_paths_ex(ctx, nullptr, nullptr); }

int X509_STORE_load_file_ex(X509_STORE *ctx, const char *file, VNR_LIB_CTX *libctx, const char *propq) {
    if (file == nullptr) return 0;
    X509_LOOKUP *lookup = lookup_of(ctx, X509_LOOKUP_file);
    if (lookup == nullptr) return 0;
    return X509_LOOKUP_ctrl_ex(lookup, X509_L_FILE_LOAD, file, X509_FILETYPE_PEM, nullptr, libctx, propq) == 1;
}

int X509_STORE_load_file(X509_STORE *ctx, const char *file) {
    return X509_STORE_load_file_ex(ctx, file, nullptr, nullptr);
}

int X509_STORE_load_path(X509_STORE *ctx, const char *path) {
    if (path == nullptr) return 0;
    X509_LOOKUP *lookup = lookup_of(ctx, X509_LOOKUP_hash_dir);
    if (lookup == nullptr) return 0;
    return X509_LOOKUP_ctrl(lookup, X509_L_ADD_DIR, path, X509_FILETYPE_PEM, nullptr) == 1;
}

int X509_STORE_load_store_ex(X509_STORE *ctx, const char *uri, VNR_LIB_CTX *libctx, const char *propq) {
    if (uri == nullptr) return 0;
    X509_LOOKUP *lookup = lookup_of(ctx, X509_LOOKUP_store);
    if (lookup == nullptr) return 0;
    return X509_LOOKUP_ctrl_ex(lookup, X509_L_ADD_STORE, uri, 0, nullptr, libctx, propq) == 1;
}

int X509_STORE_load_store(X509_STORE *ctx, const char *uri) {
    return X509_STORE_load_store_ex(ctx, uri, nullptr, nullptr);
}

int X509_STORE_load_locations_ex(X509_STORE *ctx, const char *file, const char *dir, VNR_LIB_CTX *libctx,
                                 const char *propq) {
    if (file == nullptr && dir == nullptr) return 0;
    if (file != nullptr && !X509_STORE_load_file_ex(ctx, file, libctx, propq)) return 0;
    if (dir != nullptr && !X509_STORE_load_path(ctx, dir)) return 0;
    return 1;
}

int X509_STORE_load_locations(X509_STORE *ctx, const char *file, const char *dir) {
    return X509_STORE_load_locations_ex(ctx, file, dir, nullptr, nullptr);
}

}  // extern "C"

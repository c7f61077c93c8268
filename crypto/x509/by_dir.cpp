// The hashed-directory lookup: certificates and revocation lists found on
// demand in directories whose files are named after the 32-bit hash of the
// subject name (certificates: "<hash>.0", "<hash>.1", ...) or the issuer
// name (revocation lists: "<hash>.r0", "<hash>.r1", ...).  Every file of a
// hash is loaded into the store's cache; for revocation lists a per-hash
// suffix memo remembers how many files were loaded already, so a later
// search starts at the next one and picks up lists added since.
//
// A directory list separates its directories with ";": on this platform
// ":" ends a volume or assign name ("Dravik:certs").
//
// Not constant time: names and files are public data.
#include "dravik/buffer.h"
#include "dravik/bio.h"
#include "dravik/err.h"
#include "dravik/x509_name.h"
#include "dravik/x509err.h"
#include "internal/bio_path.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "internal/str.h"
#include "internal/x509_lookup.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kListSeparator = ';';

struct BY_DIR_HASH {
    uint32_t hash;
    int suffix;  // revocation-list files already loaded for the hash
};

struct BY_DIR_ENTRY {
    char *dir;
    int dir_type;
    VELNOR_SK *hashes;  // of BY_DIR_HASH, ordered by hash
};

struct BY_DIR {
    BUF_MEM *buffer;
    VELNOR_SK *dirs;  // of BY_DIR_ENTRY, in the order added
    VNR_LOCK *lock;   // guards every entry's hashes
};

int hash_cmp(const void *a, const void *b) {
    const uint32_t x = (*static_cast<const BY_DIR_HASH *const *>(a))->hash;
    const uint32_t y = (*static_cast<const BY_DIR_HASH *const *>(b))->hash;
    return x < y ? -1 : x > y ? 1 : 0;
}

void hash_free(void *p) { VNR_free(p); }

void entry_free(BY_DIR_ENTRY *ent) {
    if (ent == nullptr) return;
    VNR_free(ent->dir);
    VELNOR_sk_destroy_all(ent->hashes, hash_free);
    VNR_free(ent);
}

void entry_free_void(void *p) { entry_free(static_cast<BY_DIR_ENTRY *>(p)); }

void by_dir_free_state(BY_DIR *a) {
    if (a == nullptr) return;
    VELNOR_sk_destroy_all(a->dirs, entry_free_void);
    BUF_MEM_destroy(a->buffer);
    CRYPTO_lock_destroy(a->lock);
    VNR_free(a);
}

// Whether the list already names the directory (same length and bytes).
bool have_dir(const BY_DIR *ctx, const char *s, size_t len) {
    for (int j = 0; j < VELNOR_sk_count(ctx->dirs); ++j) {
        const auto *ent = static_cast<const BY_DIR_ENTRY *>(VELNOR_sk_get(ctx->dirs, j));
        if (std::strlen(ent->dir) == len && std::strncmp(ent->dir, s, len) == 0) return true;
    }
    return false;
}

// Adds every new directory of a ";"-separated list: 1 or 0.
int add_cert_dir(BY_DIR *ctx, const char *dir, int type) {
    if (dir == nullptr || *dir == '\0') VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_INVALID_DIRECTORY, 0);
    const char *s = dir;
    const char *p = s;
    for (;; ++p) {
        if (*p != kListSeparator && *p != '\0') continue;
        const size_t len = static_cast<size_t>(p - s);
        const char *piece = s;
        s = p + 1;
        if (len > 0 && !have_dir(ctx, piece, len)) {
            if (ctx->dirs == nullptr) {
                ctx->dirs = VELNOR_sk_create_empty();
                if (ctx->dirs == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
            }
            vnr::handle<BY_DIR_ENTRY, entry_free> ent(static_cast<BY_DIR_ENTRY *>(VNR_zalloc(sizeof(BY_DIR_ENTRY))));
            if (!ent) return 0;
            ent->dir_type = type;
            ent->hashes = VELNOR_sk_create(hash_cmp);
            ent->dir = VNR_strndup(piece, len);
            if (ent->hashes == nullptr || ent->dir == nullptr) return 0;
            if (!VELNOR_sk_append(ctx->dirs, ent.get())) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
            ent.release();
        }
        if (*p == '\0') break;
    }
    return 1;
}

// The suffix recorded for h in the entry's table, or -1 when none (under
// the state lock).
int recorded_suffix(const BY_DIR_ENTRY *ent, uint32_t h, BY_DIR_HASH **found) {
    BY_DIR_HASH probe = {h, 0};
    const int idx = VELNOR_sk_index_of(ent->hashes, &probe);
    if (idx < 0) return -1;
    *found = static_cast<BY_DIR_HASH *>(VELNOR_sk_get(ent->hashes, idx));
    return (*found)->suffix;
}

// Records that k revocation-list files of h are loaded: 1, or 0 on
// failure (raised).
int record_suffix(BY_DIR *ctx, BY_DIR_ENTRY *ent, uint32_t h, int k, BY_DIR_HASH *hent) {
    vnr::write_lock guard(ctx->lock);
    if (!guard) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_UNABLE_TO_GET_WRITE_LOCK, 0);
    if (hent == nullptr) (void)recorded_suffix(ent, h, &hent);
    if (hent == nullptr) {
        vnr::handle<BY_DIR_HASH, hash_free> fresh(static_cast<BY_DIR_HASH *>(VNR_alloc(sizeof(BY_DIR_HASH))));
        if (!fresh) return 0;
        fresh->hash = h;
        fresh->suffix = k;
        if (!VELNOR_sk_append(ent->hashes, fresh.get())) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
        fresh.release();
        VELNOR_sk_qsort(ent->hashes);
    } else if (hent->suffix < k) {
        hent->suffix = k;
    }
    return 1;
}

// Sorts the store's cache when an addition left it unsorted.
void sort_cache(X509_STORE *store) {
    if (store == nullptr) return;
    vnr::write_lock guard(store->lock);
    if (guard && !VELNOR_sk_sorted(store->objs)) VELNOR_sk_qsort(store->objs);
}

}  // namespace

int vnr_by_dir_new_item(X509_LOOKUP *lu) {
    vnr::handle<BY_DIR, by_dir_free_state> a(static_cast<BY_DIR *>(VNR_zalloc(sizeof(BY_DIR))));
    if (!a) return 0;
    a->buffer = BUF_MEM_create();
    if (a->buffer == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, 0);
    a->lock = CRYPTO_lock_create();
    if (a->lock == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    lu->method_data = a.release();
    return 1;
}

void vnr_by_dir_free(X509_LOOKUP *lu) {
    by_dir_free_state(static_cast<BY_DIR *>(lu->method_data));
    lu->method_data = nullptr;
}

int vnr_by_dir_ctrl(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **) {
    auto *ld = static_cast<BY_DIR *>(lu->method_data);
    if (cmd != X509_L_ADD_DIR) return 0;
    if (argl == X509_FILETYPE_DEFAULT) {
        const char *dir = vnr_safe_getenv(X509_get_default_cert_dir_env());
        if (dir == nullptr) dir = X509_get_default_cert_dir();
        if (!add_cert_dir(ld, dir, X509_FILETYPE_PEM)) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_LOADING_CERT_DIR, 0);
        return 1;
    }
    return add_cert_dir(ld, argp, static_cast<int>(argl));
}

int vnr_by_dir_get_by_subject(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret) {
    return vnr_by_dir_get_by_subject_ex(lu, type, name, ret, nullptr, nullptr);
}

int vnr_by_dir_get_by_subject_ex(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret,
                                 VNR_LIB_CTX *libctx, const char *propq) {
    if (name == nullptr) return 0;
    if (type != X509_LU_X509 && type != X509_LU_CRL) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_WRONG_LOOKUP_TYPE, 0);
    const char *letter = type == X509_LU_CRL ? "r" : "";
    auto *ctx = static_cast<BY_DIR *>(lu->method_data);
    X509_STORE *store = lu->store_ctx;

    // Errors from empty or malformed files of a hash are dropped when the
    // search finds what it sought, back to this mark only: what the caller
    // had on the queue stays.
    ERR_place_mark();
    bool hit = false;
    vnr::scope_exit unmark([&] {
        if (hit)
            ERR_unwind_to_mark();
        else
            ERR_drop_mark();
    });
    vnr::scope_exit sort([&] { sort_cache(store); });

    vnr::handle<BUF_MEM, BUF_MEM_destroy> b(BUF_MEM_create());
    if (!b) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, 0);
    int hash_ok = 0;
    const uint32_t h = static_cast<uint32_t>(X509_NAME_hash_ex(name, libctx, propq, &hash_ok));
    if (!hash_ok) return 0;

    for (int i = 0; i < VELNOR_sk_count(ctx->dirs); ++i) {
        auto *ent = static_cast<BY_DIR_ENTRY *>(VELNOR_sk_get(ctx->dirs, i));
        const size_t dlen = std::strlen(ent->dir);
        // The directory, a separator, eight digits, ".", the letter, the
        // decimal suffix and the terminator.
        const size_t room = dlen + 24;
        if (BUF_MEM_grow(b.get(), room) == 0) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, 0);
        // No separator after an assign or volume name ("Dravik:" is a
        // directory of its own) or after one already there.
        const char *sep = dlen > 0 && (ent->dir[dlen - 1] == ':' || ent->dir[dlen - 1] == '/') ? "" : "/";

        BY_DIR_HASH *hent = nullptr;
        int k = 0;
        if (type == X509_LU_CRL) {
            vnr::read_lock guard(ctx->lock);
            if (!guard) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
            const int recorded = recorded_suffix(ent, h, &hent);
            if (recorded > 0) k = recorded;
        }
        for (;;) {
            BIO_snprintf(b->data, room, "%s%s%08lx.%s%d", ent->dir, sep, static_cast<unsigned long>(h), letter, k);
            int err = 0;
            if (vnr_path_status(b->data, &err) != vnr_path_kind::file) break;
            const int added = type == X509_LU_X509 ? X509_load_cert_file_ex(lu, b->data, ent->dir_type, libctx, propq)
                                                   : X509_load_crl_file(lu, b->data, ent->dir_type);
            if (added == 0) break;
            ++k;
        }

        X509_OBJECT *tmp = nullptr;
        if (k > 0 && store != nullptr) {
            vnr::read_lock guard(store->lock);
            if (guard) tmp = X509_OBJECT_retrieve_by_subject(store->objs, type, name);
        }
        if (type == X509_LU_CRL && k > 0 && !record_suffix(ctx, ent, h, k, hent)) return 0;

        if (tmp != nullptr) {
            // The store search takes its own reference.
            ret->type = tmp->type;
            ret->data.ptr = tmp->data.ptr;
            hit = true;
            return 1;
        }
    }
    return 0;
}

extern "C" {

X509_LOOKUP_METHOD *X509_LOOKUP_hash_dir(void) { return vnr_x509_builtin_lookup(vnr_builtin_lookup::hash_dir); }

}  // extern "C"

// Extra-data slots: per-class slot indexes with their callbacks in the
// registry of a library context, and the values that objects hold at them.

#include "internal/exdata.h"

#include "internal/area.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/init_hooks.h"
#include "internal/lock_guard.h"
#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "dravik/err.h"
#include "internal/mem.h"

#include <stdlib.h>

namespace {

// A context's registry, through the call the contexts registered at
// start-up.
CRYPTO_EXTRA_DATA_REGISTRY *context_registry(VNR_LIB_CTX *ctx) {
    const auto registry_of = vnr_registered(vnr_g().exdata.registry_of);
    return registry_of ? registry_of(ctx) : nullptr;
}

constexpr int kClasses = 18;
constexpr int kLocalRecords = 10;

struct callback_record {
    long argl;
    void *argp;
    int priority;
    // The registrant's functions, their kinds decided at registration.
    vnr::callback<CRYPTO_EXTRA_new_fn *> new_fn;
    vnr::callback<CRYPTO_EXTRA_free_fn *> free_fn;
    vnr::callback<CRYPTO_EXTRA_dup_fn *> dup_fn;
};

void raise_at(const char *func, int reason) {
    ERR_start_entry();
    ERR_set_location("crypto/ex_data", __LINE__, func);
    ERR_set_reason(ERR_LIB_CRYPTO, reason, nullptr);
}

// The class's list slot, which the caller reads under the registry's lock
// (there is one whenever the slot is returned).
VELNOR_SK **class_list(CRYPTO_EXTRA_DATA_REGISTRY *reg, int class_index) {
    if (class_index < 0 || class_index >= kClasses) {
        raise_at("get_and_lock", ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    if (!reg || !reg->lock) return nullptr;
    return &reg->lists[class_index];
}

// Whether the class has its list yet, read without the lock: a class no
// index was ever asked for has no callbacks, so making and freeing its
// objects need not take the registry's lock (the list, once made, stays
// until the context is freed).
bool class_has_list(VELNOR_SK *const *list) { return __atomic_load_n(list, __ATOMIC_ACQUIRE) != nullptr; }

// Whether any context of the opener has handed out an index of the class
// (read without a lock: see vnr_exdata_block::listed_classes).  A class that
// never had one has no callbacks in any context.
bool class_ever_listed(int class_index) {
    return (__atomic_load_n(&vnr_g().exdata.listed_classes, __ATOMIC_ACQUIRE) >> class_index) & 1u;
}

bool valid_class(int class_index) { return class_index >= 0 && class_index < kClasses; }

void dummy_new(void *, void *, CRYPTO_EXTRA_DATA *, int, long, void *) {}
void dummy_free(void *, void *, CRYPTO_EXTRA_DATA *, int, long, void *) {}
int dummy_dup(CRYPTO_EXTRA_DATA *, const CRYPTO_EXTRA_DATA *, void **, int, long, void *) { return 1; }

// Copies up to n record pointers of a list into local or allocated storage.
class record_copy {
public:
    bool take(VELNOR_SK *list, int n) {
        n_ = n;
        if (n <= 0) return true;
        if (n >= kLocalRecords) {
            heap_ = static_cast<callback_record **>(VNR_alloc(sizeof(callback_record *) * (size_t)n));
            if (!heap_) return false;
        }
        for (int i = 0; i < n; ++i) items()[i] = static_cast<callback_record *>(VELNOR_sk_get(list, i));
        return true;
    }
    ~record_copy() { VNR_free(heap_); }
    callback_record **items() { return heap_ ? heap_ : local_; }
    int count() const { return n_; }

private:
    callback_record *local_[kLocalRecords] = {};
    callback_record **heap_ = nullptr;
    int n_ = 0;
};

struct free_pair {
    callback_record *rec;
    int index;
};

int by_priority(const void *a, const void *b) {
    const auto *x = static_cast<const free_pair *>(a);
    const auto *y = static_cast<const free_pair *>(b);
    if (!x->rec) return y->rec ? 1 : 0;
    if (!y->rec) return -1;
    return x->rec->priority < y->rec->priority ? 1 : (x->rec->priority > y->rec->priority ? -1 : 0);
}

}  // namespace

int vnr_crypto_extra_data_init(VNR_LIB_CTX *ctx) {
    CRYPTO_EXTRA_DATA_REGISTRY *reg = context_registry(ctx);
    if (!reg) return 0;
    reg->lock = CRYPTO_lock_create();
    return reg->lock != nullptr;
}

void vnr_crypto_extra_data_cleanup(VNR_LIB_CTX *ctx) {
    CRYPTO_EXTRA_DATA_REGISTRY *reg = context_registry(ctx);
    if (!reg) return;
    for (VELNOR_SK *&list : reg->lists) {
        for (int i = 0; i < VELNOR_sk_count(list); ++i) VNR_free(VELNOR_sk_get(list, i));
        VELNOR_sk_destroy(list);
        list = nullptr;
    }
    CRYPTO_lock_destroy(reg->lock);
    reg->lock = nullptr;
}

int vnr_crypto_get_ex_new_index_ex(VNR_LIB_CTX *ctx, int class_index, long argl, void *argp,
                                   CRYPTO_EXTRA_new_fn *new_fn, CRYPTO_EXTRA_dup_fn *dup_fn,
                                   CRYPTO_EXTRA_free_fn *free_fn, int priority) {
    CRYPTO_EXTRA_DATA_REGISTRY *reg = context_registry(ctx);
    VELNOR_SK **list = class_list(reg, class_index);
    if (!list) return -1;
    vnr::write_lock guard(reg->lock);
    if (!*list) {
        // Slot 0 is never handed out.
        VELNOR_SK *v = VELNOR_sk_create_empty();
        if (!v || !VELNOR_sk_append(v, nullptr)) {
            VELNOR_sk_destroy(v);
            raise_at("vnr_crypto_get_ex_new_index_ex", ERR_R_CRYPTO_LIB);
            return -1;
        }
        // The class's bit before its list: an object made once the list can
        // be seen also sees the bit and looks for its callbacks.
        __atomic_fetch_or(&vnr_g().exdata.listed_classes, 1u << class_index, __ATOMIC_RELEASE);
        // Stored atomically: making and freeing an object look for the
        // list without the lock (class_has_list).
        __atomic_store_n(list, v, __ATOMIC_RELEASE);
    }
    auto *rec = static_cast<callback_record *>(VNR_alloc(sizeof(callback_record)));
    if (!rec) {
        return -1;
    }
    *rec = {argl, argp, priority, vnr::outside(new_fn), vnr::outside(free_fn), vnr::outside(dup_fn)};
    if (!VELNOR_sk_append(*list, nullptr)) {
        raise_at("vnr_crypto_get_ex_new_index_ex", ERR_R_CRYPTO_LIB);
        VNR_free(rec);
        return -1;
    }
    int index = VELNOR_sk_count(*list) - 1;
    VELNOR_sk_set(*list, index, rec);
    return index;
}

int vnr_crypto_free_extra_data_index_ex(VNR_LIB_CTX *ctx, int class_index, int index) {
    CRYPTO_EXTRA_DATA_REGISTRY *reg = context_registry(ctx);
    VELNOR_SK **list = class_list(reg, class_index);
    if (!list) return 0;
    vnr::write_lock guard(reg->lock);
    auto *rec = static_cast<callback_record *>(VELNOR_sk_get(*list, index));
    int ok = 0;
    if (index >= 0 && rec) {
        rec->new_fn = dummy_new;
        rec->dup_fn = dummy_dup;
        rec->free_fn = dummy_free;
        ok = 1;
    }
    return ok;
}

int vnr_crypto_init_extra_data_ex(VNR_LIB_CTX *ctx, int class_index, void *object,
                                  CRYPTO_EXTRA_DATA *holder) {
    // A class no context ever had an index for: no new-callback to run and
    // nothing to make (the values are made by the first set).
    if (valid_class(class_index) && !class_ever_listed(class_index)) {
        holder->ctx = ctx;
        holder->values = nullptr;
        return 1;
    }
    CRYPTO_EXTRA_DATA_REGISTRY *reg = context_registry(ctx);
    VELNOR_SK **list = class_list(reg, class_index);
    if (!list) return 0;
    holder->ctx = ctx;
    holder->values = nullptr;
    if (!class_has_list(list)) return 1;
    // Making, copying and freeing an object only read the class's list: a
    // read lock, so tasks that make keys at once do not queue on the registry.
    vnr::read_lock guard(reg->lock);
    record_copy recs;
    int n = *list ? VELNOR_sk_count(*list) : 0;
    bool ok = recs.take(*list, n);
    guard.unlock();
    if (!ok) return 0;
    for (int i = 0; i < recs.count(); ++i) {
        callback_record *r = recs.items()[i];
        if (r && r->new_fn)
            r->new_fn(object, CRYPTO_get_extra_data(holder, i), holder, i, r->argl, r->argp);
    }
    return 1;
}

VNR_LIB_CTX *vnr_crypto_extra_data_get_lib_ctx(const CRYPTO_EXTRA_DATA *holder) { return holder->ctx; }

extern "C" {

int CRYPTO_new_extra_data_index(int class_index, long argl, void *argp, CRYPTO_EXTRA_new_fn *new_fn,
                                CRYPTO_EXTRA_dup_fn *dup_fn, CRYPTO_EXTRA_free_fn *free_fn) {
    return vnr_crypto_get_ex_new_index_ex(nullptr, class_index, argl, argp, new_fn, dup_fn, free_fn, 0);
}

int CRYPTO_free_extra_data_index(int class_index, int index) {
    return vnr_crypto_free_extra_data_index_ex(nullptr, class_index, index);
}

void *CRYPTO_get_extra_data(const CRYPTO_EXTRA_DATA *holder, int index) {
    return VELNOR_sk_get(holder->values, index);
}

int CRYPTO_set_ex_data(CRYPTO_EXTRA_DATA *holder, int index, void *value) {
    if (!holder->values) {
        holder->values = VELNOR_sk_create_empty();
        if (!holder->values) {
            raise_at("CRYPTO_set_ex_data", ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    while (VELNOR_sk_count(holder->values) <= index) {
        if (!VELNOR_sk_append(holder->values, nullptr)) {
            raise_at("CRYPTO_set_ex_data", ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    if (VELNOR_sk_set(holder->values, index, value) != value) {
        raise_at("CRYPTO_set_ex_data", ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return 1;
}

int CRYPTO_alloc_extra_data(int class_index, void *object, CRYPTO_EXTRA_DATA *holder, int index) {
    if (CRYPTO_get_extra_data(holder, index)) return 1;
    CRYPTO_EXTRA_DATA_REGISTRY *reg = context_registry(holder->ctx);
    VELNOR_SK **list = class_list(reg, class_index);
    if (!list) return 0;
    vnr::write_lock guard(reg->lock);
    auto *rec = static_cast<callback_record *>(VELNOR_sk_get(*list, index));
    guard.unlock();
    if (!rec || !rec->new_fn) return 0;
    rec->new_fn(object, nullptr, holder, index, rec->argl, rec->argp);
    return 1;
}

int CRYPTO_init_extra_data(int class_index, void *object, CRYPTO_EXTRA_DATA *holder) {
    return vnr_crypto_init_extra_data_ex(nullptr, class_index, object, holder);
}

int CRYPTO_copy_extra_data(int class_index, CRYPTO_EXTRA_DATA *to, const CRYPTO_EXTRA_DATA *from) {
    to->ctx = from->ctx;
    if (!from->values) return 1;
    CRYPTO_EXTRA_DATA_REGISTRY *reg = context_registry(from->ctx);
    VELNOR_SK **list = class_list(reg, class_index);
    if (!list) return 0;
    vnr::read_lock guard(reg->lock);
    int n = *list ? VELNOR_sk_count(*list) : 0;
    int nv = VELNOR_sk_count(from->values);
    if (nv < n) n = nv;
    record_copy recs;
    bool ok = recs.take(*list, n);
    guard.unlock();
    if (!ok) return 0;
    if (n == 0) return 1;
    if (!CRYPTO_set_ex_data(to, n - 1, CRYPTO_get_extra_data(to, n - 1))) return 0;
    for (int i = 0; i < n; ++i) {
        void *value = CRYPTO_get_extra_data(from, i);
        callback_record *r = recs.items()[i];
        if (r && r->dup_fn && !r->dup_fn(to, from, &value, i, r->argl, r->argp)) return 0;
        CRYPTO_set_ex_data(to, i, value);
    }
    return 1;
}

void CRYPTO_release_extra_data(int class_index, void *object, CRYPTO_EXTRA_DATA *holder) {
    // A class no context ever had an index for has no free-callbacks: only
    // the values a caller set, if any, are released.
    const bool unlisted = valid_class(class_index) && !class_ever_listed(class_index);
    CRYPTO_EXTRA_DATA_REGISTRY *reg = unlisted ? nullptr : context_registry(holder->ctx);
    VELNOR_SK **list = unlisted ? nullptr : class_list(reg, class_index);
    if (list && class_has_list(list)) {
        vnr::read_lock guard(reg->lock);
        int n = *list ? VELNOR_sk_count(*list) : 0;
        free_pair local[kLocalRecords];
        free_pair *pairs = local;
        if (n >= kLocalRecords) pairs = static_cast<free_pair *>(VNR_alloc(sizeof(free_pair) * (size_t)n));
        if (!pairs) n = 0;
        for (int i = 0; i < n; ++i) pairs[i] = {static_cast<callback_record *>(VELNOR_sk_get(*list, i)), i};
        guard.unlock();
        if (n > 1) qsort(pairs, (size_t)n, sizeof(free_pair), by_priority);
        for (int i = 0; i < n; ++i) {
            callback_record *r = pairs[i].rec;
            if (r && r->free_fn)
                r->free_fn(object, CRYPTO_get_extra_data(holder, pairs[i].index), holder,
                         pairs[i].index, r->argl, r->argp);
        }
        if (pairs && pairs != local) VNR_free(pairs);
    }
    VELNOR_sk_destroy(holder->values);
    holder->values = nullptr;
    holder->ctx = nullptr;
}

}  // extern "C"

void vnr_exdata_set_registry_of(CRYPTO_EXTRA_DATA_REGISTRY *(*registry_of)(VNR_LIB_CTX *ctx)) {
    vnr_g().exdata.registry_of = registry_of;
}

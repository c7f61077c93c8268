// The core dispatch table handed to every provider's entry point: core
// parameters, errors under the provider's own library number, stop
// handlers, memory, core transports, entropy and nonces, and the calls
// through which child contexts reach the providers of their parent.

#include "internal/provider.h"

#include "dravik/bio.h"
#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/self_test.h"
#include "internal/area.h"
#include "internal/bio_core.h"
#include "internal/dispatch.h"
#include "internal/init.h"
#include "internal/init_hooks.h"
#include "internal/provider_child.h"

#include <cstdarg>
#include <cstring>

namespace {

// Turns calls made by a provider into calls on the library. Providers share one constant table of
// functions and identify themselves by an opaque handle, which is the provider record under
// another pointer type. Functions that need the provider cast the handle back to reach its name,
// library context or error library number; others ignore it. Requests for random data go one step
// further, through callbacks registered at run time in the global context block, which also keeps
// the decoder cache's flush hook.
const VNR_PROVIDER *prov_of(const VNR_CORE_HANDLE *handle) { return reinterpret_cast<const VNR_PROVIDER *>(handle); }

// Describes names and types only, so the data pointers are null; the record with a null key ends
// the list. A name added here also needs a branch in core_get_params.
constexpr VNR_PARAM kCoreParamTypes[] = {
    {"velnor-version", VNR_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"provider-name", VNR_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"module-filename", VNR_PARAM_UTF8_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VNR_PARAM *core_gettable_params(const VNR_CORE_HANDLE *) { return kCoreParamTypes; }

// Answers in two steps: the built-in names are filled in here, then the same array goes to the
// provider's configuration values. A null array skips the loop.
int core_get_params(const VNR_CORE_HANDLE *handle, VNR_PARAM params[]) {
    const VNR_PROVIDER *prov = prov_of(handle);
    // The three built-in names in one pass over the request (providers ask
    // for their configuration values on every key they make); each answers
    // its first record, as a find would.
    bool version = false, name = false, module = false;
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        const char *k = p->key;
        // The first letter is checked before the full comparison, so most keys cost one character
        // test per branch. A key such as "vendor" passes the letter test, fails the comparison and
        // is left for the configuration lookup.
        if (k[0] == 'v' && !version && std::strcmp(k, "velnor-version") == 0) {
            version = true;
            VNR_PARAM_set_utf8_ptr(p, "3.5.0");
        } else if (k[0] == 'p' && !name && std::strcmp(k, "provider-name") == 0) {
            name = true;
            VNR_PARAM_set_utf8_ptr(p, prov->name);
        } else if (k[0] == 'm' && !module && std::strcmp(k, "module-filename") == 0) {
            module = true;
            VNR_PARAM_set_utf8_ptr(p, vnr_provider_module_path(prov));
        }
    }
    // The whole array is passed on, including records already answered, and this call alone
    // decides the return value.
    return VNR_PROVIDER_get_conf_parameters(prov, params);
}

VNR_LIB_CTX *core_get_libctx(const VNR_CORE_HANDLE *handle) { return prov_of(handle)->libctx; }

// The callback and its argument arrive in the opposite order to the one
// vnr_thread_add_stop_handler takes. The handle goes along as the first argument, tying the
// handler to this provider.
int core_thread_start(const VNR_CORE_HANDLE *handle, vnr_thread_stop_fn fn, void *arg) {
    return vnr_thread_add_stop_handler(const_cast<VNR_CORE_HANDLE *>(handle), arg, fn);
}

// An error is reported in three calls: this one opens the entry, core_set_error_debug gives its
// location, and core_vset_error supplies library, reason and text. The later two work on the entry
// opened here, so the order matters.
void core_new_error(const VNR_CORE_HANDLE *) { ERR_start_entry(); }

void core_set_error_debug(const VNR_CORE_HANDLE *, const char *file, int line, const char *func) {
    ERR_set_location(file, line, func);
}

// Splits a packed code into library and reason. Bit 31 marks a system error, bits 23 to 30 hold a
// library number and the low 23 bits the reason.
void core_vset_error(const VNR_CORE_HANDLE *handle, uint32_t reason, const char *fmt, va_list args) {
    int lib;
    int r;
    // Tested first, because a system code may have other high bits set that would read as a
    // library number. 0x80000002 becomes ERR_LIB_SYS with reason 2.
    if (reason & 0x80000000u) {
        lib = ERR_LIB_SYS;
        r = static_cast<int>(reason & 0x7FFFFFFFu);
    } else if (((reason >> 23) & 0xFF) == 0) {
        // A bare reason such as 100 has no library bits, so it is filed under the number held in
        // the provider record.
        lib = prov_of(handle)->error_library;
        r = static_cast<int>(reason);
    } else {
        // A code that already names a library keeps it: 0x0A000064 gives library 20 and reason
        // 100.
        lib = static_cast<int>((reason >> 23) & 0xFF);
        r = static_cast<int>(reason & 0x7FFFFF);
    }
    ERR_vset_reason(lib, r, fmt, args);
}

int core_set_error_mark(const VNR_CORE_HANDLE *) { return ERR_place_mark(); }
int core_clear_last_error_mark(const VNR_CORE_HANDLE *) { return ERR_drop_mark(); }
int core_pop_error_to_mark(const VNR_CORE_HANDLE *) { return ERR_unwind_to_mark(); }

// Entropy and nonces for the providers' generators, through the seed
// callbacks of the provider's library context: the random generators'
// calls, as their start-up hook registered them (the base step runs the
// start-up hooks when nothing has asked for it yet).  Without them a get
// answers 0 bytes, the failure its caller checks, and a clean-up has
// nothing to clean.
template <auto Call, typename... Args>
auto through_rand_calls(const VNR_CORE_HANDLE *handle, Args... args) {
    // Call is a pointer to a member of the callback table, fixed at compile time, so one template
    // serves all eight entropy and nonce functions.
    const vnr_core_rand_calls *calls = vnr_registered(vnr_g().context.rand_calls);
    using result = decltype((calls->*Call)(nullptr, args...));
    // result() is a zero for the calls that return a size and a valid void expression for the
    // clean-ups, so both kinds share this line. The call inside decltype is never evaluated, so
    // its null context is not used.
    if (!calls) return result();
    // The callbacks expect a library context where the provider passed its handle; the remaining
    // arguments go through unchanged.
    return (calls->*Call)(prov_of(handle)->libctx, args...);
}

size_t core_get_entropy(const VNR_CORE_HANDLE *handle, unsigned char **pout, int entropy, size_t min_len,
                        size_t max_len) {
    return through_rand_calls<&vnr_core_rand_calls::get_entropy>(handle, pout, entropy, min_len, max_len);
}
size_t core_get_user_entropy(const VNR_CORE_HANDLE *handle, unsigned char **pout, int entropy, size_t min_len,
                             size_t max_len) {
    return through_rand_calls<&vnr_core_rand_calls::get_user_entropy>(handle, pout, entropy, min_len, max_len);
}
// Must be given the buffer and length from core_get_entropy. The user variants have a callback
// pair of their own, so a buffer goes back through the clean-up that matches its get.
void core_cleanup_entropy(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len) {
    through_rand_calls<&vnr_core_rand_calls::cleanup_entropy>(handle, buf, len);
}
void core_cleanup_user_entropy(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len) {
    through_rand_calls<&vnr_core_rand_calls::cleanup_user_entropy>(handle, buf, len);
}
size_t core_get_nonce(const VNR_CORE_HANDLE *handle, unsigned char **pout, size_t min_len, size_t max_len,
                      const void *salt, size_t salt_len) {
    return through_rand_calls<&vnr_core_rand_calls::get_nonce>(handle, pout, min_len, max_len, salt, salt_len);
}
size_t core_get_user_nonce(const VNR_CORE_HANDLE *handle, unsigned char **pout, size_t min_len, size_t max_len,
                           const void *salt, size_t salt_len) {
    return through_rand_calls<&vnr_core_rand_calls::get_user_nonce>(handle, pout, min_len, max_len, salt, salt_len);
}
void core_cleanup_nonce(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len) {
    through_rand_calls<&vnr_core_rand_calls::cleanup_nonce>(handle, buf, len);
}
void core_cleanup_user_nonce(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len) {
    through_rand_calls<&vnr_core_rand_calls::cleanup_user_nonce>(handle, buf, len);
}
// Takes the library context directly instead of a core handle, so there is no provider to recover;
// core_indicator_cb does the same.
void core_self_test_cb(VNR_LIB_CTX *libctx, VNR_CALLBACK **cb, void **cbarg) {
    VNR_SELF_TEST_get_callback(libctx, cb, cbarg);
}
void core_indicator_cb(VNR_LIB_CTX *libctx, VNR_INDICATOR_CALLBACK **cb) { VNR_INDICATOR_get_callback(libctx, cb); }

int core_secheap_contains(const void *) { return 0; }

const char *core_provider_name(const VNR_CORE_HANDLE *prov) { return prov_of(prov)->name; }
void *core_provider_ctx(const VNR_CORE_HANDLE *prov) { return vnr_provider_get_ctx(prov_of(prov)); }
const VNR_DISPATCH *core_provider_dispatch(const VNR_CORE_HANDLE *prov) {
    return vnr_provider_get0_dispatch(prov_of(prov));
}

// The flag chooses what is taken: a plain reference, or an activation. A caller has to pass the
// matching flag to core_provider_free later, or the wrong count is lowered.
int core_provider_up_ref(const VNR_CORE_HANDLE *handle, int activate) {
    auto *prov = const_cast<VNR_PROVIDER *>(prov_of(handle));
    if (!activate) return vnr_provider_up_ref(prov);
    // The null check guards only activation; the plain path hands the pointer on as it is.
    return prov ? vnr_provider_activate(prov, 1, 0) : 0;
}

// Counterpart of core_provider_up_ref. Dropping a plain reference reports 1 in every case, while
// deactivation passes its own result back.
int core_provider_free(const VNR_CORE_HANDLE *handle, int deactivate) {
    auto *prov = const_cast<VNR_PROVIDER *>(prov_of(handle));
    if (!deactivate) {
        vnr_provider_free(prov);
        return 1;
    }
    return vnr_provider_deactivate(prov, 1);
}

// A signature triple for the object database: the signature, digest and key
// names turned into identifiers.  A known signature succeeds without change;
// an empty or missing digest name stands for no digest.
int core_obj_add_sigid(const VNR_CORE_HANDLE *, const char *sign_name, const char *digest_name,
                       const char *pkey_name) {
    int32_t digest_nid = 0;
    // A digest that is named but unknown fails here, even if the signature is already registered.
    // Without a name, digest_nid stays 0 and is stored as such.
    if (digest_name && digest_name[0] != '\0' && (digest_nid = OBJ_text2nid(digest_name)) == 0) return 0;
    int32_t sign_nid = sign_name ? OBJ_text2nid(sign_name) : 0;
    if (sign_nid == 0) return 0;
    // Checked before the key name is looked up, so a repeated registration succeeds whatever
    // pkey_name holds.
    if (OBJ_sigid_to_algs(sign_nid, nullptr, nullptr)) return 1;
    int32_t pkey_nid = pkey_name ? OBJ_text2nid(pkey_name) : 0;
    if (pkey_nid == 0) return 0;
    return OBJ_add_sigid(sign_nid, digest_nid, pkey_nid);
}

// A new object identifier with its names; one that is known already
// succeeds without change.
int core_obj_create(const VNR_CORE_HANDLE *, const char *oid, const char *sn, const char *ln) {
    // Lets several providers register the same identifier. Only the identifier is compared;
    // differing short or long names are ignored when it is known. A null oid skips the check.
    if (oid && OBJ_text2nid(oid) != 0) return 1;
    return OBJ_create(oid, sn, ln) != 0 ? 1 : 0;
}

}  // namespace

namespace {

// The order is fixed; providers look entries up by id.
const VNR_DISPATCH kCoreDispatch[] = {
        VNR_FN(CORE_GETTABLE_PARAMS, core_gettable_params),
        VNR_FN(CORE_GET_PARAMS, core_get_params),
        VNR_FN(CORE_GET_LIBCTX, core_get_libctx),
        VNR_FN(CORE_THREAD_START, core_thread_start),
        VNR_FN(CORE_START_ERROR, core_new_error),
        VNR_FN(CORE_SET_ERROR_LOCATION, core_set_error_debug),
        VNR_FN(CORE_VSET_ERROR_REASON, core_vset_error),
        VNR_FN(CORE_PLACE_ERROR_MARK, core_set_error_mark),
        VNR_FN(CORE_DROP_ERROR_MARK, core_clear_last_error_mark),
        VNR_FN(CORE_UNWIND_TO_ERROR_MARK, core_pop_error_to_mark),
        VNR_FN(BIO_NEW_FILE, vnr_core_bio_new_file),
        VNR_FN(BIO_NEW_MEMBUF, vnr_core_bio_new_mem_buf),
        VNR_FN(BIO_READ_EX, vnr_core_bio_read_ex),
        VNR_FN(BIO_WRITE_EX, vnr_core_bio_write_ex),
        VNR_FN(BIO_GETS, vnr_core_bio_gets),
        VNR_FN(BIO_PUTS, vnr_core_bio_puts),
        VNR_FN(BIO_CTRL, vnr_core_bio_ctrl),
        VNR_FN(BIO_UP_REF, vnr_core_bio_up_ref),
        VNR_FN(BIO_FREE, vnr_core_bio_free),
        VNR_FN(BIO_VPRINTF, vnr_core_bio_vprintf),
        VNR_FN(BIO_VSNPRINTF, BIO_vsnprintf),
        VNR_FN(SELF_TEST_CB, core_self_test_cb),
        VNR_FN(INDICATOR_CB, core_indicator_cb),
        VNR_FN(GET_ENTROPY, core_get_entropy),
        VNR_FN(GET_USER_ENTROPY, core_get_user_entropy),
        VNR_FN(CLEANUP_ENTROPY, core_cleanup_entropy),
        VNR_FN(CLEANUP_USER_ENTROPY, core_cleanup_user_entropy),
        VNR_FN(GET_NONCE, core_get_nonce),
        VNR_FN(GET_USER_NONCE, core_get_user_nonce),
        VNR_FN(CLEANUP_NONCE, core_cleanup_nonce),
        VNR_FN(CLEANUP_USER_NONCE, core_cleanup_user_nonce),
        VNR_FN(CRYPTO_ALLOC, CRYPTO_alloc),
        VNR_FN(CRYPTO_ALLOC_ZEROED, CRYPTO_alloc_zeroed),
        VNR_FN(CRYPTO_DEALLOC, CRYPTO_dealloc),
        VNR_FN(CRYPTO_DEALLOC_WIPED, CRYPTO_dealloc_wiped),
        VNR_FN(CRYPTO_RESIZE, CRYPTO_resize),
        VNR_FN(CRYPTO_RESIZE_WIPED, CRYPTO_resize_wiped),
        VNR_FN(CRYPTO_SECHEAP_ALLOC, CRYPTO_secheap_alloc),
        VNR_FN(CRYPTO_SECHEAP_ALLOC_ZEROED, CRYPTO_secheap_alloc_zeroed),
        VNR_FN(CRYPTO_SECHEAP_DEALLOC, CRYPTO_secheap_dealloc),
        VNR_FN(CRYPTO_SECHEAP_DEALLOC_WIPED, CRYPTO_secheap_dealloc_wiped),
        VNR_FN(CRYPTO_SECHEAP_CONTAINS, core_secheap_contains),
        VNR_FN(VELNOR_WIPE, VELNOR_wipe),
        VNR_FN(PROVIDER_REGISTER_CHILD_CB, vnr_provider_register_child_cb),
        VNR_FN(PROVIDER_DEREGISTER_CHILD_CB, vnr_provider_deregister_child_cb),
        VNR_FN(PROVIDER_NAME, core_provider_name),
        VNR_FN(PROVIDER_GET0_PROVIDER_CTX, core_provider_ctx),
        VNR_FN(PROVIDER_GET0_DISPATCH, core_provider_dispatch),
        VNR_FN(PROVIDER_UP_REF, core_provider_up_ref),
        VNR_FN(PROVIDER_FREE, core_provider_free),
        VNR_FN(CORE_OBJ_ADD_SIGID, core_obj_add_sigid),
        VNR_FN(CORE_OBJ_CREATE, core_obj_create),
        {0, nullptr},
};
// Fails the build when a row is added or lost without this count being updated. The terminator
// with id 0 must stay last, since a lookup by id has no length to stop at.
static_assert(sizeof kCoreDispatch / sizeof kCoreDispatch[0] == 53, "52 entries and the terminator");

}  // namespace

// The table is constant and static, so the pointer stays valid for the whole run and no caller
// frees it.
const VNR_DISPATCH *vnr_core_dispatch_table(void) { return kCoreDispatch; }

// Only the pointer is stored, so the callback table must outlive its use. Until this has run,
// through_rand_calls can find no table and a get yields 0 bytes.
void vnr_core_set_rand_calls(const vnr_core_rand_calls *calls) { vnr_g().context.rand_calls = calls; }

void vnr_core_set_decoder_cache_flush(int (*flush)(VNR_LIB_CTX *ctx)) { vnr_g().context.decoder_cache_flush = flush; }

// With no hook registered there is nothing to flush, which counts as success; otherwise the hook's
// own result is returned.
int vnr_core_decoder_cache_flush(VNR_LIB_CTX *ctx) {
    int (*flush)(VNR_LIB_CTX *) = vnr_g().context.decoder_cache_flush;
    return flush ? flush(ctx) : 1;
}

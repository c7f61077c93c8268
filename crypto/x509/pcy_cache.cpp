// The per-certificate policy cache: the certificate's certificatePolicies,
// policyConstraints, policyMappings and inhibitAnyPolicy extensions (RFC 5280
// 4.2.1.4, 4.2.1.11, 4.2.1.5, 4.2.1.14) read once into the form the policy
// tree needs.  The cache is built privately under the certificate's write
// lock, with the extension cache, and published whole, with its
// invalid-policy mark, by a release store; readers take it with an acquire
// load, so no task ever sees a cache being filled or a data stack being
// sorted, nor a flag word being changed under it.

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509_ext.h"
#include "dravik/x509v3_cache.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/pcy_tree.h"
#include "internal/x509.h"

#include <climits>

namespace {

constexpr int32_t kNidCertificatePolicies = 89;
constexpr int32_t kNidPolicyConstraints = 401;
constexpr int32_t kNidAnyPolicy = 746;
constexpr int32_t kNidPolicyMappings = 747;
constexpr int32_t kNidInhibitAnyPolicy = 748;

int data_cmp(const void *a, const void *b) {
    const auto *x = *static_cast<const X509_POLICY_DATA *const *>(a);
    const auto *y = *static_cast<const X509_POLICY_DATA *const *>(b);
    return OBJ_compare(x->valid_policy, y->valid_policy);
}

// The cache of every certificate without policy extensions: no policies,
// nothing to skip.  A constant, shared and never freed, so the common case
// allocates nothing.
constexpr X509_POLICY_CACHE kNoPolicies = {nullptr, nullptr, -1, -1, -1, 0};

bool has_policy_extensions(const X509 *x) {
    for (int32_t nid : {kNidCertificatePolicies, kNidPolicyConstraints, kNidPolicyMappings, kNidInhibitAnyPolicy})
        if (X509_get_ext_by_NID(x, nid, -1) >= 0) return true;
    return false;
}

void free_data(void *d) { vnr_policy_data_free(static_cast<X509_POLICY_DATA *>(d)); }
void free_policyinfo(void *p) { POLICYINFO_free(static_cast<POLICYINFO *>(p)); }

// One extension's decoded value; *crit is -1 when it is absent.  Decoding
// errors of an unusable extension are not kept: invalid policy extensions
// only mark the certificate.
void *decode(const X509 *x, int32_t nid, int *crit) {
    ERR_place_mark();
    void *value = X509_get_ext_d2i(x, nid, crit, nullptr);
    if (value == nullptr)
        ERR_unwind_to_mark();
    else
        ERR_drop_mark();
    return value;
}

// A SkipCerts value (RFC 5280 4.2.1.11, 4.2.1.14): 0 when it is negative,
// else 1 with the value, capped at INT32_MAX (more than any chain holds).
int read_skip(const ASN1_INTEGER *v, int32_t *out) {
    int64_t n = 0;
    if (ASN1_INTEGER_read_int64(&n, v)) {
        if (n < 0) return 0;
        *out = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
        return 1;
    }
    uint64_t u = 0;
    if (!ASN1_INTEGER_read_uint64(&u, v)) return 0;
    *out = INT32_MAX;
    return 1;
}

// Step 4 of the cache: the policies of certificatePolicies.  1 read, 0 a
// memory failure (data discarded, reason raised), -1 invalid (a repeated
// policy or a second anyPolicy; data discarded).
int read_policies(X509_POLICY_CACHE *cache, CERTIFICATEPOLICIES *policies, int crit) {
    const int n = VELNOR_sk_count(policies);
    if (n <= 0) return 1;
    cache->data = VELNOR_sk_create(data_cmp);
    if (cache->data == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    for (int i = 0; i < n; i++) {
        auto *policy = static_cast<POLICYINFO *>(VELNOR_sk_get(policies, i));
        const bool any = OBJ_object2nid(policy->policyid) == kNidAnyPolicy;
        if ((any && cache->anyPolicy != nullptr) ||
            (!any && vnr_policy_cache_find_data(cache, policy->policyid) != nullptr)) {
            return -1;
        }
        X509_POLICY_DATA *data = vnr_policy_data_new(policy, nullptr, crit);
        if (data == nullptr) return 0;
        if (any) {
            cache->anyPolicy = data;
        } else if (!VELNOR_sk_append(cache->data, data)) {
            vnr_policy_data_free(data);
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
        }
    }
    VELNOR_sk_qsort(cache->data);
    return 1;
}

void drop_data(X509_POLICY_CACHE *cache) {
    VELNOR_sk_destroy_all(cache->data, free_data);
    cache->data = nullptr;
    vnr_policy_data_free(cache->anyPolicy);
    cache->anyPolicy = nullptr;
}

// Steps 2-6: fills cache from the certificate's extensions.  Returns 0 on
// a memory failure, else 1 (cache->invalid says whether an extension was
// unusable).
int fill(X509_POLICY_CACHE *cache, const X509 *x) {
    int crit = -1;
    {
        vnr::handle<POLICY_CONSTRAINTS, POLICY_CONSTRAINTS_free> pcons(
            static_cast<POLICY_CONSTRAINTS *>(decode(x, kNidPolicyConstraints, &crit)));
        if (!pcons) {
            if (crit != -1) return cache->invalid = 1;
        } else {
            if (pcons->requireExplicitPolicy == nullptr && pcons->inhibitPolicyMapping == nullptr)
                return cache->invalid = 1;
            if (pcons->requireExplicitPolicy != nullptr &&
                !read_skip(pcons->requireExplicitPolicy, &cache->explicit_skip))
                return cache->invalid = 1;
            if (pcons->inhibitPolicyMapping != nullptr && !read_skip(pcons->inhibitPolicyMapping, &cache->map_skip))
                return cache->invalid = 1;
        }
    }

    struct policies_owner {
        CERTIFICATEPOLICIES *p;
        ~policies_owner() { VELNOR_sk_destroy_all(p, free_policyinfo); }
    } policies{static_cast<CERTIFICATEPOLICIES *>(decode(x, kNidCertificatePolicies, &crit))};
    if (policies.p == nullptr) {
        if (crit != -1) cache->invalid = 1;
        return 1;
    }
    const int r = read_policies(cache, policies.p, crit);
    if (r <= 0) {
        drop_data(cache);
        if (r < 0) cache->invalid = 1;
        return r < 0 ? 1 : 0;
    }
    if (cache->data == nullptr) return 1;

    auto *maps = static_cast<POLICY_MAPPINGS *>(decode(x, kNidPolicyMappings, &crit));
    if (maps == nullptr) {
        if (crit != -1) return cache->invalid = 1;
    } else {
        const int m = vnr_policy_cache_set_mapping(cache, maps);
        if (m == 0) return 0;
        if (m < 0) return cache->invalid = 1;
        // Mapped-from-anyPolicy records were appended: order the stack again
        // now, while the cache is private, so lookups never sort it.
        VELNOR_sk_qsort(cache->data);
    }

    vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> inhibit(
        static_cast<ASN1_INTEGER *>(decode(x, kNidInhibitAnyPolicy, &crit)));
    if (!inhibit) {
        if (crit != -1) cache->invalid = 1;
    } else if (!read_skip(inhibit.get(), &cache->any_skip)) {
        cache->invalid = 1;
    }
    return 1;
}

}  // namespace

extern "C" {

void vnr_policy_cache_free(X509_POLICY_CACHE *cache) {
    if (cache == nullptr || cache == &kNoPolicies) return;
    drop_data(cache);
    VNR_free(cache);
}

X509_POLICY_DATA *vnr_policy_cache_find_data(const X509_POLICY_CACHE *cache, const ASN1_OBJECT *id) {
    X509_POLICY_DATA key{};
    key.valid_policy = const_cast<ASN1_OBJECT *>(id);
    const int i = VELNOR_sk_index_of(cache->data, &key);
    return static_cast<X509_POLICY_DATA *>(VELNOR_sk_get(cache->data, i));
}

// Builds and publishes the cache; the caller holds the certificate's write
// lock.  0 when memory fails (nothing is published, so a later call tries
// again).
int vnr_policy_cache_build_locked(X509 *x, int flags_published) {
    if (__atomic_load_n(&x->policy_cache, __ATOMIC_ACQUIRE) != nullptr) return 1;
    if (!has_policy_extensions(x)) {
        // Never written through: every reader takes the cache as const.
        __atomic_store_n(&x->policy_cache, const_cast<X509_POLICY_CACHE *>(&kNoPolicies), __ATOMIC_RELEASE);
        return 1;
    }
    vnr::handle<X509_POLICY_CACHE, vnr_policy_cache_free> fresh(
        static_cast<X509_POLICY_CACHE *>(VNR_zalloc(sizeof(X509_POLICY_CACHE))));
    if (!fresh) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    fresh->any_skip = fresh->explicit_skip = fresh->map_skip = -1;
    if (!fill(fresh.get(), x)) return 0;
    // Built with the extension cache, the mark joins the flag word before
    // the word is published; only a cache built again after a memory
    // failure marks a published word, atomically.
    if (fresh->invalid) {
        if (flags_published)
            __atomic_fetch_or(&x->extension_flags, EXFLAG_INVALID_POLICY, __ATOMIC_RELAXED);
        else
            x->extension_flags |= EXFLAG_INVALID_POLICY;
    }
    __atomic_store_n(&x->policy_cache, fresh.release(), __ATOMIC_RELEASE);
    return 1;
}

const X509_POLICY_CACHE *vnr_policy_cache_set(X509 *x) {
    X509_POLICY_CACHE *cache = __atomic_load_n(&x->policy_cache, __ATOMIC_ACQUIRE);
    if (cache != nullptr) return cache;
    // The extension cache builds the policy cache with it.
    X509_check_purpose(x, -1, 0);
    cache = __atomic_load_n(&x->policy_cache, __ATOMIC_ACQUIRE);
    if (cache != nullptr) return cache;
    vnr::write_lock guard(x->lock);
    if (!guard) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_UNABLE_TO_GET_WRITE_LOCK, nullptr);
    if (!vnr_policy_cache_build_locked(x, 1)) return nullptr;
    return __atomic_load_n(&x->policy_cache, __ATOMIC_ACQUIRE);
}

}  // extern "C"

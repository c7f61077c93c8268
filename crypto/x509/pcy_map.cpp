// policyMappings (RFC 5280 4.2.1.5) applied to a certificate's policy cache:
// each issuerDomainPolicy's data gets the subjectDomainPolicy in its
// expected policy set (RFC 5280 6.1.4 (a), (b)(1)).

#include "dravik/err.h"
#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/pcy_tree.h"

namespace {

constexpr int32_t kNidAnyPolicy = 746;

void free_mapping(void *m) { POLICY_MAPPING_free(static_cast<POLICY_MAPPING *>(m)); }

struct mappings_owner {
    POLICY_MAPPINGS *maps;
    ~mappings_owner() { VELNOR_sk_destroy_all(maps, free_mapping); }
};

}  // namespace

extern "C" int vnr_policy_cache_set_mapping(X509_POLICY_CACHE *cache, POLICY_MAPPINGS *maps) {
    mappings_owner owner{maps};
    const int n = VELNOR_sk_count(maps);
    if (n <= 0) return -1;
    for (int i = 0; i < n; i++) {
        auto *map = static_cast<POLICY_MAPPING *>(VELNOR_sk_get(maps, i));
        // RFC 5280 6.1.4 (a): neither side may be anyPolicy.
        if (OBJ_object2nid(map->subjectDomainPolicy) == kNidAnyPolicy ||
            OBJ_object2nid(map->issuerDomainPolicy) == kNidAnyPolicy)
            return -1;
        X509_POLICY_DATA *data = vnr_policy_cache_find_data(cache, map->issuerDomainPolicy);
        if (data == nullptr) {
            if (cache->anyPolicy == nullptr) continue;
            // The issuer's policy is covered by its anyPolicy: a record of
            // its own, sharing anyPolicy's qualifiers (6.1.4 (b)(1)).
            data = vnr_policy_data_new(nullptr, map->issuerDomainPolicy,
                                       (cache->anyPolicy->flags & POLICY_DATA_FLAG_CRITICAL) != 0);
            if (data == nullptr) return 0;
            data->qualifier_set = cache->anyPolicy->qualifier_set;
            data->flags |= POLICY_DATA_FLAG_MAPPED_ANY | POLICY_DATA_FLAG_SHARED_QUALIFIERS;
            if (!VELNOR_sk_append(cache->data, data)) {
                vnr_policy_data_free(data);
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
            }
        } else {
            data->flags |= POLICY_DATA_FLAG_MAPPED;
        }
        if (!VELNOR_sk_append(data->expected_policy_set, map->subjectDomainPolicy))
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
        map->subjectDomainPolicy = nullptr;
    }
    return 1;
}

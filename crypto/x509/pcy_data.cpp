// Policy data records: one policy of a certificate's certificatePolicies
// (RFC 5280 4.2.1.4) with its qualifiers and, once policyMappings are read,
// the policies it maps to (the expected_policy_set of RFC 5280 6.1.2).

#include "dravik/err.h"
#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/pcy_tree.h"

namespace {

void free_qualifier(void *q) { POLICYQUALINFO_free(static_cast<POLICYQUALINFO *>(q)); }
void free_object(void *o) { ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(o)); }

}  // namespace

extern "C" {

void vnr_policy_data_free(X509_POLICY_DATA *data) {
    if (data == nullptr) return;
    ASN1_OBJECT_free(data->valid_policy);
    if ((data->flags & POLICY_DATA_FLAG_SHARED_QUALIFIERS) == 0)
        VELNOR_sk_destroy_all(data->qualifier_set, free_qualifier);
    VELNOR_sk_destroy_all(data->expected_policy_set, free_object);
    VNR_free(data);
}

// A record for policy (taking over its identifier and qualifiers) or, when
// id is given, for a copy of id without qualifiers.
X509_POLICY_DATA *vnr_policy_data_new(POLICYINFO *policy, const ASN1_OBJECT *id, int crit) {
    if (policy == nullptr && id == nullptr) return nullptr;
    vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free> copy;
    if (id != nullptr) {
        copy.reset(OBJ_dup(id));
        if (!copy) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    }
    vnr::handle<X509_POLICY_DATA, vnr_policy_data_free> data(
        static_cast<X509_POLICY_DATA *>(VNR_zalloc(sizeof(X509_POLICY_DATA))));
    if (!data) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    data->expected_policy_set = VELNOR_sk_create_empty();
    if (data->expected_policy_set == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    data->flags = crit ? POLICY_DATA_FLAG_CRITICAL : 0;
    if (copy) {
        data->valid_policy = copy.release();
    } else {
        data->valid_policy = policy->policyid;
        policy->policyid = nullptr;
    }
    if (policy != nullptr) {
        data->qualifier_set = policy->qualifiers;
        policy->qualifiers = nullptr;
    }
    return data.release();
}

}  // extern "C"

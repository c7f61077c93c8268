// The context parameters shared by AES-SIV and AES-GCM-SIV.

#include "cipher_siv_params.h"

#include "internal/err.h"
#include "internal/param_desc.h"
#include "prov/proverr.h"

#include <iterator>

// Answers parameter requests from values the caller passes in, so no cipher state is kept here.
// The getter fills a whole list, the speed and key-length helpers each judge one record already
// picked out, and the list functions publish the supported names. Failure is reported as 0 and
// left to the caller to act on.
#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

int vnr_siv_get_ctx_params(VNR_PARAM params[], bool tag_ready, const unsigned char *tag, size_t taglen,
                           size_t keylen) {
    // One walk by the names' numbers (a tag read after every message
    // compares no strings).
    using vnr_siv::siv_p;
    const auto f = vnr::pick(params, vnr_siv::kSivDesc);
    VNR_PARAM *p = f[siv_p::tag];
    // A "tag" record of another type is skipped without an error; an octet string must fit
    // exactly, so a 32-byte record for a 16-byte tag fails.
    if (p != nullptr && p->data_type == VNR_PARAM_OCTET_STRING) {
        if (!tag_ready || p->data_size != taglen || !VNR_PARAM_set_octet_string(p, tag, taglen)) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    if ((p = f[siv_p::taglen]) != nullptr && !VNR_PARAM_set_size_t(p, taglen)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    if ((p = f[siv_p::keylen]) != nullptr && !VNR_PARAM_set_size_t(p, keylen)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int vnr_siv_get_speed(const VNR_PARAM *p, unsigned int *speed, bool *present) {
    *present = p != nullptr;
    // When the record is absent *speed keeps its old value, so *present tells the two successes
    // apart.
    if (p != nullptr && !VNR_PARAM_get_uint(p, speed)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

int vnr_siv_check_keylen(const VNR_PARAM *p, size_t keylen, bool raise_mismatch) {
    if (p == nullptr) return 1;
    size_t given;
    if (!VNR_PARAM_get_size_t(p, &given)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    if (given != keylen) {
        // Without raise_mismatch the call still fails, but no error is raised.
        if (raise_mismatch) PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    return 1;
}

// "ivlen" has mask 0 and so appears in neither list.
constexpr auto kGettable = vnr::param_list<vnr_siv::kSivDesc, vnr_siv::kGet, VNR_PARAM_UNSET>();
constexpr auto kSettable = vnr::param_list<vnr_siv::kSivDesc, vnr_siv::kSet, VNR_PARAM_UNSET>();

const VNR_PARAM *vnr_siv_gettable_ctx_params(void *, void *) { return kGettable.data(); }
const VNR_PARAM *vnr_siv_settable_ctx_params(void *, void *) { return kSettable.data(); }

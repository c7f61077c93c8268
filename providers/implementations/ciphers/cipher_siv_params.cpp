// The context parameters shared by AES-SIV and AES-GCM-SIV.

#include "cipher_siv_params.h"

#include "internal/err.h"
#include "internal/param_names.h"
#include "prov/proverr.h"

#include <iterator>

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

int vnr_siv_get_ctx_params(VNR_PARAM params[], bool tag_ready, const unsigned char *tag, size_t taglen,
                           size_t keylen) {
    // One walk by the names' numbers (a tag read after every message
    // compares no strings).
    static constexpr int kIds[] = {vnr::param_id("tag"), vnr::param_id("taglen"), vnr::param_id("keylen")};
    VNR_PARAM *found[std::size(kIds)];
    vnr::param_pick(params, kIds, found);
    VNR_PARAM *p = found[0];
    if (p != nullptr && p->data_type == VNR_PARAM_OCTET_STRING) {
        if (!tag_ready || p->data_size != taglen || !VNR_PARAM_set_octet_string(p, tag, taglen)) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    if ((p = found[1]) != nullptr && !VNR_PARAM_set_size_t(p, taglen)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    if ((p = found[2]) != nullptr && !VNR_PARAM_set_size_t(p, keylen)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int vnr_siv_get_speed(const VNR_PARAM params[], unsigned int *speed, bool *present) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "speed");
    *present = p != nullptr;
    if (p != nullptr && !VNR_PARAM_get_uint(p, speed)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

int vnr_siv_check_keylen(const VNR_PARAM params[], size_t keylen, bool raise_mismatch) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "keylen");
    if (p == nullptr) return 1;
    size_t given;
    if (!VNR_PARAM_get_size_t(p, &given)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    if (given != keylen) {
        if (raise_mismatch) PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    return 1;
}

namespace {
using vnr_cipher_list::param;
const VNR_PARAM kGettable[] = {
    param("keylen", VNR_PARAM_UNSIGNED_INTEGER),
    param("taglen", VNR_PARAM_UNSIGNED_INTEGER),
    param("tag", VNR_PARAM_OCTET_STRING),
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM kSettable[] = {
    param("keylen", VNR_PARAM_UNSIGNED_INTEGER),
    param("speed", VNR_PARAM_UNSIGNED_INTEGER),
    param("tag", VNR_PARAM_OCTET_STRING),
    {nullptr, 0, nullptr, 0, 0},
};
}  // namespace

const VNR_PARAM *vnr_siv_gettable_ctx_params(void *, void *) { return kGettable; }
const VNR_PARAM *vnr_siv_settable_ctx_params(void *, void *) { return kSettable; }

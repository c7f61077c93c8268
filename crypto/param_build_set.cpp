// Build-or-set helpers over the parameter builder and the setters.

#include "internal/param_build_set.h"

#include "dravik/err.h"
#include "dravik/bn.h"
#include "internal/err.h"

// Offers a value either to a builder or to an existing record array, so one export routine serves
// both. A non-null bld takes the value and the array is ignored. Otherwise the record with that
// key is looked up and a typed setter fills it. A key the array does not hold counts as success,
// so a caller can offer everything it has and let the array choose.
int vnr_param_build_set_int(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, int num) {
    if (bld) return VNR_PARAM_BLD_push_int(bld, key, num);
    p = VNR_PARAM_find(p, key);
    return p ? VNR_PARAM_set_int(p, num) : 1;
}

int vnr_param_build_set_long(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, long num) {
    if (bld) return VNR_PARAM_BLD_push_long(bld, key, num);
    p = VNR_PARAM_find(p, key);
    return p ? VNR_PARAM_set_long(p, num) : 1;
}

int vnr_param_build_set_utf8_string(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, const char *buf) {
    if (bld) return VNR_PARAM_BLD_push_utf8_string(bld, key, buf, 0);
    p = VNR_PARAM_find(p, key);
    return p ? VNR_PARAM_set_utf8_string(p, buf) : 1;
}

int vnr_param_build_set_octet_string(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key,
                                     const unsigned char *data, size_t data_len) {
    if (bld) return VNR_PARAM_BLD_push_octet_string(bld, key, data, data_len);
    p = VNR_PARAM_find(p, key);
    return p ? VNR_PARAM_set_octet_string(p, data, data_len) : 1;
}

int vnr_param_build_set_bn(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, const BIGNUM *bn) {
    if (bld) return VNR_PARAM_BLD_push_BN(bld, key, bn);
    p = VNR_PARAM_find(p, key);
    return p ? VNR_PARAM_set_BN(p, bn) : 1;
}

int vnr_param_build_set_bn_pad(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, const BIGNUM *bn,
                               size_t sz) {
    if (bld) return VNR_PARAM_BLD_push_BN_padded(bld, key, bn, sz);
    p = VNR_PARAM_find(p, key);
    if (!p) return 1;
    // The record's size is the room there is, so sz may shrink it but not grow it.
    if (sz > p->data_size) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER, 0);
    // VNR_PARAM_set_BN pads to data_size, so narrowing a 64-byte record to sz 32 makes it write
    // exactly 32 bytes. The record stays narrowed afterwards.
    p->data_size = sz;
    return VNR_PARAM_set_BN(p, bn);
}

int vnr_param_build_set_bn_list(VNR_PARAM_BLD *bld, VNR_PARAM *params, const char *const *keys,
                                const VELNOR_SK *bns) {
    int count = VELNOR_sk_count(bns);
    // The shorter of the two lists ends the walk. A null number is skipped, and on failure the
    // values already delivered stay delivered.
    for (int i = 0; i < count && keys[i] != nullptr; ++i) {
        auto *bn = static_cast<const BIGNUM *>(VELNOR_sk_get(bns, i));
        if (bld) {
            if (bn && !VNR_PARAM_BLD_push_BN(bld, keys[i], bn)) return 0;
        } else {
            VNR_PARAM *p = VNR_PARAM_find(params, keys[i]);
            if (p && bn && !VNR_PARAM_set_BN(p, bn)) return 0;
        }
    }
    return 1;
}

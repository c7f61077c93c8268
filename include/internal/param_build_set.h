// Code that either builds a parameter array or fills a caller's array with
// the same call: with a builder each value is pushed, without one the
// matching record of the array (when present) is set.
#pragma once

#include "dravik/params.h"
#include "dravik/stack.h"

int vnr_param_build_set_int(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, int num);
int vnr_param_build_set_long(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, long num);
int vnr_param_build_set_utf8_string(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, const char *buf);
int vnr_param_build_set_octet_string(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key,
                                     const unsigned char *data, size_t data_len);
int vnr_param_build_set_bn(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, const BIGNUM *bn);
int vnr_param_build_set_bn_pad(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *key, const BIGNUM *bn,
                               size_t sz);
// keys ends with NULL; bns holds BIGNUM pointers in the same order.
int vnr_param_build_set_bn_list(VNR_PARAM_BLD *bld, VNR_PARAM *p, const char *const *keys, const VELNOR_SK *bns);

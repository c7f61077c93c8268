// Typed parameter records as the pass-phrase handling reads them: the
// record layout and a lookup by key.  A narrow stand-in until the typed
// parameters themselves arrive.
#pragma once

#include <stddef.h>

struct vnr_param_st {
    const char *key;
    unsigned int data_type;
    void *data;
    size_t data_size;
    size_t return_size;
};
typedef struct vnr_param_st VNR_PARAM;

#define VNR_PARAM_UTF8_STRING 4
#define VNR_PARAM_OCTET_STRING 5

// The first record of the array with the key, or NULL.
const VNR_PARAM *vnr_param_seam_locate(const VNR_PARAM *params, const char *key);

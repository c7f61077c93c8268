// The per-context records of the self-test and indicator callbacks, made
// and freed by the library context as two of its parts.
#ifndef VNR_INTERNAL_SELF_TEST_H
#define VNR_INTERNAL_SELF_TEST_H

#include "dravik/self_test.h"

struct VNR_SELF_TEST_CB {
    VNR_CALLBACK *cb;
    void *cbarg;
};

struct VNR_INDICATOR_CB {
    VNR_INDICATOR_CALLBACK *cb;
};

void *vnr_self_test_cb_new(VNR_LIB_CTX *ctx);
void vnr_self_test_cb_free(void *part);
void *vnr_indicator_cb_new(VNR_LIB_CTX *ctx);
void vnr_indicator_cb_free(void *part);

#endif

/* Self-test events: the code that runs a self test reports its start, may
 * offer to corrupt its test data, and reports its result; each report calls
 * the application's callback with the phase, the test type and the
 * description as a parameter array. */
#ifndef DRAVIK_SELF_TEST_H
#define DRAVIK_SELF_TEST_H

#include "dravik/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A callback that receives a parameter array and its argument. */
typedef int(VNR_CALLBACK)(const VNR_PARAM params[], void *arg);

typedef struct vnr_self_test_st VNR_SELF_TEST;
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

/* The indicator callback that a library context keeps for its providers. */
typedef int(VNR_INDICATOR_CALLBACK)(const char *type, const char *desc, const VNR_PARAM params[]);

/* Phases, as reported under "st-phase". */
#define VNR_SELF_TEST_PHASE_NONE "None"
#define VNR_SELF_TEST_PHASE_START "Start"
#define VNR_SELF_TEST_PHASE_CORRUPT "Corrupt"
#define VNR_SELF_TEST_PHASE_PASS "Pass"
#define VNR_SELF_TEST_PHASE_FAIL "Fail"

VNR_SELF_TEST *VNR_SELF_TEST_new(VNR_CALLBACK *cb, void *cbarg);
void VNR_SELF_TEST_free(VNR_SELF_TEST *st);
void VNR_SELF_TEST_begin(VNR_SELF_TEST *st, const char *type, const char *desc);
/* 1 when the callback asked for the data to be corrupted (the lowest bit of
 * the first byte is inverted), else 0. */
int VNR_SELF_TEST_corrupt_byte(VNR_SELF_TEST *st, unsigned char *bytes);
void VNR_SELF_TEST_end(VNR_SELF_TEST *st, int ret);

/* The callbacks kept per library context (NULL: the default context).  The
 * getters fill each address given, with NULL when the context has none. */
void VNR_SELF_TEST_set_callback(VNR_LIB_CTX *libctx, VNR_CALLBACK *cb, void *cbarg);
void VNR_SELF_TEST_get_callback(VNR_LIB_CTX *libctx, VNR_CALLBACK **cb, void **cbarg);
void VNR_INDICATOR_set_callback(VNR_LIB_CTX *libctx, VNR_INDICATOR_CALLBACK *cb);
void VNR_INDICATOR_get_callback(VNR_LIB_CTX *libctx, VNR_INDICATOR_CALLBACK **cb);

#ifdef __cplusplus
}
#endif

#endif

// Stand-in header: crypto/standin/ec.cpp
//
// Stand-in for crypto/ec (which puts its own header at this path): the default
// EC key key-method record the engines hand out, and the curve queries of the
// providers' security checks (crypto/standin/ec.cpp).  EC_GROUP is opaque; its
// stand-in layout is in internal/ec_records.h.
#ifndef DRAVIK_EC_H
#define DRAVIK_EC_H

#include "dravik/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ec_group_st EC_GROUP;
typedef struct ec_key_st EC_KEY;

const EC_KEY_METHOD *EC_KEY_builtin_method(void);
// The identifier of a named curve, 0 for a group of explicit parameters.
int EC_GROUP_get_curve_name(const EC_GROUP *group);
// The bit length of the group order.
int EC_GROUP_order_bits(const EC_GROUP *group);
// The NIST name of a curve ("P-256", "K-163", ...), or NULL when it has none.
const char *EC_curve_nid2nist(int nid);
// The field type of the group: 406 prime-field, 407 characteristic-two-field.
int EC_GROUP_get_field_type(const EC_GROUP *group);

// The EC key record: its group, point conversion form (2 compressed, 4
// uncompressed, 6 hybrid) and whether it can sign.  A stand-in record is
// owned by whoever made it: references are not counted.
int EC_KEY_up_ref(EC_KEY *key);
void EC_KEY_free(EC_KEY *key);
const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key);
int EC_KEY_get_conv_form(const EC_KEY *key);
int EC_KEY_can_sign(const EC_KEY *key);

#ifdef __cplusplus
}
#endif

#endif

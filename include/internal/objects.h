// Internal interface of the object identifier database.
#pragma once

#include "dravik/err.h"

#include "dravik/asn1.h"
#include "dravik/objects.h"
#include "internal/asn1_object.h"
#include "internal/bsearch.h"

#include <stdint.h>

// Common reason raised with the OBJ library when a record cannot be made.

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of entries in the table of added objects.
enum vnr_obj_added_kind {
    VNR_OBJ_ADDED_BY_CONTENT = 0,
    VNR_OBJ_ADDED_BY_SN = 1,
    VNR_OBJ_ADDED_BY_LN = 2,
    VNR_OBJ_ADDED_BY_NID = 3,
};

// The object's id: its own id field when set, else the id registered for its
// content (0 when none).  With lock set the table of added objects is read
// under its lock; without, the caller holds it.
int32_t vnr_obj_obj2nid(const ASN1_OBJECT *obj, int lock);

// Content octets to an object: the registered record for a known
// identifier, else a new (or the slot's reusable) record.  Advances *pp by
// len on success.
ASN1_OBJECT *vnr_c2i_ASN1_OBJECT(ASN1_OBJECT **slot, const unsigned char **pp, long len);

// Lookup in the table of objects added at run time; key carries the content,
// name or id the kind asks for.  NULL when not found.
ASN1_OBJECT *vnr_obj_added_find(enum vnr_obj_added_kind kind, const ASN1_OBJECT *key, int lock);

// Adds a copy of the object to the table of added objects; returns the
// object's id field, 0 on failure.  With lock clear the caller holds the
// table's lock.
int32_t vnr_obj_add_object(const ASN1_OBJECT *obj, int lock);
// Frees the table of added objects and its lock (library clean-up).
void vnr_obj_table_cleanup(void);
// The digest and key ids of a signature id; with lock clear the caller
// holds the lock of the run-time triples.
int vnr_obj_find_sigid_algs(int32_t signid, int32_t *pdig_nid, int32_t *ppkey_nid, int lock);

#ifdef __cplusplus
}
#endif

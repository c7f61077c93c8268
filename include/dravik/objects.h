/* Object identifiers: the database of built-in objects, the lookups between
 * numeric ids, names and identifiers, and their text and DER forms. */
#ifndef DRAVIK_OBJECTS_H
#define DRAVIK_OBJECTS_H

#include <stddef.h>
#include <stdint.h>

#include "dravik/bio_transport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares how object identifiers are moved between their forms: dotted text, short and long
   names, DER bytes and a numeric id. The structure stays incomplete here, so callers hold
   ASN1_OBJECT pointers and read the encoding through OBJ_der_data together with OBJ_der_length.
   The int32_t id joins the parts: names, text and objects lead to it, OBJ_nid2obj and the name
   getters lead back from it, and the signature cross-reference is written wholly in such ids. The
   OBJ_NAME registry stands apart, being keyed by a name and a type instead of an id. */
typedef struct asn1_object_st ASN1_OBJECT;

#define ERR_LIB_OBJ 8

#define OBJ_R_UNKNOWN_NID 101
#define OBJ_R_OID_EXISTS 102
#define OBJ_R_UNKNOWN_OBJECT_NAME 103

/* Numeric ids of a few objects other code names directly. */
#define NID_undef 0

ASN1_OBJECT *ASN1_OBJECT_new(void);
void ASN1_OBJECT_free(ASN1_OBJECT *obj);
ASN1_OBJECT *OBJ_dup(const ASN1_OBJECT *obj);
ASN1_OBJECT *ASN1_OBJECT_from_parts(int32_t nid, const unsigned char *data, int32_t len,
                                    const char *sn, const char *ln);
int OBJ_compare(const ASN1_OBJECT *a, const ASN1_OBJECT *b);
size_t OBJ_der_length(const ASN1_OBJECT *obj);
const unsigned char *OBJ_der_data(const ASN1_OBJECT *obj);

ASN1_OBJECT *OBJ_nid2obj(int32_t nid);
const char *OBJ_nid2shortname(int32_t nid);
const char *OBJ_nid2longname(int32_t nid);
int32_t OBJ_sn2nid(const char *sn);
int32_t OBJ_ln2nid(const char *ln);
int32_t OBJ_object2nid(const ASN1_OBJECT *obj);
ASN1_OBJECT *OBJ_txt2obj(const char *text, int numbers_only);
int32_t OBJ_text2nid(const char *text);
int OBJ_obj2text(char *buf, int size, const ASN1_OBJECT *obj, int numbers_only);
int ASN1_OBJECT_to_text(char *buf, int size, const ASN1_OBJECT *obj);

int a2d_ASN1_OBJECT(unsigned char *out, int olen, const char *text, int len);
ASN1_OBJECT *d2i_ASN1_OBJECT(ASN1_OBJECT **slot, const unsigned char **in, long len);
int i2d_ASN1_OBJECT(const ASN1_OBJECT *obj, unsigned char **out);

/* Objects created at run time. */
int32_t OBJ_create(const char *oid, const char *sn, const char *ln);
int32_t OBJ_register_object(const ASN1_OBJECT *obj);
int32_t OBJ_allocate_nids(int32_t num);
int OBJ_create_from_lines(BIO *in);
int i2a_ASN1_OBJECT(BIO *bp, const ASN1_OBJECT *a);

/* Binary search over a caller's sorted table. */
typedef int (*VNR_OBJ_compare_fn)(const void *key, const void *element);
/* The table must be sorted in the order cmp reports, because a binary search drops half of the
   remaining entries on each comparison. num counts elements and size is the bytes in one, so with
   size 8 element 3 starts 24 bytes after base. cmp receives the key first and the element second,
   so the two may have different types. */
const void *OBJ_bsearch_table(const void *key, const void *base, int num, size_t size, VNR_OBJ_compare_fn cmp);
const void *OBJ_bsearch_table_ex(const void *key, const void *base, int num, size_t size, VNR_OBJ_compare_fn cmp,
                                 int flags);

/* The name registry: names mapped to data by type; aliases name another
 * entry of the same type. */
#define OBJ_NAME_TYPE_UNDEF 0
#define OBJ_NAME_TYPE_MD_METH 1
#define OBJ_NAME_TYPE_CIPHER_METH 2
#define OBJ_NAME_TYPE_PKEY_METH 3
#define OBJ_NAME_TYPE_COMP_METH 4
#define OBJ_NAME_TYPE_MAC_METH 5
#define OBJ_NAME_TYPE_KDF_METH 6
#define OBJ_NAME_TYPE_NUM 7
/* This bit lies clear of the type numbers, so it can be combined with one and masked off again:
   0x8000 | 2 is 0x8002, an alias among the cipher methods. */
#define OBJ_NAME_ALIAS 0x8000

typedef struct OBJ_NAME {
    int32_t type;
    int32_t alias;
    const char *name;
    const char *data;
} OBJ_NAME;

/* A hash must agree with its compare function: names that compare equal must hash equal, or a
   hashed lookup can miss an entry that exists. */
typedef uint32_t (*OBJ_NAME_hash_fn)(const char *name);
typedef int (*OBJ_NAME_compare_fn)(const char *a, const char *b);
typedef void (*OBJ_NAME_free_fn)(const char *name, int type, const char *data);
typedef void (*OBJ_NAME_each_fn)(const OBJ_NAME *entry, void *arg);

int OBJ_NAME_setup(void);
int OBJ_NAME_register(const char *name, int type, const char *data);
const char *OBJ_NAME_lookup(const char *name, int type);
int OBJ_NAME_unregister(const char *name, int type);
void OBJ_NAME_for_each(int type, OBJ_NAME_each_fn fn, void *arg);
void OBJ_NAME_for_each_sorted(int type, OBJ_NAME_each_fn fn, void *arg);
int OBJ_NAME_new_index(OBJ_NAME_hash_fn hash_fn, OBJ_NAME_compare_fn cmp_fn, OBJ_NAME_free_fn free_fn);
void OBJ_NAME_remove_type(int type);

/* The signature algorithm cross-reference. */
int OBJ_sigid_to_algs(int32_t signid, int32_t *pdig_nid, int32_t *ppkey_nid);
int OBJ_find_sigid_by_algs(int32_t *psignid, int32_t dig_nid, int32_t pkey_nid);
int OBJ_add_sigid(int32_t signid, int32_t dig_id, int32_t pkey_id);
void OBJ_sigid_table_cleanup(void);

#ifdef __cplusplus
}
#endif

#endif

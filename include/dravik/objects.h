/* Object identifiers: the database of built-in objects, the lookups between
 * numeric ids, names and identifiers, and their text and DER forms. */
#ifndef DRAVIK_OBJECTS_H
#define DRAVIK_OBJECTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif

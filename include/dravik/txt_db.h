/* The text database: an in-memory table of rows of text fields, read from
 * and written to a tab-separated text file, with optional per-field hash
 * indexes that keep the rows a qualifier selects unique in that field.
 *
 * A row is an array of (number of fields + 1) text pointers.  A row read
 * from a file is one allocation (the pointer array, then its texts) whose
 * last pointer points just past its texts; a row a caller builds and inserts
 * has NULL there, and each of its field texts is then a separate allocation
 * (VNR_alloc) that the database owns. */
#ifndef DRAVIK_TXT_DB_H
#define DRAVIK_TXT_DB_H

#include "dravik/lhash.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bio_st BIO;

/* Result codes of the database's error field. */
#define DB_ERROR_OK 0                 /* a lookup ran */
#define DB_ERROR_MALLOC 1             /* allocation failure, or a row not indexed or added */
#define DB_ERROR_INDEX_CLASH 2        /* two rows share a key of a unique index */
#define DB_ERROR_INDEX_OUT_OF_RANGE 3 /* field number negative or not below the number of fields */
#define DB_ERROR_NO_INDEX 4           /* the field has no index */

/* A qualifier: 0 leaves the row out of the field's index. */
typedef int (*TXT_DB_QUAL_FN)(char **row);
/* The hash and compare functions of an index receive rows (char **). */
typedef VELNOR_LH_HASH_FN TXT_DB_HASH_FN;
typedef VELNOR_LH_COMPARE_FN TXT_DB_COMPARE_FN;

/* Public layout. */
typedef struct txt_db_st {
    int num_fields;          /* fixed at reading; every row has this many */
    VELNOR_SK *data;         /* the rows (char **), in file then insertion order */
    VELNOR_LH **index;       /* one a field: the field's index, or NULL */
    TXT_DB_QUAL_FN *qual;    /* one a field: the index's qualifier, or NULL */
    long error;              /* result code of the last operation that sets it */
    long clash_first;        /* first clash position */
    long clash_second;       /* second clash position */
    char **clash_row;        /* the existing row of a clash on insertion */
} TXT_DB;

TXT_DB *TXT_DB_read(BIO *in, int num_fields);
long TXT_DB_write(BIO *out, TXT_DB *db);
int TXT_DB_create_index(TXT_DB *db, int field, TXT_DB_QUAL_FN qual, TXT_DB_HASH_FN hash, TXT_DB_COMPARE_FN compare);
char **TXT_DB_get_by_index(TXT_DB *db, int field, char **key);
int TXT_DB_insert(TXT_DB *db, char **row);
void TXT_DB_free(TXT_DB *db);

#ifdef __cplusplus
}
#endif

#endif

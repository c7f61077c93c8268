/* The built-in lookups of a certificate store and the default locations
 * (crypto/x509/by_dir.cpp, by_file.cpp, by_store.cpp, x509_def.cpp).
 *
 * The hashed-directory lookup finds certificates and revocation lists on
 * demand in directories whose files are named after the 32-bit hash of the
 * subject (certificates, "<hash>.<n>") or issuer name (lists,
 * "<hash>.r<n>"); the file lookup loads whole PEM or DER files into the
 * store's cache; the store lookup loads from store URIs.  The default
 * locations live under the assign "Dravik:" and are overridden by the
 * environment variables SSL_CERT_DIR (a list of directories separated by
 * ";", since ":" ends a volume or assign name) and SSL_CERT_FILE. */
#ifndef DRAVIK_X509_LOOKUP_H
#define DRAVIK_X509_LOOKUP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct x509_store_st X509_STORE;
typedef struct x509_lookup_st X509_LOOKUP;
typedef struct x509_lookup_method_st X509_LOOKUP_METHOD;

/* Control commands of X509_LOOKUP_ctrl(_ex). */
#define X509_L_FILE_LOAD 1  /* file lookup: load a file (argl: file type) */
#define X509_L_ADD_DIR 2    /* directory lookup: add directories (argl: their files' type) */
#define X509_L_ADD_STORE 3  /* store lookup: remember a URI */
#define X509_L_LOAD_STORE 4 /* store lookup: load a URI's contents now */

/* File types. */
#define X509_FILETYPE_PEM 1
#define X509_FILETYPE_ASN1 2
#define X509_FILETYPE_DEFAULT 3 /* the default location, read as PEM */

/* The method records, one copy per opener. */
X509_LOOKUP_METHOD *X509_LOOKUP_hash_dir(void);
X509_LOOKUP_METHOD *X509_LOOKUP_file(void);
X509_LOOKUP_METHOD *X509_LOOKUP_store(void);

/* Loading a file into a lookup's store: the number of objects added, 0 on
 * failure. */
int X509_load_cert_file_ex(X509_LOOKUP *ctx, const char *file, int type, VNR_LIB_CTX *libctx, const char *propq);
int X509_load_cert_file(X509_LOOKUP *ctx, const char *file, int type);
int X509_load_crl_file(X509_LOOKUP *ctx, const char *file, int type);
int X509_load_cert_crl_file_ex(X509_LOOKUP *ctx, const char *file, int type, VNR_LIB_CTX *libctx,
                               const char *propq);
int X509_load_cert_crl_file(X509_LOOKUP *ctx, const char *file, int type);

/* Store set-up: 1 or 0. */
int X509_STORE_set_default_paths_ex(X509_STORE *ctx, VNR_LIB_CTX *libctx, const char *propq);
int X509_STORE_set_default_paths(X509_STORE *ctx);
int X509_STORE_load_file_ex(X509_STORE *ctx, const char *file, VNR_LIB_CTX *libctx, const char *propq);
int X509_STORE_load_file(X509_STORE *ctx, const char *file);
int X509_STORE_load_path(X509_STORE *ctx, const char *path);
int X509_STORE_load_store_ex(X509_STORE *ctx, const char *uri, VNR_LIB_CTX *libctx, const char *propq);
int X509_STORE_load_store(X509_STORE *ctx, const char *uri);
int X509_STORE_load_locations_ex(X509_STORE *ctx, const char *file, const char *dir, VNR_LIB_CTX *libctx,
                                 const char *propq);
int X509_STORE_load_locations(X509_STORE *ctx, const char *file, const char *dir);

/* The default locations and the names of the variables that override
 * them (constant texts). */
const char *X509_get_default_cert_area(void);
const char *X509_get_default_cert_dir(void);
const char *X509_get_default_cert_file(void);
const char *X509_get_default_private_dir(void);
const char *X509_get_default_cert_dir_env(void);
const char *X509_get_default_cert_file_env(void);

#ifdef __cplusplus
}
#endif

#endif

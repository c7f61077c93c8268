// The built-in lookup methods' records and slots (crypto/x509/by_dir.cpp,
// by_file.cpp, by_store.cpp).  Each opener keeps its own copy of the three
// records in its area (x509_lookup_block.h), made from these constants by
// vnr_x509_lookup_open when the opener comes.
#pragma once

#include "dravik/x509_lookup.h"
#include "internal/x509_store.h"

// The hashed-directory lookup.
int vnr_by_dir_new_item(X509_LOOKUP *lu);
void vnr_by_dir_free(X509_LOOKUP *lu);
int vnr_by_dir_ctrl(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **retp);
int vnr_by_dir_get_by_subject(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret);
int vnr_by_dir_get_by_subject_ex(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret,
                                 VNR_LIB_CTX *libctx, const char *propq);

// The file lookup.
int vnr_by_file_ctrl(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **retp);
int vnr_by_file_ctrl_ex(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **retp, VNR_LIB_CTX *libctx,
                        const char *propq);

// The store lookup.
void vnr_by_store_free(X509_LOOKUP *lu);
int vnr_by_store_ctrl(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **retp);
int vnr_by_store_ctrl_ex(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **retp, VNR_LIB_CTX *libctx,
                         const char *propq);
int vnr_by_store_get_by_subject(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret);
int vnr_by_store_get_by_subject_ex(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name,
                                   X509_OBJECT *ret, VNR_LIB_CTX *libctx, const char *propq);

// The records in the slot order of x509_lookup_method_st: name, new_item,
// free, init, shutdown, ctrl, get_by_subject, get_by_issuer_serial,
// get_by_fingerprint, get_by_alias, get_by_subject_ex, ctrl_ex.
inline constexpr X509_LOOKUP_METHOD kVnrLookupHashDir = {
    "Load certs from files in a directory", vnr_by_dir_new_item, vnr_by_dir_free, nullptr, nullptr,
    vnr_by_dir_ctrl, vnr_by_dir_get_by_subject, nullptr, nullptr, nullptr, vnr_by_dir_get_by_subject_ex, nullptr};
inline constexpr X509_LOOKUP_METHOD kVnrLookupFile = {
    "Load file into cache", nullptr, nullptr, nullptr, nullptr, vnr_by_file_ctrl, nullptr, nullptr, nullptr,
    nullptr, nullptr, vnr_by_file_ctrl_ex};
inline constexpr X509_LOOKUP_METHOD kVnrLookupStore = {
    "Load certs from STORE URIs", nullptr, vnr_by_store_free, nullptr, nullptr, vnr_by_store_ctrl,
    vnr_by_store_get_by_subject, nullptr, nullptr, nullptr, vnr_by_store_get_by_subject_ex, vnr_by_store_ctrl_ex};

enum class vnr_builtin_lookup { hash_dir, file, store };

// This opener's copy of a built-in record (x509_def.cpp).
X509_LOOKUP_METHOD *vnr_x509_builtin_lookup(vnr_builtin_lookup which);
// Fills the opener's copies from the constants (part of the component's
// opener hook, vnr_x509_trust_open).
void vnr_x509_lookup_open(void);

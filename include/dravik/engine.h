/* Engines: the legacy way for a module to supply method records and key
 * loaders, chosen by an id.  Engines are listed per opener, registered per
 * algorithm in method tables, and counted by structural references (the
 * record stays alive) and functional references (the engine is initialised
 * and usable; each also holds a structural one). */
#ifndef DRAVIK_ENGINE_H
#define DRAVIK_ENGINE_H

#include "dravik/stack.h"
#include "dravik/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The types below are incomplete here, so code using this header can hold pointers to them but
   cannot size, copy or declare one by value; an engine therefore comes from ENGINE_new and its
   fields are reached through the setters and getters. */
typedef struct engine_st ENGINE;
typedef struct rsa_meth_st RSA_METHOD;
typedef struct dsa_method_st DSA_METHOD;
typedef struct dh_method_st DH_METHOD;
typedef struct ec_key_method_st EC_KEY_METHOD;
typedef struct rand_meth_st RAND_METHOD;
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_md_st EVP_MD;
typedef struct evp_pkey_method_st EVP_PKEY_METHOD;
typedef struct evp_pkey_asn1_method_st EVP_PKEY_ASN1_METHOD;
/* The encoder header declares this same typedef. C11 and C++ accept the repetition because both
   name struct evp_pkey_st, so a change of the tag in one place breaks any source that includes
   both. */
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_st SSL;
typedef struct x509_st X509;

/* Engine flags. */
#define ENGINE_FLAG_OWN_CMD_QUERIES 0x0002
/* These flags are separate bits that fit one int for ENGINE_set_flags: this one with
   ENGINE_FLAG_SKIP_REGISTER_ALL gives 0x000C. */
#define ENGINE_FLAG_COPY_ON_LOOKUP 0x0004
#define ENGINE_FLAG_SKIP_REGISTER_ALL 0x0008

/* Method-table flags. */
#define ENGINE_TABLE_NOINIT 0x0001

/* Method kinds, for the defaults. */
#define ENGINE_KIND_RSA 0x0001
/* Kinds are single bits and can be OR-ed, for example RSA with EC gives 0x0801. The values overlap
   those of the engine flags: 0x0004 is both ENGINE_KIND_DH and ENGINE_FLAG_COPY_ON_LOOKUP, and the
   compiler will not notice a mix-up. */
#define ENGINE_KIND_DSA 0x0002
#define ENGINE_KIND_DH 0x0004
#define ENGINE_KIND_RAND 0x0008
#define ENGINE_KIND_CIPHERS 0x0040
#define ENGINE_KIND_DIGESTS 0x0080
#define ENGINE_KIND_PKEY_METHS 0x0200
#define ENGINE_KIND_PKEY_ASN1_METHS 0x0400
#define ENGINE_KIND_EC 0x0800
/* This mask is wider than the kinds above, which OR together to 0x0ECF. Test a kind with a bitwise
   AND, since a value holding each named kind still does not compare equal to this one. */
#define ENGINE_KIND_ALL 0xFFFF

/* Command flags. */
#define ENGINE_CMD_NUMERIC 0x0001
#define ENGINE_CMD_STRING 0x0002
#define ENGINE_CMD_NO_INPUT 0x0004

/* Query commands of ENGINE_ctrl. */
#define ENGINE_Q_HAS_CTRL 10
/* The queries take 10 to 18 and share the cmd argument with an engine's own commands, so a new
   query has to stay below ENGINE_CMD_BASE to keep the two ranges apart. */
#define ENGINE_Q_FIRST_CMD 11
#define ENGINE_Q_NEXT_CMD 12
#define ENGINE_Q_CMD_BY_NAME 13
/* Names and descriptions have a length query just before the text query: 14 then 15 for the name,
   16 then 17 for the description. */
#define ENGINE_Q_NAME_LEN 14
#define ENGINE_Q_NAME 15
#define ENGINE_Q_DESC_LEN 16
#define ENGINE_Q_DESC 17
#define ENGINE_Q_CMD_FLAGS 18

/* The first command number an engine may define for itself. */
#define ENGINE_CMD_BASE 200

/* One command definition; a table ends with number 0 or a NULL name. */
typedef struct ENGINE_CMD_DEF {
    /* Zero ends the table, so it cannot serve as a command number. A table with two commands could
       hold 200, 201 and then an entry with 0; without that last entry a walk would run past the
       array. */
    unsigned int cmd_num;
    /* NULL here also ends the table, so an entry without a name hides itself and whatever follows
       it. */
    const char *cmd_name;
    const char *cmd_desc;
    /* Holds ENGINE_CMD_ bits, which tell what kind of input the command takes. */
    unsigned int cmd_flags;
} ENGINE_CMD_DEF;

/* The destroy, init and finish handlers share this type, so the compiler cannot tell when one is
   passed to the setter of another. */
typedef int (*ENGINE_GEN_INT_FUNC_PTR)(ENGINE *e);
/* The parameters match those of ENGINE_ctrl. The function pointer f has a generic type because C
   does not promise that a void pointer can carry one; the handler must cast f back to its real
   type before calling it. */
typedef int (*ENGINE_CTRL_FUNC_PTR)(ENGINE *e, int cmd, long i, void *p, void (*f)(void));
/* Private and public loaders have the same type and no argument says which key is wanted, so an
   engine offering both needs a separate function for each or one that works for either. */
typedef EVP_PKEY *(*ENGINE_LOAD_KEY_PTR)(ENGINE *e, const char *key_id, UI_METHOD *ui_method,
                                          void *callback_data);
/* The certificate, the key and the further stack come back through the double pointers, while the
   int is left for the status. */
typedef int (*ENGINE_SSL_CLIENT_CERT_PTR)(ENGINE *e, SSL *ssl, VELNOR_SK *ca_dn, X509 **pcert,
                                          EVP_PKEY **pkey, VELNOR_SK **pother, UI_METHOD *ui_method,
                                          void *callback_data);
/* Sources: with a NULL out method, the list of numbers and its count;
 * otherwise the method for the number, non-zero when there is one. */
typedef int (*ENGINE_CIPHERS_PTR)(ENGINE *e, const EVP_CIPHER **cipher, const int **nids, int nid);
/* In list mode the caller receives a pointer to the engine's own number array, so the array must
   still exist after the return: a static one works, a local one does not. An engine with two
   digests sets the pointer and returns 2. */
typedef int (*ENGINE_DIGESTS_PTR)(ENGINE *e, const EVP_MD **digest, const int **nids, int nid);
/* The method comes back without const here, unlike the cipher and digest sources, so the signature
   does not stop a caller from changing the record. */
typedef int (*ENGINE_PKEY_METHS_PTR)(ENGINE *e, EVP_PKEY_METHOD **pmeth, const int **nids, int nid);
typedef int (*ENGINE_PKEY_ASN1_METHS_PTR)(ENGINE *e, EVP_PKEY_ASN1_METHOD **ameth, const int **nids,
                                          int nid);

/* Reasons of library 38. */
#define ENGINE_R_ALREADY_LOADED 100
/* The reason numbers have gaps, such as 106 followed by 108, so they cannot index an array
   directly. A new reason needs a value not used in this list. */
#define ENGINE_R_UNIMPLEMENTED_PUBLIC_KEY_METHOD 101
#define ENGINE_R_ENGINE_CONFIGURATION_ERROR 102
#define ENGINE_R_CONFLICTING_ENGINE_ID 103
#define ENGINE_R_DSO_FAILURE 104
#define ENGINE_R_ENGINE_IS_NOT_IN_LIST 105
#define ENGINE_R_FINISH_FAILED 106
#define ENGINE_R_ID_OR_NAME_MISSING 108
#define ENGINE_R_INIT_FAILED 109
#define ENGINE_R_INTERNAL_LIST_ERROR 110
#define ENGINE_R_NOT_LOADED 112
#define ENGINE_R_NO_SUCH_ENGINE 116
#define ENGINE_R_NOT_INITIALISED 117
#define ENGINE_R_CTRL_COMMAND_NOT_IMPLEMENTED 119
#define ENGINE_R_NO_CONTROL_FUNCTION 120
#define ENGINE_R_NO_LOAD_FUNCTION 125
#define ENGINE_R_FAILED_LOADING_PRIVATE_KEY 128
#define ENGINE_R_FAILED_LOADING_PUBLIC_KEY 129
#define ENGINE_R_NO_REFERENCE 130
#define ENGINE_R_DSO_NOT_FOUND 132
#define ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER 133
#define ENGINE_R_CMD_NOT_EXECUTABLE 134
#define ENGINE_R_COMMAND_TAKES_INPUT 135
#define ENGINE_R_COMMAND_TAKES_NO_INPUT 136
#define ENGINE_R_INVALID_CMD_NAME 137
#define ENGINE_R_INVALID_CMD_NUMBER 138
#define ENGINE_R_INVALID_ARGUMENT 143
#define ENGINE_R_NO_INDEX 144
#define ENGINE_R_VERSION_INCOMPATIBILITY 145
#define ENGINE_R_UNIMPLEMENTED_CIPHER 146
#define ENGINE_R_UNIMPLEMENTED_DIGEST 147
#define ENGINE_R_ENGINES_SECTION_ERROR 148
#define ENGINE_R_ENGINE_SECTION_ERROR 149
#define ENGINE_R_INVALID_STRING 150
#define ENGINE_R_INVALID_INIT_VALUE 151

/* Creation, references and fields. */
ENGINE *ENGINE_new(void);
int ENGINE_up_ref(ENGINE *e);
int ENGINE_free(ENGINE *e);
int ENGINE_set_id(ENGINE *e, const char *id);
const char *ENGINE_get_id(const ENGINE *e);
int ENGINE_set_name(ENGINE *e, const char *name);
const char *ENGINE_get_name(const ENGINE *e);
int ENGINE_set_destroy_handler(ENGINE *e, ENGINE_GEN_INT_FUNC_PTR f);
ENGINE_GEN_INT_FUNC_PTR ENGINE_get_destroy_handler(const ENGINE *e);
int ENGINE_set_init_handler(ENGINE *e, ENGINE_GEN_INT_FUNC_PTR f);
ENGINE_GEN_INT_FUNC_PTR ENGINE_get_init_handler(const ENGINE *e);
int ENGINE_set_finish_handler(ENGINE *e, ENGINE_GEN_INT_FUNC_PTR f);
ENGINE_GEN_INT_FUNC_PTR ENGINE_get_finish_handler(const ENGINE *e);
int ENGINE_set_ctrl_handler(ENGINE *e, ENGINE_CTRL_FUNC_PTR f);
ENGINE_CTRL_FUNC_PTR ENGINE_get_ctrl_handler(const ENGINE *e);
int ENGINE_set_flags(ENGINE *e, int flags);
int ENGINE_get_flags(const ENGINE *e);
int ENGINE_set_cmd_table(ENGINE *e, const ENGINE_CMD_DEF *defns);
const ENGINE_CMD_DEF *ENGINE_get_cmd_table(const ENGINE *e);
int ENGINE_set_private_key_loader(ENGINE *e, ENGINE_LOAD_KEY_PTR f);
ENGINE_LOAD_KEY_PTR ENGINE_get_private_key_loader(const ENGINE *e);
int ENGINE_set_public_key_loader(ENGINE *e, ENGINE_LOAD_KEY_PTR f);
ENGINE_LOAD_KEY_PTR ENGINE_get_public_key_loader(const ENGINE *e);
int ENGINE_set_client_cert_loader(ENGINE *e, ENGINE_SSL_CLIENT_CERT_PTR f);
ENGINE_SSL_CLIENT_CERT_PTR ENGINE_get_client_cert_loader(const ENGINE *e);
int ENGINE_set_extra_data(ENGINE *e, int idx, void *arg);
void *ENGINE_get_extra_data(const ENGINE *e, int idx);

/* The engine list. */
int ENGINE_add(ENGINE *e);
int ENGINE_remove(ENGINE *e);
ENGINE *ENGINE_get_first(void);
ENGINE *ENGINE_get_last(void);
ENGINE *ENGINE_get_next(ENGINE *e);
ENGINE *ENGINE_get_prev(ENGINE *e);
ENGINE *ENGINE_by_id(const char *id);

/* Functional references. */
int ENGINE_init(ENGINE *e);
int ENGINE_finish(ENGINE *e);

/* Key loading. */
EVP_PKEY *ENGINE_load_private_key(ENGINE *e, const char *key_id, UI_METHOD *ui_method, void *callback_data);
EVP_PKEY *ENGINE_load_public_key(ENGINE *e, const char *key_id, UI_METHOD *ui_method, void *callback_data);
/* The parameters follow ENGINE_SSL_CLIENT_CERT_PTR in the same order, so a change to one signature
   has to be made in the other. */
int ENGINE_load_ssl_client_cert(ENGINE *e, SSL *s, VELNOR_SK *ca_dn, X509 **pcert, EVP_PKEY **ppkey,
                                VELNOR_SK **pother, UI_METHOD *ui_method, void *callback_data);

/* Controls and defaults. */
int ENGINE_ctrl(ENGINE *e, int cmd, long i, void *p, void (*f)(void));
/* Takes the command by name where ENGINE_ctrl takes a number; i, p and f have the same types in
   both. */
int ENGINE_ctrl_cmd(ENGINE *e, const char *cmd_name, long i, void *p, void (*f)(void), int cmd_optional);
int ENGINE_cmd_is_executable(ENGINE *e, int cmd);
/* The argument is text, with no place for a pointer or a callback, so this form suits commands
   whose input can be written as a string or that take none. */
int ENGINE_ctrl_cmd_string(ENGINE *e, const char *cmd_name, const char *arg, int cmd_optional);
/* The flags are ENGINE_KIND_ bits, not ENGINE_FLAG_ ones: RSA with RAND is 0x0009. */
int ENGINE_set_default_by_flags(ENGINE *e, unsigned int flags);
int ENGINE_set_default_string(ENGINE *e, const char *def_list);
int ENGINE_register_all_kinds(ENGINE *e);
int ENGINE_register_all_engines(void);

/* Method tables. */
unsigned int ENGINE_get_table_flags(void);
/* No engine is passed, so the setting does not belong to a single engine. */
void ENGINE_set_table_flags(unsigned int flags);

/* RSA, DSA, DH, EC and RAND repeat the same seven functions, with one method record per engine and
   no algorithm number. A change to the pattern should be carried through the five groups. */
int ENGINE_set_rsa(ENGINE *e, const RSA_METHOD *rsa_meth);
const RSA_METHOD *ENGINE_get_rsa(const ENGINE *e);
ENGINE *ENGINE_get_rsa_engine(void);
int ENGINE_register_rsa(ENGINE *e);
int ENGINE_set_default_rsa(ENGINE *e);
void ENGINE_unregister_rsa(ENGINE *e);
/* Unlike the register call for one engine, this returns nothing, so a caller cannot learn from it
   whether some engine failed to register. */
void ENGINE_register_all_rsa(void);

int ENGINE_set_dsa(ENGINE *e, const DSA_METHOD *dsa_meth);
const DSA_METHOD *ENGINE_get_dsa(const ENGINE *e);
ENGINE *ENGINE_get_dsa_engine(void);
int ENGINE_register_dsa(ENGINE *e);
int ENGINE_set_default_dsa(ENGINE *e);
void ENGINE_unregister_dsa(ENGINE *e);
void ENGINE_register_all_dsa(void);

int ENGINE_set_dh(ENGINE *e, const DH_METHOD *dh_meth);
const DH_METHOD *ENGINE_get_dh(const ENGINE *e);
ENGINE *ENGINE_get_dh_engine(void);
int ENGINE_register_dh(ENGINE *e);
int ENGINE_set_default_dh(ENGINE *e);
void ENGINE_unregister_dh(ENGINE *e);
void ENGINE_register_all_dh(void);

int ENGINE_set_ec(ENGINE *e, const EC_KEY_METHOD *ec_meth);
const EC_KEY_METHOD *ENGINE_get_ec(const ENGINE *e);
ENGINE *ENGINE_get_ec_engine(void);
int ENGINE_register_ec(ENGINE *e);
int ENGINE_set_default_ec(ENGINE *e);
void ENGINE_unregister_ec(ENGINE *e);
void ENGINE_register_all_ec(void);

int ENGINE_set_rand(ENGINE *e, const RAND_METHOD *rand_meth);
const RAND_METHOD *ENGINE_get_rand(const ENGINE *e);
ENGINE *ENGINE_get_rand_engine(void);
int ENGINE_register_rand(ENGINE *e);
int ENGINE_set_default_rand(ENGINE *e);
void ENGINE_unregister_rand(ENGINE *e);
void ENGINE_register_all_rand(void);

/* From here on an engine supplies a callback instead of a record, because one engine may serve
   many algorithm numbers of the same kind. */
int ENGINE_set_ciphers(ENGINE *e, ENGINE_CIPHERS_PTR f);
ENGINE_CIPHERS_PTR ENGINE_get_ciphers(const ENGINE *e);
/* The lookup needs a nid, since different engines may serve different ciphers; compare
   ENGINE_get_rsa_engine, which takes no argument. */
ENGINE *ENGINE_get_cipher_engine(int nid);
const EVP_CIPHER *ENGINE_get_cipher(ENGINE *e, int nid);
int ENGINE_register_ciphers(ENGINE *e);
int ENGINE_set_default_ciphers(ENGINE *e);
void ENGINE_unregister_ciphers(ENGINE *e);
void ENGINE_register_all_ciphers(void);

int ENGINE_set_digests(ENGINE *e, ENGINE_DIGESTS_PTR f);
ENGINE_DIGESTS_PTR ENGINE_get_digests(const ENGINE *e);
ENGINE *ENGINE_get_digest_engine(int nid);
const EVP_MD *ENGINE_get_digest(ENGINE *e, int nid);
int ENGINE_register_digests(ENGINE *e);
int ENGINE_set_default_digests(ENGINE *e);
void ENGINE_unregister_digests(ENGINE *e);
void ENGINE_register_all_digests(void);

int ENGINE_set_pkey_meths(ENGINE *e, ENGINE_PKEY_METHS_PTR f);
ENGINE_PKEY_METHS_PTR ENGINE_get_pkey_meths(const ENGINE *e);
ENGINE *ENGINE_get_pkey_meth_engine(int nid);
EVP_PKEY_METHOD *ENGINE_get_pkey_meth(ENGINE *e, int nid);
int ENGINE_register_pkey_meths(ENGINE *e);
int ENGINE_set_default_pkey_meths(ENGINE *e);
void ENGINE_unregister_pkey_meths(ENGINE *e);
void ENGINE_register_all_pkey_meths(void);

int ENGINE_set_pkey_asn1_meths(ENGINE *e, ENGINE_PKEY_ASN1_METHS_PTR f);
ENGINE_PKEY_ASN1_METHS_PTR ENGINE_get_pkey_asn1_meths(const ENGINE *e);
ENGINE *ENGINE_get_pkey_asn1_meth_engine(int nid);
EVP_PKEY_ASN1_METHOD *ENGINE_get_pkey_asn1_meth(ENGINE *e, int nid);
int ENGINE_register_pkey_asn1_meths(ENGINE *e);
int ENGINE_set_default_pkey_asn1_meths(ENGINE *e);
void ENGINE_unregister_pkey_asn1_meths(ENGINE *e);
void ENGINE_register_all_pkey_asn1_meths(void);
const EVP_PKEY_ASN1_METHOD *ENGINE_get_pkey_asn1_meth_str(ENGINE *e, const char *str, int len);
/* Where ENGINE_get_pkey_asn1_meth_str is given the engine to ask, this one takes a pointer to an
   engine pointer, through which the engine behind the method can be handed back. */
const EVP_PKEY_ASN1_METHOD *ENGINE_pkey_asn1_find_str(ENGINE **pe, const char *str, int len);

/* Built-in engines and the "engines" configuration module. */
int ENGINE_load_builtin_set(void);
int ENGINE_register_conf_module(void);

#ifdef __cplusplus
}
#endif

#endif

/* Configuration files: the parser's methods, the value store, the NCONF and
 * table-based interfaces, configuration modules and the settings of loading
 * at initialisation. */
#ifndef DRAVIK_CONF_H
#define DRAVIK_CONF_H

#include <stddef.h>

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/init.h"
#include "dravik/lhash.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Models a configuration as a CONF object that joins a table of dialect operations to one hash
   table of CONF_VALUE elements. A caller picks a CONF_METHOD, makes a CONF from it, loads text
   from a named source or a BIO, and then looks values up by section and name. The CONF_table_
   calls work on a bare table instead of an object. The module calls take a loaded CONF or a file
   name and connect named modules to init and finish callbacks through module instances. */
typedef struct conf_st CONF;
typedef struct conf_method_st CONF_METHOD;
typedef struct conf_module_st CONF_MODULE;
typedef struct conf_imodule_st CONF_MODULE_INSTANCE;

/* One element of the table: an entry (section, name, value), or a section
 * record (section, NULL name, and in place of the value the stack of the
 * section's entries). */
typedef struct conf_value_st {
    char *section;
    char *name;
    /* Check name before reading this as text: in a section record the pointer is really a stack
       and must be cast. A section a holding b = 1 gives two elements, (a, NULL, stack) and (a, b,
       "1"). */
    char *value;
} CONF_VALUE;

/* The operations of a dialect. */
struct conf_method_st {
    const char *name;
    /* Receives the method itself because no object exists yet; the other operations are handed a
       CONF. */
    CONF *(*create)(CONF_METHOD *method);
    int (*init)(CONF *conf);
    int (*destroy)(CONF *conf);
    int (*destroy_data)(CONF *conf);
    /* Reads from a BIO the caller has already opened, whereas load is given a name. */
    int (*load_bio)(CONF *conf, BIO *bp, long *eline);
    int (*dump)(const CONF *conf, BIO *bp);
    /* Whether plain char is signed depends on the platform, so a byte above 127 can arrive
       negative; convert it to unsigned char before using it as a table index. */
    int (*is_number)(const CONF *conf, char c);
    int (*to_int)(const CONF *conf, char c);
    int (*load)(CONF *conf, const char *name, long *eline);
};

/* A loaded configuration. */
struct conf_st {
    /* A pointer, not a copy, so the method table has to outlive the configuration. */
    CONF_METHOD *meth;
    void *meth_data;
    /* Entries and section records share this one table, so a walk over it meets both kinds. */
    VELNOR_LH *data;
    int flag_dollarid;
    int flag_abspath;
    char *includedir;
    VNR_LIB_CTX *libctx;
};

/* The settings of configuration loading at initialisation. */
struct VELNOR_INIT_SETTINGS {
    char *filename;
    char *appname;
    /* Has the same type as the flags argument of CONF_modules_load, so CONF_LOAD_ bits fit
       unchanged. */
    unsigned long flags;
};
typedef struct VELNOR_INIT_SETTINGS VELNOR_CONFIG_SETTINGS;

/* This and the next typedef name function types, so parameters add a star; CONF_list_cb is already
   a pointer type. */
typedef int conf_init_func(CONF_MODULE_INSTANCE *md, const CONF *cnf);
typedef void conf_finish_func(CONF_MODULE_INSTANCE *md);
/* The length travels separately, so a callback should read len bytes and not rely on a terminator
   after the element. */
typedef int (*CONF_list_cb)(const char *elem, int len, void *usr);

/* Loading flags of the module runner. */
#define CONF_LOAD_IGNORE_ERRORS 0x01UL
/* Every flag has a bit of its own, so they combine with OR: this one with
   CONF_LOAD_IGNORE_MISSING_FILE gives 0x12. */
#define CONF_LOAD_IGNORE_RETURN_CODES 0x02UL
#define CONF_LOAD_SILENT 0x04UL
#define CONF_LOAD_NO_SHARED_OBJECT 0x08UL
#define CONF_LOAD_IGNORE_MISSING_FILE 0x10UL
#define CONF_LOAD_DEFAULT_SECTION 0x20UL

/* Reasons of the configuration library. */
#define CONF_R_MISSING_CLOSE_SQUARE_BRACKET 100
/* The reasons run from 100 to 127 without a gap, so a new one needs a number above 127. */
#define CONF_R_MISSING_EQUAL_SIGN 101
#define CONF_R_NO_CLOSE_BRACE 102
#define CONF_R_UNABLE_TO_CREATE_NEW_SECTION 103
#define CONF_R_VARIABLE_HAS_NO_VALUE 104
#define CONF_R_NO_CONF 105
#define CONF_R_NO_CONF_OR_ENVIRONMENT_VARIABLE 106
#define CONF_R_NO_SECTION 107
#define CONF_R_NO_VALUE 108
#define CONF_R_MODULE_INITIALIZATION_ERROR 109
#define CONF_R_ERROR_LOADING_DSO 110
#define CONF_R_RECURSIVE_DIRECTORY_INCLUDE 111
#define CONF_R_MISSING_INIT_FUNCTION 112
#define CONF_R_UNKNOWN_MODULE_NAME 113
#define CONF_R_NO_SUCH_FILE 114
#define CONF_R_LIST_CANNOT_BE_NULL 115
#define CONF_R_VARIABLE_EXPANSION_TOO_LONG 116
#define CONF_R_SSL_COMMAND_SECTION_EMPTY 117
#define CONF_R_SSL_COMMAND_SECTION_NOT_FOUND 118
#define CONF_R_SSL_SECTION_EMPTY 119
#define CONF_R_SSL_SECTION_NOT_FOUND 120
#define CONF_R_NUMBER_TOO_LARGE 121
#define CONF_R_INVALID_PRAGMA 122
#define CONF_R_MANDATORY_BRACES_IN_VARIABLE_EXPANSION 123
#define CONF_R_VELNOR_CONF_REFERENCES_MISSING_SECTION 124
#define CONF_R_RELATIVE_PATH 125
#define CONF_R_RECURSIVE_SECTION_REFERENCE 126
/* Includes nested deeper than the parser allows. */
#define CONF_R_INCLUDE_NESTING_TOO_DEEP 127

/* The two dialects. */
CONF_METHOD *NCONF_method_default(void);
CONF_METHOD *NCONF_method_win32(void);

/* Configuration objects. */
CONF *NCONF_new_ex(VNR_LIB_CTX *libctx, CONF_METHOD *meth);
CONF *NCONF_new(CONF_METHOD *meth);
void NCONF_free(CONF *conf);
void NCONF_clear(CONF *conf);
VNR_LIB_CTX *NCONF_library_context(const CONF *conf);
int NCONF_load(CONF *conf, const char *file, long *eline);
int NCONF_load_bio(CONF *conf, BIO *bp, long *eline);
int NCONF_dump_bio(const CONF *conf, BIO *bp);
VELNOR_SK *NCONF_get_section(const CONF *conf, const char *section);
char *NCONF_get_string(const CONF *conf, const char *group, const char *name);
/* The return value is kept for the status and the number goes through result, so a stored 0 can be
   told from a failure. */
int NCONF_get_number_e(const CONF *conf, const char *group, const char *name, long *result);
VELNOR_SK *NCONF_section_names(const CONF *conf);

/* The table-based forms: a bare table stands for an object. */
int CONF_set_table_method(CONF_METHOD *meth);
VELNOR_LH *CONF_load(VELNOR_LH *conf, const char *file, long *eline);
/* No method can be passed here; CONF_set_table_method takes no table either, so its choice cannot
   differ from one table to another. */
VELNOR_LH *CONF_table_load_bio(VELNOR_LH *conf, BIO *bp, long *eline);
VELNOR_SK *CONF_table_get_section(VELNOR_LH *conf, const char *section);
char *CONF_table_get_string(VELNOR_LH *conf, const char *group, const char *name);
/* The number is the return value itself, leaving no separate status; use NCONF_get_number_e where
   a failure must be noticed. */
long CONF_table_get_number(VELNOR_LH *conf, const char *group, const char *name);
void CONF_table_free(VELNOR_LH *conf);
int CONF_table_dump_bio(VELNOR_LH *conf, BIO *out);

/* Settings of loading at initialisation. */
VELNOR_CONFIG_SETTINGS *VELNOR_config_settings_new(void);
void VELNOR_config_settings_free(VELNOR_CONFIG_SETTINGS *settings);

/* Modules. */
int CONF_module_add(const char *name, conf_init_func *ifunc, conf_finish_func *ffunc);
void CONF_add_builtin_modules(void);
int CONF_modules_load(const CONF *cnf, const char *appname, unsigned long flags);
int CONF_modules_load_config_ex(VNR_LIB_CTX *libctx, const char *filename, const char *appname,
                                unsigned long flags);
int CONF_modules_load_config(const char *filename, const char *appname, unsigned long flags);
void CONF_modules_end(void);
void CONF_modules_release(int all);
char *CONF_default_config_file(void);
/* The arg pointer is what list_cb receives as usr. */
int CONF_parse_list(const char *list, int sep, int nospc, CONF_list_cb list_cb, void *arg);
int VELNOR_configure(const char *appname);

const char *CONF_module_instance_get_name(const CONF_MODULE_INSTANCE *md);
const char *CONF_module_instance_get_value(const CONF_MODULE_INSTANCE *md);
void *CONF_module_instance_get_user_data(const CONF_MODULE_INSTANCE *md);
void CONF_module_instance_set_user_data(CONF_MODULE_INSTANCE *md, void *data);
CONF_MODULE *CONF_module_instance_get_module(const CONF_MODULE_INSTANCE *md);
unsigned long CONF_module_instance_get_flags(const CONF_MODULE_INSTANCE *md);
void CONF_module_instance_set_flags(CONF_MODULE_INSTANCE *md, unsigned long flags);
/* Module data is separate from instance data: instances that belong to the same module reach the
   same pointer here. */
void *CONF_module_get_user_data(CONF_MODULE *pmod);
void CONF_module_set_user_data(CONF_MODULE *pmod, void *data);

#ifdef __cplusplus
}
#endif

#endif

// The configuration layer's internal side: the value store's primitives,
// the parser's helpers, the module runner's steps and the command sets of
// the "ssl_conf" module.
#pragma once

#include "internal/callback.h"

#include "dravik/buffer.h"
#include "dravik/err.h"

#include "dravik/conf.h"

// Most bytes a value may grow to through variable expansion.
constexpr size_t VNR_CONF_MAX_CONF_VALUE_LENGTH = 65536;
// Most files open at once through nested includes (the first file counts).
constexpr int VNR_CONF_MAX_INCLUDE_DEPTH = 16;

// ---- the value store ---------------------------------------------------------
// Whether a method record is one of the library's own dialects.
bool vnr_conf_method_is_own(const CONF_METHOD *meth);
// Calls a function of a method record: directly for the library's own
// dialects, else through vnr_call (the record's layout is public, so an
// application's record cannot keep the kinds of its functions).
template <typename R, typename... A, typename... B>
R vnr_conf_call(const CONF_METHOD *meth, R (*fn)(A...), B &&...args) {
    if (vnr_conf_method_is_own(meth)) return fn(std::forward<B>(args)...);
    return vnr_call(fn, std::forward<B>(args)...);
}

int conf_new_data(CONF *conf);
void conf_free_data(CONF *conf);
CONF_VALUE *conf_new_section(CONF *conf, const char *section);
// conf_new_section for a section the caller has just looked up and not found
// (conf and its table present).
CONF_VALUE *conf_add_section(CONF *conf, const char *section);
CONF_VALUE *conf_get_section(const CONF *conf, const char *section);
VELNOR_SK *conf_get_section_values(const CONF *conf, const char *section);
// An entry (no section yet) holding its name and value in its own
// allocation; the texts need not end in a NUL.
CONF_VALUE *conf_new_entry(const char *name, size_t name_len, const char *value, size_t value_len);
int conf_add_value(CONF *conf, CONF_VALUE *section, CONF_VALUE *value);
char *conf_get_string(const CONF *conf, const char *section, const char *name);
long conf_get_number(const CONF *conf, const char *section, const char *name);
// Places a bare table in a temporary object.
void CONF_table_object_init(CONF *conf, VELNOR_LH *hash);

// ---- the parser -----------------------------------------------------------------
int str_copy(CONF *conf, char *section, char **pto, char *from);
// The value of a raw text (quotes, escapes and variables resolved) into buf,
// NUL-terminated; its length in *len.
int conf_expand_value(CONF *conf, char *section, BUF_MEM *buf, char *from, size_t *len);
int parsebool(const char *pval, int *flag);

// The library contexts keep the configuration's diagnostics flag, and
// register at start-up the calls that read and set it.
void vnr_conf_set_diagnostics_calls(int (*get)(VNR_LIB_CTX *ctx), void (*set)(VNR_LIB_CTX *ctx, int value));

// ---- modules --------------------------------------------------------------------
int vnr_config_load_once(const VELNOR_INIT_SETTINGS *settings);
void vnr_config_skip(void);
void vnr_config_modules_free(void);

// The built-in modules: the configuration's own ("ssl_conf"), and those of
// the layers above, whose owners register their adders in the base step of
// their start-up hooks; CONF_add_builtin_modules adds its own, then the
// registered ones in the order of the hooks (a module is found by its name,
// so the order changes nothing).  Registering fails when the table is full.
int vnr_conf_register_builtin_module(int (*add)(void));
int conf_add_ssl_conf_module(void);

// Copies a text with the platform's general-purpose allocation.
char *vnr_conf_gp_strdup(const char *text);

// ---- the "ssl_conf" command sets ----------------------------------------------------
struct SSL_CONF_COMMAND_PAIR {
    char *cmd;
    char *arg;
};
struct vnr_ssl_conf_set_st {
    char *name;
    SSL_CONF_COMMAND_PAIR *cmds;
    size_t cmd_count;
};
typedef vnr_ssl_conf_set_st SSL_CONF_COMMAND_SET;

int ssl_module_init(CONF_MODULE_INSTANCE *md, const CONF *cnf);
void ssl_conf_module_free(CONF_MODULE_INSTANCE *md);
int vnr_ssl_conf_find_set(const char *name, size_t *idx);
const SSL_CONF_COMMAND_PAIR *vnr_ssl_conf_get_set(size_t idx, const char **name, size_t *cnt);
void vnr_ssl_conf_get_command(const SSL_CONF_COMMAND_PAIR *cmds, size_t idx, const char **cmd,
                              const char **arg);

// Common reasons the configuration layer raises.

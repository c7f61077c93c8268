// The configuration interface: NCONF operations on objects, the
// table-based operations on bare tables, number reading and the settings of
// loading at initialisation.

#include "internal/conf.h"

#include "dravik/crypto_str.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// The stored method is filled on first use and then kept, so the table-based operations share one
// dialect until CONF_set_table_method replaces it.
CONF_METHOD *table_method() {
    vnr_conf_block &b = vnr_g().conf;
    if (b.table_method == nullptr) b.table_method = NCONF_method_default();
    return b.table_method;
}

int sort_names(const void *a, const void *b) {
    return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

// An entry without a name stands for the section itself; entries with a name are its values and
// are skipped. The list holds the table's own section pointers, so it must not outlive the
// configuration.
void collect_section_name(void *p, void *arg) {
    auto *v = static_cast<CONF_VALUE *>(p);
    auto *names = static_cast<VELNOR_SK **>(arg);
    if (*names == nullptr || v->name != nullptr) return;
    if (!VELNOR_sk_append(*names, v->section)) {
        // A failed append drops the whole list, and the null left behind makes the remaining
        // visits return at once. NCONF_section_names sees that null through the same pointer and
        // returns it, so a caller never gets a partial list.
        VELNOR_sk_destroy(*names);
        *names = nullptr;
    }
}

// The general-purpose allocation of the platform, for the settings record.
void *gp_alloc(size_t n) {
    ExecIFace *exec = vnr_g().frame.exec;
    return exec->AllocVecTags(exec, static_cast<uint32>(n), MEMF_CLEAR);
}
// Counterpart of gp_alloc: the settings record and its texts must come back here, not through
// VNR_free. Null is accepted, so a half-filled record can be released.
void gp_free(void *p) {
    if (p == nullptr) return;
    ExecIFace *exec = vnr_g().frame.exec;
    exec->FreeVec(exec, p);
}

}  // namespace

// Wraps a bare table in an object on the caller's stack. The table is stored after init has run,
// so whatever init leaves in data is replaced by it.
void CONF_table_object_init(CONF *conf, VELNOR_LH *hash) {
    CONF_METHOD *meth = table_method();
    vnr_conf_call(meth, meth->init, conf);
    conf->data = hash;
}

// Errors raised by the look-up are taken back, so the error queue ends as it began. A missing or
// unreadable number gives 0, which callers cannot tell from a stored 0.
long conf_get_number(const CONF *conf, const char *section, const char *name) {
    long result = 0;
    ERR_place_mark();
    int status = NCONF_get_number_e(conf, section, name, &result);
    ERR_unwind_to_mark();
    return status == 0 ? 0L : result;
}

extern "C" {

CONF *NCONF_new_ex(VNR_LIB_CTX *libctx, CONF_METHOD *meth) {
    if (meth == nullptr) meth = NCONF_method_default();
    CONF *ret = vnr_conf_call(meth, meth->create, meth);
    if (ret == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_CONF_LIB, nullptr);
    ret->libctx = libctx;
    return ret;
}

CONF *NCONF_new(CONF_METHOD *meth) { return NCONF_new_ex(nullptr, meth); }

void NCONF_free(CONF *conf) {
    if (conf == nullptr) return;
    vnr_conf_call(conf->meth, conf->meth->destroy, conf);
}

// Releases the data through the method but leaves the object itself, unlike NCONF_free.
// CONF_table_free depends on this, because its object lives on the stack.
void NCONF_clear(CONF *conf) {
    if (conf == nullptr) return;
    vnr_conf_call(conf->meth, conf->meth->destroy_data, conf);
}

VNR_LIB_CTX *NCONF_library_context(const CONF *conf) { return conf == nullptr ? nullptr : conf->libctx; }

int NCONF_load(CONF *conf, const char *file, long *eline) {
    if (conf == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_NO_CONF, 0);
    return vnr_conf_call(conf->meth, conf->meth->load, conf, file, eline);
}

int NCONF_load_bio(CONF *conf, BIO *bp, long *eline) {
    if (conf == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_NO_CONF, 0);
    return vnr_conf_call(conf->meth, conf->meth->load_bio, conf, bp, eline);
}

int NCONF_dump_bio(const CONF *conf, BIO *bp) {
    if (conf == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_NO_CONF, 0);
    return vnr_conf_call(conf->meth, conf->meth->dump, conf, bp);
}

VELNOR_SK *NCONF_get_section(const CONF *conf, const char *section) {
    if (conf == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_NO_CONF, nullptr);
    if (section == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_NO_SECTION, nullptr);
    return conf_get_section_values(conf, section);
}

char *NCONF_get_string(const CONF *conf, const char *group, const char *name) {
    // The look-up runs before the null test, so a null conf can still yield a value. Only after it
    // finds nothing does the null conf choose its own error reason.
    char *s = conf_get_string(conf, group, name);
    if (s != nullptr) return s;
    if (conf == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_NO_CONF_OR_ENVIRONMENT_VARIABLE, nullptr);
    VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_NO_VALUE, "group=%s name=%s", group, name);
    return nullptr;
}

// Reading stops at the first character that is not a digit, so "12ab" gives 12 and a text without
// leading digits gives 0, both with return 1. On failure *result is left untouched.
int NCONF_get_number_e(const CONF *conf, const char *group, const char *name, long *result) {
    if (result == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_PASSED_NULL_PARAMETER, 0);
    const char *str = NCONF_get_string(conf, group, name);
    if (str == nullptr) return 0;
    // Either pointer may stay null, and each null one falls back to ASCII on its own.
    int (*is_number)(const CONF *, char) = nullptr;
    int (*to_int)(const CONF *, char) = nullptr;
    if (conf != nullptr) {
        is_number = conf->meth->is_number;
        to_int = conf->meth->to_int;
    }
    // Digits are tested and valued through the dialect when it has both
    // operations, else as ASCII digits; no sign is taken.
    long res = 0;
    for (;; str++) {
        bool digit = is_number != nullptr ? vnr_conf_call(conf->meth, is_number, conf, *str) != 0 : (*str >= '0' && *str <= '9');
        if (!digit) break;
        int d = to_int != nullptr ? vnr_conf_call(conf->meth, to_int, conf, *str) : *str - '0';
        // The limit is tested before multiplying, so res never overflows, and it is the same
        // whatever the width of long. With res 214748364, digit 7 gives (2147483647 - 7) / 10 =
        // 214748364 and passes; digit 8 gives 214748363, which is less than res, and is refused.
        if (d < 0 || d > 9 || (2147483647L - d) / 10 < res) {
            VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_NUMBER_TOO_LARGE, 0);
        }
        res = res * 10 + d;
    }
    *result = res;
    return 1;
}

// A null or empty configuration gives an empty list, not null; null means that memory ran out. The
// caller destroys the list but not the names in it.
VELNOR_SK *NCONF_section_names(const CONF *conf) {
    VELNOR_SK *names = VELNOR_sk_create(sort_names);
    if (names == nullptr) return nullptr;
    if (conf != nullptr && conf->data != nullptr)
        VELNOR_lh_for_each_arg(conf->data, collect_section_name, &names);
    if (names != nullptr) VELNOR_sk_qsort(names);
    return names;
}

// ---- the table-based operations ---------------------------------------------------

int CONF_set_table_method(CONF_METHOD *meth) {
    // Null is allowed: the next table operation then picks the default method again.
    vnr_g().conf.table_method = meth;
    return 1;
}

VELNOR_LH *CONF_load(VELNOR_LH *conf, const char *file, long *eline) {
    BIO *in = BIO_new_file(file, "rb");
    if (in == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_SYS_LIB, nullptr);
    VELNOR_LH *ltmp = CONF_table_load_bio(conf, in, eline);
    BIO_free(in);
    return ltmp;
}

// The table is returned from the object rather than from the parameter, because loading may have
// put one there when conf was null.
VELNOR_LH *CONF_table_load_bio(VELNOR_LH *conf, BIO *bp, long *eline) {
    CONF ctmp;
    CONF_table_object_init(&ctmp, conf);
    if (NCONF_load_bio(&ctmp, bp, eline) == 0) return nullptr;
    return ctmp.data;
}

VELNOR_SK *CONF_table_get_section(VELNOR_LH *conf, const char *section) {
    if (conf == nullptr) return nullptr;
    CONF ctmp;
    CONF_table_object_init(&ctmp, conf);
    return NCONF_get_section(&ctmp, section);
}

char *CONF_table_get_string(VELNOR_LH *conf, const char *group, const char *name) {
    // A null table is passed on as a null object, so the look-up still runs;
    // CONF_table_get_section instead returns null without raising an error.
    if (conf == nullptr) return NCONF_get_string(nullptr, group, name);
    CONF ctmp;
    CONF_table_object_init(&ctmp, conf);
    return NCONF_get_string(&ctmp, group, name);
}

long CONF_table_get_number(VELNOR_LH *conf, const char *group, const char *name) {
    if (conf == nullptr) return conf_get_number(nullptr, group, name);
    CONF ctmp;
    CONF_table_object_init(&ctmp, conf);
    return conf_get_number(&ctmp, group, name);
}

// The table goes through the method's destroy_data, so the caller's pointer is dead afterwards.
void CONF_table_free(VELNOR_LH *conf) {
    CONF ctmp;
    CONF_table_object_init(&ctmp, conf);
    NCONF_clear(&ctmp);
}

int CONF_table_dump_bio(VELNOR_LH *conf, BIO *out) {
    CONF ctmp;
    CONF_table_object_init(&ctmp, conf);
    return NCONF_dump_bio(&ctmp, out);
}

// ---- settings ---------------------------------------------------------------------------

VELNOR_CONFIG_SETTINGS *VELNOR_config_settings_new(void) {
    auto *ret = static_cast<VELNOR_CONFIG_SETTINGS *>(gp_alloc(sizeof(VELNOR_CONFIG_SETTINGS)));
    if (ret == nullptr) return nullptr;
    ret->filename = nullptr;
    ret->appname = nullptr;
    // The same three flags as kDefaultFlags in conf_mod.cpp. Keep both in step, or loading with
    // settings and loading without them would differ by default.
    ret->flags = CONF_LOAD_DEFAULT_SECTION | CONF_LOAD_IGNORE_MISSING_FILE | CONF_LOAD_IGNORE_RETURN_CODES;
    return ret;
}

void VELNOR_config_settings_free(VELNOR_CONFIG_SETTINGS *settings) {
    if (settings == nullptr) return;
    gp_free(settings->filename);
    gp_free(settings->appname);
    gp_free(settings);
}

}  // extern "C"

// Copies a text with the general-purpose allocation (for the settings).
char *vnr_conf_gp_strdup(const char *text) {
    // One byte more for the closing NUL: "app" asks for 4. The result belongs in a settings
    // record, whose release function frees it.
    size_t n = std::strlen(text) + 1;
    auto *p = static_cast<char *>(gp_alloc(n));
    if (p != nullptr) std::memcpy(p, text, n);
    return p;
}

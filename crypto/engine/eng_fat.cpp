// Making an engine the default for groups of method kinds, by flags or by
// a list of words, and registering engines in every method table.

#include "internal/engine.h"

#include "dravik/err.h"
#include "dravik/conf.h"
#include "internal/err.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"

#include <cstring>

namespace {

// Makes engines the default for kinds of methods, enters them in the method tables and loads the
// built-in ones at start-up. A list of words is first folded into ENGINE_KIND flags by a callback
// that looks each word up in kWords, and the flags then decide which defaults are set. At start-up
// vnr_engine_start runs the loading steps its options ask for and only then registers the engines.
struct default_word {
    const char *word;
    unsigned int flags;
};

// Order matters because the first match wins and a shortened word can fit several entries: "D"
// gives DSA, "DI" gives DIGESTS, and "PKEY" finds its own entry because that stands before
// PKEY_CRYPTO.
constexpr default_word kWords[] = {
    {"ALL", ENGINE_KIND_ALL},
    {"RSA", ENGINE_KIND_RSA},
    {"DSA", ENGINE_KIND_DSA},
    {"DH", ENGINE_KIND_DH},
    {"EC", ENGINE_KIND_EC},
    {"RAND", ENGINE_KIND_RAND},
    {"CIPHERS", ENGINE_KIND_CIPHERS},
    {"DIGESTS", ENGINE_KIND_DIGESTS},
    {"PKEY", ENGINE_KIND_PKEY_METHS | ENGINE_KIND_PKEY_ASN1_METHS},
    {"PKEY_CRYPTO", ENGINE_KIND_PKEY_METHS},
    {"PKEY_ASN1", ENGINE_KIND_PKEY_ASN1_METHS},
};

// Only the element's length is compared, so the start of a word matches it.
int engine_default_word_cb(const char *alg, int len, void *arg) {
    auto *pflags = static_cast<unsigned int *>(arg);
    if (!alg || len <= 0) return 0;
    for (const default_word &w : kWords) {
        // An element longer than the word does not match: "RSAX" differs from "RSA" at the fourth
        // character, where the word has its ending zero.
        if (std::strncmp(alg, w.word, static_cast<size_t>(len)) == 0) {
            *pflags |= w.flags;
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

int ENGINE_set_default_by_flags(ENGINE *e, unsigned int flags) {
    // The first failure ends the work, and defaults set before it are not put back. With RSA and
    // EC requested, a failure for RSA means EC is not tried.
    if ((flags & ENGINE_KIND_CIPHERS) && !ENGINE_set_default_ciphers(e)) return 0;
    if ((flags & ENGINE_KIND_DIGESTS) && !ENGINE_set_default_digests(e)) return 0;
    if ((flags & ENGINE_KIND_RSA) && !ENGINE_set_default_rsa(e)) return 0;
    if ((flags & ENGINE_KIND_DSA) && !ENGINE_set_default_dsa(e)) return 0;
    if ((flags & ENGINE_KIND_DH) && !ENGINE_set_default_dh(e)) return 0;
    if ((flags & ENGINE_KIND_EC) && !ENGINE_set_default_ec(e)) return 0;
    if ((flags & ENGINE_KIND_RAND) && !ENGINE_set_default_rand(e)) return 0;
    if ((flags & ENGINE_KIND_PKEY_METHS) && !ENGINE_set_default_pkey_meths(e)) return 0;
    if ((flags & ENGINE_KIND_PKEY_ASN1_METHS) && !ENGINE_set_default_pkey_asn1_meths(e)) return 0;
    return 1;
}

int ENGINE_set_default_string(ENGINE *e, const char *def_list) {
    unsigned int flags = 0;
    // The flags gather in a local variable, so a list that fails to parse is refused before any
    // default changes.
    if (!CONF_parse_list(def_list, ',', 1, engine_default_word_cb, &flags)) {
        VNR_RAISE_DATA(ERR_LIB_ENGINE, ENGINE_R_INVALID_STRING, "str=%s", def_list ? def_list : "");
        return 0;
    }
    return ENGINE_set_default_by_flags(e, flags);
}

int ENGINE_register_all_kinds(ENGINE *e) {
    // The results of these calls are dropped, so the 1 returned does not show that each
    // registration worked.
    ENGINE_register_ciphers(e);
    ENGINE_register_digests(e);
    ENGINE_register_rsa(e);
    ENGINE_register_dsa(e);
    ENGINE_register_dh(e);
    ENGINE_register_ec(e);
    ENGINE_register_rand(e);
    ENGINE_register_pkey_meths(e);
    ENGINE_register_pkey_asn1_meths(e);
    return 1;
}

int ENGINE_register_all_engines(void) {
    // Engines flagged ENGINE_FLAG_SKIP_REGISTER_ALL are passed over.
    for (ENGINE *e = ENGINE_get_first(); e; e = ENGINE_get_next(e))
        if (!(e->flags & ENGINE_FLAG_SKIP_REGISTER_ALL)) ENGINE_register_all_kinds(e);
    return 1;
}

}  // extern "C"

namespace {

// A step returns nothing, so it reports through vnr_init_step_result. The 1 says that the loader
// ran, not that an engine was added.
void engine_software(void) {
    engine_load_software();
    vnr_init_step_result(VNR_STEP_ENGINE_SOFTWARE, 1);
}
void engine_0200(void) {
    engine_load_reserved_a();
    vnr_init_step_result(VNR_STEP_ENGINE_0200, 1);
}
void engine_dynamic(void) {
    engine_load_dynamic();
    vnr_init_step_result(VNR_STEP_ENGINE_DYNAMIC, 1);
}
void engine_4000(void) {
    engine_load_reserved_b();
    vnr_init_step_result(VNR_STEP_ENGINE_4000, 1);
}

}  // namespace

// The start-up hook (crypto/engine/CMakeLists.txt's INIT row): the built-in
// engines loaded once per opener when asked for, then registered.
int vnr_engine_start(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    // Steps run in this order, and the first one that fails returns 0 before later steps and the
    // registration.
    if (!vnr_init_run_step(opts, VELNOR_INIT_ENGINE_SOFTWARE, VNR_STEP_ENGINE_SOFTWARE, engine_software) ||
        !vnr_init_run_step(opts, VELNOR_INIT_ENGINE_STEP_0200, VNR_STEP_ENGINE_0200, engine_0200) ||
        !vnr_init_run_step(opts, VELNOR_INIT_ENGINE_DYNAMIC, VNR_STEP_ENGINE_DYNAMIC, engine_dynamic) ||
        !vnr_init_run_step(opts, VELNOR_INIT_ENGINE_STEP_4000, VNR_STEP_ENGINE_4000, engine_4000))
        return 0;
    // Registration comes last because it walks only the engines listed by then.
    if (opts & VELNOR_INIT_ENGINE_ALL_BUILTIN) ENGINE_register_all_engines();
    return 1;
}

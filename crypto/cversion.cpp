// Version numbers and texts, default locations, information items and the
// thread-pool answers of this platform (which has no thread pool).

#include "dravik/version.h"

#include "internal/area.h"
#include "internal/init.h"
#include "dravik/bio.h"
#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "dravik/err.h"

#include <string.h>

#ifndef VNR_BUILD_TIME
// The guard lets the build supply its own text. It must be a string literal, because
// VELNOR_release_text joins it to "built on: " by literal concatenation.
#define VNR_BUILD_TIME "unknown"
#endif
#ifndef VNR_COMPILER_TEXT
#define VNR_COMPILER_TEXT "unknown"
#endif

namespace {

// Must match the start of the format in vnr_info_init: VELNOR_info_item tests for this prefix and
// skips it.
constexpr const char kCpuPrefix[] = "CPUINFO: ";

}  // namespace

extern "C" {

// The number comes from the version header, while the three parts below and the text in
// VELNOR_release_text are written out here, so a version change must touch them all.
unsigned long VELNOR_release_number(void) { return VELNOR_VERSION_NUMBER; }
unsigned int VELNOR_release_major(void) { return 3; }
unsigned int VELNOR_release_minor(void) { return 5; }
unsigned int VELNOR_release_patch(void) { return 0; }
const char *VELNOR_release_pre_text(void) { return ""; }
const char *VELNOR_release_build_text(void) { return ""; }

// The result is a string literal or a pointer into the global area, so the caller must not free
// it. An unknown type gives a text, not null as in VELNOR_info_item.
const char *VELNOR_release_text(int type) {
    switch (type) {
    case VELNOR_RELEASE_VERSION:
        return "Velnor 3.5.0 21 Dec 2026";
    case VELNOR_RELEASE_COMPILER:
        return "compiler: " VNR_COMPILER_TEXT;
    case VELNOR_RELEASE_BUILT_ON:
        return "built on: " VNR_BUILD_TIME;
    case VELNOR_RELEASE_PLATFORM:
        return "platform: amiga-os4";
    case VELNOR_RELEASE_DIR:
        return "VELNORDIR: \"Dravik:\"";
    case VELNOR_RELEASE_ENGINES_DIR:
        return "ENGINESDIR: \"Dravik:engines\"";
    case VELNOR_RELEASE_VERSION_TEXT:
    case VELNOR_RELEASE_FULL_VERSION_TEXT:
        return VELNOR_VERSION_TEXT;
    case VELNOR_RELEASE_MODULES_DIR:
        return "MODULESDIR: \"Dravik:modules\"";
    case VELNOR_RELEASE_CPU_INFO: {
        const char *t = vnr_g().init.cpu_text;
        return t[0] ? t : "CPUINFO: N/A";
    }
    case VELNOR_RELEASE_INSTALL_CONTEXT:
        return "VNR_WINCTX: Undefined";
    default:
        return "not available";
    }
}

const char *VELNOR_info_item(int type) {
    // Runs before the switch because two cases read texts that vnr_info_init builds. Once only
    // matters: that function appends to seed_text, so a second run would list "os-specific" twice.
    CRYPTO_once_run(&vnr_g().init.info_once, vnr_info_init);
    switch (type) {
    case VELNOR_INFO_CONFIG_DIR:
        return vnr_default_config_dir();
    case VELNOR_INFO_ENGINES_DIR:
        return vnr_default_engines_dir();
    case VELNOR_INFO_MODULES_DIR:
        return vnr_default_modules_dir();
    case VELNOR_INFO_DSO_EXTENSION:
        return ".so";
    case VELNOR_INFO_DIR_FILENAME_SEPARATOR:
        return "/";
    case VELNOR_INFO_LIST_SEPARATOR:
        return ";";
    case VELNOR_INFO_SEED_SOURCE:
        return vnr_g().init.seed_text;
    case VELNOR_INFO_CPU_SETTINGS: {
        const char *t = vnr_g().init.cpu_text;
        // sizeof counts the closing zero, so the test covers 9 characters. "CPUINFO:
        // VELNOR_ppccap=0x5" yields "VELNOR_ppccap=0x5".
        if (strncmp(t, kCpuPrefix, sizeof kCpuPrefix - 1) != 0) return nullptr;
        return t + sizeof kCpuPrefix - 1;
    }
    case VELNOR_INFO_INSTALL_CONTEXT:
        return vnr_default_install_context();
    default:
        return nullptr;
    }
}

uint64_t VNR_thread_support_flags(void) { return 0; }
int VNR_thread_pool_set_max(VNR_LIB_CTX *, uint64_t) { return 0; }
uint64_t VNR_thread_pool_get_max(VNR_LIB_CTX *) { return 0; }

}  // extern "C"

// VELNOR_release_text repeats these paths inside its own literals; keep both in step.
const char *vnr_default_config_dir(void) { return "Dravik:"; }
const char *vnr_default_engines_dir(void) { return "Dravik:engines"; }
const char *vnr_default_modules_dir(void) { return "Dravik:modules"; }
const char *vnr_default_install_context(void) { return "Undefined"; }

void vnr_info_init(void) {
    vnr_init_block &b = vnr_g().init;
    BIO_snprintf(b.cpu_text, sizeof b.cpu_text, "CPUINFO: VELNOR_ppccap=0x%x", (unsigned)b.cpu_caps);
    // The seed-source text lists the sources, separated by blanks.
    size_t n = strlen(b.seed_text);
    // Appends after the n characters present, within the space left: "a" becomes "a os-specific".
    // An empty text gets no leading blank.
    if (n) BIO_snprintf(b.seed_text + n, sizeof b.seed_text - n, " %s", "os-specific");
    else BIO_snprintf(b.seed_text, sizeof b.seed_text, "%s", "os-specific");
    b.info_made = 1;
}

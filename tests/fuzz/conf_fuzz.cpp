// Fuzzes the configuration parser and the module runner: the first byte
// picks the dialect, the rest is the file's text.
//
// Includes are followed only into the directory of include fixtures,
// "conf_includes" in the working directory (a relative name, so that where
// the tree lies does not change what a run does): VELNOR_CONF_INCLUDE names
// it, and an input that has an include directive is taken only when it holds
// no "/" and no "$", so that no include path can leave that directory (a path
// such as /dev/zero would never end).

#include "fuzz_support.h"

#include "dravik/bio.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "internal/conf.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool include_safe(std::string_view text) {
    if (text.find(".include") == std::string_view::npos) return true;
    return text.find('/') == std::string_view::npos && text.find('$') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool env_set = setenv("VELNOR_CONF_INCLUDE", "conf_includes", 1) == 0;
    vnrfuzz::opener();
    if (size < 1 || size > 65536 || !env_set) return 0;
    std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (!include_safe(text)) return -1;
    CONF_METHOD *meth = (data[0] & 1) ? NCONF_method_win32() : NCONF_method_default();
    CONF *conf = NCONF_new(meth);
    BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    long line = 0;
    if (conf != nullptr && in != nullptr && NCONF_load_bio(conf, in, &line) == 1) {
        BIO *out = BIO_new(BIO_null_method());
        NCONF_dump_bio(conf, out);
        BIO_free(out);
        VELNOR_sk_destroy(NCONF_section_names(conf));
        long n;
        NCONF_get_number_e(conf, nullptr, "n", &n);
        CONF_modules_load(conf, nullptr, CONF_LOAD_NO_SHARED_OBJECT);
        CONF_modules_end();
    }
    BIO_free(in);
    NCONF_free(conf);
    ERR_clear_queue();
    return 0;
}

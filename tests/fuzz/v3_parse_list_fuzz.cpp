// Fuzzes the one-line name/value list parser.  The input up to its first
// NUL is the line.  A list that parses has trimmed, non-empty names without
// ":" or ",", values without ","; written back as "name:value,..." it parses
// to the same entries.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "dravik/x509v3.h"

#include <cstring>
#include <string>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool trimmed_text(const char *s) {
    const size_t n = std::strlen(s);
    return n > 0 && !blank(s[0]) && !blank(s[n - 1]) && std::strpbrk(s, ",\r\n") == nullptr;
}

std::string joined(VELNOR_SK *list) {
    std::string out;
    for (int i = 0; i < VELNOR_sk_count(list); i++) {
        const auto *v = static_cast<const CONF_VALUE *>(VELNOR_sk_get(list, i));
        if (i) out += ",";
        out += v->name;
        if (v->value) out += std::string(":") + v->value;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const std::string line(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    VELNOR_SK *list = X509V3_parse_list(line.c_str());
    if (list != nullptr) {
        vnrfuzz::check(VELNOR_sk_count(list) > 0, "a list that parses has entries");
        for (int i = 0; i < VELNOR_sk_count(list); i++) {
            const auto *v = static_cast<const CONF_VALUE *>(VELNOR_sk_get(list, i));
            vnrfuzz::check(v->name && trimmed_text(v->name) && !std::strchr(v->name, ':'), "names are trimmed");
            vnrfuzz::check(!v->value || trimmed_text(v->value), "values are trimmed");
        }
        const std::string again = joined(list);
        VELNOR_SK *back = X509V3_parse_list(again.c_str());
        vnrfuzz::check(back != nullptr && joined(back) == again, "the list written back parses the same");
        X509V3_conf_list_free(back);
        X509V3_conf_list_free(list);
    }
    ERR_clear_queue();
    return 0;
}

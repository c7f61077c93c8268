// Fuzzes the parsers of property definitions and queries ("provider=default,
// fips=yes", "?fips!=no,-output") and what is done with a parsed list: the
// text form (into a buffer too small as well), merging and scoring.
// The first byte splits the rest into a definition and a query.

#include "fuzz_support.h"

#include "dravik/context.h"
#include "dravik/err.h"
#include "internal/property.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void free_list(VNR_PROPERTY_LIST *l) { vnr_property_list_free(l); }

void print(VNR_LIB_CTX *ctx, const VNR_PROPERTY_LIST *list) {
    char buf[512];
    size_t n = vnr_property_list_to_text(ctx, list, buf, sizeof buf);
    if (n > sizeof buf && vnr_property_list_to_text(ctx, list, nullptr, 0) != n) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 4096) return 0;
    VNR_LIB_CTX *ctx = VNR_LIB_CTX_new();
    if (ctx == nullptr) return 0;
    size_t cut = 1 + (data[0] * (size - 1)) / 256;
    std::string defn(reinterpret_cast<const char *>(data) + 1, cut - 1);
    std::string query(reinterpret_cast<const char *>(data) + cut, size - cut);
    VNR_PROPERTY_LIST *d = vnr_parse_property(ctx, defn.c_str());
    VNR_PROPERTY_LIST *q = vnr_parse_query(ctx, query.c_str(), data[0] & 1);
    print(ctx, d);
    print(ctx, q);
    if (d != nullptr && q != nullptr) {
        (void)vnr_property_query_score(q, d);
        VNR_PROPERTY_LIST *m = vnr_property_list_merge(q, d);
        if (m != nullptr) {
            print(ctx, m);
            (void)vnr_property_list_has_optional(m);
        }
        free_list(m);
    }
    free_list(d);
    free_list(q);
    VNR_LIB_CTX_free(ctx);
    ERR_clear_queue();
    return 0;
}

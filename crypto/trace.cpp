// The trace interface: the category table (the byte-string printer, which
// writes into a transport, is trace_print.cpp).  No trace channel exists, so
// every configuration call refuses and nothing is ever traced.

#include "dravik/trace.h"

#include "dravik/crypto_str.h"
#include "internal/ctype.h"
#include "internal/init_hook_table.h"

#include <cstring>

namespace {

struct trace_category {
    const char *name;
    int num;
};

constexpr trace_category kCategories[VNR_TRACE_CATEGORY_NUM] = {
    {"ALL", VNR_TRACE_CATEGORY_ALL},
    {"TRACE", VNR_TRACE_CATEGORY_TRACE},
    {"INIT", VNR_TRACE_CATEGORY_INIT},
    {"TLS", VNR_TRACE_CATEGORY_TLS},
    {"TLS_CIPHER", VNR_TRACE_CATEGORY_TLS_CIPHER},
    {"CONF", VNR_TRACE_CATEGORY_CONF},
    {"ENGINE_TABLE", VNR_TRACE_CATEGORY_ENGINE_TABLE},
    {"ENGINE_REF_COUNT", VNR_TRACE_CATEGORY_ENGINE_REF_COUNT},
    {"PKCS5V2", VNR_TRACE_CATEGORY_PKCS5V2},
    {"PKCS12_KEYGEN", VNR_TRACE_CATEGORY_PKCS12_KEYGEN},
    {"PKCS12_DECRYPT", VNR_TRACE_CATEGORY_PKCS12_DECRYPT},
    {"X509V3_POLICY", VNR_TRACE_CATEGORY_X509V3_POLICY},
    {"BN_CTX", VNR_TRACE_CATEGORY_BN_CTX},
    {"CMP", VNR_TRACE_CATEGORY_CMP},
    {"STORE", VNR_TRACE_CATEGORY_STORE},
    {"DECODER", VNR_TRACE_CATEGORY_DECODER},
    {"ENCODER", VNR_TRACE_CATEGORY_ENCODER},
    {"REF_COUNT", VNR_TRACE_CATEGORY_REF_COUNT},
    {"HTTP", VNR_TRACE_CATEGORY_HTTP},
    {"PROVIDER", VNR_TRACE_CATEGORY_PROVIDER},
    {"QUERY", VNR_TRACE_CATEGORY_QUERY},
};

}  // namespace

extern "C" {

int VNR_trace_get_category_num(const char *name) {
    if (!name) return -1;
    for (const trace_category &c : kCategories)
        if (VELNOR_compare_nocase(name, c.name) == 0) return c.num;
    return -1;
}

const char *VNR_trace_get_category_name(int num) {
    unsigned int n = static_cast<unsigned int>(num);
    if (n >= VNR_TRACE_CATEGORY_NUM || kCategories[n].num != num) return nullptr;
    return kCategories[n].name;
}

int VNR_trace_set_channel(int, BIO *) { return 0; }
int VNR_trace_set_prefix(int, const char *) { return 0; }
int VNR_trace_set_suffix(int, const char *) { return 0; }
int VNR_trace_set_callback(int, VNR_trace_cb, void *) { return 0; }
int VNR_trace_enabled(int) { return 0; }
BIO *VNR_trace_begin(int) { return nullptr; }
void VNR_trace_end(int, BIO *) {}

}  // extern "C"

void vnr_trace_cleanup(void) {}

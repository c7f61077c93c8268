// The provider context, its configuration lookups and the provider-wide
// running and error-state switches.

#include "prov/provider_ctx.h"

#include "dravik/crypto_str.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <cstring>

// Holds what a provider instance learns from the core at start-up and answers configuration
// lookups from it. The start code makes a zeroed context and fills it through the setters; the
// getters then serve the other provider code. Lookups go through the core's get-parameters
// function with the stored handle, and fall back to the caller's default when any of the three is
// absent. The boolean lookup is the text lookup followed by a parse.
PROV_CTX *vnr_prov_ctx_new(void) { return static_cast<PROV_CTX *>(VNR_zalloc(sizeof(PROV_CTX))); }

// Frees the record alone. What its pointers lead to stays, so the BIO method has to be released
// before this call.
void vnr_prov_ctx_free(PROV_CTX *ctx) { VNR_free(ctx); }

void vnr_prov_ctx_set0_libctx(PROV_CTX *ctx, VNR_LIB_CTX *libctx) {
    if (ctx) ctx->libctx = libctx;
}
void vnr_prov_ctx_set0_handle(PROV_CTX *ctx, const VNR_CORE_HANDLE *handle) {
    if (ctx) ctx->handle = handle;
}
void vnr_prov_ctx_set0_core_bio_method(PROV_CTX *ctx, BIO_METHOD *method) {
    if (ctx) ctx->core_bio_method = method;
}
void vnr_prov_ctx_set0_core_get_params(PROV_CTX *ctx, vnr_core_get_params_fn fn) {
    if (ctx) ctx->core_get_params = fn;
}

VNR_LIB_CTX *vnr_prov_ctx_get0_libctx(PROV_CTX *ctx) { return ctx ? ctx->libctx : nullptr; }
const VNR_CORE_HANDLE *vnr_prov_ctx_get0_handle(PROV_CTX *ctx) { return ctx ? ctx->handle : nullptr; }
BIO_METHOD *vnr_prov_ctx_get0_core_bio_method(PROV_CTX *ctx) { return ctx ? ctx->core_bio_method : nullptr; }
vnr_core_get_params_fn vnr_prov_ctx_get0_core_get_params(PROV_CTX *ctx) { return ctx ? ctx->core_get_params : nullptr; }

// Each values[i] becomes either a pointer the core supplied or defvals[i] itself. No text is
// copied here, so the caller does not free the results.
void vnr_prov_ctx_get_params(PROV_CTX *ctx, size_t n, const char *const names[], const char *const defvals[],
                             const char *values[]) {
    // The request is made in groups of at most kMost names, so that any
    // number of names is answered without an allocation.
    constexpr size_t kMost = 8;
    const bool ask = ctx && ctx->handle && ctx->core_get_params;
    // With n = 10 this makes two requests, for names 0 to 7 and then 8 and 9. A failed request
    // sends only its own group to the defaults.
    for (size_t base = 0; base < n; base += kMost) {
        const size_t m = n - base < kMost ? n - base : kMost;
        char *got[kMost] = {};
        // One record more than the names: the zeroed record after the last name has a null key and
        // ends the array.
        VNR_PARAM params[kMost + 1] = {};
        for (size_t i = 0; ask && i < m; ++i)
            params[i] = {names[base + i], VNR_PARAM_UTF8_PTR, &got[i], sizeof(got[i]), VNR_PARAM_UNSET};
        const bool answered = ask && vnr_call(ctx->core_get_params, ctx->handle, params);
        for (size_t i = 0; i < m; ++i)
            values[base + i] = answered && VNR_PARAM_was_set(&params[i]) && got[i] ? got[i] : defvals[base + i];
    }
}

const char *vnr_prov_ctx_get_param(PROV_CTX *ctx, const char *name, const char *defval) {
    const char *value = nullptr;
    vnr_prov_ctx_get_params(ctx, 1, &name, &defval, &value);
    return value;
}

// The words match in either case, so "TRUE" gives 1 and "Off" gives 0. Other text, such as "2" or
// an empty string, gives defval just as a null does.
int vnr_prov_ctx_bool_value(const char *v, int defval) {
    if (!v) return defval;
    if (std::strcmp(v, "1") == 0 || VELNOR_compare_nocase(v, "yes") == 0 || VELNOR_compare_nocase(v, "true") == 0 ||
        VELNOR_compare_nocase(v, "on") == 0)
        return 1;
    if (std::strcmp(v, "0") == 0 || VELNOR_compare_nocase(v, "no") == 0 || VELNOR_compare_nocase(v, "false") == 0 ||
        VELNOR_compare_nocase(v, "off") == 0)
        return 0;
    return defval;
}

int vnr_prov_ctx_get_bool_param(PROV_CTX *ctx, const char *name, int defval) {
    return vnr_prov_ctx_bool_value(vnr_prov_ctx_get_param(ctx, name, nullptr), defval);
}

void vnr_set_error_state(const char *) {}

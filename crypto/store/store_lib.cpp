// Store sessions: opening a URI with the loader of its scheme (registered
// or fetched from a provider), attaching to an open transport, and the
// session's controls, expected type, search criteria, loads, end, error
// and close; and deleting the object at a URI.  Results that a loader's
// result handling cached (the contents of a container) are handed out
// before the loader is asked for more or for its end.
//
// Not constant time: URIs and store objects are public; pass phrases go
// through the pass-phrase source, which wipes them.

#include "internal/store.h"

#include "dravik/asn1.h"
#include "dravik/bn.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/storeerr.h"
#include "dravik/x509_name.h"
#include "internal/bio_core.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_names.h"
#include "internal/provider.h"

#include <cstring>

namespace {

// Runs a store session from open to close over one of two kinds of loader: a registered one called
// through its plain function slots, or one fetched from a provider and called through its p_
// slots. A session whose fetched_loader is set belongs to a provider, and nearly every call
// branches on that first. Opening or attaching builds the loader context and wraps it in a
// session; expected type and search criteria must be given before the first load, which sets the
// loading flag that refuses them. Loads drain cached_info before asking the loader, and closing
// releases the loader context, the cache, the loader reference and the pass-phrase source.
bool is_provider(const VNR_STORE_CTX *ctx) { return ctx->fetched_loader != nullptr; }

// The provider's own context, which the open, attach, delete and settable-parameters functions
// take; the other p_ functions take the loader context instead.
void *provctx_of(const VNR_STORE_LOADER *l) { return vnr_provider_get_ctx(l->prov); }

// The user-interface method and data of a pass-phrase source, for a
// registered loader's load (none when the source is of another kind).
const UI_METHOD *ui_method_of(const VNR_PASSPHRASE_DATA &pw) {
    // The kind is tested before first and second are read, since they hold a UI method and its
    // data only for this kind.
    return pw.kind == VNR_PW_UI_METHOD ? pw.first.method : nullptr;
}
void *ui_data_of(const VNR_PASSPHRASE_DATA &pw) { return pw.kind == VNR_PW_UI_METHOD ? pw.second.user_data : nullptr; }

// The scheme of a URI: the text before its first ':' in a 256-byte copy
// (longer URIs cut); NULL when the copy has no ':'.  *rest points after
// the ':' in the copy.
constexpr size_t kSchemeBuf = 256;
// The result and *rest both point into buf, so buf must outlive them. For "file:/a/b" the result
// is "file" and *rest is "/a/b". At most 255 characters are copied, so a URI whose first ':' comes
// at index 260 counts as having no scheme.
const char *uri_scheme(const char *uri, char (&buf)[kSchemeBuf], const char **rest) {
    size_t n = std::strlen(uri);
    if (n >= kSchemeBuf) n = kSchemeBuf - 1;
    std::memcpy(buf, uri, n);
    buf[n] = '\0';
    char *colon = std::strchr(buf, ':');
    if (colon == nullptr) return nullptr;
    *colon = '\0';
    *rest = colon + 1;
    return buf;
}

// Closes the loader context of a failed open the way a session's is.
void close_unfinished(const VNR_STORE_LOADER *loader, VNR_STORE_LOADER *fetched, void *loader_ctx) {
    // Nothing was opened, so there is nothing to close; this lets the failure paths call it at any
    // stage.
    if (loader_ctx == nullptr) return;
    if (fetched != nullptr)
        (void)fetched->p_close(loader_ctx);
    else
        (void)loader->closefn(static_cast<VNR_STORE_LOADER_CTX *>(loader_ctx));
}

// A session over the opened loader context: the record, the property
// query's copy, the callback and the pass-phrase source moved in.  NULL
// when memory runs out (the caller closes the context).
VNR_STORE_CTX *new_session(const VNR_STORE_LOADER *loader, VNR_STORE_LOADER *fetched, void *loader_ctx,
                           const char *propq, VNR_STORE_post_process_info_fn post_process, void *post_process_data) {
    // props owns the copy until release() below, so a failed allocation of the record frees it. An
    // empty query is still copied; only NULL leaves properties unset.
    vnr_store_text props;
    if (propq != nullptr && !(props = vnr_store_text(VNR_strdup(propq)))) return nullptr;
    // The record starts zeroed: loading, expected_type, error_flag and cached_info need no setting
    // here, and the pass-phrase source is empty until the caller fills it.
    auto *ctx = static_cast<VNR_STORE_CTX *>(VNR_zalloc(sizeof(VNR_STORE_CTX)));
    if (ctx == nullptr) return nullptr;
    ctx->loader = loader;
    ctx->fetched_loader = fetched;
    ctx->loader_ctx = loader_ctx;
    ctx->post_process = vnr::outside(post_process);
    ctx->post_process_data = post_process_data;
    ctx->properties = props.release();
    return ctx;
}

}  // namespace

// Returns 1 when everything was accepted or there was nothing to pass, 0 as soon as the loader
// refuses. The loader context stays open on failure: closing it is up to the caller, as both the
// open and the attach path do.
int vnr_store_loader_set_params(VNR_STORE_LOADER *loader, void *loader_ctx, const VNR_PARAM params[],
                                const char *propq) {
    // A loader without a set-parameters function takes neither: both are
    // skipped rather than the loader refused.
    if (!loader->p_set_ctx_params) return 1;
    if (params != nullptr && !loader->p_set_ctx_params(loader_ctx, params)) return 0;
    constexpr const char *kProperties = vnr::param_names::kList[vnr::param_id("properties")];
    // A "properties" entry in the caller's own params wins over propq. With params holding
    // "properties" and propq also given, the loader is called once; without that entry it is
    // called a second time with propq alone.
    if (propq != nullptr && (params == nullptr || VNR_PARAM_find_const(params, kProperties) == nullptr)) {
        VNR_PARAM p[2] = {VNR_PARAM_make_utf8_string(kProperties, const_cast<char *>(propq), 0),
                          VNR_PARAM_make_end()};
        if (!loader->p_set_ctx_params(loader_ctx, p)) return 0;
    }
    return 1;
}

void vnr_store_cleanup_int(void) { vnr_store_destroy_loaders_int(); }

// Empties the session but leaves the record itself to the caller. The result is that of the
// loader's close function, or 1 when there was no context to close; a failing close does not stop
// the rest from being released.
int vnr_store_close_it(VNR_STORE_CTX *ctx) {
    if (ctx == nullptr) return 1;
    int ret = 1;
    // The loader context is closed before the loader reference is dropped further down, because
    // the close function is reached through that loader and belongs to the provider it keeps.
    if (ctx->loader_ctx != nullptr) {
        if (is_provider(ctx))
            ret = ctx->fetched_loader->p_close(ctx->loader_ctx);
        else
            ret = ctx->loader->closefn(static_cast<VNR_STORE_LOADER_CTX *>(ctx->loader_ctx));
    }
    // Objects cached but never loaded by the caller are still owned by the session, so they are
    // freed along with the stack.
    VELNOR_sk_destroy_all(ctx->cached_info, [](void *v) { VNR_STORE_INFO_free(static_cast<VNR_STORE_INFO *>(v)); });
    ctx->cached_info = nullptr;
    VNR_STORE_LOADER_free(ctx->fetched_loader);
    ctx->fetched_loader = nullptr;
    VNR_free(ctx->properties);
    ctx->properties = nullptr;
    vnr_pw_clear(&ctx->pwdata);
    return ret;
}

extern "C" {

// Tries up to two schemes in turn and keeps the first loader context obtained. For each scheme a
// registered loader takes precedence, and a provider is asked only if none is registered. On
// success the errors of the failed tries are discarded, on failure they are left for the caller to
// read.
VNR_STORE_CTX *VNR_STORE_open_ex(const char *uri, VNR_LIB_CTX *libctx, const char *propq,
                                 const UI_METHOD *ui_method, void *ui_data, const VNR_PARAM params[],
                                 VNR_STORE_post_process_info_fn post_process, void *post_process_data) {
    if (uri == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // The candidate schemes: "file" first, unless the URI names another
    // scheme followed by an authority ("//", RFC 3986 section 3.2), which
    // makes it no file path; a scheme without one (a drive letter, say) is
    // tried after "file".
    const char *schemes[2] = {"file", nullptr};
    size_t n = 1;
    char buf[kSchemeBuf];
    const char *rest = nullptr;
    if (const char *s = uri_scheme(uri, buf, &rest); s != nullptr && VELNOR_compare_nocase(s, "file") != 0) {
        if (std::strncmp(rest, "//", 2) == 0) n = 0;
        schemes[n++] = s;
    }

    // The outer mark spans all tries: fail() drops the mark and keeps the errors, the success path
    // unwinds to it.
    ERR_place_mark();
    VNR_PASSPHRASE_DATA pwdata{};
    const VNR_STORE_LOADER *loader = nullptr;
    VNR_STORE_LOADER *fetched = nullptr;
    void *loader_ctx = nullptr;
    // The one way out after the mark is placed. The context is closed before its loader is freed,
    // and pwdata is cleared here because no session has taken it over yet.
    auto fail = [&]() -> VNR_STORE_CTX * {
        ERR_drop_mark();
        close_unfinished(loader, fetched, loader_ctx);
        VNR_STORE_LOADER_free(fetched);
        vnr_pw_clear(&pwdata);
        return nullptr;
    };
    // The cache lets a pass phrase be asked for once while one scheme is being opened; it is
    // emptied again after each provider try.
    if (ui_method != nullptr && (!vnr_pw_set_ui_method(&pwdata, ui_method, ui_data) || !vnr_pw_enable_cache(&pwdata))) {
        VNR_RAISE(ERR_LIB_STORE, ERR_R_CRYPTO_LIB);
        return fail();
    }
    for (size_t i = 0; i < n && loader_ctx == nullptr; ++i) {
        const char *scheme = schemes[i];
        // An inner mark for the registry lookup alone: a scheme that is not registered raises an
        // error there, which must go before the provider is asked.
        ERR_place_mark();
        if ((loader = vnr_store_get0_loader_int(scheme)) != nullptr) {
            ERR_drop_mark();
            // Registered loaders get the UI method and data directly, not the pass-phrase source.
            // open_ex is preferred, since plain open receives neither the library context nor the
            // property query.
            if (loader->open_ex)
                loader_ctx = loader->open_ex(loader, uri, libctx, propq, ui_method, ui_data);
            else
                loader_ctx = loader->open(loader, uri, ui_method, ui_data);
            // If the registered loader could not open the URI, loader_ctx is still NULL and the
            // loop goes on to the next scheme; no provider is asked for this one.
            continue;
        }
        ERR_unwind_to_mark();
        if ((fetched = VNR_STORE_LOADER_fetch(libctx, scheme, propq)) != nullptr) {
            loader = fetched;
            void *provctx = provctx_of(fetched);
            // p_open_ex takes the parameters and the pass-phrase callback in the same call. Plain
            // p_open takes only the URI, so the parameters and property query have to follow
            // separately.
            if (fetched->p_open_ex) {
                loader_ctx = fetched->p_open_ex(provctx, uri, params, vnr_pw_callback_decrypting, &pwdata);
            } else if (fetched->p_open) {
                loader_ctx = fetched->p_open(provctx, uri);
                if (loader_ctx != nullptr && !vnr_store_loader_set_params(fetched, loader_ctx, params, propq)) {
                    (void)fetched->p_close(loader_ctx);
                    // NULL marks this try as failed, so the block below releases the loader and
                    // fail() does not close the context again.
                    loader_ctx = nullptr;
                }
            }
            // Both pointers are reset along with the reference, as fail() would otherwise free the
            // loader a second time. After the loop, fetched is therefore set only if loader_ctx is
            // too.
            if (loader_ctx == nullptr) {
                VNR_STORE_LOADER_free(fetched);
                fetched = nullptr;
                loader = nullptr;
            }
        }
        vnr_pw_drop_cache(&pwdata);
    }
    if (loader == nullptr || loader_ctx == nullptr) return fail();
    VNR_STORE_CTX *ctx = new_session(loader, fetched, loader_ctx, propq, post_process, post_process_data);
    if (ctx == nullptr) return fail();
    // The pass-phrase source now belongs to the session, so the local is not cleared here;
    // vnr_store_close_it clears it.
    ctx->pwdata = pwdata;
    ERR_unwind_to_mark();
    return ctx;
}

VNR_STORE_CTX *VNR_STORE_open(const char *uri, const UI_METHOD *ui_method, void *ui_data,
                              VNR_STORE_post_process_info_fn post_process, void *post_process_data) {
    // Passes NULL for the library context, the property query and the parameters.
    return VNR_STORE_open_ex(uri, nullptr, nullptr, ui_method, ui_data, nullptr, post_process, post_process_data);
}

// Looks for a loader as an open does, but for a single scheme. A registered loader without an
// attach function ends in failure: the provider is asked only when the scheme is not registered at
// all.
VNR_STORE_CTX *VNR_STORE_attach(BIO *bp, const char *scheme, VNR_LIB_CTX *libctx, const char *propq,
                                const UI_METHOD *ui_method, void *ui_data, const VNR_PARAM params[],
                                VNR_STORE_post_process_info_fn post_process, void *post_process_data) {
    if (scheme == nullptr) scheme = "file";
    ERR_place_mark();
    const VNR_STORE_LOADER *loader = vnr_store_get0_loader_int(scheme);
    VNR_STORE_LOADER *fetched = nullptr;
    void *loader_ctx = nullptr;
    if (loader != nullptr) {
        if (loader->attach) loader_ctx = loader->attach(loader, bp, libctx, propq, ui_method, ui_data);
    } else if ((fetched = VNR_STORE_LOADER_fetch(libctx, scheme, propq)) != nullptr) {
        loader = fetched;
        // A provider works on a core BIO rather than on bp itself, hence the wrapper.
        VNR_CORE_BIO *cbio = vnr_core_bio_new_from_bio(bp);
        if (cbio != nullptr && fetched->p_attach) {
            loader_ctx = fetched->p_attach(provctx_of(fetched), cbio);
            if (loader_ctx != nullptr && !vnr_store_loader_set_params(fetched, loader_ctx, params, propq)) {
                (void)fetched->p_close(loader_ctx);
                loader_ctx = nullptr;
            }
        }
        // This side's hold on the wrapper ends here whether or not the attach worked.
        vnr_core_bio_free(cbio);
        if (loader_ctx == nullptr) {
            VNR_STORE_LOADER_free(fetched);
            fetched = nullptr;
        }
    }
    if (loader_ctx == nullptr) {
        ERR_drop_mark();
        return nullptr;
    }
    // The property query stays the caller's: an attached session keeps no copy.
    VNR_STORE_CTX *ctx = new_session(loader, fetched, loader_ctx, nullptr, post_process, post_process_data);
    if (ctx != nullptr && ui_method != nullptr && !vnr_pw_set_ui_method(&ctx->pwdata, ui_method, ui_data)) {
        // Freeing the bare record is enough: the session has no properties copy or cached results
        // yet, and the loader context and reference are still in the locals that the next block
        // releases.
        VNR_free(ctx);
        ctx = nullptr;
    }
    if (ctx == nullptr) {
        ERR_drop_mark();
        close_unfinished(loader, fetched, loader_ctx);
        VNR_STORE_LOADER_free(fetched);
        return nullptr;
    }
    ERR_unwind_to_mark();
    return ctx;
}

// Returns 1 when the loader takes no controls, so a caller cannot tell an ignored command from an
// accepted one.
int VNR_STORE_vctrl(VNR_STORE_CTX *ctx, int cmd, va_list args) {
    if (is_provider(ctx)) {
        VNR_STORE_LOADER *l = ctx->fetched_loader;
        if (!l->p_set_ctx_params) return 1;
        // Both entries start as end markers, so a command other than VNR_STORE_C_USE_SECMEM
        // reaches the provider as an empty parameter list.
        VNR_PARAM params[2] = {VNR_PARAM_make_end(), VNR_PARAM_make_end()};
        int on = 0;
        if (cmd == VNR_STORE_C_USE_SECMEM) {
            // The argument is a pointer to int, not an int. The value is copied to on, declared
            // outside this block because params[0] points to it until the loader has been called.
            on = *va_arg(args, int *);
            params[0] = VNR_PARAM_make_int("use_secmem", &on);
        }
        return l->p_set_ctx_params(ctx->loader_ctx, params);
    }
    if (!ctx->loader->ctrl) return 1;
    return ctx->loader->ctrl(static_cast<VNR_STORE_LOADER_CTX *>(ctx->loader_ctx), cmd, args);
}

int VNR_STORE_ctrl(VNR_STORE_CTX *ctx, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    const int ret = VNR_STORE_vctrl(ctx, cmd, args);
    va_end(args);
    return ret;
}

// Accepts 0, meaning no filter, up to VNR_STORE_INFO_CRL. The type is recorded in the session
// first, so VNR_STORE_load filters by it even when the loader has no way to be told and this
// returns 1.
int VNR_STORE_expect(VNR_STORE_CTX *ctx, int expected_type) {
    if (ctx == nullptr || expected_type < 0 || expected_type > VNR_STORE_INFO_CRL)
        VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    if (ctx->loading) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_LOADING_STARTED, 0);
    ctx->expected_type = expected_type;
    if (is_provider(ctx)) {
        VNR_STORE_LOADER *l = ctx->fetched_loader;
        if (!l->p_set_ctx_params) return 1;
        VNR_PARAM params[2] = {VNR_PARAM_make_int("expect", &expected_type), VNR_PARAM_make_end()};
        return l->p_set_ctx_params(ctx->loader_ctx, params);
    }
    if (ctx->loader->expect) return ctx->loader->expect(static_cast<VNR_STORE_LOADER_CTX *>(ctx->loader_ctx), expected_type);
    return 1;
}

// Asks without searching. A provider's answer is read from the parameters it declares settable:
// issuer and serial, for example, needs both "name" and "serial".
int VNR_STORE_supports_search(VNR_STORE_CTX *ctx, int search_type) {
    if (is_provider(ctx)) {
        VNR_STORE_LOADER *l = ctx->fetched_loader;
        if (!l->p_settable_ctx_params) return 0;
        const VNR_PARAM *settable = l->p_settable_ctx_params(provctx_of(l));
        auto has = [settable](const char *key) { return VNR_PARAM_find_const(settable, key) != nullptr; };
        switch (search_type) {
        case VNR_STORE_SEARCH_BY_NAME: return has("subject");
        case VNR_STORE_SEARCH_BY_ISSUER_SERIAL: return has("name") && has("serial");
        case VNR_STORE_SEARCH_BY_KEY_FINGERPRINT: return has("fingerprint");
        case VNR_STORE_SEARCH_BY_ALIAS: return has("alias");
        default: return 0;
        }
    }
    if (!ctx->loader->find) return 0;
    VNR_STORE_SEARCH tmp{};
    tmp.search_type = search_type;
    // A registered loader's find function is called with a NULL context to ask whether it supports
    // the type, so it must tell that case from a real search. Only search_type is filled in.
    return ctx->loader->find(nullptr, &tmp);
}

// Hands the criteria to the loader, which applies them to later loads. For a provider they are
// turned into a parameter list whose keys depend on the search type; an unknown type pushes
// nothing and returns 0.
int VNR_STORE_find(VNR_STORE_CTX *ctx, const VNR_STORE_SEARCH *search) {
    if (ctx->loading) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_LOADING_STARTED, 0);
    if (search == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!is_provider(ctx)) {
        if (!ctx->loader->find) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_UNSUPPORTED_OPERATION, 0);
        return ctx->loader->find(static_cast<VNR_STORE_LOADER_CTX *>(ctx->loader_ctx), search);
    }
    VNR_STORE_LOADER *l = ctx->fetched_loader;
    if (!l->p_set_ctx_params) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_UNSUPPORTED_OPERATION, 0);
    vnr::handle<VNR_PARAM_BLD, VNR_PARAM_BLD_destroy> bld(VNR_PARAM_BLD_create());
    if (!bld) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_CRYPTO_LIB, 0);
    // der and number are declared outside the switch so that the encoded name and the serial stay
    // valid until the parameters have been built and handed over.
    vnr::handle<unsigned char, vnr_store_bytes_free> der;
    vnr::handle<BIGNUM, BN_free> number;
    bool pushed = false;
    switch (search->search_type) {
    case VNR_STORE_SEARCH_BY_NAME: {
        unsigned char *p = nullptr;
        // With p NULL, i2d_X509_NAME allocates the encoding; the handle takes it over at once, so
        // every exit frees it. A length of 0 or less counts as failure.
        const int len = i2d_X509_NAME(search->name, &p);
        der = vnr::handle<unsigned char, vnr_store_bytes_free>(p);
        pushed = len > 0 && VNR_PARAM_BLD_push_octet_string(bld.get(), "subject", p, static_cast<size_t>(len));
        break;
    }
    case VNR_STORE_SEARCH_BY_ISSUER_SERIAL: {
        unsigned char *p = nullptr;
        const int len = i2d_X509_NAME(search->name, &p);
        der = vnr::handle<unsigned char, vnr_store_bytes_free>(p);
        // Parameters carry the serial as a BIGNUM, so the ASN.1 integer is converted first; a
        // failed conversion leaves number empty and pushed false.
        number = vnr::handle<BIGNUM, BN_free>(ASN1_INTEGER_as_BN(search->serial, nullptr));
        pushed = len > 0 && number &&
                 VNR_PARAM_BLD_push_octet_string(bld.get(), "name", p, static_cast<size_t>(len)) &&
                 VNR_PARAM_BLD_push_BN(bld.get(), "serial", number.get());
        break;
    }
    case VNR_STORE_SEARCH_BY_KEY_FINGERPRINT:
        // The fingerprint alone does not say which hash made it, so the digest's name goes along.
        pushed = VNR_PARAM_BLD_push_utf8_string(bld.get(), "digest", EVP_MD_get0_name(search->digest), 0) &&
                 VNR_PARAM_BLD_push_octet_string(bld.get(), "fingerprint", search->string, search->stringlength);
        break;
    case VNR_STORE_SEARCH_BY_ALIAS:
        pushed = VNR_PARAM_BLD_push_utf8_string(bld.get(), "alias", reinterpret_cast<const char *>(search->string),
                                                search->stringlength);
        break;
    default: break;
    }
    if (!pushed) return 0;
    vnr::handle<VNR_PARAM, VNR_PARAM_release> params(VNR_PARAM_BLD_to_param(bld.get()));
    if (!params) return 0;
    return l->p_set_ctx_params(ctx->loader_ctx, params.get());
}

// Returns the next object that passes the callback and the type filter; the caller owns it. NULL
// means the end, a failure or an empty load, which VNR_STORE_eof and VNR_STORE_error help to tell
// apart.
VNR_STORE_INFO *VNR_STORE_load(VNR_STORE_CTX *ctx) {
    // From here on VNR_STORE_expect and VNR_STORE_find are refused.
    ctx->loading = 1;
    for (;;) {
        VNR_STORE_INFO *v = nullptr;
        // Results the result handling cached come out first: the loader may
        // already be at its end once it has handed over a whole container.
        if (ctx->cached_info != nullptr && VELNOR_sk_count(ctx->cached_info) == 0) {
            // An emptied stack is removed so that the test below goes to the loader instead of
            // taking from an empty stack.
            VELNOR_sk_destroy(ctx->cached_info);
            ctx->cached_info = nullptr;
        }
        if (ctx->cached_info != nullptr) {
            v = static_cast<VNR_STORE_INFO *>(VELNOR_sk_take_first(ctx->cached_info));
        } else {
            if (VNR_STORE_eof(ctx)) return nullptr;
            if (is_provider(ctx)) {
                // The provider does not return the object: it calls vnr_store_handle_load_result
                // with this record, and the object is picked up from data.v. The session goes
                // along as its second member.
                vnr_store_load_result_data data{nullptr, ctx};
                ctx->error_flag = 0;
                if (!ctx->fetched_loader->p_load(ctx->loader_ctx, vnr_store_handle_load_result, &data,
                                                 vnr_pw_callback_decrypting, &ctx->pwdata)) {
                    // The handler may have stored an object before the load failed; it is freed,
                    // not returned.
                    VNR_STORE_INFO_free(data.v);
                    ctx->error_flag = 1;
                    return nullptr;
                }
                v = data.v;
            } else {
                v = ctx->loader->load(static_cast<VNR_STORE_LOADER_CTX *>(ctx->loader_ctx), ui_method_of(ctx->pwdata),
                                      ui_data_of(ctx->pwdata));
            }
        }
        if (ctx->post_process && v != nullptr) {
            // The callback takes over v and gives back the object to use, which may be another
            // one. NULL from it skips the object, while NULL from the loader itself never reaches
            // it.
            v = ctx->post_process(v, ctx->post_process_data);
            if (v == nullptr) continue;  // skipped
        }
        // A pass phrase typed for one object is not reused for the next.
        vnr_pw_drop_cache(&ctx->pwdata);
        if (v == nullptr) return nullptr;
        const int type = VNR_STORE_INFO_get_type(v);
        // Names pass whatever type is expected, so the caller can still follow them. Expecting a
        // CRL, a certificate is freed and the loop goes on, while a name is returned.
        if (ctx->expected_type != 0 && type != VNR_STORE_INFO_NAME && type != ctx->expected_type) {
            VNR_STORE_INFO_free(v);
            continue;
        }
        return v;
    }
}

// If a container gave three objects and one has been taken, two are still cached and this returns
// 0, even if the loader itself has reached its end.
int VNR_STORE_eof(VNR_STORE_CTX *ctx) {
    if (ctx->cached_info != nullptr && VELNOR_sk_count(ctx->cached_info) > 0) return 0;
    if (is_provider(ctx)) return ctx->fetched_loader->p_eof(ctx->loader_ctx);
    return ctx->loader->eof(static_cast<VNR_STORE_LOADER_CTX *>(ctx->loader_ctx));
}

int VNR_STORE_error(VNR_STORE_CTX *ctx) {
    // The flag reflects the last provider load: VNR_STORE_load clears it before the call and sets
    // it on failure.
    if (is_provider(ctx)) return ctx->error_flag;
    return ctx->loader->error(static_cast<VNR_STORE_LOADER_CTX *>(ctx->loader_ctx));
}

int VNR_STORE_close_and_free(VNR_STORE_CTX *ctx) {
    const int ret = vnr_store_close_it(ctx);
    VNR_free(ctx);
    return ret;
}

// Works through providers only: registered loaders are not consulted. Unlike an open, it does not
// fall back to "file", so a plain path without ':' returns 0 at once.
int VNR_STORE_delete(const char *uri, VNR_LIB_CTX *libctx, const char *propq, const UI_METHOD *ui_method,
                     void *ui_data, const VNR_PARAM params[]) {
    char buf[kSchemeBuf];
    const char *rest = nullptr;
    const char *scheme = uri != nullptr ? uri_scheme(uri, buf, &rest) : nullptr;
    if (scheme == nullptr) return 0;
    VNR_PASSPHRASE_DATA pwdata{};
    if (ui_method != nullptr && (!vnr_pw_set_ui_method(&pwdata, ui_method, ui_data) || !vnr_pw_enable_cache(&pwdata))) {
        vnr_pw_clear(&pwdata);
        VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_CRYPTO_LIB, 0);
    }
    int res = 0;
    VNR_STORE_LOADER *fetched = VNR_STORE_LOADER_fetch(libctx, scheme, propq);
    // res stays 0 both when no loader was found and when the loader cannot delete.
    if (fetched != nullptr && fetched->p_delete)
        res = fetched->p_delete(provctx_of(fetched), uri, params, vnr_pw_callback_decrypting, &pwdata);
    vnr_pw_clear(&pwdata);
    VNR_STORE_LOADER_free(fetched);
    return res;
}

}  // extern "C"

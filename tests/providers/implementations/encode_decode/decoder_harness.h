// Runs one of the built-in decoders directly through its dispatch table, as
// the decoding chain would: a context from its newctx, a core transport
// over the bytes, and a data callback that records the object abstraction
// and loads a decoded key through the key manager of its data type.
#pragma once

#include "dravik/core.h"
#include "dravik/evp_encode.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/dispatch.h"
#include "internal/evp_pkey.h"
#include "prov/bio.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace d2k {

struct row {
    std::string names, props;
    const VNR_DISPATCH *fns;
};

// The decoder rows of a provider's table, in table order.
inline std::vector<row> decoder_rows(const VNR_PROVIDER *prov) {
    std::vector<row> out;
    int no_cache = 0;
    const VNR_ALGORITHM *t = VNR_PROVIDER_query_operation(prov, VNR_OP_DECODER, &no_cache);
    for (const VNR_ALGORITHM *a = t; a != nullptr && a->algorithm_names != nullptr; ++a) {
        out.push_back({a->algorithm_names, a->property_definition, a->implementation});
    }
    VNR_PROVIDER_unquery_operation(prov, VNR_OP_DECODER, t);
    return out;
}

template <typename Fn>
Fn fn_of(const VNR_DISPATCH *fns, int id) {
    for (; fns != nullptr && fns->function_id != 0; ++fns) {
        if (fns->function_id == id) return reinterpret_cast<Fn>(fns->function);
    }
    return nullptr;
}

// What one decode call produced.
struct outcome {
    int ret = -1;
    int calls = 0;
    int type = -1;
    std::string data_type, data_structure, input_type;
    std::vector<unsigned char> data;
    size_t reference_size = 0;
    EVP_PKEY *pkey = nullptr;  // the key loaded through the key manager, owned
    outcome() = default;
    outcome(const outcome &) = delete;
    outcome &operator=(const outcome &) = delete;
    ~outcome() { EVP_PKEY_free(pkey); }
};

struct cb_state {
    outcome *out;
    VNR_LIB_CTX *libctx;
    bool load;
    int answer;  // what the callback returns
};

inline int record_object(const VNR_PARAM params[], void *arg) {
    auto *st = static_cast<cb_state *>(arg);
    outcome &o = *st->out;
    ++o.calls;
    for (const VNR_PARAM *p = params; p->key != nullptr; ++p) {
        const std::string key = p->key;
        if (key == "type") {
            VNR_PARAM_get_int(p, &o.type);
        } else if (key == "data-type") {
            o.data_type.assign(static_cast<const char *>(p->data));
        } else if (key == "data-structure") {
            o.data_structure.assign(static_cast<const char *>(p->data));
        } else if (key == "input-type") {
            o.input_type.assign(static_cast<const char *>(p->data));
        } else if (key == "data") {
            const auto *b = static_cast<const unsigned char *>(p->data);
            o.data.assign(b, b + p->data_size);
        } else if (key == "reference") {
            o.reference_size = p->data_size;
            if (st->load && o.pkey == nullptr && !o.data_type.empty()) {
                EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(st->libctx, o.data_type.c_str(), nullptr);
                if (km != nullptr) {
                    if (void *keydata = evp_keymgmt_load(km, p->data, p->data_size)) {
                        o.pkey = evp_keymgmt_util_make_pkey(km, keydata);
                    }
                    EVP_KEYMGMT_free(km);
                }
            }
        }
    }
    return st->answer;
}

// Decodes in with the decoder fns of provider context provctx; with load, a
// key reference is loaded into out.pkey through libctx's key manager; the
// pass-phrase callback, if any, is handed to the decoder.
inline void run(outcome &out, const VNR_DISPATCH *fns, void *provctx, VNR_LIB_CTX *libctx,
                const unsigned char *in, size_t len, int selection, bool load = true, int answer = 1,
                const VNR_PARAM *settings = nullptr, vnr::func::decoder_pw_cb pw_cb = nullptr,
                void *pw_cbarg = nullptr) {
    using namespace vnr::func;
    auto newctx = fn_of<DECODER_NEWCTX::pointer>(fns, VNR_FUNC_DECODER_NEWCTX);
    auto freectx = fn_of<DECODER_FREECTX::pointer>(fns, VNR_FUNC_DECODER_FREECTX);
    auto decode = fn_of<DECODER_DECODE::pointer>(fns, VNR_FUNC_DECODER_DECODE);
    auto set = fn_of<DECODER_SET_CTX_PARAMS::pointer>(fns, VNR_FUNC_DECODER_SET_CTX_PARAMS);
    void *ctx = newctx(provctx);
    if (ctx == nullptr) return;
    if (settings != nullptr && set != nullptr && !set(ctx, settings)) {
        freectx(ctx);
        return;
    }
    static const unsigned char none = 0;
    VNR_CORE_BIO *cb = vnr_prov_bio_new_membuf(len == 0 ? &none : in, static_cast<int>(len));
    cb_state st{&out, libctx, load, answer};
    if (cb != nullptr) {
        out.ret = decode(ctx, cb, selection, record_object, &st, pw_cb, pw_cbarg);
        vnr_prov_bio_free(cb);
    }
    freectx(ctx);
}

// The DER of the first PEM block of a text (header lines skipped); empty
// when its Base64 does not decode.
inline std::vector<unsigned char> pem_der(const std::string &text) {
    std::istringstream in(text);
    std::string line, b64;
    bool body = false;
    while (std::getline(in, line)) {
        if (line.rfind("-----BEGIN", 0) == 0) {
            body = true;
        } else if (line.rfind("-----END", 0) == 0) {
            break;
        } else if (body && !line.empty() && line.find(':') == std::string::npos) {
            b64 += line;
        }
    }
    std::vector<unsigned char> out(b64.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(b64.data()), int(b64.size()));
    if (n < 0) return {};
    size_t pad = 0;
    for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) ++pad;
    out.resize(size_t(n) - pad);
    return out;
}

}  // namespace d2k

// Pass-phrase handling: a pass-phrase source with an optional cache, handed
// to key readers.  Every copy of a pass phrase is wiped before its memory is
// freed.

#include "internal/passphrase.h"

#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

// Supplies a pass phrase from the source held in VNR_PASSPHRASE_DATA: a fixed copy, a callback, a
// PEM-style callback or a user-interface method. The kind field says which members of first and
// second are in use. vnr_pw_get_passphrase answers from the fixed phrase or an enabled cache if it
// can; otherwise it asks the source and, with caching on, stores the answer. The callbacks at the
// end adapt that one function to the signatures key readers expect. Setting a source also resets
// the flags, so caching has to be enabled afterwards.
void free_phrase(VNR_PASSPHRASE_DATA *data) {
    if (data->kind == VNR_PW_PASSPHRASE && data->first.phrase) {
        // An empty phrase is kept in a one-byte buffer, so its size here is 1, not 0.
        size_t n = data->second.length ? data->second.length : 1;
        VNR_clear_free(data->first.phrase, n);
        data->first.phrase = nullptr;
    }
}

// Wipes and frees the fixed pass phrase and the cache, then sets the source.
int set_source(VNR_PASSPHRASE_DATA *data, int kind, void *first, void *user_data) {
    // Tested before anything is released, so a refused call leaves the present source and cache as
    // they were.
    if (!data || !first) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_PASSED_NULL_PARAMETER, 0);
    // Has to run before kind and second are overwritten: they tell whether first is an owned
    // phrase and how many bytes to wipe.
    free_phrase(data);
    vnr_pw_drop_cache(data);
    data->kind = kind;
    data->first.word = first;
    data->second.user_data = user_data;
    data->flags = 0;
    return 1;
}

size_t min_size(size_t a, size_t b) { return a < b ? a : b; }

}  // namespace

// Keeps its own copy, so the caller may wipe its buffer once this returns. The old source is
// cleared first; if the allocation then fails, data is left zeroed, without a source.
int vnr_pw_set_passphrase(VNR_PASSPHRASE_DATA *data, const unsigned char *passphrase, size_t len) {
    if (!data || !passphrase) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_PASSED_NULL_PARAMETER, 0);
    vnr_pw_clear(data);
    auto *copy = static_cast<unsigned char *>(VNR_alloc(len ? len : 1));
    if (!copy) return 0;
    if (len) std::memcpy(copy, passphrase, len);
    data->kind = VNR_PW_PASSPHRASE;
    data->first.phrase = copy;
    data->second.length = len;
    return 1;
}

int vnr_pw_set_pem_password_cb(VNR_PASSPHRASE_DATA *data, vnr_pem_password_cb cb, void *user_data) {
    return set_source(data, VNR_PW_PEM_CALLBACK, reinterpret_cast<void *>(cb), user_data);
}

int vnr_pw_set_vnr_passphrase_cb(VNR_PASSPHRASE_DATA *data, vnr_passphrase_cb cb, void *user_data) {
    return set_source(data, VNR_PW_CALLBACK, reinterpret_cast<void *>(cb), user_data);
}

// The method and user_data are kept by address, not copied, and must stay valid while this source
// is set. The cast only fits the common setter; the method is read back as const.
int vnr_pw_set_ui_method(VNR_PASSPHRASE_DATA *data, const UI_METHOD *method, void *user_data) {
    return set_source(data, VNR_PW_UI_METHOD, const_cast<UI_METHOD *>(method), user_data);
}

int vnr_pw_enable_cache(VNR_PASSPHRASE_DATA *data) {
    data->flags |= VNR_PW_FLAG_CACHE;
    return 1;
}

// Only stops the cache from being read or refilled. A phrase already stored stays in memory, and
// is used again if caching is re-enabled, until vnr_pw_drop_cache or a change of source.
int vnr_pw_disable_cache(VNR_PASSPHRASE_DATA *data) {
    data->flags &= ~VNR_PW_FLAG_CACHE;
    return 1;
}

void vnr_pw_drop_cache(VNR_PASSPHRASE_DATA *data) {
    if (!data || !data->cached) return;
    // One byte more than the length, for the terminating zero store_cache adds.
    VNR_clear_free(data->cached, data->cached_len + 1);
    data->cached = nullptr;
    data->cached_len = 0;
}

int vnr_pw_clear(VNR_PASSPHRASE_DATA *data) {
    if (!data) return 0;
    free_phrase(data);
    vnr_pw_drop_cache(data);
    // Must follow the two releases, since it erases the pointers and lengths they work from.
    std::memset(data, 0, sizeof *data);
    return 1;
}

namespace {

// Asks through a user-interface method.
int do_ui_passphrase(char *pass, size_t pass_size, size_t *pass_len, const char *prompt_info, int verify,
                     const UI_METHOD *method, void *user_data) {
    if (!pass || pass_size == 0 || !pass_len) {
        VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_PASSED_NULL_PARAMETER, 0);
    }
    if (pass_size > 0x7FFFFFFE) pass_size = 0x7FFFFFFE;  // the prompt limits are ints
    UI *ui = UI_new_method(method);
    if (!ui) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_UI_LIB, 0);
    if (user_data) UI_add_user_data(ui, user_data);

    char *ipass = nullptr;
    char *vpass = nullptr;
    char *prompt = nullptr;
    // Every exit wipes what was read and frees the prompt and the UI.
    vnr::scope_exit tidy([&] {
        // pass_size is captured by reference and no longer changes after the limit above, so the
        // size wiped is the size allocated.
        if (vpass) VNR_clear_free(vpass, pass_size + 1);
        if (ipass) VNR_clear_free(ipass, pass_size + 1);
        if (prompt) VNR_free(prompt);
        UI_free(ui);
    });
    prompt = UI_construct_prompt(ui, "pass phrase", prompt_info);
    if (!prompt) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_UI_LIB, 0);
    // The prompt fills a private buffer, so pass is untouched unless the whole exchange succeeds.
    // The extra byte leaves room for a terminating zero after pass_size characters.
    ipass = static_cast<char *>(VNR_zalloc(pass_size + 1));
    if (!ipass) return 0;
    int max = static_cast<int>(pass_size);
    // The call counts strings from 1 while results are looked up from 0: the first string gives 1,
    // hence index 0. A failure, 0 or less, turns negative.
    int index = UI_add_prompt_string(ui, prompt, UI_INPUT_FLAG_DEFAULT_PWD, ipass, 0, max) - 1;
    if (index < 0) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_UI_LIB, 0);
    if (verify) {
        vpass = static_cast<char *>(VNR_zalloc(pass_size + 1));
        if (!vpass) return 0;
        // Has the user type the phrase a second time, to be compared with what went into ipass.
        if (UI_add_verify_string(ui, prompt, UI_INPUT_FLAG_DEFAULT_PWD, vpass, 0, max, ipass) - 1 < 0) {
            VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_UI_LIB, 0);
        }
    }
    switch (UI_process(ui)) {
        case -2: VNR_RAISE(ERR_LIB_CRYPTO, VNR_PW_R_INTERRUPTED_OR_CANCELLED); return 0;
        case -1: VNR_RAISE(ERR_LIB_CRYPTO, VNR_PW_R_UI_LIB); return 0;
        default: break;
    }
    int len = UI_get_result_length(ui, index);
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_UI_LIB, 0);
    // pass gets no terminating zero; its end is known only from *pass_len.
    size_t n = min_size(static_cast<size_t>(len), pass_size);
    std::memcpy(pass, ipass, n);
    *pass_len = n;
    return 1;
}

// Keeps the pass phrase just obtained as the cache.
int store_cache(VNR_PASSPHRASE_DATA *data, char *pass, size_t len) {
    if (data->cached && data->cached_len >= len) {
        // Reused: wipe the old pass phrase whole, not only the new length.
        VELNOR_wipe(data->cached, data->cached_len + 1);
    } else {
        size_t old = data->cached ? data->cached_len + 1 : 0;
        auto *grown = static_cast<char *>(VNR_clear_realloc(data->cached, old, len + 1));
        if (!grown) {
            // The caller will report failure, so the phrase already written to its buffer must not
            // be left there.
            VELNOR_wipe(pass, len);
            return 0;
        }
        data->cached = grown;
    }
    std::memcpy(data->cached, pass, len);
    data->cached[len] = 0;
    // May be less than the buffer holds: when 5 bytes replace 12, the rest was wiped above, so
    // later wipes of cached_len + 1 bytes still cover all of the phrase.
    data->cached_len = len;
    return 1;
}

}  // namespace

int vnr_pw_get_passphrase(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[], int verify,
                          VNR_PASSPHRASE_DATA *data) {
    // A null pass is accepted only together with a size of 0.
    if (!data || !pass_len || (!pass && pass_size)) {
        VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_PASSED_NULL_PARAMETER, 0);
    }
    if (data->kind == VNR_PW_PASSPHRASE) {
        // A longer phrase is cut to the buffer and still counts as success: 20 bytes stored and
        // room for 16 give 16 in *pass_len.
        size_t n = min_size(pass_size, data->second.length);
        if (n) std::memcpy(pass, data->first.phrase, n);
        *pass_len = n;
        return 1;
    }
    bool caching = (data->flags & VNR_PW_FLAG_CACHE) != 0;
    // A cached phrase is returned without asking again, even when verify is set.
    if (caching && data->cached) {
        size_t n = min_size(pass_size, data->cached_len);
        if (n) std::memcpy(pass, data->cached, n);
        *pass_len = n;
        return 1;
    }

    int ret = 0;
    if (data->kind == VNR_PW_CALLBACK) {
        // This kind of callback is handed params but not verify.
        ret = vnr_call(data->first.cb, pass, pass_size, pass_len, params, data->second.user_data);
    } else if (data->kind == VNR_PW_PEM_CALLBACK || data->kind == VNR_PW_UI_METHOD) {
        const char *info = nullptr;
        if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "info")) {
            // The value is used below as a C string, so no other type is accepted.
            if (p->data_type != VNR_PARAM_UTF8_STRING) {
                VNR_RAISE_DATA(ERR_LIB_CRYPTO, VNR_PW_R_PASSED_INVALID_ARGUMENT, "%s",
                               "Prompt info data type incorrect");
                return 0;
            }
            info = static_cast<const char *>(p->data);
        }
        UI_METHOD *wrapper = nullptr;
        const UI_METHOD *method = data->first.method;
        if (data->kind == VNR_PW_PEM_CALLBACK) {
            // Wrapping the PEM callback as a UI method lets both kinds share do_ui_passphrase. The
            // wrapper must live until that call returns, and is destroyed whatever the result.
            wrapper = UI_UTIL_wrap_read_pem_callback(data->first.pem_cb, verify);
            if (!wrapper) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, VNR_PW_R_UI_LIB, 0);
            method = wrapper;
        }
        ret = do_ui_passphrase(pass, pass_size, pass_len, info, verify, method, data->second.user_data);
        UI_destroy_method(wrapper);
    } else {
        VNR_RAISE_DATA(ERR_LIB_CRYPTO, VNR_PW_R_PASSED_INVALID_ARGUMENT, "%s", "No password method specified");
        return 0;
    }
    // Only a phrase that was really obtained is cached. If storing it fails, the whole call fails,
    // although the source did answer.
    if (ret > 0 && caching && !store_cache(data, pass, *pass_len)) return 0;
    return ret > 0 ? 1 : 0;
}

namespace {

int prompt_callback(char *buf, int size, int verify, void *data, const char *info) {
    char text[4];
    // Four bytes are three letters and the terminating zero, so info must be a three-letter
    // string. The record gives size 3, without the zero.
    std::memcpy(text, info, 4);
    VNR_PARAM params[2] = {{"info", VNR_PARAM_UTF8_STRING, text, 3, 0}, {nullptr, 0, nullptr, 0, 0}};
    size_t len = 0;
    // A negative size would become a huge one when cast to size_t below.
    if (size < 0) size = 0;
    if (!vnr_pw_get_passphrase(buf, static_cast<size_t>(size), &len, params, verify,
                               static_cast<VNR_PASSPHRASE_DATA *>(data)))
        return -1;
    // A failure is -1, so a result of 0 means an empty phrase.
    return static_cast<int>(len);
}

}  // namespace

int vnr_pw_pem_prompt_callback(char *buf, int size, int verify, void *data) {
    return prompt_callback(buf, size, verify, data, "PEM");
}

int vnr_pw_pvk_prompt_callback(char *buf, int size, int verify, void *data) {
    return prompt_callback(buf, size, verify, data, "PVK");
}

// Asks with verify on: a typing error made while encrypting would lock the data under an unknown
// phrase.
int vnr_pw_callback_encrypting(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[], void *data) {
    return vnr_pw_get_passphrase(pass, pass_size, pass_len, params, 1, static_cast<VNR_PASSPHRASE_DATA *>(data));
}

// Asks once, since a mistyped phrase can simply be entered again; data must be a
// VNR_PASSPHRASE_DATA here too.
int vnr_pw_callback_decrypting(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[], void *data) {
    return vnr_pw_get_passphrase(pass, pass_size, pass_len, params, 0, static_cast<VNR_PASSPHRASE_DATA *>(data));
}

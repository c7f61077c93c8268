// Utilities over the user-interface framework: the password reader on a
// default session, and the method table that wraps a pass-phrase callback.

#include "internal/ui.h"

#include "dravik/crypto.h"
#include "dravik/crypto_threads.h"
#include "internal/area.h"
#include "internal/callback.h"
#include "internal/mem.h"
#include "internal/ui_block.h"

#include <cstring>

namespace {

constexpr int kReadPwScratch = 8192;
// The most a wrapped callback is asked for, and its buffer with the
// terminator.
constexpr int kPemMax = 1024;

// What the wrapper keeps in its table's extra data: the callback and the
// read/write flag handed to it.
struct pem_password_cb_data {
    pem_password_cb cb;
    int rwflag;
};

void pem_cb_data_new(void *, void *, CRYPTO_EXTRA_DATA *, int, long, void *) {}

int pem_cb_data_dup(CRYPTO_EXTRA_DATA *, const CRYPTO_EXTRA_DATA *, void **value, int, long, void *) {
    if (!value || !*value) return 0;
    auto *copy = static_cast<pem_password_cb_data *>(VNR_alloc(sizeof(pem_password_cb_data)));
    if (!copy) return 0;
    std::memcpy(copy, *value, sizeof *copy);
    *value = copy;
    return 1;
}

void pem_cb_data_free(void *, void *value, CRYPTO_EXTRA_DATA *, int, long, void *) { VNR_free(value); }

// Run once per opener: the wrapper's extra-data index of class 14.
void pem_cb_ui_index_init(void) {
    vnr_g().ui.pem_cb_index = CRYPTO_new_extra_data_index(CRYPTO_EXTRA_INDEX_UI_METHOD, 0, nullptr, pem_cb_data_new,
                                                          pem_cb_data_dup, pem_cb_data_free);
}

int pem_cb_ui_open(UI *) { return 1; }
int pem_cb_ui_write(UI *, UI_STRING *) { return 1; }
int pem_cb_ui_close(UI *) { return 1; }

// Answers input prompts from the callback; every other record, verify
// prompts included, is left alone.
int pem_cb_ui_read(UI *ui, UI_STRING *uis) {
    if (UI_get_string_type(uis) != UIT_PROMPT) return 1;
    auto *data = static_cast<const pem_password_cb_data *>(
        UI_method_get_ex_data(UI_get_method(ui), vnr_g().ui.pem_cb_index));
    if (!data) return 0;
    int maxsize = UI_get_result_maxsize(uis);
    if (maxsize > kPemMax) maxsize = kPemMax;
    if (maxsize < 0) maxsize = 0;
    char result[kPemMax + 1];
    // The pass phrase never stays behind on the stack, whatever the outcome.
    vnr_wipe_guard wipe(result, sizeof result);
    int len = vnr_call(data->cb, result, maxsize, data->rwflag, UI_get0_user_data(ui));
    // A negative count is the callback's failure, a count above the size an
    // answer that does not fit: both cancel, neither counts as an answer.
    if (len < 0 || len > maxsize) return -1;
    result[len] = '\0';
    return UI_set_result_ex(ui, uis, result, len) >= 0 ? 1 : 0;
}

}  // namespace

extern "C" {

int UI_UTIL_read_pw(char *buf, char *buff, int size, const char *prompt, int verify) {
    if (size < 1) return -1;
    UI *ui = UI_new();
    if (!ui) return -2;
    int ok = UI_add_prompt_string(ui, prompt, 0, buf, 0, size - 1);
    if (ok >= 0 && verify) ok = UI_add_verify_string(ui, prompt, 0, buff, 0, size - 1, buf);
    if (ok >= 0) ok = UI_process(ui);
    UI_free(ui);
    return ok > 0 ? 0 : ok;
}

int UI_UTIL_read_pw_string(char *buf, int length, const char *prompt, int verify) {
    char buff[kReadPwScratch];
    int ret = UI_UTIL_read_pw(buf, buff, length > kReadPwScratch ? kReadPwScratch : length, prompt, verify);
    VELNOR_wipe(buff, sizeof buff);
    return ret;
}

UI_METHOD *UI_UTIL_wrap_read_pem_callback(pem_password_cb cb, int rwflag) {
    auto *data = static_cast<pem_password_cb_data *>(VNR_zalloc(sizeof(pem_password_cb_data)));
    UI_METHOD *m = UI_create_method("PEM password callback wrapper");
    vnr_ui_block &b = vnr_g().ui;
    if (!data || !m || UI_method_set_opener(m, pem_cb_ui_open) < 0 || UI_method_set_reader(m, pem_cb_ui_read) < 0 ||
        UI_method_set_writer(m, pem_cb_ui_write) < 0 || UI_method_set_closer(m, pem_cb_ui_close) < 0 ||
        !CRYPTO_once_run(&b.pem_cb_once, pem_cb_ui_index_init) || b.pem_cb_index < 0 ||
        !UI_method_set_ex_data(m, b.pem_cb_index, data)) {
        UI_destroy_method(m);
        VNR_free(data);
        return nullptr;
    }
    data->rwflag = rwflag;
    data->cb = cb ? cb : b.default_pem_cb;
    if (!data->cb) {  // no default callback was offered
        UI_destroy_method(m);
        return nullptr;
    }
    return m;
}

}  // extern "C"

void vnr_ui_offer_default_pem_callback(pem_password_cb cb) { vnr_g().ui.default_pem_cb = cb; }

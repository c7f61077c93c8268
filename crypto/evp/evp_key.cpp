// Pass-phrase prompts through the user interface, with the opener's default
// prompt text, and the byte-to-key derivation of traditional encrypted PEM:
// D1 = H(data || salt), Di = H(D(i-1) || data || salt), each block hashed
// again count - 1 times, key bytes first, then IV bytes.

#include "dravik/pbe.h"

#include "dravik/err.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "internal/ui.h"

#include <cstring>

namespace {

constexpr int kBufSize = 8192;
// Measured on the field itself, so the bound used when a default prompt is copied follows the
// array if its size changes.
constexpr size_t kPromptSize = sizeof(vnr_pbe_block::prompt);
constexpr int kSaltLen = 8;

}  // namespace

extern "C" {

void EVP_set_default_prompt(const char *prompt) {
    char *buf = vnr_g().pbe.prompt;
    if (!prompt) {
        buf[0] = 0;
        return;
    }
    // Stops at kPromptSize - 1 characters, which leaves room for the terminator written at buf[n];
    // a longer prompt is cut without an error.
    size_t n = 0;
    while (n < kPromptSize - 1 && prompt[n]) ++n;
    std::memcpy(buf, prompt, n);
    buf[n] = 0;
}

char *EVP_get_default_prompt(void) {
    // An empty buffer stands for "no default" and is reported as null. Otherwise the caller gets
    // the shared buffer itself, so a later EVP_set_default_prompt changes the text behind the
    // pointer.
    char *buf = vnr_g().pbe.prompt;
    return buf[0] ? buf : nullptr;
}

int EVP_read_password_min(char *buf, int minlen, int maxlen, const char *prompt, int verify) {
    if (!prompt) prompt = EVP_get_default_prompt();
    UI *ui = UI_new();
    if (!ui) return -1;
    // The verify entry goes into buff, so the limit must leave one byte there for a terminator: a
    // maxlen of 10000 becomes 8191. The cap also holds when verify is 0.
    if (maxlen > kBufSize - 1) maxlen = kBufSize - 1;
    char buff[kBufSize];
    int ret = -1;
    if (UI_add_prompt_string(ui, prompt, 0, buf, minlen, maxlen) >= 0 &&
        (!verify || UI_add_verify_string(ui, prompt, 0, buff, minlen, maxlen, buf) >= 0)) {
        ret = UI_process(ui);
    }
    // The repeated pass-phrase lands in this stack buffer, so it is wiped whether or not the
    // prompt succeeded.
    VELNOR_wipe(buff, sizeof buff);
    UI_free(ui);
    return ret;
}

int EVP_read_password(char *buf, int length, const char *prompt, int verify) {
    return EVP_read_password_min(buf, 0, length, prompt, verify);
}

int EVP_PassphraseToKey(const EVP_CIPHER *type, const EVP_MD *md, const unsigned char *salt,
                        const unsigned char *data, int datal, int count, unsigned char *key, unsigned char *iv) {
    int nkey = EVP_CIPHER_get_key_length(type);
    int niv = EVP_CIPHER_get_iv_length(type);
    // A cipher record outside the limits is refused rather than overrun the
    // caller's buffers (a record built by an application can hold anything).
    if (nkey < 0 || nkey > EVP_MAX_KEY_LENGTH) {
        VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, "assertion failed: nkey <= EVP_MAX_KEY_LENGTH");
        return 0;
    }
    if (niv < 0 || niv > EVP_MAX_IV_LENGTH) {
        VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH, "assertion failed: niv >= 0 && niv <= EVP_MAX_IV_LENGTH");
        return 0;
    }
    // With null data the call is a length query: it returns the key length and writes neither key
    // nor IV.
    if (!data) return nkey;
    vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free> owner(EVP_MD_CTX_new());
    EVP_MD_CTX *c = owner.get();
    if (!c) return 0;
    unsigned char md_buf[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe(md_buf, sizeof md_buf);
    unsigned int mds = 0;
    bool first = true;
    for (;;) {
        if (!EVP_DigestInit_ex(c, md, nullptr)) return 0;
        if (!first && !EVP_DigestUpdate(c, md_buf, mds)) return 0;
        first = false;
        if (!EVP_DigestUpdate(c, data, static_cast<size_t>(datal))) return 0;
        // Exactly kSaltLen bytes are read, so a non-null salt must point to at least 8 bytes.
        if (salt && !EVP_DigestUpdate(c, salt, kSaltLen)) return 0;
        if (!EVP_DigestFinal_ex(c, md_buf, &mds) || mds == 0) return 0;
        // Starts at 1 because the block has already been hashed once: a count of 1 adds no pass, a
        // count of 3 adds two.
        for (unsigned int i = 1; i < static_cast<unsigned int>(count); ++i) {
            if (!EVP_DigestInit_ex(c, md, nullptr) || !EVP_DigestUpdate(c, md_buf, mds) ||
                !EVP_DigestFinal_ex(c, md_buf, &mds))
                return 0;
        }
        unsigned int i = 0;
        // With a 20-byte digest, a 16-byte key and an 8-byte IV, the first block gives 16 key
        // bytes and 4 IV bytes, the second the last 4. A null key still uses up its bytes, so the
        // IV comes out the same.
        while (nkey && i != mds) {
            if (key) *key++ = md_buf[i];
            --nkey;
            ++i;
        }
        while (niv && i != mds) {
            if (iv) *iv++ = md_buf[i];
            --niv;
            ++i;
        }
        if (nkey == 0 && niv == 0) break;
    }
    // Read again from the record because nkey has been counted down to zero.
    return EVP_CIPHER_get_key_length(type);
}

}  // extern "C"

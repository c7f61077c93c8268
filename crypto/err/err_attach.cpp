// Appending long texts to the newest error entry: a text that would not fit
// one entry's printed line is spread over copies of the entry.

#include "dravik/err.h"
#include "dravik/errtext.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto_str.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <string.h>

namespace {

// Room for the data text of one entry: the printed line of 4096 bytes less
// 100 for the part before the data.
constexpr size_t kDataLimit = 3996;

void raise_copy(uint32_t code, const char *file, int line, const char *func) {
    ERR_start_entry();
    ERR_set_location(file, line, func);
    ERR_set_reason(vnr_err_code_lib(code), static_cast<int>(code), nullptr);
}

}  // namespace

extern "C" {

void ERR_attach_separated_text(const char *separator, const char *text) {
    const char *sep = separator ? separator : "";
    const size_t seplen = strlen(sep);
    if (!text) return;
    uint32_t code = ERR_peek_newest_code();
    if (code == 0) {
        ERR_start_entry();
        ERR_set_location("", 0, nullptr);
        ERR_set_reason(ERR_LIB_NONE, 0, nullptr);
        code = ERR_peek_newest_code();
    }
    while (*text) {
        const char *file = nullptr, *func = nullptr, *data = nullptr;
        int line = 0, flags = 0;
        ERR_peek_newest_code_all(&file, &line, &func, &data, &flags);
        const char *leading = sep;
        if (!(flags & ERR_DATA_STRING) || !data) {
            data = "";
            leading = "";
        }
        const size_t dlen = strlen(data);
        size_t available = 0;
        if (dlen < kDataLimit && seplen < kDataLimit - dlen) available = kDataLimit - dlen - seplen - 1;
        const size_t tlen = strlen(text);

        const char *split = nullptr;  // NULL: the rest fits
        bool trailing = false;
        if (seplen == 0) {
            if (tlen > available) split = text + available;
        } else {
            const char *piece = text;
            for (;;) {
                const char *found = strstr(piece, sep);
                const char *end = found ? found + seplen : text + tlen;
                if (static_cast<size_t>(end - text) > available) {
                    split = piece;
                    break;
                }
                if (!found) break;
                if (*end == '\0') {
                    trailing = true;
                    break;
                }
                piece = end;
            }
        }
        // A single piece longer than a fresh entry holds is cut where the
        // room ends, so that the walk always advances.
        if (split == text && dlen == 0) split = text + (available ? available : 1);

        if (!split) {
            if (trailing) {
                char *copy = CRYPTO_dup_string_n(text, tlen - seplen, __FILE__, __LINE__);
                if (!copy) return;
                ERR_attach_texts(2, leading, copy);
                VNR_free(copy);
            } else {
                ERR_attach_texts(2, leading, text);
            }
            return;
        }
        if (split != text) {
            char *copy = CRYPTO_dup_string_n(text, static_cast<size_t>(split - text), __FILE__, __LINE__);
            if (!copy) return;
            ERR_attach_texts(2, sep, copy);
            VNR_free(copy);
        }
        raise_copy(code, file, line, func);
        text = split;
    }
}

void ERR_attach_memory_text(const char *separator, BIO *transport) {
    if (!transport) return;
    char *data = nullptr;
    long len = BIO_ctrl(transport, BIO_CTRL_INFO, 0, &data);
    if (len <= 0 || !data) return;
    if (data[len - 1] != '\0') {
        // The text is read in place, so it needs its terminator inside the
        // transport's buffer.
        if (BIO_write(transport, "", 1) <= 0) return;
        data = nullptr;
        len = BIO_ctrl(transport, BIO_CTRL_INFO, 0, &data);
        if (len <= 0 || !data || data[len - 1] != '\0') return;
    }
    if (len > 1) ERR_attach_separated_text(separator, data);
}

}  // extern "C"

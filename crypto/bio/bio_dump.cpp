// Hex dumps: a line-oriented hex and character dump, and a compact
// colon-separated hex string.

#include "internal/bio_local.h"
#include "internal/frame.h"

#include <cstring>

// Turns memory into text, for a BIO or for a caller's line callback. The plain dump entry points
// funnel into BIO_hex_dump_indent_cb, which builds one line at a time in a stack buffer and hands
// it to the callback; the BIO forms pass bio_dump_write_line with the BIO as its argument. The
// colon form stands apart and prints straight to its BIO.
int bio_dump_write_line(const void *data, size_t len, void *bio) {
    return BIO_write(static_cast<BIO *>(bio), data, static_cast<int>(len));
}

extern "C" {

int BIO_hex_dump_indent_cb(BIO_dump_line_fn cb, void *arg, const void *data, int len, int indent) {
    const unsigned char *s = static_cast<const unsigned char *>(data);
    if (indent < 0) indent = 0;
    if (indent > 64) indent = 64;
    // Deeper indents get fewer bytes per line: indent 7 gives 16 - 4/4 = 15, and the cap of 64
    // gives 16 - 61/4 = 1, so the divisor below is never zero.
    int width = indent <= 6 ? 16 : 16 - (indent - 3) / 4;
    if (len <= 0) return 0;
    int lines = len / width + (len % width ? 1 : 0);
    int total = 0;
    for (int i = 0; i < lines; ++i) {
        char buf[289];
        int at = i * width;
        int n = BIO_snprintf(buf, sizeof buf, "%*s%04x - ", indent, "", static_cast<unsigned>(at));
        if (n < 0) n = 0;
        for (int j = 0; j < width; ++j) {
            if (sizeof buf - static_cast<size_t>(n) > 3) {
                if (at + j >= len) {
                    // Pads a short last line so that its character column lines up. The fourth
                    // byte is the terminator, which the next piece overwrites because n grows by
                    // 3.
                    std::memcpy(buf + n, "   ", 4);
                } else {
                    BIO_snprintf(buf + n, 4, "%02x%c", s[at + j], j == 7 ? '-' : ' ');
                }
                n += 3;
            }
        }
        if (sizeof buf - static_cast<size_t>(n) > 2) {
            std::memcpy(buf + n, "  ", 3);
            n += 2;
        }
        for (int j = 0; j < width && at + j < len; ++j) {
            if (sizeof buf - static_cast<size_t>(n) > 1) {
                unsigned char c = s[at + j];
                buf[n++] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
                buf[n] = '\0';
            }
        }
        if (sizeof buf - static_cast<size_t>(n) > 1) {
            buf[n++] = '\n';
            buf[n] = '\0';
        }
        int r = vnr_call(cb, static_cast<const void *>(buf), static_cast<size_t>(n), arg);
        // A negative callback result ends the dump at once and replaces the running total.
        if (r < 0) return r;
        total += r;
    }
    return total;
}

int BIO_hex_dump_cb(BIO_dump_line_fn cb, void *arg, const void *data, int len) {
    return BIO_hex_dump_indent_cb(cb, arg, data, len, 0);
}

int BIO_hex_dump_indent(BIO *b, const void *data, int len, int indent) {
    return BIO_hex_dump_indent_cb(bio_dump_write_line, b, data, len, indent);
}

int BIO_hex_dump(BIO *b, const void *data, int len) { return BIO_hex_dump_indent(b, data, len, 0); }

int BIO_hex_colon_string(BIO *b, int indent, int width, const unsigned char *data, int len) {
    if (len <= 0) return 1;
    int on_line = 0;
    for (int i = 0; i < len - 1; ++i) {
        if (i && !on_line) BIO_printf(b, "%*s", indent, "");
        BIO_printf(b, "%02X:", data[i]);
        if (++on_line >= width) {
            BIO_printf(b, "\n");
            on_line = 0;
        }
    }
    // The last byte is printed outside the loop so that no colon follows it. With width 2 and
    // bytes 1, 2, 3 the loop ends after "01:02:" and a newline, so the indent for "03" is due
    // here.
    if (len > 1 && !on_line) BIO_printf(b, "%*s", indent, "");
    BIO_printf(b, "%02X", data[len - 1]);
    return 1;
}

}  // extern "C"

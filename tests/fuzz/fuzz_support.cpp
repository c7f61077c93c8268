/*
 * Keeps one library opener for the whole process, converts code points to and from UTF-8, and ends
 * a run whose oracle fails. The opener sits behind a static pointer that the first call fills and
 * an exit handler clears. The UTF-8 functions share no state with it.
 */
#include "fuzz_support.h"

#include "dravik/crypto.h"

#include <cstdio>
#include <cstdlib>

namespace vnrfuzz {
namespace {

void *c_alloc(size_t n, const char *, int) { return std::malloc(n); }
void *c_resize(void *p, size_t n, const char *, int) { return std::realloc(p, n); }
void c_dealloc(void *p, const char *, int) { std::free(p); }

vnrtest::UnitOpener *&the_opener() {
    static vnrtest::UnitOpener *o = nullptr;
    return o;
}

void close_opener() {
    delete the_opener();
    the_opener() = nullptr;
}

}  // namespace

vnrtest::UnitOpener &opener() {
    vnrtest::UnitOpener *&o = the_opener();
    if (o == nullptr) {
        o = new vnrtest::UnitOpener();
        if (!o->ok() || CRYPTO_set_allocator(c_alloc, c_resize, c_dealloc) != 1) {
            std::fputs("fuzz: cannot open the library with the C allocator\n", stderr);
            std::abort();
        }
        // Exit handlers run in reverse order of registration, so a cleanup that a target registers
        // after its first call here runs while the opener is still open.
        std::atexit(close_opener);
    }
    return *o;
}

void append_utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC gives 0xE2, then 0x82, then 0xAC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Code points are appended as they are read, so on false, out keeps those before the malformed
// sequence.
bool decode_utf8(const unsigned char *p, size_t n, std::vector<uint32_t> &out, uint32_t max) {
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        size_t more;
        uint32_t cp, min;
        if (b < 0x80) {
            more = 0, cp = b, min = 0;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // Since i < n, the subtraction cannot wrap, and the continuation bytes read below lie
        // inside the input.
        if (n - i - 1 < more) return false;
        for (size_t k = 1; k <= more; k++) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The bound min rejects overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that
        // three bytes require.
        if (cp < min || cp > max || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += more + 1;
    }
    return true;
}

bool valid_utf8(const unsigned char *p, size_t n) {
    std::vector<uint32_t> ignored;
    return decode_utf8(p, n, ignored);
}

void fail(const char *what) {
    std::fprintf(stderr, "fuzz: oracle failed: %s\n", what);
    std::abort();
}

}  // namespace vnrfuzz

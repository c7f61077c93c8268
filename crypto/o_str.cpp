// String and byte copies, bounded string functions, case-insensitive
// comparison, unsigned parsing, hexadecimal conversions, error-number texts
// and the stubs for platform facilities that do not exist here.

#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Texts of the system error numbers (the BSD numbering the socket and DOS
// layers use), indexed by number.
constexpr const char *kErrnoTexts[] = {
    nullptr,
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted system call",
    "Input/output error",
    "Device not configured",
    "Argument list too long",
    "Exec format error",
    "Bad file descriptor",
    "No child processes",
    "Resource deadlock avoided",
    "Cannot allocate memory",
    "Permission denied",
    "Bad address",
    "Block device required",
    "Device busy",
    "File exists",
    "Cross-device link",
    "Operation not supported by device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many open files in system",
    "Too many open files",
    "Inappropriate ioctl for device",
    "Text file busy",
    "File too large",
    "No space left on device",
    "Illegal seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Numerical argument out of domain",
    "Result too large",
    "Resource temporarily unavailable",
    "Operation now in progress",
    "Operation already in progress",
    "Socket operation on non-socket",
    "Destination address required",
    "Message too long",
    "Protocol wrong type for socket",
    "Protocol not available",
    "Protocol not supported",
    "Socket type not supported",
    "Operation not supported",
    "Protocol family not supported",
    "Address family not supported by protocol family",
    "Address already in use",
    "Can't assign requested address",
    "Network is down",
    "Network is unreachable",
    "Network dropped connection on reset",
    "Software caused connection abort",
    "Connection reset by peer",
    "No buffer space available",
    "Socket is already connected",
    "Socket is not connected",
    "Can't send after socket shutdown",
    "Too many references: can't splice",
    "Operation timed out",
    "Connection refused",
    "Too many levels of symbolic links",
    "File name too long",
    "Host is down",
    "No route to host",
    "Directory not empty",
    "Too many processes",
    "Too many users",
    "Disc quota exceeded",
    "Stale NFS file handle",
};

// Decodes text into buffer (or only counts with a NULL buffer).
int hexstr2buf_sep(unsigned char *buf, size_t buf_n, size_t *buflen, const char *str, char sep) {
    // The count rises for each decoded byte whether or not buf is given, so a call with a null buf
    // still checks the whole text and reports the size it needs.
    size_t count = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(str); *p;) {
        unsigned char ch = *p++;
        // A separator is skipped only where a digit pair may start. With ':' as sep, "01::02" and
        // ":01" decode, but in "0:1" the colon is taken as the low digit and refused.
        if (sep != '\0' && ch == static_cast<unsigned char>(sep)) continue;
        unsigned char cl = *p++;
        // The end of the text is tested before the digits are judged, so a lone last digit gives
        // the odd-count error. Returning here also keeps p from moving on past the terminator.
        if (cl == '\0') VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_ODD_NUMBER_OF_DIGITS, 0);
        int hi = VELNOR_hex_digit_value(ch);
        int lo = VELNOR_hex_digit_value(cl);
        if (hi < 0 || lo < 0) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_ILLEGAL_HEX_DIGIT, 0);
        if (buf != nullptr) {
            // Room is checked byte by byte, so a failed call may leave the first bytes of buf
            // written. *buflen is set on success only.
            if (count >= buf_n) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER, 0);
            buf[count] = static_cast<unsigned char>((hi << 4) | lo);
        }
        ++count;
    }
    if (buflen != nullptr) *buflen = count;
    return 1;
}

// Writes two digits per byte, with sep between bytes unless it is '\0'. *strlength receives the
// full size, terminator included, even when the call then fails for lack of room; a null str asks
// for that size alone.
int buf2hexstr_sep(char *str, size_t str_n, size_t *strlength, const unsigned char *buf, size_t buflen,
                   char sep) {
    bool has_sep = sep != '\0';
    // With a separator each byte takes three characters, and the terminator takes the place of the
    // last separator: 3 bytes need 9, without a separator 7.
    size_t needed = has_sep ? 3 * buflen : 2 * buflen + 1;
    // Zero bytes with a separator come to 0 above, but the empty string still needs its
    // terminator.
    if (needed == 0) needed = 1;
    if (strlength != nullptr) *strlength = needed;
    if (str == nullptr) return 1;
    if (str_n < needed) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER, 0);
    char *q = str;
    for (size_t i = 0; i < buflen; ++i) {
        q += vnr_byte_to_hex(q, buf[i]);
        if (has_sep) *q++ = sep;
    }
    // Steps back over the separator written after the last byte, so that the terminator replaces
    // it and the text stays within needed.
    if (has_sep && buflen > 0) --q;
    *q = '\0';
    return 1;
}

}  // namespace

// Writes the high half first and adds no terminator. The returned 2 lets a caller advance its
// output pointer, as buf2hexstr_sep does.
int vnr_byte_to_hex(char *out, unsigned char byte) {
    out[0] = vnr_hex_upper[byte >> 4];
    out[1] = vnr_hex_upper[byte & 0x0F];
    return 2;
}

// Decodes into a new buffer that the caller frees with VNR_free. The text must not be null, and
// *length is set on success only.
unsigned char *vnr_hexstr2buf_sep(const char *text, long *length, char sep) {
    size_t n = std::strlen(text);
    if (n < 2) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_HEX_STRING_TOO_SHORT, nullptr);
    // Each byte uses up at least two characters, so half the text length is always enough.
    // Separators only make it generous: "01:02:03" has 8 characters, gets 4 bytes and fills 3.
    size_t buf_n = n / 2;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(buf_n));
    if (buf == nullptr) return nullptr;
    size_t got = 0;
    if (!hexstr2buf_sep(buf, buf_n, &got, text, sep)) {
        VNR_free(buf);
        return nullptr;
    }
    if (length != nullptr) *length = static_cast<long>(got);
    return buf;
}

// Opening a file by name fails for every path and mode, so callers need to handle the null result.
FILE *vnr_stdio_open(const char *, const char *) { return nullptr; }

const char *vnr_safe_getenv(const char *name) { return frame_task_getenv(name); }

extern "C" {

// The file and line are the caller's, handed to the allocator in place of this function's own
// position.
char *CRYPTO_dup_string(const char *text, const char *file, int line) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(CRYPTO_alloc(n, file, line));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Copies at most n characters and always terminates the copy. The text needs no terminator of its
// own if n characters can be read.
char *CRYPTO_dup_string_n(const char *text, size_t n, const char *file, int line) {
    if (text == nullptr) return nullptr;
    size_t len = VELNOR_bounded_strlen(text, n);
    auto *copy = static_cast<char *>(CRYPTO_alloc(len + 1, file, line));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

// A null result does not always mean that memory ran out: null data, a zero length and lengths
// from 0x7FFFFFFF up give it too.
void *CRYPTO_dup_bytes(const void *data, size_t n, const char *file, int line) {
    if (data == nullptr || n == 0 || n >= 0x7FFFFFFF) return nullptr;
    void *copy = CRYPTO_alloc(n, file, line);
    if (copy != nullptr) std::memcpy(copy, data, n);
    return copy;
}

size_t VELNOR_bounded_strlen(const char *text, size_t n) {
    size_t len = 0;
    while (len < n && text[len] != '\0') ++len;
    return len;
}

// Returns the full length of src, not the number of characters copied, so a result of size or more
// means truncation. With size 4 and "hello", dest gets "hel" and its terminator, and the result is
// 3 + 2 = 5. With size 0 nothing is written; src must be terminated in any case.
size_t VELNOR_copy_string(char *dest, const char *src, size_t size) {
    size_t len = 0;
    for (; size > 1 && src[len] != '\0'; --size, ++len) dest[len] = src[len];
    if (size > 0) dest[len] = '\0';
    return len + std::strlen(src + len);
}

size_t VELNOR_append_string(char *dest, const char *src, size_t size) {
    // If dest has no terminator within size, used equals size, the copy below gets no room and
    // dest is left as it is. The result is then at least size, which again signals truncation.
    size_t used = VELNOR_bounded_strlen(dest, size);
    return used + VELNOR_copy_string(dest + used, src, size - used);
}

// ASCII lowercase folded in line: these compares run for every name looked
// up in the fetch, namemap and decoder paths, so each character costs a
// subtraction, not a call.  Bytes above 0x7F compare as they are.
static inline int fold_ascii(unsigned char c) { return static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c; }

int VELNOR_compare_nocase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        // Names nearly always match in case as well: equal bytes need no fold.
        if (*a == *b) {
            // Both strings end here together, as the two bytes are equal.
            if (*a == '\0') return 0;
            continue;
        }
        int ca = fold_ascii(static_cast<unsigned char>(*a));
        int cb = fold_ascii(static_cast<unsigned char>(*b));
        // The sign follows the folded characters, so "B" sorts after "a". If one string ends
        // first, its 0 differs from the other byte and stops the loop.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Compares at most n characters and stops early where both strings end; n of 0 counts as equal.
int VELNOR_compare_nocase_n(const char *a, const char *b, size_t n) {
    for (; n > 0; --n, ++a, ++b) {
        int ca = fold_ascii(static_cast<unsigned char>(*a));
        int cb = fold_ascii(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
    return 0;
}

int VELNOR_error_text(int errnum, char *buf, size_t size) {
    // Sizes 0 and 1 are refused because they leave no room for any text.
    if (buf == nullptr || size <= 1) return 0;
    // Number 0 must be refused as well, since its table entry is null and would be passed on to
    // the copy. A text cut short to fit still returns 1.
    if (errnum <= 0 || static_cast<size_t>(errnum) >= sizeof(kErrnoTexts) / sizeof(kErrnoTexts[0]))
        return 0;
    VELNOR_copy_string(buf, kErrnoTexts[errnum], size);
    return 1;
}

// Parses a number of at most 32 bits, whatever the width of unsigned long. With a null end the
// whole text must be the number: "12ab" in base 10 fails then, while with end given it yields 12
// and leaves *end at "ab".
int VELNOR_parse_unsigned(const char *text, char **end, int base, unsigned long *value) {
    char *own_end = nullptr;
    char **endp = end != nullptr ? end : &own_end;
    *endp = const_cast<char *>(text);
    if (value == nullptr || text == nullptr) return 0;
    // The standard conversion skips white space and then accepts a minus
    // sign, negating the result; a negative number is refused however much
    // white space precedes it.
    const char *p = text;
    while (vnr_ctype_check(static_cast<unsigned char>(*p), VNR_CTYPE_SPACE)) ++p;
    if (*p == '-') return 0;
    // The conversion sets errno on overflow but does not clear it on success, so an old ERANGE has
    // to be removed first.
    errno = 0;
    unsigned long long v = std::strtoull(text, endp, base);
    *value = static_cast<unsigned long>(v);
    // *value has been written by now, so callers must go by the return value and not by *value.
    if ((v == ULLONG_MAX && errno == ERANGE) || v > 0xFFFFFFFFull) return 0;
    // The end pointer has not moved, so no digits were found.
    if (*endp == text) return 0;
    if (end == nullptr && **endp != '\0') return 0;
    return 1;
}

// Returns 0 to 15, or -1 for any other character; callers test for a negative value before
// shifting.
int VELNOR_hex_digit_value(int ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

int VELNOR_hex_to_buffer_sep(unsigned char *buf, size_t buf_size, size_t *length, const char *text,
                             char sep) {
    return hexstr2buf_sep(buf, buf_size, length, text, sep);
}

// The colon is optional: "0102" and "01:02" give the same two bytes.
unsigned char *VELNOR_hex_to_buffer(const char *text, long *length) {
    return vnr_hexstr2buf_sep(text, length, ':');
}

int VELNOR_buffer_to_hex_into(char *text, size_t text_size, size_t *text_length,
                              const unsigned char *bytes, size_t count, char sep) {
    return buf2hexstr_sep(text, text_size, text_length, bytes, count, sep);
}

char *VELNOR_buffer_to_hex_sep(const unsigned char *bytes, long count, char sep) {
    // No bytes, or a negative count, give an allocated empty string, so the caller frees the
    // result in the same way in every case.
    if (count <= 0) return static_cast<char *>(VNR_zalloc(1));
    size_t n = static_cast<size_t>(count);
    size_t needed = 0;
    // The first pass only measures and the second writes into a buffer of exactly that size.
    buf2hexstr_sep(nullptr, 0, &needed, bytes, n, sep);
    auto *text = static_cast<char *>(VNR_alloc(needed));
    if (text == nullptr) return nullptr;
    if (!buf2hexstr_sep(text, needed, nullptr, bytes, n, sep)) {
        VNR_free(text);
        return nullptr;
    }
    return text;
}

char *VELNOR_buffer_to_hex(const unsigned char *bytes, long count) {
    return VELNOR_buffer_to_hex_sep(bytes, count, ':');
}

const char *VELNOR_dir_read_next(void **, const char *) {
    // Directory reading always fails here. Number 22 is "Invalid argument" in the table of texts
    // above.
    frame_set_errno(22);
    return nullptr;
}

int VELNOR_dir_close(void **) {
    frame_set_errno(22);
    return 0;
}

int VELNOR_changed_privileges(void) { return 0; }

void VELNOR_base_init(void) {}

}  // extern "C"

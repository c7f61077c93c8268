// Identifier and length octets of BER/DER encodings, and the string record
// that carries every string-like value.

#include "internal/asn1_string.h"

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// The largest tag value before its last base-128 octet is added.
constexpr long kMaxTagBeforeLast = 0xFFFFFF;

// Reads the length octets at *pp with max bytes left (the length octet
// included).  On success stores the length (0 for the indefinite form) and
// the indefinite flag and advances *pp.
bool read_length(const unsigned char **pp, long *rl, int *inf, long max) {
    const unsigned char *p = *pp;
    // Taking the length octet out of max here leaves it counting only the octets after it, which
    // the check on the long form relies on.
    if (max-- < 1) return false;
    unsigned int i = *p++;
    long ret = 0;
    if (i == 0x80) {
        *inf = 1;
    } else {
        *inf = 0;
        if (i & 0x80) {
            long n = i & 0x7F;
            // At least one byte beyond the length octets.
            if (max < n + 1) return false;
            // Leading zero octets are dropped before the size check, so a padded BER length
            // passes: 84 00 00 01 00 shrinks to two significant octets and gives 256.
            while (n > 0 && *p == 0) {
                p++;
                n--;
            }
            if (n > 4) return false;
            unsigned long v = 0;
            while (n-- > 0) v = (v << 8) | *p++;
            // The length must fit in 31 bits, since callers handle lengths as int and long may be
            // 32 bits wide.
            if (v > 0x7FFFFFFFul) return false;
            ret = static_cast<long>(v);
        } else {
            ret = static_cast<long>(i);
        }
    }
    *pp = p;
    *rl = ret;
    return true;
}

}  // namespace

extern "C" {

// Parses one header and leaves *pp at the first content octet. The result combines the constructed
// bit with 1 for the indefinite form, so a constructed indefinite header gives 0x21. When
// ASN1_HDR_ERROR is set because the header itself is unreadable, *pp and *plength are untouched.
int ASN1_get_object(const unsigned char **pp, long *plength, int *ptag, int *pclass, long omax) {
    const unsigned char *p = *pp;
    long max = omax;
    if (omax <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_SMALL, ASN1_HDR_ERROR);
    int ret = *p & V_ASN1_CONSTRUCTED;
    int xclass = *p & V_ASN1_PRIVATE;
    long tag = *p & V_ASN1_PRIMITIVE_TAG;
    int inf = 0;
    long len = 0;
    // The identifier octets; false when they run to the end of the input.
    auto read_tag = [&] {
        p++;
        // At least one octet must follow the identifier, because a length octet always comes next;
        // this also keeps the reads of *p below inside the input.
        if (--max == 0) return false;
        if (tag != V_ASN1_PRIMITIVE_TAG) return true;
        tag = 0;
        // High tag form: seven bits per octet, most significant first, with the top bit marking
        // continuation. Octets 81 49 give 1, then 1 * 128 + 73 = 201.
        while (*p & 0x80) {
            tag = (tag << 7) | (*p++ & 0x7F);
            if (--max == 0) return false;
            // Holding the value to 24 bits before the last octet adds seven more keeps the tag
            // within 31 bits, so the later cast to int loses nothing.
            if (tag > kMaxTagBeforeLast) return false;
        }
        tag = (tag << 7) | (*p++ & 0x7F);
        return --max != 0;
    };
    if (!read_tag()) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG, ASN1_HDR_ERROR);
    *ptag = static_cast<int>(tag);
    *pclass = xclass;
    // The indefinite form is accepted only on a constructed encoding, as a primitive one has no
    // nested elements among which an end marker could be found.
    if (!read_length(&p, &len, &inf, max) || (inf && !(ret & V_ASN1_CONSTRUCTED))) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG, ASN1_HDR_ERROR);
    }
    // Content longer than the input is flagged, yet the outputs are still stored and *pp still
    // advances, so the caller can see the header that was read.
    if (len > omax - (p - *pp)) {
        VNR_RAISE(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
        ret |= ASN1_HDR_ERROR;
    }
    *plength = len;
    *pp = p;
    return ret | inf;
}

// Writes the header only, with no bounds check: the caller provides the room, which
// ASN1_encoded_size computes. Form 0 is primitive, 1 constructed and 2 constructed with indefinite
// length.
void ASN1_write_header(unsigned char **pp, int form, int length, int tag, int xclass) {
    unsigned char *p = *pp;
    unsigned char id = static_cast<unsigned char>((xclass & V_ASN1_PRIVATE) |
                                                  (form != 0 ? V_ASN1_CONSTRUCTED : 0));
    if (tag < 31) {
        *p++ = static_cast<unsigned char>(id | (tag & V_ASN1_PRIMITIVE_TAG));
    } else {
        *p++ = static_cast<unsigned char>(id | V_ASN1_PRIMITIVE_TAG);
        int groups = 0;
        for (unsigned int t = static_cast<unsigned int>(tag); t != 0; t >>= 7) groups++;
        // Groups go out from the highest down, and every one but the last carries the continuation
        // bit: tag 201 becomes 81 49.
        for (int g = groups - 1; g >= 0; g--) {
            unsigned char b = static_cast<unsigned char>((static_cast<unsigned int>(tag) >> (7 * g)) & 0x7F);
            *p++ = static_cast<unsigned char>(b | (g != 0 ? 0x80 : 0));
        }
    }
    if (form == 2) {
        *p++ = 0x80;
    } else if (length < 128) {
        *p++ = static_cast<unsigned char>(length);
    } else {
        // Long form: first count the octets needed, then write them big-endian. Length 300 becomes
        // 82 01 2C.
        int n = 0;
        for (unsigned int l = static_cast<unsigned int>(length); l != 0; l >>= 8) n++;
        *p++ = static_cast<unsigned char>(0x80 | n);
        for (int i = n - 1; i >= 0; i--)
            *p++ = static_cast<unsigned char>(static_cast<unsigned int>(length) >> (8 * i));
    }
    *pp = p;
}

int ASN1_write_end_of_contents(unsigned char **pp) {
    unsigned char *p = *pp;
    *p++ = 0;
    *p++ = 0;
    *pp = p;
    return 2;
}

// Total size of header and content, or -1 if it is negative or too large for int. A primitive with
// tag 4 and length 300 takes 1 + 1 + 2 + 300 = 304.
int ASN1_encoded_size(int form, int length, int tag) {
    if (length < 0) return -1;
    int ret = 1;
    if (tag >= 31) {
        for (unsigned int t = static_cast<unsigned int>(tag); t != 0; t >>= 7) ret++;
    }
    if (form == 2) {
        // One octet for the 0x80 length and two for the end-of-contents marker.
        ret += 3;
    } else {
        ret++;
        if (length > 127) {
            for (unsigned int l = static_cast<unsigned int>(length); l != 0; l >>= 8) ret++;
        }
    }
    if (ret >= INT_MAX - length) return -1;
    return ret + length;
}

// Returns 1 both when the input is used up and when the marker is found; *pp moves only in the
// second case.
int ASN1_at_indefinite_end_const(const unsigned char **pp, long remaining) {
    if (remaining <= 0) return 1;
    const unsigned char *p = *pp;
    if (remaining >= 2 && p[0] == 0 && p[1] == 0) {
        *pp += 2;
        return 1;
    }
    return 0;
}

int ASN1_at_indefinite_end(unsigned char **pp, long remaining) {
    // A const copy is needed because unsigned char ** does not convert to const unsigned char **;
    // the distance moved is then applied to the caller's pointer.
    const unsigned char *p = *pp;
    int r = ASN1_at_indefinite_end_const(&p, remaining);
    *pp += p - *pp;
    return r;
}

// ---- strings ---------------------------------------------------------------------

ASN1_STRING *ASN1_STRING_new_of_type(int type) {
    auto *s = static_cast<ASN1_STRING *>(VNR_zalloc(sizeof(ASN1_STRING)));
    if (s != nullptr) s->type = type;
    return s;
}

ASN1_STRING *ASN1_STRING_new(void) {
    return ASN1_STRING_new_of_type(V_ASN1_OCTET_STRING);
}

// A streamed buffer is left to its owner. An embedded record is part of a larger structure, so
// only its buffer is released and the record itself stays, emptied.
void vnr_asn1_string_release_embedded(ASN1_STRING *str, int embedded) {
    if (str == nullptr) return;
    if (!(str->flags & ASN1_STR_STREAMED)) VNR_free(str->data);
    if (embedded) {
        str->data = nullptr;
        str->length = 0;
        return;
    }
    VNR_free(str);
}

void ASN1_STRING_free(ASN1_STRING *str) {
    if (str == nullptr) return;
    vnr_asn1_string_release_embedded(str, str->flags & ASN1_STR_EMBEDDED);
}

// The wipe has to precede the free, which gives up the buffer. Streamed data is not touched, as it
// belongs to someone else.
void ASN1_STRING_wipe_free(ASN1_STRING *str) {
    if (str == nullptr) return;
    if (str->data != nullptr && !(str->flags & ASN1_STR_STREAMED) && str->length > 0)
        VELNOR_wipe(str->data, static_cast<size_t>(str->length));
    ASN1_STRING_free(str);
}

// A negative len_in means data is NUL-terminated text to be measured. With null data only the
// buffer and length are prepared, and the caller fills in the bytes.
int ASN1_STRING_set(ASN1_STRING *str, const void *data, int len_in) {
    size_t len;
    if (len_in < 0) {
        if (data == nullptr) return 0;
        len = std::strlen(static_cast<const char *>(data));
    } else {
        len = static_cast<size_t>(len_in);
    }
    if (len > static_cast<size_t>(INT_MAX) - 1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LARGE, 0);
    // A streamed buffer belongs to someone else: it is never resized here,
    // the string gets a buffer of its own instead.
    const bool borrowed = (str->flags & ASN1_STR_STREAMED) != 0;
    // No capacity is recorded, so the current length is the only known lower bound. Going from 10
    // bytes to 4 reuses the buffer, as the terminator at index 4 fits; staying at 10 reallocates
    // to 11.
    if (str->data == nullptr || borrowed || static_cast<size_t>(str->length) <= len) {
        unsigned char *c = borrowed ? nullptr : str->data;
        c = static_cast<unsigned char *>(VNR_realloc(c, len + 1));
        if (c == nullptr) return 0;
        str->data = c;
        str->flags &= ~ASN1_STR_STREAMED;
    }
    str->length = static_cast<int32_t>(len);
    if (data != nullptr) {
        // The source may lie in the string's own buffer.
        if (len > 0) std::memmove(str->data, data, len);
        str->data[len] = '\0';
    }
    return 1;
}

// Stores the given pointer itself: nothing is copied and no terminator is added.
void ASN1_STRING_adopt(ASN1_STRING *str, void *data, int len) {
    if (!(str->flags & ASN1_STR_STREAMED)) VNR_free(str->data);
    str->data = static_cast<unsigned char *>(data);
    str->length = len;
}

int ASN1_STRING_copy_into(ASN1_STRING *dst, const ASN1_STRING *src) {
    if (src == nullptr) return 0;
    dst->type = src->type;
    if (!ASN1_STRING_set(dst, src->data, src->length)) return 0;
    // The destination owns its copy of the bytes whatever the source's data
    // was, and stays embedded or not as it was.
    dst->flags = (src->flags & ~(ASN1_STR_EMBEDDED | ASN1_STR_STREAMED)) | (dst->flags & ASN1_STR_EMBEDDED);
    return 1;
}

ASN1_STRING *ASN1_STRING_dup(const ASN1_STRING *str) {
    if (str == nullptr) return nullptr;
    // The initial octet string type is only a placeholder, which the copy replaces with the
    // source's type.
    ASN1_STRING *r = ASN1_STRING_new();
    if (r == nullptr) return nullptr;
    if (!ASN1_STRING_copy_into(r, str)) {
        ASN1_STRING_free(r);
        return nullptr;
    }
    return r;
}

// Length decides first, then bytes, then type, so this is not dictionary order: "b" sorts before
// "aa".
int ASN1_STRING_compare(const ASN1_STRING *a, const ASN1_STRING *b) {
    int i = a->length - b->length;
    if (i == 0) {
        // Empty strings may have null data, which must not reach memcmp.
        if (a->length != 0) i = std::memcmp(a->data, b->data, static_cast<size_t>(a->length));
        if (i == 0) return a->type - b->type;
    }
    return i;
}

int ASN1_STRING_get_length(const ASN1_STRING *str) {
    return str->length;
}

void ASN1_STRING_set_length(ASN1_STRING *str, int len) {
    str->length = len;
}

int ASN1_STRING_get_type(const ASN1_STRING *str) {
    return str->type;
}

const unsigned char *ASN1_STRING_get_data(const ASN1_STRING *str) {
    return str->data;
}

unsigned char *ASN1_STRING_get_data_mutable(ASN1_STRING *str) {
    return str->data;
}

void vnr_asn1_string_set_unused_bits(ASN1_STRING *str, int n) {
    // Old bits are cleared first, since or-ing 2 over an earlier 5 would give 7. The SET flag
    // tells a stored count of 0 from no count at all.
    str->flags &= ~(ASN1_STR_UNUSED_BITS_MASK | ASN1_STR_UNUSED_BITS_SET);
    str->flags |= ASN1_STR_UNUSED_BITS_SET | (n & ASN1_STR_UNUSED_BITS_MASK);
}

// Works in two passes, measuring and then copying, and returns a new buffer that the caller must
// free. An empty list gives an empty string.
char *vnr_utf8_string_list_join(VELNOR_SK *list, const char *sep, size_t max) {
    const size_t seplen = sep != nullptr ? std::strlen(sep) : 0;
    const int count = VELNOR_sk_count(list);
    size_t total = 0;
    for (int i = 0; i < count; i++) {
        const auto *s = static_cast<const ASN1_STRING *>(VELNOR_sk_get(list, i));
        if (i > 0) {
            if (total > SIZE_MAX - seplen) return nullptr;
            total += seplen;
        }
        const size_t l = static_cast<size_t>(s->length > 0 ? s->length : 0);
        // The extra 1 reserves space for the terminator, so total + 1 cannot wrap at the
        // allocation.
        if (total > SIZE_MAX - 1 - l) return nullptr;
        total += l;
    }
    // A max of 0 means no limit; the terminator is not counted. "ab" and "c" joined by ", " count
    // as 5, with 6 bytes allocated.
    if (max != 0 && total > max) return nullptr;
    auto *out = static_cast<char *>(VNR_alloc(total + 1));
    if (out == nullptr) return nullptr;
    char *w = out;
    for (int i = 0; i < count; i++) {
        const auto *s = static_cast<const ASN1_STRING *>(VELNOR_sk_get(list, i));
        if (i > 0 && seplen > 0) {
            std::memcpy(w, sep, seplen);
            w += seplen;
        }
        const size_t l = static_cast<size_t>(s->length > 0 ? s->length : 0);
        // A bounded text copy: the bytes up to a NUL, then NULs up to the length.
        size_t k = 0;
        while (k < l && s->data[k] != '\0') {
            w[k] = static_cast<char>(s->data[k]);
            k++;
        }
        if (k < l) std::memset(w + k, 0, l - k);
        // Advances by the full length even if a NUL stopped the copy early, keeping this pass in
        // step with the measured total.
        w += l;
    }
    *w = '\0';
    return out;
}

}  // extern "C"

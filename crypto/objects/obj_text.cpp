// The text and DER forms of object identifiers: dotted text to content
// octets and back, content octets to objects, and the complete DER encoding
// of a lone OBJECT IDENTIFIER.
//
// Arcs are carried in 64 bits; larger ones continue in a small multi-word
// number of their own (arc_num below), which needs only the few operations
// of these two conversions.

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/objects.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kTagObject = 6;
// Applies to the numeric form only: OBJ_obj2text returns a known name before it compares the
// content length with this limit.
constexpr int kMaxContentForText = 586;
// An arc too large for 64 bits: an unsigned number of 32-bit words, least
// significant first, on the allocator.  ok turns false when growing fails.
class arc_num {
public:
    arc_num() = default;
    // The destructor frees w_, so a member-wise copy would release the same words twice.
    arc_num(const arc_num &) = delete;
    arc_num &operator=(const arc_num &) = delete;
    ~arc_num() { VNR_free(w_); }

    bool ok() const { return ok_; }

    void set(uint64_t v) {
        n_ = 0;
        // Two words always hold 64 bits; trim then drops zero words from the top, so set(5) leaves
        // n_ at 1 and set(0) leaves it at 0.
        if (!reserve(2)) return;
        w_[0] = static_cast<uint32_t>(v);
        w_[1] = static_cast<uint32_t>(v >> 32);
        n_ = 2;
        trim();
    }
    // this = this * m + a
    void mul_add(uint32_t m, uint32_t a) {
        uint64_t carry = a;
        for (int i = 0; i < n_; i++) {
            // The sum cannot overflow: with all three values at 2^32 - 1 it is (2^32 - 1) * 2^32,
            // below 2^64. The carry therefore always fits in one word, which is why push stores a
            // single word.
            uint64_t t = static_cast<uint64_t>(w_[i]) * m + carry;
            w_[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        // If push cannot grow the array the top word is lost and ok_ turns false, so callers test
        // ok() before they use the number.
        push(carry);
    }
    // this = this * 128 + g
    void shift7_add(uint32_t g) { mul_add(128, g); }
    // this -= v, the value being at least v.
    void sub(uint32_t v) {
        // The first round subtracts v itself, later rounds a borrow of at most 1. For the words
        // {5, 1} and v = 80, the low word wraps to 4294967221, the borrow clears the high word,
        // and trim leaves one word.
        uint64_t borrow = v;
        for (int i = 0; i < n_ && borrow != 0; i++) {
            uint64_t cur = w_[i];
            w_[i] = static_cast<uint32_t>(cur - borrow);
            borrow = cur < borrow ? 1 : 0;
        }
        trim();
    }
    int bits() const {
        if (n_ == 0) return 0;
        // Relies on trim keeping the top word nonzero. The words {0, 1} give 32 for the lower word
        // plus 1 for the upper, 33 bits.
        int b = 32 * (n_ - 1);
        for (uint32_t top = w_[n_ - 1]; top != 0; top >>= 1) b++;
        return b;
    }
    // Bits 7*i to 7*i+6.
    unsigned char group(int i) const {
        unsigned int v = 0;
        for (int k = 0; k < 7; k++) {
            // A group may straddle two words: group 4 covers bits 28 to 34, four from word 0 and
            // three from word 1. Bits beyond the top word read as zero, which pads the most
            // significant group.
            int bit = 7 * i + k;
            if (bit / 32 < n_ && (w_[bit / 32] >> (bit % 32)) & 1u) v |= 1u << k;
        }
        return static_cast<unsigned char>(v);
    }
    // Decimal text into a new NUL-terminated buffer; the number is consumed.
    char *to_decimal() {
        // A 32-bit word contributes at most ten decimal digits, as 4294967295 does; the rest
        // leaves room for the terminator and for the single digit of zero.
        const size_t max = static_cast<size_t>(n_) * 10 + 2;
        auto *tmp = static_cast<char *>(VNR_alloc(max));
        if (tmp == nullptr) return nullptr;
        size_t len = 0;
        do {
            // Each division peels off the nine lowest digits. While words remain, all nine are
            // written, so inner zeros survive; in the last chunk the loop stops once rem is 0, so
            // no leading zeros appear. For 5000000012 the chunks are 12, written as 210000000, and
            // 5; reversed, they read 5000000012.
            uint32_t rem = div_small(1000000000u);
            for (int k = 0; k < 9; k++) {
                tmp[len++] = static_cast<char>('0' + rem % 10);
                rem /= 10;
                if (n_ == 0 && rem == 0) break;
            }
        } while (n_ != 0);
        for (size_t i = 0; i < len / 2; i++) {
            char c = tmp[i];
            tmp[i] = tmp[len - 1 - i];
            tmp[len - 1 - i] = c;
        }
        tmp[len] = '\0';
        return tmp;
    }

private:
    bool reserve(int words) {
        if (words <= cap_) return true;
        auto *nw = static_cast<uint32_t *>(VNR_realloc(w_, static_cast<size_t>(words) * 4));
        if (nw == nullptr) {
            // Nothing sets ok_ back to true, so one check after several operations catches a
            // failure in any of them.
            ok_ = false;
            return false;
        }
        w_ = nw;
        cap_ = words;
        return true;
    }
    void push(uint64_t carry) {
        if (carry == 0) return;
        // Growing by eight words at a time spares a reallocation for every new word of a long arc.
        if (!reserve(n_ + 8)) return;
        w_[n_++] = static_cast<uint32_t>(carry);
    }
    void trim() {
        while (n_ > 0 && w_[n_ - 1] == 0) n_--;
    }
    uint32_t div_small(uint32_t d) {
        uint64_t rem = 0;
        for (int i = n_ - 1; i >= 0; i--) {
            // Long division from the top word down. The remainder is below d, so each partial
            // quotient fits in 32 bits.
            uint64_t cur = (rem << 32) | w_[i];
            w_[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
        trim();
        return static_cast<uint32_t>(rem);
    }

    uint32_t *w_ = nullptr;
    int n_ = 0;
    int cap_ = 0;
    bool ok_ = true;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Number of octets of a definite length field for a content length.
int length_octets(long len) {
    // Lengths below 128 take the short form. Others take a count octet plus the length bytes: 200
    // needs 2 octets (81 C8) and 300 needs 3 (82 01 2C).
    if (len < 128) return 1;
    int n = 1;
    for (unsigned long v = static_cast<unsigned long>(len); v != 0; v >>= 8) n++;
    return n;
}

// Size of identifier octet 6, definite length and content; -1 when it does
// not fit in an int.
int object_der_size(long len) {
    if (len < 0) return -1;
    long hdr = 1 + length_octets(len);
    // Subtracting the header from INT_MAX avoids the overflow that adding it to len could cause
    // where long is 32 bits wide.
    if (len > INT_MAX - hdr) return -1;
    return static_cast<int>(hdr + len);
}

unsigned char *write_header(unsigned char *p, long len) {
    *p++ = kTagObject;
    // The header needs 1 + length_octets(len) bytes at p, the amount object_der_size counts. The
    // returned pointer is where the content goes.
    if (len < 128) {
        *p++ = static_cast<unsigned char>(len);
        return p;
    }
    int n = length_octets(len) - 1;
    *p++ = static_cast<unsigned char>(0x80 | n);
    for (int i = n - 1; i >= 0; i--) *p++ = static_cast<unsigned char>(static_cast<unsigned long>(len) >> (8 * i));
    return p;
}

// Copies text into buf of size bytes, truncating and terminating.
void copy_truncated(char *buf, size_t size, const char *text, size_t n) {
    // A size of 0 must leave here, since size - 1 below would wrap to a huge value.
    if (buf == nullptr || size == 0) return;
    size_t k = n < size - 1 ? n : size - 1;
    std::memcpy(buf, text, k);
    buf[k] = '\0';
}

int decimal(char *out, uint64_t v) {
    char tmp[24];
    int n = 0;
    // The loop runs at least once so that 0 yields one digit. A 64-bit value has at most 20
    // digits, so out needs up to 21 bytes with the terminator.
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; i++) out[i] = tmp[n - 1 - i];
    out[n] = '\0';
    return n;
}

}  // namespace

extern "C" {

// With a null out the octets are only counted, by the same path, so a caller can measure, allocate
// and convert. The text 1.2.840.113549 gives the six octets 2A 86 48 86 F7 0D. Failure returns 0,
// and out may by then hold the octets of earlier arcs.
int a2d_ASN1_OBJECT(unsigned char *out, int olen, const char *text, int len) {
    if (text == nullptr) return 0;
    if (len == -1) len = static_cast<int>(std::strlen(text));
    if (len <= 0) return 0;
    const char *p = text;
    int num = len;
    char c = *p++;
    num--;
    if (c < '0' || c > '2') VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_FIRST_NUM_TOO_LARGE, 0);
    if (num <= 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MISSING_SECOND_NUMBER, 0);
    const uint64_t first = static_cast<uint64_t>(c - '0');
    bool combined = false;
    int written = 0;
    c = *p++;
    num--;
    for (;;) {
        if (num <= 0) break;
        // c is the character after the first arc in the first round and the separator that ended
        // the previous arc in later ones. A space separates arcs just as a dot does.
        if (c != '.' && c != ' ') VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_SEPARATOR, 0);
        uint64_t l = 0;
        bool use_big = false;
        arc_num big;
        for (;;) {
            if (num <= 0) break;
            num--;
            c = *p++;
            if (c == ' ' || c == '.') break;
            if (!is_digit(c)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_DIGIT, 0);
            const uint32_t d = static_cast<uint32_t>(c - '0');
            // Tested before multiplying, while l is still exact. The largest 64-bit value ends in
            // 5, so after 1844674407370955161 a digit of 5 still fits and a 6 moves the arc to
            // big.
            if (!use_big && (l > UINT64_MAX / 10 || (l == UINT64_MAX / 10 && d > UINT64_MAX % 10))) {
                use_big = true;
                big.set(l);
            }
            if (use_big) {
                big.mul_add(10, d);
                if (!big.ok()) return 0;
            } else {
                l = l * 10 + d;
            }
        }
        if (!combined) {
            // The first two arcs share one number, first * 40 + second. Under 0 and 1 the second
            // must stay below 40, or 1.40 would encode as 80, the same as 2.0.
            if (first < 2 && (use_big || l >= 40)) {
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_SECOND_NUMBER_TOO_LARGE, 0);
            }
            // Under a first arc of 2, adding 80 can itself pass 64 bits, so the value moves to big
            // before the addition.
            if (!use_big && l > UINT64_MAX - first * 40) {
                use_big = true;
                big.set(l);
            }
            if (use_big) {
                // Multiplying by 1 turns mul_add into a plain addition.
                big.mul_add(1, static_cast<uint32_t>(first * 40));
                if (!big.ok()) return 0;
            } else {
                l += first * 40;
            }
            combined = true;
        }
        if (use_big) {
            // (bits + 6) / 7 groups, most significant first.
            const int groups = (big.bits() + 6) / 7;
            if (out != nullptr) {
                // Space is checked for the whole arc before its first octet is written, so an arc
                // is never left half written.
                if (groups > olen - written) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BUFFER_TOO_SMALL, 0);
                for (int k = groups - 1; k >= 0; k--)
                    out[written++] = static_cast<unsigned char>(big.group(k) | (k != 0 ? 0x80 : 0));
            } else {
                if (groups > INT_MAX - written) return 0;
                written += groups;
            }
            continue;
        }
        // Ten groups of seven bits hold 70 bits, enough for any 64-bit arc. The do loop gives an
        // arc of 0 its one octet, 00.
        unsigned char groups[10];
        int i = 0;
        do {
            groups[i++] = static_cast<unsigned char>(l & 0x7F);
            l >>= 7;
        } while (l != 0);
        if (out != nullptr) {
            if (i > olen - written) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BUFFER_TOO_SMALL, 0);
            // Groups were collected lowest first and go out in reverse, with the high bit set on
            // all but the last: 840 is 6 * 128 + 72 and becomes 86 48.
            for (int k = i - 1; k >= 0; k--)
                out[written++] = static_cast<unsigned char>(groups[k] | (k != 0 ? 0x80 : 0));
        } else {
            if (i > INT_MAX - written) return 0;
            written += i;
        }
    }
    return written;
}

int OBJ_obj2text(char *buf, int size, const ASN1_OBJECT *obj, int numbers_only) {
    // Cleared first so that the returns before any text is produced leave an empty string behind.
    if (buf != nullptr && size > 0) buf[0] = '\0';
    if (obj == nullptr || obj->data == nullptr) return 0;
    size_t room = buf != nullptr && size > 0 ? static_cast<size_t>(size) : 0;

    if (!numbers_only) {
        int32_t nid = vnr_obj_obj2nid(obj, 1);
        // The long name is preferred, then the short one. An id with neither falls through to the
        // dotted form.
        if (nid != 0) {
            const char *s = OBJ_nid2longname(nid);
            if (s == nullptr) s = OBJ_nid2shortname(nid);
            if (s != nullptr) {
                size_t n = std::strlen(s);
                copy_truncated(buf, room, s, n);
                // The result is the full length of the text even when buf received less, so a
                // caller detects truncation by comparing it with size.
                return n > INT_MAX ? -1 : static_cast<int>(n);
            }
        }
    }

    long len = obj->length;
    if (len > kMaxContentForText) return -1;
    if (len <= 0) return 0;
    const unsigned char *p = obj->data;
    char *w = buf;
    long total = 0;
    bool first = true;
    while (len > 0) {
        uint64_t l = 0;
        bool use_big = false;
        arc_num big;
        for (;;) {
            unsigned char c = *p++;
            len--;
            // A set high bit promises another octet, so content that ends on one holds an
            // unfinished arc. Arcs decoded earlier may already be in buf when -1 is returned.
            if (len == 0 && (c & 0x80)) return -1;
            if (use_big) {
                big.shift7_add(c & 0x7F);
                if (!big.ok()) return -1;
            } else {
                // The previous round shifted l left by seven, so its low bits are zero and the OR
                // acts as an addition.
                l |= c & 0x7F;
            }
            if (!(c & 0x80)) break;
            // Checked before the shift, which would push the top bits out. big takes l unshifted
            // because shift7_add does the shift together with the next addition.
            if (!use_big && l > (UINT64_MAX >> 7)) {
                use_big = true;
                big.set(l);
                if (!big.ok()) return -1;
            } else if (!use_big) {
                l <<= 7;
            }
        }
        if (first) {
            first = false;
            uint64_t i;
            if (use_big) {
                // A number in big exceeds 64 bits, so the first arc can only be 2 and the
                // subtraction meets its precondition.
                i = 2;
                big.sub(80);
            } else if (l >= 80) {
                i = 2;
                l -= 80;
            } else {
                i = l / 40;
                l -= i * 40;
            }
            // room includes the terminator, so a character is stored only if two bytes are left.
            // total counts it either way.
            if (w != nullptr && room > 1) {
                *w++ = static_cast<char>('0' + i);
                *w = '\0';
                room--;
            }
            total++;
        }
        char arc[24];
        char *bigtext = nullptr;
        const char *text = arc;
        size_t n;
        if (use_big) {
            bigtext = big.to_decimal();
            if (bigtext == nullptr) return -1;
            text = bigtext;
            n = std::strlen(bigtext);
            // The separator, then the digits.
            if (w != nullptr && room > 1) {
                *w++ = '.';
                *w = '\0';
                room--;
            }
            total++;
        } else {
            arc[0] = '.';
            n = 1 + static_cast<size_t>(decimal(arc + 1, l));
        }
        if (w != nullptr && room > 0) {
            copy_truncated(w, room, text, n);
            // If the text fitted, w stops on the terminator and the next arc overwrites it. If
            // not, room drops to 0 and w to null, which ends the writing while the loop goes on
            // counting.
            size_t adv = n < room ? n : room;
            w += adv;
            room -= adv;
            if (room == 0) w = nullptr;
        }
        total += static_cast<long>(n);
        VNR_free(bigtext);
    }
    return total > INT_MAX ? -1 : static_cast<int>(total);
}

int ASN1_OBJECT_to_text(char *buf, int size, const ASN1_OBJECT *obj) {
    return OBJ_obj2text(buf, size, obj, 0);
}

ASN1_OBJECT *vnr_c2i_ASN1_OBJECT(ASN1_OBJECT **slot, const unsigned char **pp, long len) {
    // The tests run left to right: len and the pointers must be checked before the last octet is
    // read. That octet needs a clear high bit, or the final arc would be unfinished.
    if (len <= 0 || len > INT32_MAX || pp == nullptr || *pp == nullptr ||
        ((*pp)[len - 1] & 0x80)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING, nullptr);
    }
    const unsigned char *p = *pp;
    const int32_t length = static_cast<int32_t>(len);

    // The key borrows the input bytes for the lookup and owns nothing. Its nid of 0 makes the
    // lookup go by content.
    ASN1_OBJECT key{};
    key.length = length;
    key.data = p;
    int32_t nid = OBJ_object2nid(&key);
    if (nid != 0) {
        ASN1_OBJECT *reg = OBJ_nid2obj(nid);
        if (reg == nullptr) return nullptr;
        // A known identifier is answered with its registered record, not a new one; a record
        // already in the slot is released and replaced.
        if (slot != nullptr) {
            ASN1_OBJECT_free(*slot);
            *slot = reg;
        }
        *pp += len;
        return reg;
    }

    // A subidentifier may not start with 0x80 (a non-minimal encoding).
    for (long i = 0; i < len; i++) {
        // As the first octet of an arc, 80 would add only leading zero bits. After an octet with
        // the high bit set it is legitimate: 81 80 00 encodes 16384.
        if (p[i] == 0x80 && (i == 0 || !(p[i - 1] & 0x80))) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING, nullptr);
        }
    }

    ASN1_OBJECT *ret;
    bool created = false;
    // Only a dynamic record in the slot is refilled in place. Any other record is left as it is,
    // and the slot later receives a new one.
    if (slot != nullptr && *slot != nullptr && ((*slot)->flags & VNR_OBJ_FLAG_DYNAMIC)) {
        ret = *slot;
    } else {
        ret = ASN1_OBJECT_new();
        if (ret == nullptr) return nullptr;
        created = true;
    }

    // The old content buffer is reused only when the record owns it and it
    // is large enough; a buffer the record does not own is never written.
    auto *data = const_cast<unsigned char *>(ret->data);
    const bool owned = (ret->flags & VNR_OBJ_FLAG_DYNAMIC_DATA) != 0;
    // Detached while the buffer is in doubt, so that a failed allocation leaves the record without
    // a pointer to freed memory.
    ret->data = nullptr;
    if (data == nullptr || !owned || ret->length < length) {
        ret->length = 0;
        if (owned) VNR_free(data);
        data = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(length)));
        if (data == nullptr) {
            ret->flags &= ~VNR_OBJ_FLAG_DYNAMIC_DATA;
            // Only a record made here is freed; one that came in through the slot still belongs to
            // the caller, now empty.
            if (created) ASN1_OBJECT_free(ret);
            return nullptr;
        }
        ret->flags |= VNR_OBJ_FLAG_DYNAMIC_DATA;
    }
    std::memcpy(data, p, static_cast<size_t>(length));
    // The names belonged to the previous identifier. They are freed only if the record owns them,
    // but cleared in either case.
    if (ret->flags & VNR_OBJ_FLAG_DYNAMIC_STRINGS) {
        VNR_free(const_cast<char *>(ret->sn));
        VNR_free(const_cast<char *>(ret->ln));
        ret->flags &= ~VNR_OBJ_FLAG_DYNAMIC_STRINGS;
    }
    ret->sn = nullptr;
    ret->ln = nullptr;
    ret->data = data;
    ret->length = length;
    // The slot and the input pointer change only once nothing can fail any more.
    if (slot != nullptr) *slot = ret;
    *pp += len;
    return ret;
}

ASN1_OBJECT *d2i_ASN1_OBJECT(ASN1_OBJECT **slot, const unsigned char **in, long len) {
    if (in == nullptr || *in == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER, nullptr);
    // Parsing moves a local pointer, so *in advances past the element only on success and stays
    // put on an error.
    const unsigned char *p = *in;
    long clen = 0;
    int tag = 0, xclass = 0;
    if (ASN1_get_object(&p, &clen, &tag, &xclass, len) & ASN1_HDR_ERROR) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER, nullptr);
    }
    if (tag != kTagObject) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_EXPECTING_AN_OBJECT, nullptr);
    ASN1_OBJECT *ret = vnr_c2i_ASN1_OBJECT(slot, &p, clen);
    if (ret != nullptr) *in = p;
    return ret;
}

int i2d_ASN1_OBJECT(const ASN1_OBJECT *obj, unsigned char **out) {
    if (obj == nullptr || obj->data == nullptr || obj->length <= 0) return 0;
    int size = object_der_size(obj->length);
    // A null out asks for the size alone. An encoding too large for an int returns -1 before
    // anything is allocated or written.
    if (out == nullptr || size == -1) return size;
    unsigned char *p;
    bool allocated = false;
    if (*out == nullptr) {
        p = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(size)));
        if (p == nullptr) return 0;
        allocated = true;
    } else {
        p = *out;
    }
    unsigned char *w = write_header(p, obj->length);
    std::memcpy(w, obj->data, static_cast<size_t>(obj->length));
    *out = allocated ? p : w + obj->length;
    return size;
}

ASN1_OBJECT *OBJ_txt2obj(const char *text, int numbers_only) {
    if (text == nullptr) return nullptr;
    if (!numbers_only) {
        // Names go before numbers, short before long, so text that matches a name is never parsed
        // as arcs.
        int32_t nid = OBJ_sn2nid(text);
        if (nid == 0) nid = OBJ_ln2nid(text);
        if (nid != 0) return OBJ_nid2obj(nid);
        // Dotted text starts with a digit, so anything else can only have been a name, and an
        // unknown one.
        if (!is_digit(text[0])) VNR_RAISE_RETURN(ERR_LIB_OBJ, OBJ_R_UNKNOWN_OBJECT_NAME, nullptr);
    }
    int clen = a2d_ASN1_OBJECT(nullptr, 0, text, -1);
    if (clen <= 0) return nullptr;
    int total = object_der_size(clen);
    if (total < 0) return nullptr;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(total)));
    if (buf == nullptr) return nullptr;
    unsigned char *w = write_header(buf, clen);
    ASN1_OBJECT *ret = nullptr;
    // The second pass must yield exactly the measured count, or the header written above would not
    // match its content.
    if (a2d_ASN1_OBJECT(w, clen, text, -1) == clen) {
        const unsigned char *p = buf;
        // Going through the decoder gives dotted text the same treatment as DER input: a known
        // identifier returns its registered record, an unknown one a new record.
        ret = d2i_ASN1_OBJECT(nullptr, &p, total);
    }
    VNR_free(buf);
    return ret;
}

int32_t OBJ_text2nid(const char *text) {
    ASN1_OBJECT *obj = OBJ_txt2obj(text, 0);
    // Text that could not be converted gives a null object, for which the lookup returns 0.
    int32_t nid = OBJ_object2nid(obj);
    ASN1_OBJECT_free(obj);
    return nid;
}

}  // extern "C"

extern "C" int i2a_ASN1_OBJECT(BIO *bp, const ASN1_OBJECT *a) {
    if (a == nullptr || a->data == nullptr) return BIO_write(bp, "NULL", 4);
    char tbuf[80];
    char *p = tbuf;
    // The returned length is that of the whole text, so up to 79 characters fit here and a larger
    // value is the exact size for a second attempt.
    int i = ASN1_OBJECT_to_text(tbuf, sizeof tbuf, a);
    if (i > static_cast<int>(sizeof tbuf) - 1) {
        // i + 1 would overflow for this value.
        if (i == INT_MAX) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_LENGTH_TOO_LONG, -1);
        p = static_cast<char *>(VNR_alloc(static_cast<size_t>(i) + 1));
        if (p == nullptr) return -1;
        ASN1_OBJECT_to_text(p, i + 1, a);
    }
    // p still points to tbuf in this branch, since the allocation is made only for i above 79;
    // there is nothing to free.
    if (i <= 0) {
        int n = BIO_write(bp, "<INVALID>", 9);
        // The raw content follows the marker only if the marker was written, and the result adds
        // both lengths.
        if (n > 0) n += BIO_hex_dump(bp, a->data, a->length);
        return n;
    }
    const int w = BIO_write(bp, p, i);
    if (p != tbuf) VNR_free(p);
    // A short or failed write is the caller's failure, not a length.
    if (w != i) return w <= 0 ? w : -1;
    return i;
}

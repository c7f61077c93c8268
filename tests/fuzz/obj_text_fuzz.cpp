// Fuzzes object identifiers from text and back: OBJ_txt2obj (names and
// dotted numbers), OBJ_text2nid, a2d_ASN1_OBJECT into buffers of every size,
// and OBJ_obj2text into buffers of sizes 0, 1, 2, 3 and around the text's
// length; and the text of objects read from DER content octets.
//
// Input: byte 0 picks the operation (bit 0: text or content octets; bit 1:
// numbers only), byte 1 a buffer size; the rest is the text or the content.
//
// Oracles besides the sanitizers (every buffer has exactly the size the
// call is told):
// - a dotted number in its canonical form (no leading zeros, single dots,
//   the second arc below 40 under a first of 0 or 1) reads and writes back
//   to the same text; an object read from text has the content a2d gives;
// - a2d_ASN1_OBJECT writes what it counts when the buffer holds it, fails
//   with a reason otherwise, and never writes more than it is given;
// - OBJ_obj2text returns the same length at every size and writes the
//   longest prefix of the text that fits with its terminator;
// - content octets that print read back from their text to the same
//   octets.

#include "fuzz_support.h"

#include "dravik/asn1.h"
#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/objects.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vnrfuzz::check;

bool canonical_dotted(const std::string &t) {
    if (t.size() < 3 || t[0] < '0' || t[0] > '2' || t[1] != '.') return false;
    size_t i = 2;
    int arcs = 0;
    while (i <= t.size()) {
        const size_t end = t.find('.', i);
        const std::string arc = t.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (arc.empty() || (arc.size() > 1 && arc[0] == '0')) return false;
        for (char c : arc)
            if (c < '0' || c > '9') return false;
        if (arcs == 0 && t[0] < '2' && (arc.size() > 2 || std::atoi(arc.c_str()) >= 40)) return false;
        arcs++;
        if (end == std::string::npos) break;
        i = end + 1;
    }
    return arcs > 0 && t.back() != '.';
}

// OBJ_obj2text at one size into a buffer of exactly that size; the text
// written (up to its terminator) in *text.
int to_text(const ASN1_OBJECT *obj, int size, int numbers, std::string *text) {
    char *buf = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
    check(size == 0 || buf != nullptr, "set up");
    const int r = OBJ_obj2text(size == 0 ? nullptr : buf, size, obj, numbers);
    if (size > 0) {
        const void *nul = std::memchr(buf, 0, static_cast<size_t>(size));
        check(nul != nullptr, "text without a terminator in its buffer");
        text->assign(buf);
    } else {
        text->clear();
    }
    std::free(buf);
    return r;
}

// The text of an object; checks every size against the full text.
bool full_text(const ASN1_OBJECT *obj, int numbers, unsigned hint, std::string &out) {
    const int len = OBJ_obj2text(nullptr, 0, obj, numbers);
    if (len <= 0) {
        std::string ignored;
        check(to_text(obj, 8, numbers, &ignored) == len, "the length depends on the buffer");
        return false;
    }
    std::string text;
    check(to_text(obj, len + 1, numbers, &out) == len, "the length depends on the buffer");
    check(static_cast<int>(out.size()) == len, "the length is not the text's");
    const int sizes[] = {0, 1, 2, 3, len / 2, len, static_cast<int>(hint % static_cast<unsigned>(len + 1))};
    for (int size : sizes) {
        check(to_text(obj, size, numbers, &text) == len, "the length depends on the buffer");
        if (size > 0) check(text == out.substr(0, static_cast<size_t>(size - 1)), "not the longest prefix that fits");
    }
    return true;
}

// Content octets of text by a2d_ASN1_OBJECT, checked at several buffer
// sizes; empty when the text is not an identifier.
std::string content_of(const std::string &t, unsigned hint) {
    ERR_clear_queue();
    const int count = a2d_ASN1_OBJECT(nullptr, 0, t.c_str(), static_cast<int>(t.size()));
    if (count <= 0) {
        check(count == 0, "a negative count");
        return {};
    }
    ERR_clear_queue();
    std::string full;
    const int sizes[] = {count, count - 1, static_cast<int>(hint % static_cast<unsigned>(count + 1)), 0};
    for (int olen : sizes) {
        auto *buf = static_cast<unsigned char *>(std::malloc(olen == 0 ? 1 : static_cast<size_t>(olen)));
        check(buf != nullptr, "set up");
        const int r = a2d_ASN1_OBJECT(buf, olen, t.c_str(), static_cast<int>(t.size()));
        if (olen >= count) {
            check(r == count, "a2d does not write what it counts");
            if (full.empty()) full.assign(reinterpret_cast<char *>(buf), static_cast<size_t>(r));
            else check(full == std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(r)), "a2d differs");
        } else {
            check(r == 0 && ERR_peek_oldest_code() != 0, "a2d into too small a buffer without a reason");
            ERR_clear_queue();
        }
        std::free(buf);
    }
    return full;
}

std::string content(const ASN1_OBJECT *obj) {
    unsigned char *der = nullptr;
    const int n = i2d_ASN1_OBJECT(obj, &der);
    check(n > 2 && der != nullptr, "an object without DER");
    const unsigned char *p = der;
    long len = 0;
    int tag = 0, cls = 0;
    check(!(ASN1_get_object(&p, &len, &tag, &cls, n) & ASN1_HDR_ERROR) && tag == V_ASN1_OBJECT, "bad DER written");
    std::string c(reinterpret_cast<const char *>(p), static_cast<size_t>(len));
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    return c;
}

void fuzz_text(const std::string &t, bool numbers, unsigned hint) {
    ASN1_OBJECT *obj = OBJ_txt2obj(t.c_str(), numbers ? 1 : 0);
    ASN1_OBJECT *any = numbers ? OBJ_txt2obj(t.c_str(), 0) : nullptr;
    check(OBJ_text2nid(t.c_str()) == OBJ_object2nid(numbers ? any : obj), "OBJ_text2nid differs from OBJ_txt2obj");
    ASN1_OBJECT_free(any);
    const std::string octets = content_of(t, hint);
    if (obj == nullptr) {
        // Only a name can read where a2d does not; a failed number is one
        // a2d refuses too.
        if (numbers) check(octets.empty(), "a2d reads a number OBJ_txt2obj refuses");
        ERR_clear_queue();
        return;
    }
    if (numbers || (OBJ_sn2nid(t.c_str()) == 0 && OBJ_ln2nid(t.c_str()) == 0))
        check(content(obj) == octets, "the object's content is not a2d's");
    std::string text;
    if (full_text(obj, 1, hint, text) && canonical_dotted(t)) check(text == t, "text -> object -> text differs");
    std::string named;
    full_text(obj, 0, hint, named);
    ASN1_OBJECT_free(obj);
    ERR_clear_queue();
}

void fuzz_content(const unsigned char *p, size_t n, unsigned hint) {
    if (n == 0 || n > 1000) return;
    std::vector<unsigned char> der;
    der.push_back(V_ASN1_OBJECT);
    if (n < 128) {
        der.push_back(static_cast<unsigned char>(n));
    } else {
        der.push_back(0x82);
        der.push_back(static_cast<unsigned char>(n >> 8));
        der.push_back(static_cast<unsigned char>(n));
    }
    der.insert(der.end(), p, p + n);
    const unsigned char *q = der.data();
    ASN1_OBJECT *obj = d2i_ASN1_OBJECT(nullptr, &q, static_cast<long>(der.size()));
    if (obj == nullptr) {
        ERR_clear_queue();
        return;
    }
    std::string text;
    if (full_text(obj, 1, hint, text)) {
        ASN1_OBJECT *back = OBJ_txt2obj(text.c_str(), 1);
        check(back != nullptr, "printed text does not read");
        check(content(back) == std::string(reinterpret_cast<const char *>(p), n), "content -> text -> content differs");
        check(canonical_dotted(text), "printed text is not canonical");
        ASN1_OBJECT_free(back);
    }
    std::string named;
    full_text(obj, 0, hint, named);
    ASN1_OBJECT_free(obj);
    ERR_clear_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2 || size > 2048) return 0;
    const unsigned op = data[0];
    const unsigned hint = data[1];
    if (op & 1) {
        fuzz_content(data + 2, size - 2, hint);
    } else {
        const char *t = reinterpret_cast<const char *>(data + 2);
        fuzz_text(std::string(t, strnlen(t, size - 2)), (op & 2) != 0, hint);
    }
    return 0;
}

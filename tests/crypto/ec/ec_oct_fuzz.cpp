// Fuzzes the decoding of points (SEC 1, 2.3.4; ANSI X9.62, 4.3.7): a
// point's octet string is outside input (a peer's public key or share).  The
// first byte of the input picks a built-in curve (prime or binary), the
// rest is the encoding.  Oracles: a decoded point lies on the curve, and encoding it
// again in the form of its first octet gives back the input; a refused
// input leaves an entry on the error queue.

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "fuzz_support.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    using vnrfuzz::check;
    const size_t count = EC_get_builtin_curves(nullptr, 0);
    std::vector<EC_builtin_curve> curves(count);
    EC_get_builtin_curves(curves.data(), count);
    // The built-in table holds prime and binary curves alike.
    EC_GROUP *group = EC_GROUP_new_by_curve_name(curves[data[0] % count].nid);
    check(group != nullptr, "a built-in curve");
    EC_POINT *p = EC_POINT_new(group);
    const unsigned char *enc = data + 1;
    const size_t len = size - 1;
    if (EC_POINT_oct2point(group, p, enc, len, nullptr) == 1) {
        check(EC_POINT_is_on_curve(group, p, nullptr) == 1, "decoded point off the curve");
        const point_conversion_form_t form =
            enc[0] == 0 ? POINT_CONVERSION_UNCOMPRESSED : static_cast<point_conversion_form_t>(enc[0] & ~1);
        std::vector<unsigned char> again(len + 1);
        const size_t n = EC_POINT_point2oct(group, p, form, again.data(), again.size(), nullptr);
        check(n == len && memcmp(again.data(), enc, len) == 0, "encoding differs from the decoded input");
    } else {
        check(ERR_peek_newest_code() != 0, "refused without a reason");
    }
    ERR_clear_queue();
    EC_POINT_free(p);
    EC_GROUP_free(group);
    return 0;
}

// Fuzzes the Curve448 decoders of outside input: the Ed448 public-key
// check and point decoding, Ed448 verification of a signature, key and
// message taken from the input, and the X448 ladder on a peer value.
// The first byte chooses the operation (its value modulo 3): the decoding
// and the key check of the rest; the ladder on its first 56 bytes; or
// verification of the signature in bytes 0..113 of the rest under the key
// in bytes 114..170, the message following.  Oracles: a decoded
// point lies on the curve; the public-key check agrees with the decoding;
// the X448 result of a u-coordinate equals that of its canonical reduction
// modulo p, and reports failure exactly when it is zero; every row of
// kC448Rows decodes to the point of the last (the 28-bit reference) and
// gives its ladder result.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "internal/curve448.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    using vnrfuzz::check;
    static constexpr uint8_t kScalar[56] = {0x9a, 0x8f, 0x49, 0x25, 0xd1, 0x51, 0x9f, 0x57, 0x75, 0xcf};

    if (size < 1) return 0;
    const int mode = data[0] % 3;
    data++;
    size--;
    if (mode == 0) {
        const uint32_t key_ok = vnr_ed448_public_key_check(data, size);
        check(key_ok == 0 || size == 57, "the key check accepts a length other than 57");
        if (size >= 57) {
            C448_POINT p;
            const uint32_t ok = vnr_c448_point_decode_eddsa(&p, data);
            check(ok == 0 || ok == 0xffffffffu, "decoding: not a mask");
            if (size == 57) check(key_ok == ok, "the key check disagrees with the decoding");
            if (ok) check(vnr_c448_point_is_valid(&p) == 0xffffffffu, "decoding: a point off the curve");
            for (const auto &row : kC448Rows) {
                C448_POINT q;
                check(row.fns.decode_eddsa(&q, data) == ok, "decoding: the rows disagree on the verdict");
                if (ok) check(vnr_c448_point_equal(&p, &q) == 0xffffffffu, "decoding: the rows disagree");
            }
        }
    } else if (mode == 1 && size >= 56) {
        uint8_t out[56], out2[56], canon[56];
        C448_FIELD u;
        (void)vnr_c448_field_decode(&u, data);
        vnr_c448_field_encode(canon, &u);
        const int r = vnr_x448(out, kScalar, data);
        const int r2 = vnr_x448(out2, kScalar, canon);
        check(r == r2 && std::memcmp(out, out2, 56) == 0, "x448: a non-canonical u differs from its reduction");
        static constexpr uint8_t kZero[56] = {};
        check((r == 0) == (std::memcmp(out, kZero, 56) == 0), "x448: failure is not the zero result");
        for (const auto &row : kC448Rows) {
            const uint32_t m = row.fns.x448_ladder(out2, data, kScalar);
            check((m & 1) == static_cast<uint32_t>(r) && std::memcmp(out, out2, 56) == 0, "x448: the rows disagree");
        }
    } else if (mode == 2 && size >= 171) {
        const int v = vnr_ed448_verify(nullptr, data + 171, size - 171, data, data + 114, nullptr, 0, 0, nullptr);
        check(v == 0 || v == 1, "verify: not 1 or 0");
    }
    return 0;
}

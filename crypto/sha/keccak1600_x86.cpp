// The x86-64 row of the Keccak sponge's block loops: the plain-lane
// permutation of keccak_plain.h, built with BMI1 and BMI2 so that chi's
// complement-and is one ANDN and every rotation a RORX into a fresh register.
//
// Constant time: in the data.

#include "internal/sha3.h"
#include "keccak_plain.h"

namespace vnr::keccak::bmi {

size_t absorb(uint64_t A[25], const unsigned char *in, size_t len, size_t rate) {
    return detail::absorb_plain(A, in, len, rate);
}

void squeeze(uint64_t A[25], unsigned char *out, size_t len, size_t rate, int next) {
    detail::squeeze_with<detail::PlainForm>(A, out, len, rate, next);
}

}  // namespace vnr::keccak::bmi

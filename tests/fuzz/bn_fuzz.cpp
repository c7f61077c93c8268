// Fuzzes the readers of numbers from outside: hexadecimal, decimal and the
// prefixed text form, the MPI form and the byte forms (unsigned and signed,
// big- and little-endian).  The first byte picks the reader, the rest is the
// input.  Whatever is read is written back in every form and read again; a
// value that does not come back the same, or a length that differs from
// what was measured, aborts the run as a finding.

#include "fuzz_support.h"

#include "dravik/bio.h"
#include "dravik/bn.h"
#include "dravik/crypto.h"
#include "dravik/err.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct Num {
    BIGNUM *b = nullptr;
    Num() = default;
    explicit Num(BIGNUM *x) : b(x) {}
    ~Num() { BN_free(b); }
    Num(const Num &) = delete;
    Num &operator=(const Num &) = delete;
};

// Text from the library, freed here.
std::string take(char *t) {
    check(t != nullptr);
    std::string s(t);
    CRYPTO_dealloc(t, __FILE__, __LINE__);
    return s;
}

void round_trips(const BIGNUM *a) {
    // Hexadecimal and decimal text.
    for (int dec = 0; dec < 2; dec++) {
        std::string text = take(dec ? BN_bn2dec(a) : BN_bn2hex(a));
        Num back;
        int n = dec ? BN_dec2bn(&back.b, text.c_str()) : BN_hex2bn(&back.b, text.c_str());
        check(n == static_cast<int>(text.size()) && BN_cmp(a, back.b) == 0);
    }
    // MPI: the measured length is the written one.
    int len = BN_bn2mpi(a, nullptr);
    check(len >= 4);
    std::vector<unsigned char> mpi(static_cast<size_t>(len));
    check(BN_bn2mpi(a, mpi.data()) == len);
    Num m(BN_mpi2bn(mpi.data(), len, nullptr));
    check(m.b != nullptr && BN_cmp(a, m.b) == 0);
    // Signed bytes of the shortest length that holds the value, both orders.
    std::vector<unsigned char> buf(static_cast<size_t>(BN_num_bytes(a)) + 1);
    const int tolen = static_cast<int>(buf.size());
    check(BN_signed_bn2bin(a, buf.data(), tolen) == tolen);
    Num sb(BN_signed_bin2bn(buf.data(), tolen, nullptr));
    check(sb.b != nullptr && BN_cmp(a, sb.b) == 0);
    check(BN_signed_bn2lebin(a, buf.data(), tolen) == tolen);
    Num sl(BN_signed_lebin2bn(buf.data(), tolen, nullptr));
    check(sl.b != nullptr && BN_cmp(a, sl.b) == 0);
    // The magnitude as unsigned bytes, padded and not.
    const int nb = BN_num_bytes(a);
    std::vector<unsigned char> mag(static_cast<size_t>(nb) + 1);
    check(BN_bn2bin(a, mag.data()) == nb);
    Num ub(BN_bin2bn(mag.data(), nb, nullptr));
    check(ub.b != nullptr && BN_ucmp(a, ub.b) == 0);
    check(BN_bn2lebinpad(a, mag.data(), nb + 1) == nb + 1);
    Num ul(BN_lebin2bn(mag.data(), nb + 1, nullptr));
    check(ul.b != nullptr && BN_ucmp(a, ul.b) == 0);
    if (nb > 0) check(BN_bn2binpad(a, mag.data(), nb - 1) == -1);

    BIO *out = BIO_new(BIO_null_method());
    BN_print(out, a);
    BIO_free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 8192) return 0;
    const unsigned char *in = data + 1;
    const int len = static_cast<int>(size - 1);
    const std::string text(reinterpret_cast<const char *>(in), static_cast<size_t>(len));
    Num a;
    switch (data[0] % 9) {
        case 0: BN_hex2bn(&a.b, text.c_str()); break;
        case 1: BN_dec2bn(&a.b, text.c_str()); break;
        case 2: BN_asc2bn(&a.b, text.c_str()); break;
        case 3: a.b = BN_mpi2bn(in, len, nullptr); break;
        case 4: a.b = BN_bin2bn(in, len, nullptr); break;
        case 5: a.b = BN_lebin2bn(in, len, nullptr); break;
        case 6: a.b = BN_signed_bin2bn(in, len, nullptr); break;
        case 7: a.b = BN_signed_lebin2bn(in, len, nullptr); break;
        default: a.b = BN_native2bn(in, len, nullptr); break;
    }
    if (a.b) round_trips(a.b);
    ERR_clear_queue();
    return 0;
}

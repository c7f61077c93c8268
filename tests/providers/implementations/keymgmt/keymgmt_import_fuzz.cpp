// Fuzzes the key managers' readers of key material from outside: the first
// byte chooses a key type of the default provider, the second a selection;
// the rest is records of (an index into the key manager's own import list
// for that selection, a length, that many bytes), each read as the type the
// list gives.  A key that imports is exported, imported again, compared,
// copied and checked; a key manager must refuse what it cannot hold, never
// crash or read out of bounds.  The exported form must import again.

#include "fuzz_support.h"

#include <cstring>
#include <vector>

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

namespace {

constexpr const char *kTypes[] = {
    "RSA",         "RSA-PSS",           "EC",
    "SM2",         "X25519",            "X448",
    "ED25519",     "ED448",             "DH",
    "DHX",         "DSA",               "ML-DSA-44",
    "ML-DSA-65",   "ML-KEM-512",        "ML-KEM-768",
    "ML-KEM-1024", "X25519MLKEM768",    "X448MLKEM1024",
    "SecP256r1MLKEM768", "SecP384r1MLKEM1024", "SLH-DSA-SHA2-128f",
    "SLH-DSA-SHAKE-128f", "HMAC",       "CMAC",
    "SIPHASH",     "POLY1305",
};
constexpr int kSelections[] = {0x01, 0x02, 0x03, 0x04, 0x80, 0x84, 0x86, 0x87};

// Big numbers and buffers stay small enough that the checks of the finite
// field and RSA families cost milliseconds, not seconds.
constexpr size_t kMaxValue = 520;

bool expensive_family(const char *type) {
    return std::strcmp(type, "RSA") == 0 || std::strcmp(type, "RSA-PSS") == 0 || std::strcmp(type, "DH") == 0 ||
           std::strcmp(type, "DHX") == 0 || std::strcmp(type, "DSA") == 0;
}

void exercise(EVP_PKEY *pk, const char *type, int selection) {
    VNR_PARAM *out = nullptr;
    if (EVP_PKEY_todata(pk, selection, &out) == 1) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
        EVP_PKEY *again = nullptr;
        vnrfuzz::check(ctx && EVP_PKEY_fromdata_init(ctx) == 1 &&
                           EVP_PKEY_fromdata(ctx, &again, selection, out) == 1,
                       "an exported key imports again");
        (void)EVP_PKEY_eq(pk, again);
        (void)EVP_PKEY_parameters_eq(pk, again);
        EVP_PKEY_free(again);
        EVP_PKEY_CTX_free(ctx);
        VNR_PARAM_release(out);
    }
    EVP_PKEY *dup = EVP_PKEY_dup(pk);
    if (dup) (void)EVP_PKEY_eq(pk, dup);
    EVP_PKEY_free(dup);
    (void)EVP_PKEY_get_bits(pk);
    (void)EVP_PKEY_get_size(pk);
    (void)EVP_PKEY_get_security_bits(pk);
    if (EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr)) {
        (void)EVP_PKEY_public_check(ctx);
        if (!expensive_family(type)) {
            (void)EVP_PKEY_param_check(ctx);
            (void)EVP_PKEY_pairwise_check(ctx);
        }
        EVP_PKEY_CTX_free(ctx);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    const char *type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const int selection = kSelections[data[1] % (sizeof kSelections / sizeof kSelections[0])];
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    // The import list first: asking for it ends the context's operation.
    const VNR_PARAM *types = ctx ? EVP_PKEY_fromdata_settable(ctx, selection) : nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx) != 1) {
        EVP_PKEY_CTX_free(ctx);
        ERR_clear_queue();
        return 0;
    }
    size_t ntypes = 0;
    while (types && types[ntypes].key) ++ntypes;

    std::vector<std::vector<unsigned char>> bufs;
    std::vector<VNR_PARAM> params;
    size_t i = 2;
    while (ntypes && i + 2 <= size && params.size() < 24) {
        const VNR_PARAM &d = types[data[i] % ntypes];
        size_t len = data[i + 1];
        i += 2;
        // A length byte of 0xFF takes the rest of the input (a long value).
        if (len == 0xFF) len = size - i;
        if (len > size - i) len = size - i;
        if (len > kMaxValue) len = kMaxValue;
        std::vector<unsigned char> b(data + i, data + i + len);
        i += len;
        VNR_PARAM p{};
        p.key = d.key;
        p.data_type = d.data_type;
        switch (d.data_type) {
        case VNR_PARAM_INTEGER:
        case VNR_PARAM_UNSIGNED_INTEGER:
            // Fixed-size integers are read at their native size; big
            // numbers at any length (native byte order, as the array holds them).
            if (d.data_size == sizeof(int32_t) || d.data_size == sizeof(int64_t)) b.resize(d.data_size, 0);
            if (b.empty()) b.push_back(0);
            break;
        case VNR_PARAM_UTF8_STRING:
            b.push_back(0);
            break;
        default:
            break;
        }
        bufs.push_back(std::move(b));
        std::vector<unsigned char> &v = bufs.back();
        p.data = v.data();
        p.data_size = d.data_type == VNR_PARAM_UTF8_STRING ? v.size() - 1 : v.size();
        p.return_size = VNR_PARAM_UNSET;
        params.push_back(p);
    }
    params.push_back(VNR_PARAM_make_end());

    EVP_PKEY *pk = nullptr;
    if (EVP_PKEY_fromdata(ctx, &pk, selection, params.data()) == 1 && pk) exercise(pk, type, selection);
    EVP_PKEY_free(pk);
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_queue();
    return 0;
}

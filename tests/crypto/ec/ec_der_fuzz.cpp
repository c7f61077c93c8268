// Fuzzes the readers of EC material from outside: the first byte chooses
// ECPKParameters, ECParameters, ECPrivateKey (each read, written again,
// and the writing read back to the same bytes), a PKCS#8 record, a public
// point for a P-256 or a B-163 key, or a parameter array read as a group.
// A group read from parameters is written as parameters and read back to
// an equal group.

#include "der_round_trip.h"

#include <cstring>
#include <vector>

#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/x509_algor.h"
#include "internal/ec.h"
#include "internal/mem.h"

namespace {

// Turns the group into a parameter array, builds a second group from that array and compares the
// two. The second build runs only when the array exists, so a failed write shows up in the first
// check and a null array never reaches the reader.
void exercise_group(const EC_GROUP *group) {
    VNR_PARAM *params = EC_GROUP_to_params(group, nullptr, nullptr, nullptr);
    vnrfuzz::check(params != nullptr, "a group read writes as parameters");
    EC_GROUP *back = params ? EC_GROUP_new_from_params(params, nullptr, nullptr) : nullptr;
    // The comparison gives 0 for equal groups. A null second group fails the check before the
    // comparison is reached.
    vnrfuzz::check(back && EC_GROUP_cmp(group, back, nullptr) == 0, "the parameters read back to the same group");
    EC_GROUP_free(back);
    VNR_PARAM_release(params);
}

// Runs on keys just read from input, which may hold no group or no private part, so each is asked
// for first. The answer of the key check is dropped: input can pair a private number with a public
// point that does not match, so either answer is acceptable.
void exercise_key(const EC_KEY *key) {
    if (const EC_GROUP *g = EC_KEY_get0_group(key)) exercise_group(g);
    if (EC_KEY_get0_private_key(key)) (void)EC_KEY_check_key(key);
}

void pkcs8(const unsigned char *data, size_t size) {
    // The reader moves the pointer it is given, so it gets a copy.
    const unsigned char *in = data;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, static_cast<long>(size));
    if (!p8) return;
    if (EC_KEY *key = vnr_ec_key_from_pkcs8(p8, nullptr, nullptr)) {
        vnrfuzz::check(EC_KEY_get0_private_key(key) && EC_KEY_get0_public_key(key), "a PKCS#8 key holds both parts");
        exercise_key(key);
        EC_KEY_free(key);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// The octets of a point do not say which curve they are on, so the key must have its group from
// the nid before the point is read into it.
void public_point(int nid, const unsigned char *data, size_t size) {
    EC_KEY *key = EC_KEY_new_by_curve_name(nid);
    if (!key) return;
    const unsigned char *in = data;
    if (o2i_ECPublicKey(&key, &in, static_cast<long>(size))) {
        vnrfuzz::check(in == data + size, "a point read takes the whole input");
        unsigned char *out = nullptr;
        // With a null output pointer the writer allocates the buffer, which is released below.
        const int n = i2o_ECPublicKey(key, &out);
        vnrfuzz::check(n > 0, "a point read writes again");
        EC_KEY *again = EC_KEY_new_by_curve_name(nid);
        // A second pointer takes the movement of the read, because the start of the buffer is
        // still needed to free it.
        const unsigned char *p = out;
        vnrfuzz::check(again && o2i_ECPublicKey(&again, &p, n) &&
                           EC_POINT_cmp(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key),
                                        EC_KEY_get0_public_key(again), nullptr) == 0,
                       "the written point reads back to the same point");
        EC_KEY_free(again);
        VNR_free(out);
    }
    EC_KEY_free(key);
}

// A parameter array: records of a key index, a length and that many bytes.
void group_params(const unsigned char *data, size_t size) {
    struct key_kind {
        const char *key;
        unsigned int type;
    };
    // An input byte picks an entry by its remainder modulo the table's length of 12, so byte 14
    // picks entry 2, the key "p".
    static constexpr key_kind kKeys[] = {
        {"group", VNR_PARAM_UTF8_STRING},       {"field-type", VNR_PARAM_UTF8_STRING},
        {"p", VNR_PARAM_UNSIGNED_INTEGER},      {"a", VNR_PARAM_UNSIGNED_INTEGER},
        {"b", VNR_PARAM_UNSIGNED_INTEGER},      {"generator", VNR_PARAM_OCTET_STRING},
        {"order", VNR_PARAM_UNSIGNED_INTEGER},  {"cofactor", VNR_PARAM_UNSIGNED_INTEGER},
        {"seed", VNR_PARAM_OCTET_STRING},       {"encoding", VNR_PARAM_UTF8_STRING},
        {"point-format", VNR_PARAM_UTF8_STRING}, {"decoded-from-explicit", VNR_PARAM_INTEGER},
    };
    // These buffers own the bytes that the parameters point to, so they must live until the last
    // use of the array. Growing the outer vector moves the inner ones, which keep their storage,
    // so pointers taken earlier stay valid.
    std::vector<std::vector<unsigned char>> bufs;
    std::vector<VNR_PARAM> params;
    size_t i = 0;
    // A record needs its index and length bytes both present; a single trailing byte is ignored.
    while (i + 2 <= size && params.size() < 16) {
        const key_kind &k = kKeys[data[i] % (sizeof(kKeys) / sizeof(kKeys[0]))];
        size_t len = data[i + 1];
        i += 2;
        // A length beyond the input is cut to what is left: with 5 bytes in all and a length byte
        // of 200, the first record gets 3.
        if (len > size - i) len = size - i;
        std::vector<unsigned char> b(data + i, data + i + len);
        i += len;
        // The text gets a terminating zero that the size set below leaves out.
        if (k.type == VNR_PARAM_UTF8_STRING) b.push_back(0);
        // An integer is cut or padded with zeros to exactly the size of an int.
        if (k.type == VNR_PARAM_INTEGER) b.resize(sizeof(int), 0);
        bufs.push_back(std::move(b));
        std::vector<unsigned char> &v = bufs.back();
        VNR_PARAM p{};
        p.key = k.key;
        p.data_type = k.type;
        p.data = v.data();
        p.data_size = k.type == VNR_PARAM_UTF8_STRING ? v.size() - 1 : v.size();
        p.return_size = VNR_PARAM_UNSET;
        params.push_back(p);
    }
    // The reader finds the end of the array by this entry, so it goes last and comes on top of the
    // 16 records.
    params.push_back(VNR_PARAM_make_end());
    if (EC_GROUP *group = EC_GROUP_new_from_params(params.data(), nullptr, nullptr)) {
        exercise_group(group);
        EC_KEY *key = EC_KEY_new();
        if (key && EC_KEY_set_group(key, group)) {
            (void)vnr_ec_key_options_fromdata(key, params.data());
        }
        EC_KEY_free(key);
        EC_GROUP_free(group);
    }
}

EC_GROUP *read_pkparams(EC_GROUP **out, const unsigned char **in, long len) { return d2i_ECPKParameters(out, in, len); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned char *body = data + 1;
    const size_t len = size - 1;
    // Remainders 0 to 5 have their own case and 6 falls to the default: a first byte of 13 leaves
    // 6 and reads a parameter array.
    switch (data[0] % 7) {
    case 0:
        vnrfuzz::der_round_trip<EC_GROUP>(body, len, read_pkparams, i2d_ECPKParameters, EC_GROUP_free,
                                          exercise_group);
        break;
    case 1:
        vnrfuzz::der_round_trip<EC_KEY>(body, len, d2i_ECParameters, i2d_ECParameters, EC_KEY_free, exercise_key);
        break;
    case 2:
        vnrfuzz::der_round_trip<EC_KEY>(body, len, d2i_ECPrivateKey, i2d_ECPrivateKey, EC_KEY_free, exercise_key);
        break;
    case 3:
        pkcs8(body, len);
        break;
    case 4:
        public_point(415, body, len);
        break;
    case 5:
        public_point(723, body, len);  // sect163r2 (B-163)
        break;
    default:
        group_params(body, len);
        break;
    }
    // Refused input leaves error entries behind; clearing them keeps one run from affecting the
    // next.
    ERR_clear_queue();
    return 0;
}

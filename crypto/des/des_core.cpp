// The DES key schedule with its checks and the block functions (a random
// key is des_random.cpp's, on the random generators' layer).
//
// The round keys are computed from PC-1, the shift schedule and PC-2 by
// table look-ups (des_tables.h): PC-1 by nibble of the key, PC-2 by 7-bit
// chunk of C and D, each entry already in the placement of DES_KEY, so
// there is no loop over single bits.  The block function works on whole
// words: five swap steps each way for the permutations, the rotation by 3
// in place of the expansion, and eight folded S-box and P tables.
//
// Not constant time: the rounds' table look-ups (des_local.h) indexed by key
// and data.

#include "des_local.h"

#include "dravik/crypto.h"
#include "internal/mem.h"

#include <cstring>

using namespace vnr_des;

namespace {

// NIST SP 800-67: the 4 weak and 12 semi-weak keys in odd-parity form.
constexpr unsigned char kWeakKeys[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}, {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

// Left rotations of C and D per round (FIPS 46-3, the shift schedule).
constexpr unsigned kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr unsigned char odd_parity(unsigned v) {
    unsigned p = v >> 1;
    p ^= p >> 4;
    p ^= p >> 2;
    p ^= p >> 1;
    return static_cast<unsigned char>((v & 0xFE) | ((p & 1) ^ 1));
}

struct parity_table {
    unsigned char v[256];
    constexpr parity_table() : v() {
        for (unsigned i = 0; i < 256; ++i) v[i] = odd_parity(i);
    }
};
constexpr parity_table kOddParity;

int parity_ok(const unsigned char *key) {
    unsigned ok = 1;
    for (int i = 0; i < 8; ++i) {
        unsigned v = key[i];
        v ^= v >> 4;
        v ^= v >> 2;
        v ^= v >> 1;
        ok &= v & 1;
    }
    return static_cast<int>(ok);
}

int is_weak(const unsigned char *key) {
    int weak = 0;
    for (const auto &w : kWeakKeys) weak |= CRYPTO_compare_const_time(key, w, 8) == 0;
    return weak;
}

// The schedule of DES_set_key_unchecked.
void set_key_run(const unsigned char *key, DES_KEY *schedule) {
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 8; ++i) {
        const cd_pair &lo = kPC1[2 * i][key[i] & 15], &hi = kPC1[2 * i + 1][key[i] >> 4];
        c |= lo.c | hi.c;
        d |= lo.d | hi.d;
    }
    for (int i = 0; i < 16; ++i) {
        const unsigned s = kShifts[i];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
        uint32_t w0 = 0, w1 = 0;
        for (int ch = 0; ch < 4; ++ch) {
            const rk_pair &pc = kPC2C[ch][(c >> (7 * ch)) & 127], &pd = kPC2D[ch][(d >> (7 * ch)) & 127];
            w0 |= pc.w0 | pd.w0;
            w1 |= pc.w1 | pd.w1;
        }
        schedule->ks[i][0] = w0;
        schedule->ks[i][1] = w1;
    }
}

}  // namespace

extern "C" {

// Optimised, C, D and the round key words stay in registers; unoptimised,
// in the frame of the schedule's run, which the burn clears.
void DES_set_key_unchecked(const unsigned char *key, DES_KEY *schedule) {
    set_key_run(key, schedule);
    vnr_burn_stack_if_unoptimised();
}

int DES_set_key_checked(const unsigned char *key, DES_KEY *schedule) {
    if (!parity_ok(key)) return -1;
    if (is_weak(key)) return -2;
    DES_set_key_unchecked(key, schedule);
    return 0;
}

int DES_set_key(const unsigned char *key, DES_KEY *schedule) {
    const int parity = parity_ok(key), weak = is_weak(key);
    DES_set_key_unchecked(key, schedule);
    return weak ? -2 : parity ? 0 : -1;
}

int DES_key_sched(const unsigned char *key, DES_KEY *schedule) { return DES_set_key(key, schedule); }

void DES_set_odd_parity(unsigned char *key) {
    for (int i = 0; i < 8; ++i) key[i] = kOddParity.v[key[i]];
}

int DES_check_key_parity(const unsigned char *key) { return parity_ok(key); }

int DES_is_weak_key(const unsigned char *key) { return is_weak(key); }

void DES_encrypt1(DES_LONG *data, const DES_KEY *ks, int enc) {
    uint32_t r = data[0], l = data[1];
    initial_perm(r, l);
    r = rotl(r, 3);
    l = rotl(l, 3);
    rounds(r, l, ks, enc);
    r = rotr(r, 3);
    l = rotr(l, 3);
    final_perm(r, l);
    data[0] = l;
    data[1] = r;
}

void DES_encrypt2(DES_LONG *data, const DES_KEY *ks, int enc) {
    uint32_t r = rotl(data[0], 3), l = rotl(data[1], 3);
    rounds(r, l, ks, enc);
    data[0] = rotr(l, 3);
    data[1] = rotr(r, 3);
}

void DES_encrypt3(DES_LONG *data, const DES_KEY *ks1, const DES_KEY *ks2, const DES_KEY *ks3) {
    uint32_t r = data[0], l = data[1];
    initial_perm(r, l);
    data[0] = r;
    data[1] = l;
    DES_encrypt2(data, ks1, DES_ENCRYPT);
    DES_encrypt2(data, ks2, DES_DECRYPT);
    DES_encrypt2(data, ks3, DES_ENCRYPT);
    r = data[1];
    l = data[0];
    final_perm(r, l);
    data[0] = l;
    data[1] = r;
}

void DES_decrypt3(DES_LONG *data, const DES_KEY *ks1, const DES_KEY *ks2, const DES_KEY *ks3) {
    uint32_t r = data[0], l = data[1];
    initial_perm(r, l);
    data[0] = r;
    data[1] = l;
    DES_encrypt2(data, ks3, DES_DECRYPT);
    DES_encrypt2(data, ks2, DES_ENCRYPT);
    DES_encrypt2(data, ks1, DES_DECRYPT);
    r = data[1];
    l = data[0];
    final_perm(r, l);
    data[0] = l;
    data[1] = r;
}

const char *DES_options(void) { return "des(long)"; }

}  // extern "C"

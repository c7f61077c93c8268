// The parameter builder: values are queued one push at a time and laid out
// in one allocation with their records when the array is made; numbers that
// live in secure memory go to a separate secure block.

#include "dravik/params.h"

#include "dravik/err.h"
#include "dravik/stack.h"
#include "dravik/bn.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_blocks.h"

#include <string.h>

namespace {

// One queued value. The key, number and string pointers are borrowed, so what they point to has to
// stay alive and unchanged until the array is made; the record itself is owned by the builder's
// list.
struct Pending {
    const char *key;
    unsigned int type;
    int secure;
    // The length reported in the finished parameter, which can differ from the space set aside: a
    // UTF-8 string reserves one byte more, and a pointer type reserves only the pointer.
    size_t size;
    size_t alloc_blocks;
    const BIGNUM *bn;
    const void *string;
    // Holds plain numbers by value. It starts zeroed, so a null big number of up to eight bytes is
    // written out as zero from here.
    unsigned char num[8];
};

}  // namespace

struct vnr_param_bld_st {
    // Running sums of value storage in blocks, kept apart for ordinary and secure memory. They
    // size both allocations later, so they must cover each queued record.
    size_t total_blocks;
    size_t secure_blocks;
    VELNOR_SK *pending;
};

namespace {

// Queues a zeroed record and adds its storage to one of the two totals. The caller fills in the
// value afterwards through the returned pointer, which the list already holds and the caller must
// not free.
Pending *param_push(VNR_PARAM_BLD *bld, const char *key, size_t size, size_t alloc, unsigned int type,
                    int secure) {
    auto *pd = static_cast<Pending *>(VNR_zalloc(sizeof(Pending)));
    if (!pd) return nullptr;
    pd->key = key;
    pd->type = type;
    pd->size = size;
    pd->alloc_blocks = vnr_param_bytes_to_blocks(alloc);
    pd->secure = secure;
    (secure ? bld->secure_blocks : bld->total_blocks) += pd->alloc_blocks;
    if (VELNOR_sk_append(bld->pending, pd) <= 0) {
        // The list did not take the record, so it is still owned here.
        VNR_free(pd);
        return nullptr;
    }
    return pd;
}

int param_push_num(VNR_PARAM_BLD *bld, const char *key, const void *num, size_t size, unsigned int type) {
    Pending *pd = param_push(bld, key, size, size, type, 0);
    if (!pd) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (size > sizeof(pd->num)) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES, 0);
    memcpy(pd->num, num, size);
    return 1;
}

// Queues a big number without converting it; the bytes are produced only when the array is made. A
// null number is accepted and keeps the given size.
int push_BN(VNR_PARAM_BLD *bld, const char *key, const BIGNUM *bn, size_t sz, unsigned int type) {
    if (type != VNR_PARAM_UNSIGNED_INTEGER && type != VNR_PARAM_INTEGER) return 0;
    int secure = 0;
    if (bn) {
        if (type == VNR_PARAM_UNSIGNED_INTEGER && BN_is_negative(bn)) {
            VNR_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_UNSUPPORTED, "%s",
                           "Negative big numbers are unsupported for VNR_PARAM_UNSIGNED_INTEGER");
            return 0;
        }
        int n = (BN_num_bits(bn) + 7) / 8;
        if (n < 0) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_ZERO_LENGTH_NUMBER, 0);
        // The magnitude must fit the requested width: 256 has 9 bits, so (9 + 7) / 8 gives 2 bytes
        // and a width of 1 is refused.
        if (sz < static_cast<size_t>(n)) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER, 0);
        if (BN_get_flags(bn, BN_FLG_SECURE) == BN_FLG_SECURE) secure = 1;
        // Zero has no bits and so needs 0 bytes by the formula; it still gets one byte to be
        // stored in.
        if (sz == 0) sz = 1;
    }
    Pending *pd = param_push(bld, key, sz, sz, type, secure);
    if (!pd) return 0;
    pd->bn = bn;
    return 1;
}

size_t bn_bytes(const BIGNUM *bn) {
    return (static_cast<size_t>(BN_num_bits(bn)) + 7) / 8;
}

// Empties the list from its end and frees the records only, leaving the borrowed keys, numbers and
// strings alone.
void free_all(VNR_PARAM_BLD *bld) {
    Pending *pd;
    while ((pd = static_cast<Pending *>(VELNOR_sk_take_last(bld->pending))) != nullptr) VNR_free(pd);
}

}  // namespace

extern "C" {

VNR_PARAM_BLD *VNR_PARAM_BLD_create(void) {
    auto *r = static_cast<VNR_PARAM_BLD *>(VNR_zalloc(sizeof(VNR_PARAM_BLD)));
    if (!r) return nullptr;
    r->pending = VELNOR_sk_create_empty();
    if (!r->pending) {
        VNR_free(r);
        return nullptr;
    }
    return r;
}

void VNR_PARAM_BLD_destroy(VNR_PARAM_BLD *bld) {
    if (!bld) return;
    free_all(bld);
    VELNOR_sk_destroy(bld->pending);
    VNR_free(bld);
}

// Each generated function passes the address of its own argument, which is fine because the bytes
// are copied into the record before it returns. The width is that of the C type on the platform.
#define PUSH_NUM(name, type, code)                                            \
    int VNR_PARAM_BLD_push_##name(VNR_PARAM_BLD *bld, const char *key, type val) { \
        return param_push_num(bld, key, &val, sizeof(val), (code));           \
    }

PUSH_NUM(int, int, VNR_PARAM_INTEGER)
PUSH_NUM(uint, unsigned int, VNR_PARAM_UNSIGNED_INTEGER)
PUSH_NUM(long, long, VNR_PARAM_INTEGER)
PUSH_NUM(ulong, unsigned long, VNR_PARAM_UNSIGNED_INTEGER)
PUSH_NUM(int32, int32_t, VNR_PARAM_INTEGER)
PUSH_NUM(uint32, uint32_t, VNR_PARAM_UNSIGNED_INTEGER)
PUSH_NUM(int64, int64_t, VNR_PARAM_INTEGER)
PUSH_NUM(uint64, uint64_t, VNR_PARAM_UNSIGNED_INTEGER)
PUSH_NUM(size_t, size_t, VNR_PARAM_UNSIGNED_INTEGER)
PUSH_NUM(time_t, time_t, VNR_PARAM_INTEGER)
PUSH_NUM(double, double, VNR_PARAM_REAL)

int VNR_PARAM_BLD_push_BN(VNR_PARAM_BLD *bld, const char *key, const BIGNUM *bn) {
    // The extra byte leaves room for the sign: -255 has a one-byte magnitude, but as a signed
    // number it takes two.
    if (bn && BN_is_negative(bn)) return push_BN(bld, key, bn, bn_bytes(bn) + 1, VNR_PARAM_INTEGER);
    return push_BN(bld, key, bn, bn ? bn_bytes(bn) : 0, VNR_PARAM_UNSIGNED_INTEGER);
}

int VNR_PARAM_BLD_push_BN_padded(VNR_PARAM_BLD *bld, const char *key, const BIGNUM *bn, size_t sz) {
    if (bn && BN_is_negative(bn)) return push_BN(bld, key, bn, bn_bytes(bn), VNR_PARAM_INTEGER);
    return push_BN(bld, key, bn, sz, VNR_PARAM_UNSIGNED_INTEGER);
}

int VNR_PARAM_BLD_push_utf8_string(VNR_PARAM_BLD *bld, const char *key, const char *buf, size_t bsize) {
    if (bsize == 0) {
        if (!buf) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
        // A length of 0 means "measure it", so "hello" gives size 5 and reserves 6 bytes with the
        // terminator.
        bsize = strlen(buf);
    }
    int secure = buf && CRYPTO_secheap_allocated(buf);
    Pending *pd = param_push(bld, key, bsize, bsize + 1, VNR_PARAM_UTF8_STRING, secure);
    if (!pd) return 0;
    pd->string = buf;
    return 1;
}

int VNR_PARAM_BLD_push_utf8_ptr(VNR_PARAM_BLD *bld, const char *key, char *buf, size_t bsize) {
    if (bsize == 0) {
        if (!buf) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
        bsize = strlen(buf);
    }
    // Only the pointer is stored in the array, so the string must outlive the array and not just
    // the builder.
    Pending *pd = param_push(bld, key, bsize, sizeof(buf), VNR_PARAM_UTF8_PTR, 0);
    if (!pd) return 0;
    pd->string = buf;
    return 1;
}

int VNR_PARAM_BLD_push_octet_string(VNR_PARAM_BLD *bld, const char *key, const void *buf, size_t bsize) {
    int secure = buf && CRYPTO_secheap_allocated(buf);
    // Here a length of 0 is taken literally, since octet data has no terminator to measure by.
    Pending *pd = param_push(bld, key, bsize, bsize, VNR_PARAM_OCTET_STRING, secure);
    if (!pd) return 0;
    pd->string = buf;
    return 1;
}

int VNR_PARAM_BLD_push_octet_ptr(VNR_PARAM_BLD *bld, const char *key, void *buf, size_t bsize) {
    Pending *pd = param_push(bld, key, bsize, sizeof(buf), VNR_PARAM_OCTET_PTR, 0);
    if (!pd) return 0;
    pd->string = buf;
    return 1;
}

// Lays out the records first, then the ordinary values, in one block, with secure values in their
// own. Failure returns before the queue and totals are touched, so the builder keeps its contents;
// success leaves it empty.
VNR_PARAM *VNR_PARAM_BLD_to_param(VNR_PARAM_BLD *bld) {
    int num = VELNOR_sk_count(bld->pending);
    size_t count = num > 0 ? static_cast<size_t>(num) : 0;
    // One record more than there are values, for the end marker: three values need four records.
    size_t record_blocks = vnr_param_bytes_to_blocks((count + 1) * sizeof(VNR_PARAM));
    size_t total = (record_blocks + bld->total_blocks) * VNR_PARAM_BLOCK_SIZE;
    size_t secure_size = bld->secure_blocks * VNR_PARAM_BLOCK_SIZE;
    unsigned char *secure = nullptr;
    if (secure_size > 0) {
        secure = static_cast<unsigned char *>(CRYPTO_secheap_alloc_zeroed(secure_size, __FILE__, __LINE__));
        if (!secure) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_INSUFFICIENT_SECURE_DATA_SPACE, nullptr);
    }
    // Zeroed, so the bytes after a value within its last block are too.
    auto *block = reinterpret_cast<unsigned char *>(vnr_param_area_alloc(total));
    if (!block) {
        CRYPTO_secheap_dealloc_wiped(secure, secure_size, __FILE__, __LINE__);
        return nullptr;
    }
    auto *params = reinterpret_cast<VNR_PARAM *>(block);
    unsigned char *plain = block + record_blocks * VNR_PARAM_BLOCK_SIZE;
    unsigned char *sec = secure;
    for (size_t i = 0; i < count; ++i) {
        auto *pd = static_cast<const Pending *>(VELNOR_sk_get(bld->pending, static_cast<int>(i)));
        // A reference, so that advancing it below moves the chosen cursor itself and the next
        // value of that kind starts on a fresh block.
        unsigned char *&pos = pd->secure ? sec : plain;
        VNR_PARAM &p = params[i];
        p.key = pd->key;
        p.data_type = pd->type;
        p.data_size = pd->size;
        p.return_size = VNR_PARAM_UNSET;
        p.data = pos;
        pos += pd->alloc_blocks * VNR_PARAM_BLOCK_SIZE;
        auto *data = static_cast<unsigned char *>(p.data);
        // Tested before the type, because a null big number has an integer type too and must fall
        // through to the plain number branches.
        if (pd->bn) {
            // A number that does not fit its record fails the whole array
            // rather than leaving a wrong value in it.
            int r = pd->size > 0x7FFFFFFF ? -1
                    : pd->type == VNR_PARAM_INTEGER
                        ? BN_signed_bn2native(pd->bn, data, static_cast<int>(pd->size))
                        : BN_bn2nativepad(pd->bn, data, static_cast<int>(pd->size));
            if (r < 0) {
                VNR_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
                vnr_param_area_free(params);
                // The end record has not been written yet, so nothing in the array refers to the
                // secure block and it has to be released separately.
                CRYPTO_secheap_dealloc_wiped(secure, secure_size, __FILE__, __LINE__);
                return nullptr;
            }
        } else if (pd->type == VNR_PARAM_UTF8_PTR || pd->type == VNR_PARAM_OCTET_PTR) {
            // Copies the pointer itself, not the bytes it points to.
            memcpy(data, &pd->string, sizeof(pd->string));
        } else if (pd->type == VNR_PARAM_UTF8_STRING || pd->type == VNR_PARAM_OCTET_STRING) {
            if (pd->string)
                memcpy(data, pd->string, pd->size);
            else
                memset(data, 0, pd->size);
            if (pd->type == VNR_PARAM_UTF8_STRING) data[pd->size] = '\0';
        } else if (pd->size > sizeof(pd->num)) {
            // Reached by a null big number with a width above eight bytes, such as 32: it becomes
            // that many zero bytes, as reading from the small number field would run past its end.
            memset(data, 0, pd->size);
        } else if (pd->size > 0) {
            memcpy(data, pd->num, pd->size);
        }
    }
    // The end record takes the secure block's address and size, keeping them with the array once
    // the local variables are gone.
    vnr_param_set_block_end(&params[count], secure, secure_size);
    // The totals must go back to zero together with the queue, or the next array made from this
    // builder would reserve space for values already delivered.
    bld->total_blocks = 0;
    bld->secure_blocks = 0;
    free_all(bld);
    return params;
}

}  // extern "C"

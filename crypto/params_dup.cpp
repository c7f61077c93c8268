// Deep copies of parameter arrays, their release, and merging two arrays by
// key.

#include "dravik/params.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/bn.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_blocks.h"

#include <algorithm>
#include <climits>
#include <stdint.h>
#include <string.h>

namespace {

// Copies, releases, merges and prints arrays of parameter records that end at a record with a null
// key. A copy is made by running one pass twice, first to count blocks and then to fill them:
// records and ordinary values share one allocation, while values from the secure heap get a second
// one there. The terminator of a copy holds the address and size of that secure block, which is
// how the release finds it. A merged array owns only its records, so the arrays it was made from
// must outlive it.
constexpr size_t kMergeMax = 128;

// The bytes a record's value takes in a copy.
size_t value_size(const VNR_PARAM *p) {
    // For the pointer types, data is the address of a pointer, and only that pointer is copied.
    // The bytes it leads to stay shared with the source and must outlive the copy.
    if (p->data_type == VNR_PARAM_UTF8_PTR || p->data_type == VNR_PARAM_OCTET_PTR) return sizeof(void *);
    size_t n = p->data_size;
    // data_size leaves out the terminating zero, so "abc" has size 3 and takes 4 bytes here. The
    // pass copies only the 3; the zero is there because both areas are allocated zero-filled.
    if (p->data_type == VNR_PARAM_UTF8_STRING) ++n;
    return n;
}

bool is_secure(const VNR_PARAM *p) {
    return p->data != nullptr && CRYPTO_secheap_allocated(p->data);
}

// Carries state between the two passes: the first adds up the block counts, the caller then sets
// the two pointers to the start of each area, and the second moves them past each value it writes.
struct Areas {
    size_t plain_blocks = 0;
    size_t secure_blocks = 0;
    unsigned char *plain = nullptr;
    unsigned char *secure = nullptr;
};

// Counts the records and the blocks of each area; with a destination, also
// copies the records and their values.  A record without data (a size
// request) is copied as such, with no value.
size_t param_dup_pass(VNR_PARAM *dest, const VNR_PARAM *src, Areas &a) {
    // Starts at one for the terminator: two records give 3, and the caller finds the terminator at
    // dest[count - 1].
    size_t count = 1;
    for (; src->key != nullptr; ++src, ++count) {
        // A value stays in the kind of memory it came from, so a secret on the secure heap is not
        // copied into ordinary memory.
        bool secure = is_secure(src);
        // Both passes must arrive at the same figure here, or the second would write past what the
        // first made the caller reserve.
        size_t blocks = src->data ? vnr_param_bytes_to_blocks(value_size(src)) : 0;
        if (!dest) {
            (secure ? a.secure_blocks : a.plain_blocks) += blocks;
            continue;
        }
        *dest = *src;
        if (src->data) {
            // A reference, so that the step at the end of this branch moves the shared position
            // and the next value lands behind this one.
            unsigned char *&pos = secure ? a.secure : a.plain;
            dest->data = pos;
            if (src->data_type == VNR_PARAM_UTF8_PTR || src->data_type == VNR_PARAM_OCTET_PTR)
                memcpy(pos, src->data, sizeof(void *));
            else if (src->data_size > 0)
                memcpy(pos, src->data, src->data_size);
            pos += blocks * VNR_PARAM_BLOCK_SIZE;
        }
        ++dest;
    }
    // The source's terminator is counted but not copied; after a filling pass the caller writes
    // the end record itself.
    return count;
}

// Letter case is ignored, so "Info" and "info" count as the same key in a merge.
int param_merge_compare(const VNR_PARAM *a, const VNR_PARAM *b) {
    return VELNOR_compare_nocase(a->key, b->key);
}

// Gathers addresses rather than records, so the sorting that follows leaves the caller's array in
// its order. The limit keeps the writes inside the fixed-size list in VNR_PARAM_merge.
size_t collect(const VNR_PARAM *params, const VNR_PARAM **out) {
    size_t n = 0;
    if (!params) return 0;
    for (; params->key != nullptr && n < kMergeMax; ++params) out[n++] = params;
    return n;
}

}  // namespace

// Puts one extra block in front of the records and keeps the total size in it, so that the release
// can wipe the whole area without being told its length. A request for 10 blocks allocates 11 and
// returns the address of the second.
VNR_PARAM *vnr_param_area_alloc(size_t bytes) {
    // Without this test the addition below could wrap around and give a tiny allocation for a huge
    // request.
    if (bytes > SIZE_MAX - VNR_PARAM_BLOCK_SIZE) return nullptr;
    auto *block = static_cast<unsigned char *>(VNR_zalloc(bytes + VNR_PARAM_BLOCK_SIZE));
    if (!block) return nullptr;
    size_t total = bytes + VNR_PARAM_BLOCK_SIZE;
    memcpy(block, &total, sizeof(total));
    return reinterpret_cast<VNR_PARAM *>(block + VNR_PARAM_BLOCK_SIZE);
}

void vnr_param_area_free(VNR_PARAM *params) {
    if (!params) return;
    // Steps back to the size block, so params must be exactly the pointer vnr_param_area_alloc
    // returned, not one further into the array.
    unsigned char *block = reinterpret_cast<unsigned char *>(params) - VNR_PARAM_BLOCK_SIZE;
    size_t total;
    memcpy(&total, block, sizeof(total));
    VNR_clear_free(block, total);
}

extern "C" {

VNR_PARAM *VNR_PARAM_dup(const VNR_PARAM *src) {
    if (!src) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    Areas a;
    size_t count = param_dup_pass(nullptr, src, a);
    size_t record_blocks = vnr_param_bytes_to_blocks(count * sizeof(VNR_PARAM));
    auto *block = reinterpret_cast<unsigned char *>(
        vnr_param_area_alloc((record_blocks + a.plain_blocks) * VNR_PARAM_BLOCK_SIZE));
    if (!block) return nullptr;
    unsigned char *secure = nullptr;
    size_t secure_size = a.secure_blocks * VNR_PARAM_BLOCK_SIZE;
    if (secure_size > 0) {
        secure = static_cast<unsigned char *>(CRYPTO_secheap_alloc_zeroed(secure_size, __FILE__, __LINE__));
        if (!secure) {
            // The end record is not written yet, so VNR_PARAM_release could not recognise this as
            // a copy; the area is freed directly.
            vnr_param_area_free(reinterpret_cast<VNR_PARAM *>(block));
            return nullptr;
        }
    }
    auto *dest = reinterpret_cast<VNR_PARAM *>(block);
    // Ordinary values begin at the first whole block after the records, the split used for the
    // allocation above.
    a.plain = block + record_blocks * VNR_PARAM_BLOCK_SIZE;
    a.secure = secure;
    param_dup_pass(dest, src, a);
    // Written even when there is no secure block, because the release tells a copy from a merged
    // array by this record.
    vnr_param_set_block_end(&dest[count - 1], secure, secure_size);
    return dest;
}

void VNR_PARAM_release(VNR_PARAM *params) {
    if (!params) return;
    VNR_PARAM *end = params;
    while (end->key != nullptr) ++end;
    if (end->data_type == VNR_PARAM_BLOCK_END) {
        // Copies and built arrays hold their values: wipe them with the
        // records.  The secure block is wiped by its own release.
        CRYPTO_secheap_dealloc_wiped(end->data, end->data_size, __FILE__, __LINE__);
        // Comes last: the end record naming the secure block lies inside this area.
        vnr_param_area_free(params);
        return;
    }
    // A merged array holds only records that point into other arrays.
    VNR_clear_free(params, static_cast<size_t>(end - params + 1) * sizeof(VNR_PARAM));
}

// Walks two key-sorted lists in step. With keys b, a in the first array and B, c in the second, a
// is taken first, then B in place of b, then c: three records in key order.
VNR_PARAM *VNR_PARAM_merge(const VNR_PARAM *first, const VNR_PARAM *second) {
    if (!first && !second) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    const VNR_PARAM *l1[kMergeMax], *l2[kMergeMax];
    size_t n1 = collect(first, l1), n2 = collect(second, l2);
    if (n1 == 0 && n2 == 0) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_NO_PARAMS_TO_MERGE, nullptr);
    auto less = [](const VNR_PARAM *a, const VNR_PARAM *b) { return param_merge_compare(a, b) < 0; };
    std::sort(l1, l1 + n1, less);
    std::sort(l2, l2 + n2, less);
    // Sized for the case where no key is shared. Zero filling supplies the null key that ends the
    // array, also when replaced records leave spare room.
    auto *out = static_cast<VNR_PARAM *>(VNR_zalloc((n1 + n2 + 1) * sizeof(VNR_PARAM)));
    if (!out) return nullptr;
    size_t i = 0, j = 0, k = 0;
    while (i < n1 && j < n2) {
        int c = param_merge_compare(l1[i], l2[j]);
        if (c < 0) {
            out[k++] = *l1[i++];
        } else if (c > 0) {
            out[k++] = *l2[j++];
        } else {
            // The second array's record replaces the first's.
            out[k++] = *l2[j++];
            ++i;
        }
    }
    while (i < n1) out[k++] = *l1[i++];
    while (j < n2) out[k++] = *l2[j++];
    return out;
}

}  // extern "C"

namespace {

// Prints one record's value; the printer's result, -1 when a write failed.
int dump_value(const VNR_PARAM *p, BIO *b) {
    // The 64-bit readers below hold at most 8 bytes, so longer integers go through a BIGNUM.
    const bool wide = p->data_size > 8;
    switch (p->data_type) {
    case VNR_PARAM_UNSIGNED_INTEGER:
    case VNR_PARAM_INTEGER:
        if (wide) {
            BIGNUM *bn = nullptr;
            // A failed read leaves the switch for the common error line at the end, as the other
            // breaks do, so the dump can go on with the next record.
            if (!VNR_PARAM_get_BN(p, &bn)) break;
            int r = BN_print(b, bn);
            BN_free(bn);
            return r;
        }
        if (p->data_type == VNR_PARAM_UNSIGNED_INTEGER) {
            uint64_t u;
            if (!VNR_PARAM_get_uint64(p, &u)) break;
            return BIO_printf(b, "%llu\n", static_cast<unsigned long long>(u));
        } else {
            int64_t i;
            if (!VNR_PARAM_get_int64(p, &i)) break;
            return BIO_printf(b, "%lld\n", static_cast<long long>(i));
        }
    case VNR_PARAM_REAL: {
        double d;
        if (!VNR_PARAM_get_double(p, &d)) break;
        return BIO_printf(b, "%f\n", d);
    }
    case VNR_PARAM_UTF8_STRING:
    case VNR_PARAM_OCTET_STRING:
    case VNR_PARAM_UTF8_PTR:
    case VNR_PARAM_OCTET_PTR: {
        const void *bytes = p->data;
        if (bytes && (p->data_type == VNR_PARAM_UTF8_PTR || p->data_type == VNR_PARAM_OCTET_PTR))
            bytes = *static_cast<const void *const *>(bytes);
        // A value that is not there, or too long for the dump, is not read.
        if (p->data_size > INT_MAX || (!bytes && p->data_size > 0)) break;
        return BIO_hex_dump(b, bytes, static_cast<int>(p->data_size));
    }
    default:
        return BIO_printf(b, "unknown type (%u) of %zu bytes\n", p->data_type, p->data_size);
    }
    return BIO_printf(b, "error getting value\n");
}

}  // namespace

extern "C" {

int VNR_PARAM_dump(const VNR_PARAM *params, BIO *transport, int print_values) {
    // Stays -1 when there is no record to print, so a null or empty array returns 0.
    int r = -1;
    for (const VNR_PARAM *p = params; p && p->key; ++p) {
        r = BIO_printf(transport, "%s: ", p->key);
        if (r == -1) break;
        if (!print_values) {
            BIO_printf(transport, "\n");
            continue;
        }
        r = dump_value(p, transport);
        if (r == -1) break;
    }
    return r == -1 ? 0 : 1;
}

}  // extern "C"

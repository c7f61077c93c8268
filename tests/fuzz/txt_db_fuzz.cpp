// Fuzzes the text database: the first byte picks the number of fields (1 to
// 8), the rest is the file.  A database that reads gets three indexes (one
// with a qualifier), every row is looked up through each index that was
// made, a copy of a row is inserted, and the whole is written to a null
// transport; what writes reads back into the same rows.

#include "fuzz_support.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/txt_db.h"

#include <cstring>

namespace {

// The index's field is the one a hash function reads, so each index has
// its own pair.
template <int F>
uint32_t hash_at(const void *row) {
    return VELNOR_lh_string_hash(static_cast<char *const *>(row)[F]);
}
template <int F>
int compare_at(const void *a, const void *b) {
    return strcmp(static_cast<char *const *>(a)[F], static_cast<char *const *>(b)[F]);
}
// Leaves out rows whose first value is empty.
int non_empty_first(char **row) { return row[0][0] != '\0'; }

// A caller-built copy of a row: its own allocations, NULL last pointer.
char **copy_row(char **row, int n) {
    auto **copy = static_cast<char **>(CRYPTO_alloc_zeroed((static_cast<size_t>(n) + 1) * sizeof(char *), __FILE__, __LINE__));
    if (copy == nullptr) return nullptr;
    for (int i = 0; i < n; ++i) copy[i] = CRYPTO_dup_string(row[i], __FILE__, __LINE__);
    return copy;
}

void free_copy(char **row, int n) {
    for (int i = 0; i < n; ++i) CRYPTO_dealloc(row[i], __FILE__, __LINE__);
    CRYPTO_dealloc(row, __FILE__, __LINE__);
}

// What TXT_DB_write accepts reads back into the same rows.
void round_trip(TXT_DB *db) {
    BIO *mem = BIO_new(BIO_mem_method());
    if (mem == nullptr) return;
    if (TXT_DB_write(mem, db) >= 0) {
        TXT_DB *back = TXT_DB_read(mem, db->num_fields);
        if (back == nullptr || VELNOR_sk_count(back->data) != VELNOR_sk_count(db->data)) __builtin_trap();
        for (int r = 0; r < VELNOR_sk_count(db->data); ++r) {
            auto **a = static_cast<char **>(VELNOR_sk_get(db->data, r));
            auto **b = static_cast<char **>(VELNOR_sk_get(back->data, r));
            for (int f = 0; f < db->num_fields; ++f)
                if (strcmp(a[f] ? a[f] : "", b[f]) != 0) __builtin_trap();
        }
        TXT_DB_free(back);
    }
    BIO_free(mem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 65536) return 0;
    const int nf = 1 + (data[0] & 7);
    BIO *in = BIO_new_mem_buf(data + 1, static_cast<int>(size - 1));
    TXT_DB *db = TXT_DB_read(in, nf);
    BIO_free(in);
    if (db != nullptr) {
        TXT_DB_create_index(db, 0, nullptr, hash_at<0>, compare_at<0>);
        if (nf > 1) TXT_DB_create_index(db, 1, non_empty_first, hash_at<1>, compare_at<1>);
        if (nf > 2) TXT_DB_create_index(db, 2, nullptr, hash_at<2>, compare_at<2>);
        TXT_DB_get_by_index(db, -1, nullptr);
        TXT_DB_get_by_index(db, nf, nullptr);
        const int rows = VELNOR_sk_count(db->data);
        for (int r = 0; r < rows; ++r) {
            auto **row = static_cast<char **>(VELNOR_sk_get(db->data, r));
            for (int f = 0; f < nf && f < 3; ++f) {
                if (db->index[f] == nullptr) continue;
                char **found = TXT_DB_get_by_index(db, f, row);
                // An indexed field is unique among the rows it holds.
                if (found != nullptr && strcmp(found[f], row[f]) != 0) __builtin_trap();
            }
        }
        if (rows > 0) {
            char **copy = copy_row(static_cast<char **>(VELNOR_sk_get(db->data, rows - 1)), nf);
            if (copy != nullptr && TXT_DB_insert(db, copy) != 1) free_copy(copy, nf);
        }
        BIO *out = BIO_new(BIO_null_method());
        TXT_DB_write(out, db);
        BIO_free(out);
        round_trip(db);
        TXT_DB_free(db);
    }
    ERR_clear_queue();
    return 0;
}

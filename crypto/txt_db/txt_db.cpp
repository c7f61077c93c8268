// The text database: rows of text fields read from a tab-separated file (one
// row a line, a tab that belongs to a value written as backslash + tab, "#"
// lines skipped, a last line without a line feed not part of the file), kept
// in file order, with one optional hash index a field.
//
// Nothing here pushes onto the error queue: every failure is told by the
// result and the database's error field (with the clash positions and row).
// The caller's qualifier may be 68k code: it sits in the public record as a
// plain pointer, so its kind is asked once for an index's whole pass and at
// the call on insertion (vnr_call); the hash and compare functions go to the
// hash table, which decides their kind when they are handed in.

#include "dravik/txt_db.h"

#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "internal/callback.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Lines are collected in steps of this many bytes.
constexpr size_t kLineStep = 512;

// Whether a field text of a read row lies inside the row's own allocation,
// from the pointer array to the last pointer (just past the texts).
bool inside_row(char *const *row, const char *text, const char *end) {
    auto p = reinterpret_cast<uintptr_t>(text);
    return p >= reinterpret_cast<uintptr_t>(row) && p < reinterpret_cast<uintptr_t>(end);
}

void free_row(char **row, int num_fields) {
    char *end = row[num_fields];
    for (int i = 0; i < num_fields; ++i) {
        if (row[i] == nullptr) continue;
        if (end == nullptr || !inside_row(row, row[i], end)) VNR_free(row[i]);
    }
    VNR_free(row);
}

// Splits one line (without its line feed) into a new row of num_fields
// fields, one allocation: the pointer array, then the texts.  NULL when the
// line has another number of fields or memory runs out.
char **split_line(const char *line, size_t len, int num_fields) {
    size_t pointers = (static_cast<size_t>(num_fields) + 1) * sizeof(char *);
    auto **row = static_cast<char **>(VNR_alloc(pointers + len + 1));
    if (row == nullptr) return nullptr;
    char *p = reinterpret_cast<char *>(row) + pointers;
    const char *f = line, *stop = line + len;
    int n = 0;
    row[n++] = p;
    bool escaped = false;
    while (f < stop) {
        if (*f == '\t') {
            if (escaped) {
                --p;  // the tab takes the backslash's place in the value
            } else {
                *p++ = '\0';
                ++f;
                if (n >= num_fields) break;
                row[n++] = p;
                continue;
            }
        }
        escaped = *f == '\\';
        *p++ = *f++;
    }
    *p++ = '\0';
    // A tab after the last field with nothing behind it is accepted.
    if (n != num_fields || f != stop) {
        VNR_free(row);
        return nullptr;
    }
    row[num_fields] = p;
    return row;
}

void free_indexes(TXT_DB *db) {
    if (db->index == nullptr) return;
    for (int i = 0; i < db->num_fields; ++i) VELNOR_lh_destroy(db->index[i]);
}

// Whether a field's index takes the row: it has an index and its qualifier
// (if any) accepts the row.
bool indexed_for(const TXT_DB *db, int field, char **row) {
    if (db->index[field] == nullptr) return false;
    TXT_DB_QUAL_FN qual = db->qual[field];
    return qual == nullptr || vnr_call(qual, row) != 0;
}

// Takes the row out of the indexes of fields [0, upto) that hold this very
// row (a key equal to it may belong to another row).
void unindex(TXT_DB *db, char **row, int upto) {
    for (int i = 0; i < upto; ++i) {
        VELNOR_LH *lh = db->index[i];
        if (lh != nullptr && VELNOR_lh_lookup(lh, row) == row) VELNOR_lh_remove(lh, row);
    }
}

// Whether a row can be written so that it reads back the same: a value
// ending in a backslash would take the following tab into itself, a line
// feed would split the row in two, and a first value starting with "#" would
// make the line a comment.
bool writable_row(char *const *row, int num_fields, size_t *total) {
    size_t sum = 0;
    for (int i = 0; i < num_fields; ++i) {
        const char *f = row[i];
        if (f == nullptr) continue;
        size_t len = strlen(f);
        if (len > 0 && f[len - 1] == '\\') return false;
        if (memchr(f, '\n', len) != nullptr) return false;
        if (i == 0 && f[0] == '#') return false;
        sum += len;
    }
    *total = sum;
    return true;
}

}  // namespace

extern "C" TXT_DB *TXT_DB_read(BIO *in, int num_fields) {
    // Every row needs at least one field, and the pointer array's size must
    // stay within what an allocation can hold.
    if (in == nullptr || num_fields < 1 || static_cast<size_t>(num_fields) >= SIZE_MAX / sizeof(char *) / 2)
        return nullptr;
    vnr::handle<BUF_MEM, BUF_MEM_destroy> buf(BUF_MEM_create());
    if (!buf || BUF_MEM_grow(buf.get(), kLineStep) == 0) return nullptr;
    vnr::handle<TXT_DB, TXT_DB_free> db(static_cast<TXT_DB *>(VNR_zalloc(sizeof(TXT_DB))));
    if (!db) return nullptr;
    db->num_fields = num_fields;
    db->data = VELNOR_sk_create_empty();
    db->index = static_cast<VELNOR_LH **>(VNR_zalloc(sizeof(VELNOR_LH *) * static_cast<size_t>(num_fields)));
    db->qual = static_cast<TXT_DB_QUAL_FN *>(VNR_zalloc(sizeof(TXT_DB_QUAL_FN) * static_cast<size_t>(num_fields)));
    if (db->data == nullptr || db->index == nullptr || db->qual == nullptr) return nullptr;

    size_t size = kLineStep, offset = 0;
    bool comment = false;  // the line being collected started with "#"
    for (;;) {
        size_t room = size - offset;
        if (room > INT_MAX) room = INT_MAX;
        int got = BIO_gets(in, buf->data + offset, static_cast<int>(room));
        if (got <= 0) break;  // the end; a partial last line is dropped
        size_t n = static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room - 1;
        if (offset == 0 && buf->data[0] == '#') comment = true;
        offset += n;
        if (offset == 0 || buf->data[offset - 1] != '\n') {
            if (comment) {
                // The rest of a long comment line is skipped too.
                offset = 0;
                continue;
            }
            size += kLineStep;
            if (BUF_MEM_grow_clean(buf.get(), size) == 0) return nullptr;
            continue;
        }
        size_t len = offset - 1;  // without the line feed
        offset = 0;
        if (comment) {
            comment = false;
            continue;
        }
        char **row = split_line(buf->data, len, num_fields);
        if (row == nullptr) return nullptr;
        if (VELNOR_sk_append(db->data, row) == 0) {
            VNR_free(row);
            return nullptr;
        }
    }
    return db.release();
}

extern "C" long TXT_DB_write(BIO *out, TXT_DB *db) {
    if (out == nullptr || db == nullptr) return -1;
    int nf = db->num_fields, rows = VELNOR_sk_count(db->data);
    // Every row is checked before anything is written.
    size_t longest = 0;
    for (int r = 0; r < rows; ++r) {
        size_t total;
        if (!writable_row(static_cast<char **>(VELNOR_sk_get(db->data, r)), nf, &total)) return -1;
        if (total > longest) longest = total;
    }
    if (longest > (SIZE_MAX - static_cast<size_t>(nf)) / 2 || longest * 2 + static_cast<size_t>(nf) > INT_MAX)
        return -1;
    vnr::handle<BUF_MEM, BUF_MEM_destroy> buf(BUF_MEM_create());
    // Each value at most doubles (a backslash before each tab), plus a tab
    // or the line feed after each.
    if (!buf || BUF_MEM_grow(buf.get(), longest * 2 + static_cast<size_t>(nf)) == 0) return -1;
    long written = 0;
    for (int r = 0; r < rows; ++r) {
        auto **row = static_cast<char **>(VELNOR_sk_get(db->data, r));
        char *p = buf->data;
        for (int i = 0; i < nf; ++i) {
            if (const char *f = row[i]) {
                for (; *f; ++f) {
                    if (*f == '\t') *p++ = '\\';
                    *p++ = *f;
                }
            }
            *p++ = '\t';
        }
        p[-1] = '\n';
        int len = static_cast<int>(p - buf->data);
        if (BIO_write(out, buf->data, len) != len) return -1;
        if (written > LONG_MAX - len) return -1;
        written += len;
    }
    return written;
}

extern "C" int TXT_DB_create_index(TXT_DB *db, int field, TXT_DB_QUAL_FN qual, TXT_DB_HASH_FN hash,
                                   TXT_DB_COMPARE_FN compare) {
    if (db == nullptr) return 0;
    if (field < 0 || field >= db->num_fields) {
        db->error = DB_ERROR_INDEX_OUT_OF_RANGE;
        return 0;
    }
    vnr::handle<VELNOR_LH, VELNOR_lh_destroy> idx(VELNOR_lh_create(hash, compare));
    if (!idx) {
        db->error = DB_ERROR_MALLOC;
        return 0;
    }
    // The qualifier's kind is asked once for the whole pass.
    const vnr::callback<TXT_DB_QUAL_FN> accepts = vnr::outside(qual);
    int rows = VELNOR_sk_count(db->data);
    for (int r = 0; r < rows; ++r) {
        auto **row = static_cast<char **>(VELNOR_sk_get(db->data, r));
        if (accepts && accepts(row) == 0) continue;
        void *old = VELNOR_lh_add(idx.get(), row);
        if (old != nullptr) {
            db->error = DB_ERROR_INDEX_CLASH;
            db->clash_first = -1;
            for (int k = 0; k < r; ++k)
                if (VELNOR_sk_get(db->data, k) == old) db->clash_first = k;
            db->clash_second = r;
            return 0;
        }
        if (VELNOR_lh_failed(idx.get())) {
            db->error = DB_ERROR_MALLOC;
            return 0;
        }
    }
    VELNOR_lh_destroy(db->index[field]);
    db->index[field] = idx.release();
    db->qual[field] = qual;
    return 1;
}

extern "C" char **TXT_DB_get_by_index(TXT_DB *db, int field, char **key) {
    if (db == nullptr) return nullptr;
    if (field < 0 || field >= db->num_fields) {
        db->error = DB_ERROR_INDEX_OUT_OF_RANGE;
        return nullptr;
    }
    VELNOR_LH *lh = db->index[field];
    if (lh == nullptr) {
        db->error = DB_ERROR_NO_INDEX;
        return nullptr;
    }
    db->error = DB_ERROR_OK;
    return static_cast<char **>(VELNOR_lh_lookup(lh, key));
}

extern "C" int TXT_DB_insert(TXT_DB *db, char **row) {
    if (db == nullptr || row == nullptr) return 0;
    int nf = db->num_fields;
    for (int i = 0; i < nf; ++i) {
        if (!indexed_for(db, i, row)) continue;
        if (void *found = VELNOR_lh_lookup(db->index[i], row)) {
            db->error = DB_ERROR_INDEX_CLASH;
            db->clash_first = i;
            db->clash_row = static_cast<char **>(found);
            return 0;
        }
    }
    for (int i = 0; i < nf; ++i) {
        if (!indexed_for(db, i, row)) continue;
        VELNOR_lh_add(db->index[i], row);
        if (VELNOR_lh_failed(db->index[i])) {
            unindex(db, row, i);
            db->error = DB_ERROR_MALLOC;
            return 0;
        }
    }
    if (VELNOR_sk_append(db->data, row) == 0) {
        unindex(db, row, nf);
        db->error = DB_ERROR_MALLOC;
        return 0;
    }
    return 1;
}

extern "C" void TXT_DB_free(TXT_DB *db) {
    if (db == nullptr) return;
    free_indexes(db);
    VNR_free(db->index);
    VNR_free(db->qual);
    if (db->data != nullptr) {
        for (int r = VELNOR_sk_count(db->data) - 1; r >= 0; --r)
            free_row(static_cast<char **>(VELNOR_sk_get(db->data, r)), db->num_fields);
        VELNOR_sk_destroy(db->data);
    }
    VNR_free(db);
}

// The text database: reading (field counts, the escaped tab, long lines,
// comments, a last line without a line feed), writing back, the unique
// indexes with their clashes and qualifiers, lookups, and hash, compare and
// qualifier functions given as 68k code.

#include "unit_fixture.h"

#include "bio_helpers.h"
#include "m68k_code.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto.h"
#include "dravik/txt_db.h"
#include "internal/callback.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

class TxtDbTest : public UnitTest {};

using Rows = std::vector<std::vector<std::string>>;

TXT_DB *read_text(const std::string &text, int num_fields) {
    BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    TXT_DB *db = TXT_DB_read(in, num_fields);
    BIO_free(in);
    return db;
}

Rows rows_of(const TXT_DB *db) {
    Rows out;
    for (int r = 0; r < VELNOR_sk_count(db->data); ++r) {
        auto **row = static_cast<char **>(VELNOR_sk_get(db->data, r));
        std::vector<std::string> fields;
        for (int i = 0; i < db->num_fields; ++i) fields.emplace_back(row[i]);
        out.push_back(fields);
    }
    return out;
}

// The bytes TXT_DB_write gives (and its result in *result).
std::string write_text(TXT_DB *db, long *result) {
    BIO *out = BIO_new(BIO_mem_method());
    *result = TXT_DB_write(out, db);
    std::string s = drain(out);
    BIO_free(out);
    return s;
}

template <int F>
uint32_t hash_field(const void *row) {
    return VELNOR_lh_string_hash(static_cast<char *const *>(row)[F]);
}
template <int F>
int compare_field(const void *a, const void *b) {
    return strcmp(static_cast<char *const *>(a)[F], static_cast<char *const *>(b)[F]);
}
// Indexes only rows whose field 1 is "y".
int qualify_y(char **row) { return strcmp(row[1], "y") == 0; }

// A row as a caller builds it: NULL as its last pointer, each field its own
// allocation, which the database owns once the row is in.
char **make_row(std::initializer_list<const char *> fields) {
    auto **row = static_cast<char **>(CRYPTO_alloc_zeroed((fields.size() + 1) * sizeof(char *), __FILE__, __LINE__));
    size_t i = 0;
    for (const char *f : fields) {
        row[i] = static_cast<char *>(CRYPTO_alloc(strlen(f) + 1, __FILE__, __LINE__));
        strcpy(row[i++], f);
    }
    return row;
}
void free_made_row(char **row, int n) {
    for (int i = 0; i < n; ++i) CRYPTO_dealloc(row[i], __FILE__, __LINE__);
    CRYPTO_dealloc(row, __FILE__, __LINE__);
}

TEST_F(TxtDbTest, ReadsRowsOrRefusesTheFile) {
    const std::string three = "a\tb\tc\nd\te\tf\ng\th\ti\n";
    const std::string long_field(1990, 'x');
    const std::string long_comment = "#" + std::string(1999, 'c') + "\n";
    struct {
        const char *what;
        std::string text;
        int num_fields;
        bool ok;
        Rows rows;
    } cases[] = {
        {"three fields read as 3", three, 3, true, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}}},
        {"three fields read as 2", three, 2, false, {}},
        {"three fields read as 4", three, 4, false, {}},
        {"escaped tab", "a\\\tb\tc\n", 2, true, {{"a\tb", "c"}}},
        {"escaped tab ends a line", "a\tb\\\t\n", 2, true, {{"a", "b\t"}}},
        {"backslash elsewhere is plain", "a\\b\t\\\n", 2, true, {{"a\\b", "\\"}}},
        {"2,000-character line", long_field + "\tyz12345\n", 2, true, {{long_field, "yz12345"}}},
        {"# line skipped, # inside kept", "#c\tx\ty\na\t#b\n", 2, true, {{"a", "#b"}}},
        {"long # line skipped whole", long_comment + "a\tb\n", 2, true, {{"a", "b"}}},
        {"last line without line feed", "a\tb\nc\td", 2, true, {{"a", "b"}}},
        {"only a partial line", "c\td", 2, true, {}},
        {"tab after the last field", "a\tb\t\n", 2, true, {{"a", "b"}}},
        {"text after the last field", "a\tb\t\tc\n", 2, false, {}},
        {"empty fields", "\t\n\tx\n", 2, true, {{"", ""}, {"", "x"}}},
        {"carriage return is text", "a\tb\r\n", 2, true, {{"a", "b\r"}}},
        {"empty file", "", 3, true, {}},
        {"no fields asked", "a\n", 0, false, {}},
        {"negative field count", "a\n", -1, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TXT_DB *db = read_text(c.text, c.num_fields);
        ASSERT_EQ(c.ok, db != nullptr);
        if (!db) continue;
        EXPECT_EQ(c.rows, rows_of(db));
        TXT_DB_free(db);
    }
}

// Writing puts the backslash back before a tab in a value; a row that would
// not read back the same (a value ending in a backslash would take the next
// tab, a line feed would split the row, a first value starting with "#"
// would be read as a comment) is refused with nothing written.
TEST_F(TxtDbTest, WritesRowsBackOrRefuses) {
    struct {
        const char *what;
        std::vector<const char *> extra;  // a row inserted after the one read
        long result;
        std::string bytes;
    } cases[] = {
        {"read rows only", {}, 10, "a\\\tb\tc\nd\t\n"},
        {"an inserted row", {"x\ty", "z"}, 17, "a\\\tb\tc\nd\t\nx\\\ty\tz\n"},
        {"value ending in a backslash", {"x\\", "z"}, -1, ""},
        {"last value ending in a backslash", {"x", "z\\"}, -1, ""},
        {"line feed in a value", {"x", "y\nz"}, -1, ""},
        {"first value starts with #", {"#x", "z"}, -1, ""},
        {"# later in a row is fine", {"x#", "#z"}, 16, "a\\\tb\tc\nd\t\nx#\t#z\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TXT_DB *db = read_text("a\\\tb\tc\nd\t\n", 2);
        ASSERT_NE(nullptr, db);
        if (!c.extra.empty()) {
            ASSERT_EQ(1, TXT_DB_insert(db, make_row({c.extra[0], c.extra[1]})));
        }
        long result = 0;
        EXPECT_EQ(c.bytes, write_text(db, &result));
        EXPECT_EQ(c.result, result);
        TXT_DB_free(db);
    }
}

// A missing field is written as empty; a transport that refuses the bytes
// gives -1; an empty database writes nothing.
TEST_F(TxtDbTest, WriteEdges) {
    TXT_DB *db = read_text("a\tb\n", 2);
    ASSERT_NE(nullptr, db);
    auto **row = static_cast<char **>(VELNOR_sk_get(db->data, 0));
    row[0] = nullptr;
    long result = 0;
    EXPECT_EQ("\tb\n", write_text(db, &result));
    EXPECT_EQ(3, result);
    const char ro[] = "read only";
    BIO *readonly = BIO_new_mem_buf(ro, sizeof ro);
    EXPECT_EQ(-1, TXT_DB_write(readonly, db));
    BIO_free(readonly);
    TXT_DB_free(db);

    db = read_text("", 2);
    ASSERT_NE(nullptr, db);
    EXPECT_EQ("", write_text(db, &result));
    EXPECT_EQ(0, result);
    TXT_DB_free(db);
}

// A field of a read row replaced by a separate allocation is freed with the
// database (the leak check of the sanitized build sees it otherwise), and the
// row's own texts are not.
TEST_F(TxtDbTest, FreesReplacedFieldsOfReadRows) {
    TXT_DB *db = read_text("a\tb\nc\td\n", 2);
    ASSERT_NE(nullptr, db);
    auto **row = static_cast<char **>(VELNOR_sk_get(db->data, 1));
    row[0] = static_cast<char *>(CRYPTO_alloc(4, __FILE__, __LINE__));
    strcpy(row[0], "new");
    long result = 0;
    EXPECT_EQ("a\tb\nnew\td\n", write_text(db, &result));
    TXT_DB_free(db);
    TXT_DB_free(nullptr);
}

TEST_F(TxtDbTest, IndexClashesAndLookups) {
    // Rows 1 and 3 share field 0 ("k"); field 1 is unique.
    const std::string text = "j\tn\nk\ty\nl\tm\nk\tz\n";
    TXT_DB *db = read_text(text, 2);
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(0, TXT_DB_create_index(db, 0, nullptr, hash_field<0>, compare_field<0>));
    EXPECT_EQ(DB_ERROR_INDEX_CLASH, db->error);
    EXPECT_EQ(1, db->clash_first);
    EXPECT_EQ(3, db->clash_second);
    EXPECT_EQ(nullptr, db->index[0]);

    // The failed index leaves the field without one.
    char *key_k[] = {const_cast<char *>("k"), const_cast<char *>("y"), nullptr};
    EXPECT_EQ(nullptr, TXT_DB_get_by_index(db, 0, key_k));
    EXPECT_EQ(DB_ERROR_NO_INDEX, db->error);

    ASSERT_EQ(1, TXT_DB_create_index(db, 1, nullptr, hash_field<1>, compare_field<1>));
    char **found = TXT_DB_get_by_index(db, 1, key_k);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(VELNOR_sk_get(db->data, 1), found);
    EXPECT_EQ(DB_ERROR_OK, db->error);
    char *key_q[] = {const_cast<char *>("k"), const_cast<char *>("q"), nullptr};
    EXPECT_EQ(nullptr, TXT_DB_get_by_index(db, 1, key_q));
    EXPECT_EQ(DB_ERROR_OK, db->error);

    // Field numbers out of range, below and above, for both operations.
    for (int field : {-1, -1000, 2, 3}) {
        SCOPED_TRACE(field);
        db->error = DB_ERROR_OK;
        EXPECT_EQ(0, TXT_DB_create_index(db, field, nullptr, hash_field<0>, compare_field<0>));
        EXPECT_EQ(DB_ERROR_INDEX_OUT_OF_RANGE, db->error);
        db->error = DB_ERROR_OK;
        EXPECT_EQ(nullptr, TXT_DB_get_by_index(db, field, key_k));
        EXPECT_EQ(DB_ERROR_INDEX_OUT_OF_RANGE, db->error);
    }

    // Inserting a row with an existing key names the field and the row.
    char **dup = make_row({"m", "n"});
    EXPECT_EQ(0, TXT_DB_insert(db, dup));
    EXPECT_EQ(DB_ERROR_INDEX_CLASH, db->error);
    EXPECT_EQ(1, db->clash_first);
    EXPECT_EQ(VELNOR_sk_get(db->data, 0), db->clash_row);
    EXPECT_EQ(4, VELNOR_sk_count(db->data));
    free_made_row(dup, 2);

    // A new key goes in, is found, and is owned by the database.
    char **fresh = make_row({"m", "w"});
    ASSERT_EQ(1, TXT_DB_insert(db, fresh));
    char *key_w[] = {const_cast<char *>(""), const_cast<char *>("w"), nullptr};
    EXPECT_EQ(fresh, TXT_DB_get_by_index(db, 1, key_w));
    EXPECT_EQ(fresh, VELNOR_sk_get(db->data, 4));
    TXT_DB_free(db);
}

// Rows the qualifier leaves out are neither checked for clashes nor entered
// in the index, at creation and at insertion.
TEST_F(TxtDbTest, QualifierSelectsTheIndexedRows) {
    // Field 0 repeats among rows whose field 1 is not "y".
    TXT_DB *db = read_text("a\ty\nb\tn\nb\tn\nc\ty\n", 2);
    ASSERT_NE(nullptr, db);
    ASSERT_EQ(1, TXT_DB_create_index(db, 0, qualify_y, hash_field<0>, compare_field<0>));
    char *key_b[] = {const_cast<char *>("b"), const_cast<char *>("y"), nullptr};
    EXPECT_EQ(nullptr, TXT_DB_get_by_index(db, 0, key_b));
    char *key_c[] = {const_cast<char *>("c"), const_cast<char *>("n"), nullptr};
    EXPECT_EQ(VELNOR_sk_get(db->data, 3), TXT_DB_get_by_index(db, 0, key_c));

    // "a" again, left out: goes in, not indexed.
    ASSERT_EQ(1, TXT_DB_insert(db, make_row({"a", "n"})));
    char *key_a[] = {const_cast<char *>("a"), const_cast<char *>(""), nullptr};
    EXPECT_EQ(VELNOR_sk_get(db->data, 0), TXT_DB_get_by_index(db, 0, key_a));
    // "c" again, selected: clashes.
    char **clash = make_row({"c", "y"});
    EXPECT_EQ(0, TXT_DB_insert(db, clash));
    EXPECT_EQ(DB_ERROR_INDEX_CLASH, db->error);
    EXPECT_EQ(0, db->clash_first);
    EXPECT_EQ(VELNOR_sk_get(db->data, 3), db->clash_row);
    free_made_row(clash, 2);
    // "b", selected, new among the indexed rows: goes in.
    char **b = make_row({"b", "y"});
    ASSERT_EQ(1, TXT_DB_insert(db, b));
    EXPECT_EQ(b, TXT_DB_get_by_index(db, 0, key_b));
    EXPECT_EQ(6, VELNOR_sk_count(db->data));
    TXT_DB_free(db);
}

// Hash, compare and qualifier functions that are 68k code run in the
// emulator: a qualifier answering 0 leaves every row out; one answering 1
// with a hash of 1 and a compare of 0 (every key equal) makes rows 0 and 1
// clash.
TEST_F(TxtDbTest, SixtyEightKFunctionsRunInTheEmulator) {
    auto *counter = static_cast<uint8 *>(sim_68k_alloc(4));
    memset(counter, 0, 4);
    uint8 *refuse = counting_68k(counter, 0);
    uint8 *accept = assemble_68k({0x7001, 0x4E75});  // MOVEQ #1,D0; RTS
    uint8 *equal = assemble_68k({0x7000, 0x4E75});   // MOVEQ #0,D0; RTS
    auto qual_no = reinterpret_cast<TXT_DB_QUAL_FN>(refuse);
    auto qual_yes = reinterpret_cast<TXT_DB_QUAL_FN>(accept);
    auto hash_one = reinterpret_cast<TXT_DB_HASH_FN>(accept);
    auto cmp_eq = reinterpret_cast<TXT_DB_COMPARE_FN>(equal);
    ASSERT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(qual_no)));

    TXT_DB *db = read_text("a\tb\nc\td\ne\tf\n", 2);
    ASSERT_NE(nullptr, db);
    ASSERT_EQ(1, TXT_DB_create_index(db, 0, qual_no, hash_field<0>, compare_field<0>));
    EXPECT_EQ(3u, be32_68k(counter));
    EXPECT_EQ(0, TXT_DB_create_index(db, 1, qual_yes, hash_one, cmp_eq));
    EXPECT_EQ(DB_ERROR_INDEX_CLASH, db->error);
    EXPECT_EQ(0, db->clash_first);
    EXPECT_EQ(1, db->clash_second);
    // The 68k qualifier of field 0 is asked at insertion too.
    ASSERT_EQ(1, TXT_DB_insert(db, make_row({"a", "z"})));
    EXPECT_LE(4u, be32_68k(counter));
    TXT_DB_free(db);
    sim_68k_free(counter);
    sim_68k_free(refuse);
    sim_68k_free(accept);
    sim_68k_free(equal);
}

}  // namespace

// The string table by object: allowed string types and sizes of directory
// attributes (RFC 5280 appendix A upper bounds), its run-time additions and
// the "stbl_section" configuration module; the default type mask and its
// keywords.

#include "internal/asn1_local.h"

#include "dravik/conf.h"
#include "dravik/init.h"

#include "internal/area.h"
#include "internal/conf.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/init_hook_table.h"
#include "internal/mem.h"
#include "dravik/x509v3.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Decides which string types and lengths apply when a directory attribute is built from text,
// using a sorted constant table and a list of entries added at run time. ASN1_STRING_assign_by_NID
// looks up the id, narrows the entry's mask by the default mask unless the entry opts out, and
// passes mask and bounds to the copy routine. Added entries and the default mask live in
// vnr_g().asn1, and an added entry hides the constant one with the same id. The configuration
// module feeds its section through ASN1_STRING_TABLE_add, and both its finish callback and the
// stop hook drop the list.
constexpr unsigned long kDir = DIRSTRING_TYPE;

// Sorted by id.
constexpr ASN1_STRING_TABLE asn1_string_table_standard[] = {
    {13, 1, 64, kDir, 0},           // CN
    {14, 2, 2, 0x2, STABLE_NO_MASK},  // C
    {15, 1, 128, kDir, 0},          // L
    {16, 1, 128, kDir, 0},          // ST
    {17, 1, 64, kDir, 0},           // O
    {18, 1, 64, kDir, 0},           // OU
    {48, 1, 128, 0x10, STABLE_NO_MASK},  // emailAddress
    {49, 1, -1, 0x2816, 0},         // unstructuredName
    {54, 1, -1, 0x2816, 0},         // challengePassword
    {55, 1, -1, kDir, 0},           // unstructuredAddress
    {99, 1, 32768, kDir, 0},        // GN
    {100, 1, 32768, kDir, 0},       // SN
    {101, 1, 32768, kDir, 0},       // initials
    {105, 1, 64, 0x2, STABLE_NO_MASK},   // serialNumber
    {156, -1, -1, 0x800, STABLE_NO_MASK},  // friendlyName
    {173, 1, 32768, kDir, 0},       // name
    {174, -1, -1, 0x2, STABLE_NO_MASK},  // dnQualifier
    {391, 1, -1, 0x10, STABLE_NO_MASK},  // DC
    {417, -1, -1, 0x800, STABLE_NO_MASK},  // CSPName
    {460, 1, 256, 0x10, STABLE_NO_MASK},  // mail
    {957, 2, 2, 0x2, STABLE_NO_MASK},    // jurisdictionC
    {1004, 1, 12, 0x1, STABLE_NO_MASK},  // INN
    {1005, 1, 13, 0x1, STABLE_NO_MASK},  // OGRN
    {1006, 1, 11, 0x1, STABLE_NO_MASK},  // SNILS
    {1090, 3, 3, 0x2, STABLE_NO_MASK},   // c3
    {1091, 3, 3, 0x1, STABLE_NO_MASK},   // n3
    {1092, 0, -1, 0x2000, STABLE_NO_MASK},  // dnsName
    {1208, 1, 128, 0x2000, STABLE_NO_MASK},  // id-on-SmtpUTF8Mailbox
};
constexpr int asn1_string_table_standard_count = static_cast<int>(sizeof(asn1_string_table_standard) / sizeof(asn1_string_table_standard[0]));

// Compares neighbours with >=, so a repeated id fails as well as a misplaced one. The
// static_assert below turns either into a build error, because standard_find's binary search would
// silently miss rows in an unsorted table.
constexpr bool sorted_by_id() {
    for (int i = 1; i < asn1_string_table_standard_count; i++)
        if (asn1_string_table_standard[i - 1].nid >= asn1_string_table_standard[i].nid) return false;
    return true;
}
static_assert(sorted_by_id());
// Pins the number of rows, so adding or removing one means changing this figure too.
static_assert(asn1_string_table_standard_count == 28);

// The list stores pointers, so the sort passes pointers to pointers and each argument is
// dereferenced once before the ids are read.
int entry_compare(const void *a, const void *b) {
    const auto *x = *static_cast<const ASN1_STRING_TABLE *const *>(a);
    const auto *y = *static_cast<const ASN1_STRING_TABLE *const *>(b);
    return x->nid < y->nid ? -1 : x->nid > y->nid ? 1 : 0;
}

// Binary search over the constant table. For id 48 the first probe is index 13 (id 105), so hi
// becomes 12, and the next probe, index 6, matches.
const ASN1_STRING_TABLE *standard_find(int nid) {
    int lo = 0, hi = asn1_string_table_standard_count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (asn1_string_table_standard[mid].nid == nid) return &asn1_string_table_standard[mid];
        if (asn1_string_table_standard[mid].nid < nid)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Linear scan, so it finds an entry whatever the list's current order, including one just appended
// by ASN1_STRING_TABLE_add. The list keeps ownership of the result.
ASN1_STRING_TABLE *runtime_find(int nid) {
    VELNOR_SK *list = vnr_g().asn1.string_table;
    if (list == nullptr) return nullptr;
    for (int i = 0; i < VELNOR_sk_count(list); i++) {
        auto *e = static_cast<ASN1_STRING_TABLE *>(VELNOR_sk_get(list, i));
        if (e->nid == nid) return e;
    }
    return nullptr;
}

// A number in any base the C conversion accepts, wholly consumed.
bool parse_ulong(const char *text, unsigned long *out) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    // strtoul reports overflow only through errno and leaves it alone on success, so a stale value
    // must be cleared first.
    errno = 0;
    // Base 0 reads the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10. Trailing text, as
    // in "12a", is refused by the check on end.
    const unsigned long v = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0') return false;
    *out = v;
    return true;
}

// One entry of the module's section: "min", "max", "mask" and "flags" items.
int stbl_entry(const char *name, const char *value) {
    // The short name is tried first, then the long name. An unknown name leaves the list null, so
    // it shares the error path of a value that can't be parsed.
    int nid = OBJ_sn2nid(name);
    if (nid == 0) nid = OBJ_ln2nid(name);
    VELNOR_SK *list = nid != 0 ? X509V3_parse_list(value) : nullptr;
    if (list == nullptr) {
        VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_INVALID_STRING_TABLE_VALUE, "name=%s, value=%s", name,
                       value ? value : "");
        return 0;
    }
    // These starting values mean "not given" to ASN1_STRING_TABLE_add, so items absent from the
    // section keep what the entry already has.
    long tbl_min = -1, tbl_max = -1;
    unsigned long tbl_mask = 0, tbl_flags = 0;
    int ok = 1;
    const CONF_VALUE *bad = nullptr;
    for (int i = 0; ok && i < VELNOR_sk_count(list); i++) {
        const auto *cv = static_cast<const CONF_VALUE *>(VELNOR_sk_get(list, i));
        unsigned long v = 0;
        if (cv->value == nullptr) {
            ok = 0;
        } else if (std::strcmp(cv->name, "min") == 0) {
            ok = parse_ulong(cv->value, &v);
            tbl_min = static_cast<long>(v);
        } else if (std::strcmp(cv->name, "max") == 0) {
            ok = parse_ulong(cv->value, &v);
            tbl_max = static_cast<long>(v);
        } else if (std::strcmp(cv->name, "mask") == 0) {
            // A zero mask is refused here because ASN1_STRING_TABLE_add would read it as "leave
            // the mask alone".
            ok = ASN1_type_mask_from_text(cv->value, &tbl_mask) > 0 && tbl_mask != 0;
        } else if (std::strcmp(cv->name, "flags") == 0) {
            // "none" still passes a nonzero word: that makes ASN1_STRING_TABLE_add replace the
            // flags, which clears a STABLE_NO_MASK copied from the constant table, whereas 0 would
            // keep it.
            if (std::strcmp(cv->value, "nomask") == 0)
                tbl_flags = STABLE_NO_MASK;
            else if (std::strcmp(cv->value, "none") == 0)
                tbl_flags = STABLE_FLAGS_MALLOC;
            else
                ok = 0;
        } else {
            ok = 0;
        }
        if (!ok) bad = cv;
    }
    if (!ok) {
        // The failing item belongs to the list, so the error must be raised before the list is
        // freed. An item without a value reports the whole entry's text instead.
        VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_INVALID_STRING_TABLE_VALUE, "field=%s, value=%s", bad->name,
                       bad->value ? bad->value : value);
        X509V3_conf_list_free(list);
        return 0;
    }
    X509V3_conf_list_free(list);
    if (!ASN1_STRING_TABLE_add(nid, tbl_min, tbl_max, tbl_mask, tbl_flags)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    }
    return 1;
}

}  // namespace

// Stops at the first bad entry. Entries added before it stay in the run-time list until
// ASN1_STRING_TABLE_free_all runs.
int stbl_module_init(CONF_MODULE_INSTANCE *md, const CONF *cnf) {
    VELNOR_SK *entries = NCONF_get_section(cnf, CONF_module_instance_get_value(md));
    if (entries == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ERROR_LOADING_SECTION, 0);
    for (int i = 0; i < VELNOR_sk_count(entries); i++) {
        const auto *entry = static_cast<const CONF_VALUE *>(VELNOR_sk_get(entries, i));
        if (!stbl_entry(entry->name, entry->value)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_VALUE, 0);
    }
    return 1;
}

void stbl_module_finish(CONF_MODULE_INSTANCE *) { ASN1_STRING_TABLE_free_all(); }

extern "C" {

int ASN1_add_string_table_module(void) {
    return CONF_module_add("stbl_section", stbl_module_init, stbl_module_finish);
}

void ASN1_STRING_assign_default_mask(unsigned long mask) { vnr_g().asn1.default_mask = mask; }

unsigned long ASN1_STRING_default_mask(void) { return vnr_g().asn1.default_mask; }

// Accepts "MASK:" followed by a number, or one of four keywords. Null, unknown or malformed text
// returns 0 and leaves the current mask as it was.
int ASN1_STRING_assign_default_mask_text(const char *p) {
    if (p == nullptr) return 0;
    unsigned long mask;
    if (std::strncmp(p, "MASK:", 5) == 0) {
        if (!parse_ulong(p + 5, &mask)) return 0;
    } else if (std::strcmp(p, "nombstr") == 0) {
        // Keywords act by clearing or keeping bits of an entry's mask. For an entry with 0x2816,
        // "nombstr" leaves 0x16, "pkix" leaves 0x2812 and "utf8only" leaves 0x2000.
        mask = ~0x2800UL;
    } else if (std::strcmp(p, "pkix") == 0) {
        mask = ~0x4UL;
    } else if (std::strcmp(p, "utf8only") == 0) {
        mask = 0x2000;
    } else if (std::strcmp(p, "default") == 0) {
        mask = 0xFFFFFFFFUL;
    } else {
        return 0;
    }
    ASN1_STRING_assign_default_mask(mask);
    return 1;
}

ASN1_STRING *ASN1_STRING_assign_by_NID(ASN1_STRING **out, const unsigned char *in, int inlen, int inform,
                                       int nid) {
    ASN1_STRING *str = nullptr;
    const unsigned long defmask = ASN1_STRING_default_mask();
    const ASN1_STRING_TABLE *tbl = ASN1_STRING_TABLE_find(nid);
    int ret;
    // Without a caller's slot the result goes through the local pointer, and the returned string
    // is then the caller's only handle on it.
    if (out == nullptr) out = &str;
    if (tbl != nullptr) {
        unsigned long mask = tbl->mask;
        // Entries marked STABLE_NO_MASK keep their own types whatever the default mask says, so a
        // narrow default can't empty a fixed mask such as 0x2.
        if (!(tbl->flags & STABLE_NO_MASK)) mask &= defmask;
        ret = ASN1_mbstring_ncopy(out, in, inlen, inform, mask, tbl->minsize, tbl->maxsize);
    } else {
        // An id found in neither table gets the directory string types under the default mask,
        // with no size bounds.
        ret = ASN1_mbstring_copy(out, in, inlen, inform, DIRSTRING_TYPE & defmask);
    }
    if (ret <= 0) return nullptr;
    return *out;
}

// Run-time entries win over constant ones. The result is borrowed: a run-time entry may be changed
// in place by a later add and is gone after ASN1_STRING_TABLE_free_all.
const ASN1_STRING_TABLE *ASN1_STRING_TABLE_find(int nid) {
    // Entries of "stbl_section" exist once the configuration is loaded.
    VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr);
    VELNOR_SK *list = vnr_g().asn1.string_table;
    if (list != nullptr) {
        VELNOR_sk_qsort(list);
        if (const ASN1_STRING_TABLE *e = runtime_find(nid)) return e;
    }
    return standard_find(nid);
}

// Adds or updates the entry for an id; a negative size, zero mask or zero flags leaves that field
// unchanged. It searches with runtime_find and standard_find, not ASN1_STRING_TABLE_find, which
// requests a configuration load, while stbl_module_init calls this function during such a load.
int ASN1_STRING_TABLE_add(int nid, long minsize, long maxsize, unsigned long mask, unsigned long flags) {
    vnr_asn1_block &g = vnr_g().asn1;
    if (g.string_table == nullptr) {
        g.string_table = VELNOR_sk_create(entry_compare);
        if (g.string_table == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    }
    ASN1_STRING_TABLE *tmp = runtime_find(nid);
    if (tmp == nullptr) {
        tmp = static_cast<ASN1_STRING_TABLE *>(VNR_zalloc(sizeof(*tmp)));
        if (tmp == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
        // The constant row can't be edited, so it is copied and the copy changed. Adding id 13
        // with only a maximum of 128 yields sizes 1 to 128 with the row's mask kept.
        if (const ASN1_STRING_TABLE *std_e = standard_find(nid)) {
            *tmp = *std_e;
            tmp->flags |= STABLE_FLAGS_MALLOC;
        } else {
            tmp->nid = nid;
            tmp->minsize = -1;
            tmp->maxsize = -1;
            tmp->mask = 0;
            tmp->flags = STABLE_FLAGS_MALLOC;
        }
        if (!VELNOR_sk_append(g.string_table, tmp)) {
            // A failed append leaves the entry outside the list, so it must be freed here.
            VNR_free(tmp);
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
        }
    }
    if (minsize >= 0) tmp->minsize = minsize;
    if (maxsize >= 0) tmp->maxsize = maxsize;
    if (mask) tmp->mask = mask;
    // Given flags replace the old ones rather than joining them; STABLE_FLAGS_MALLOC is put back
    // each time because ASN1_STRING_TABLE_free_all frees just the entries that carry it.
    if (flags) tmp->flags = STABLE_FLAGS_MALLOC | flags;
    return 1;
}

void ASN1_STRING_TABLE_free_all(void) {
    vnr_asn1_block &g = vnr_g().asn1;
    VELNOR_SK *list = g.string_table;
    if (list == nullptr) return;
    // The shared pointer is cleared before the entries are freed, so a second call returns early
    // and later lookups fall back to the constant table.
    g.string_table = nullptr;
    for (int i = 0; i < VELNOR_sk_count(list); i++) {
        auto *e = static_cast<ASN1_STRING_TABLE *>(VELNOR_sk_get(list, i));
        if (e->flags & STABLE_FLAGS_MALLOC) VNR_free(e);
    }
    VELNOR_sk_destroy(list);
}

}  // extern "C"

// The start-up hook (crypto/asn1/CMakeLists.txt's INIT row): in the base
// step, the "oid_section" and "stbl_section" configuration modules are
// registered with the configuration.
int vnr_asn1_start(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    // Steps without the base bit have nothing to do here and count as success.
    if (!(opts & VELNOR_INIT_BASE_ONLY)) return 1;
    return vnr_conf_register_builtin_module(ASN1_add_oid_module) &&
           vnr_conf_register_builtin_module(ASN1_add_string_table_module);
}

// The stop hook (crypto/asn1/CMakeLists.txt's STOP row): the added string
// types go at shutdown.
void vnr_asn1_stop(void) { ASN1_STRING_TABLE_free_all(); }

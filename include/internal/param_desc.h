// One descriptor per context for its parameters.
//
// A context that gets or sets parameters declares what it knows once, as a
// constexpr table, and takes everything else from that table: the gettable
// and settable lists it reports, and the records its walkers read.
//
//     enum class gen_p { group, bits, n_ };            // the walker's names
//     constexpr vnr::param_desc<gen_p> kGenParams[] = {
//         vnr::pd(gen_p::group, "group", VNR_PARAM_UTF8_STRING),
//         vnr::pd_range(gen_p::bits, "bits", VNR_PARAM_INTEGER, 1, 16384),
//     };
//     static_assert(vnr::param_table_ok(kGenParams));
//     constexpr auto kGenSettable = vnr::param_list<kGenParams>();   // for settable_params
//
//     int set_params(void *ctx, const VNR_PARAM params[]) {
//         const auto f = vnr::pick(params, kGenParams);                // one walk
//         if (const VNR_PARAM *p = f[gen_p::group]) ...
//         int bits;
//         if (!vnr::read_int(f, kGenParams, gen_p::bits, &bits, ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH)) return 0;
//     }
//
// Each name goes through vnr::param_id, so a misspelt name does not compile;
// a walker reaches a record only by its tag, so it cannot read a name the
// table (and so the list) lacks; vnr::read_* refuse a value of the wrong
// type, outside the declared range or not among the allowed texts, with the
// reason the caller names.  vnr::pick keeps VNR_PARAM_find's meaning: the
// first record of each name counts, and the walker applies them in the order
// it chooses, whatever their order in the array.
//
// For lists as the families publish them: vnr::sized gives an entry the
// value size its list names, param_list's third argument the lists' return
// size, vnr::also_as lists a name a second time with another type its
// walker takes, and vnr::param_list_join lists a context's own names before
// those of a part it shares (each part with its own table).  A walker that
// applies every record in array order switches on vnr::id_of(table, tag).
#pragma once

#include "dravik/params.h"
#include "internal/err.h"
#include "internal/param_names.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace vnr {

// A number's range that takes any value of the type.
inline constexpr long long kAnyLo = LLONG_MIN;
inline constexpr long long kAnyHi = LLONG_MAX;

// One parameter of a context: its tag (the walker's name for it), the
// parameter's name and number, its type, the range of a number (inclusive)
// or the texts a string may take (null-terminated), the lists it is in
// (a bit mask, see param_list; 1 by default), the size its list entry
// gives (0 by default, see sized) and whether it is a second listing of an
// earlier name (see also_as).
template <typename Tag>
struct param_desc {
    Tag tag;
    int id;
    const char *name;
    unsigned int type;
    long long lo;
    long long hi;
    const char *const *choices;
    unsigned int lists;
    size_t size = 0;
    bool again = false;
};

template <typename Tag>
consteval param_desc<Tag> pd(Tag tag, const char *name, unsigned int type, unsigned int lists = 1) {
    return {tag, param_id(name), name, type, kAnyLo, kAnyHi, nullptr, lists, 0, false};
}

template <typename Tag>
consteval param_desc<Tag> pd_range(Tag tag, const char *name, unsigned int type, long long lo, long long hi,
                                   unsigned int lists = 1) {
    return {tag, param_id(name), name, type, lo, hi, nullptr, lists, 0, false};
}

template <typename Tag>
consteval param_desc<Tag> pd_choice(Tag tag, const char *name, const char *const *choices, unsigned int lists = 1) {
    return {tag, param_id(name), name, VNR_PARAM_UTF8_STRING, kAnyLo, kAnyHi, choices, lists, 0, false};
}

// The same parameter whose list entry names the size of its value (as
// sizeof(int) for an integer a list promises at that width).
template <typename Tag>
consteval param_desc<Tag> sized(param_desc<Tag> d, size_t size) {
    d.size = size;
    return d;
}

// The same name listed a second time with another type its walker also
// takes (a mode given as a text or as a number): an entry of the lists
// only, whose records the walker reads through the earlier entry's tag.
template <typename Tag>
consteval param_desc<Tag> also_as(Tag tag, const char *name, unsigned int type, unsigned int lists = 1) {
    return {tag, param_id(name), name, type, kAnyLo, kAnyHi, nullptr, lists, 0, true};
}

// True when the table lists its tags in order, 0 upward, each once, and no
// name twice but as a second listing (also_as) of an earlier entry: the
// walkers index the picked records by tag.
template <typename Tag, size_t N>
consteval bool param_table_ok(const param_desc<Tag> (&t)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (static_cast<size_t>(t[i].tag) != i) return false;
        bool earlier = false;
        for (size_t j = 0; j < i; ++j) {
            if (t[j].id != t[i].id) continue;
            if (!t[i].again || t[j].again) return false;
            earlier = true;
        }
        if (t[i].again && !earlier) return false;
    }
    return true;
}

namespace param_desc_detail {
template <typename Tag, size_t N>
consteval size_t count(const param_desc<Tag> (&t)[N], unsigned int mask) {
    size_t n = 0;
    for (size_t i = 0; i < N; ++i)
        if (t[i].lists & mask) ++n;
    return n;
}
}  // namespace param_desc_detail

// The list of the table's parameters in the lists of mask, in table order,
// ended by an empty record: what gettable_params and settable_params
// return (.data()).  Ret is the return size of each entry (0, or
// VNR_PARAM_UNSET where a family's lists say "not written").
template <const auto &Table, unsigned int Mask = ~0u, size_t Ret = 0>
consteval auto param_list() {
    constexpr size_t n = param_desc_detail::count(Table, Mask);
    std::array<VNR_PARAM, n + 1> out{};
    size_t k = 0;
    for (const auto &d : Table) {
        if (!(d.lists & Mask)) continue;
        out[k++] = VNR_PARAM{d.name, d.type, nullptr, d.size, Ret};
    }
    out[n] = VNR_PARAM{nullptr, 0, nullptr, 0, 0};
    return out;
}

// The list of two tables' parameters, A's in the lists of MaskA, then B's in
// those of MaskB: for a context whose own names come before those of a part
// it shares with others (each with its own table and walker).  No name may
// be in both.
template <const auto &A, unsigned int MaskA, const auto &B, unsigned int MaskB, size_t Ret = 0>
consteval auto param_list_join() {
    constexpr size_t na = param_desc_detail::count(A, MaskA);
    constexpr size_t nb = param_desc_detail::count(B, MaskB);
    std::array<VNR_PARAM, na + nb + 1> out{};
    size_t k = 0;
    for (const auto &d : A)
        if (d.lists & MaskA) out[k++] = VNR_PARAM{d.name, d.type, nullptr, d.size, Ret};
    for (const auto &d : B) {
        if (!(d.lists & MaskB)) continue;
        for (const auto &e : A)
            if (e.id == d.id) param_names::name_not_in_list();  // a name in both tables does not compile
        out[k++] = VNR_PARAM{d.name, d.type, nullptr, d.size, Ret};
    }
    out[na + nb] = VNR_PARAM{nullptr, 0, nullptr, 0, 0};
    return out;
}

// The first record of each of a table's names in one array, by tag.
template <typename P, typename Tag, size_t N>
struct picked {
    P *at[N];
    P *operator[](Tag t) const { return at[static_cast<size_t>(t)]; }
    bool any() const {
        for (size_t i = 0; i < N; ++i)
            if (at[i]) return true;
        return false;
    }
};

// One walk over params (which may be null): the first record of each name
// of the table, as VNR_PARAM_find would find it.  P is VNR_PARAM or const
// VNR_PARAM.
template <typename P, typename Tag, size_t N>
picked<P, Tag, N> pick(P *params, const param_desc<Tag> (&t)[N]) {
    picked<P, Tag, N> f{};
    if (params == nullptr) return f;
    for (P *p = params; p->key != nullptr; ++p) {
        const int id = VNR_PARAM_name_index(p->key);
        if (id < 0) continue;
        for (size_t i = 0; i < N; ++i) {
            if (t[i].id == id) {
                if (f.at[i] == nullptr) f.at[i] = p;
                break;
            }
        }
    }
    return f;
}

// The number of the name of tag in table t, as a case label of a walker
// that switches on each record's name number (VNR_PARAM_name_index) and
// applies every record in array order.
template <typename Tag, size_t N>
consteval int id_of(const param_desc<Tag> (&t)[N], Tag tag) {
    return t[static_cast<size_t>(tag)].id;
}

// The name of a table's tag, for a writer that pushes it into a builder.
template <typename Tag, size_t N>
constexpr const char *name_of(const param_desc<Tag> (&t)[N], Tag tag) {
    return t[static_cast<size_t>(tag)].name;
}

// The array to give a build-or-set writer (vnr_param_build_set_*) for one
// value: none with a builder; else the caller's record picked for it (null
// when not asked for), which the writer finds at its head, so a getter
// walks the caller's array once, in its pick.
inline VNR_PARAM *build_target(VNR_PARAM_BLD *bld, VNR_PARAM *picked) { return bld ? nullptr : picked; }

// The index of a table's name, or -1: for the rare walker that meets the
// records one by one (a setter whose records apply in array order).
template <typename Tag, size_t N>
int find_tag(const param_desc<Tag> (&t)[N], const char *key) {
    const int id = VNR_PARAM_name_index(key);
    if (id < 0) return -1;
    for (size_t i = 0; i < N; ++i)
        if (t[i].id == id) return static_cast<int>(i);
    return -1;
}

// Reads a number through record p, refusing a value outside d's range with
// (lib, reason).  A record of the wrong type fails in VNR_PARAM_get_*, with
// its reason.
template <typename Tag>
bool read_int(const VNR_PARAM *p, const param_desc<Tag> &d, int *out, int lib, int reason) {
    int v = 0;
    if (!VNR_PARAM_get_int(p, &v)) return false;
    if (v < d.lo || v > d.hi) {
        VNR_RAISE_DATA(lib, reason, "%s out of range", d.name);
        return false;
    }
    *out = v;
    return true;
}

template <typename Tag>
bool read_uint(const VNR_PARAM *p, const param_desc<Tag> &d, unsigned int *out, int lib, int reason) {
    unsigned int v = 0;
    if (!VNR_PARAM_get_uint(p, &v)) return false;
    if (static_cast<long long>(v) < d.lo || static_cast<long long>(v) > d.hi) {
        VNR_RAISE_DATA(lib, reason, "%s out of range", d.name);
        return false;
    }
    *out = v;
    return true;
}

template <typename Tag>
bool read_size(const VNR_PARAM *p, const param_desc<Tag> &d, size_t *out, int lib, int reason) {
    size_t v = 0;
    if (!VNR_PARAM_get_size_t(p, &v)) return false;
    // A size beyond LLONG_MAX is within only an open upper bound (a 32-bit
    // size_t has none).
    bool big = false;
    if constexpr (sizeof(size_t) >= sizeof(long long))
        big = static_cast<unsigned long long>(v) > static_cast<unsigned long long>(LLONG_MAX);
    if (big ? d.hi != kAnyHi : (static_cast<long long>(v) < d.lo || static_cast<long long>(v) > d.hi)) {
        VNR_RAISE_DATA(lib, reason, "%s out of range", d.name);
        return false;
    }
    *out = v;
    return true;
}

// Reads a text through record p that must be one of d's choices: *index is
// its place among them.  A wrong type or another text is refused with
// (lib, reason).
template <typename Tag>
bool read_choice(const VNR_PARAM *p, const param_desc<Tag> &d, int *index, int lib, int reason) {
    if (p->data_type != VNR_PARAM_UTF8_STRING || p->data == nullptr || d.choices == nullptr) {
        VNR_RAISE_DATA(lib, reason, "%s is not a text", d.name);
        return false;
    }
    const char *s = static_cast<const char *>(p->data);
    const size_t len = strnlen(s, p->data_size);
    for (int i = 0; d.choices[i] != nullptr; ++i) {
        if (std::strlen(d.choices[i]) == len && std::memcmp(d.choices[i], s, len) == 0) {
            *index = i;
            return true;
        }
    }
    VNR_RAISE_DATA(lib, reason, "%s: unknown value", d.name);
    return false;
}

// The same, looked up by tag in the picked records of table t; true and
// nothing written when the record is absent.
template <typename P, typename Tag, size_t N>
bool read_int(const picked<P, Tag, N> &f, const param_desc<Tag> (&t)[N], Tag tag, int *out, int lib, int reason) {
    const VNR_PARAM *p = f[tag];
    return p == nullptr || read_int(p, t[static_cast<size_t>(tag)], out, lib, reason);
}

template <typename P, typename Tag, size_t N>
bool read_uint(const picked<P, Tag, N> &f, const param_desc<Tag> (&t)[N], Tag tag, unsigned int *out, int lib,
               int reason) {
    const VNR_PARAM *p = f[tag];
    return p == nullptr || read_uint(p, t[static_cast<size_t>(tag)], out, lib, reason);
}

template <typename P, typename Tag, size_t N>
bool read_size(const picked<P, Tag, N> &f, const param_desc<Tag> (&t)[N], Tag tag, size_t *out, int lib,
               int reason) {
    const VNR_PARAM *p = f[tag];
    return p == nullptr || read_size(p, t[static_cast<size_t>(tag)], out, lib, reason);
}

template <typename P, typename Tag, size_t N>
bool read_choice(const picked<P, Tag, N> &f, const param_desc<Tag> (&t)[N], Tag tag, int *index, int lib,
                 int reason) {
    const VNR_PARAM *p = f[tag];
    return p == nullptr || read_choice(p, t[static_cast<size_t>(tag)], index, lib, reason);
}

// Whether record p, a text that a walker reads only beside another setting
// (a property query beside the name it qualifies), is absent or a text: a
// setting is checked whole where it is set, so a record of another type is
// refused (with the reason of its type) even when its companion is absent.
inline bool text_or_absent(const VNR_PARAM *p) {
    const char *text = nullptr;
    return p == nullptr || VNR_PARAM_get_utf8_string_ptr(p, &text) != 0;
}

}  // namespace vnr

// The test-vector reader: Botan .vec files and Wycheproof JSON files.

#include "vectors.h"

#include <cstdio>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace vnrtest::vectors {

namespace {

// Being noreturn, it lets callers use an iterator or leave out a return after a failed check. When
// it is thrown while a file is being read, run_file turns it into a test failure.
[[noreturn]] void fail(const std::string &where, const std::string &what) { throw format_error(where + ": " + what); }

// Files are read in binary mode, so this also drops the carriage return of a CRLF line. Text of
// blanks alone gives an empty string: b reaches the end, and substr of length 0 there is valid.
// The casts matter because isspace is undefined for a negative char.
std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

// The -1 lies outside the range 0 to 15, so from_hex can test the sign of both digits at once.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string joined(const std::vector<std::string> &names) {
    std::string out;
    for (const auto &n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

bool contains(const std::vector<std::string> &list, const std::string &s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::string read_file(const std::string &relative) {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) throw format_error(relative + ": cannot open " + path(relative));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes a test-name fragment of letters, digits and underscores.
std::string name_part(const std::string &s) {
    // GoogleTest takes only such characters in the name of a parameterised test. Different inputs
    // may give the same result ("A-1" and "A/1" both become "A_1"), so a caller must add something
    // that tells them apart.
    std::string out;
    for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

}  // namespace

std::string path(const std::string &relative) {
    if (!relative.empty() && relative.front() == '/') return relative;  // a test's own temporary file
    return std::string(VNR_VECTORS_DIR) + "/" + relative;
}

// Accepts both letter cases and turns an empty string into an empty vector; separators and a "0x"
// prefix are refused. "a5" gives 10 << 4 | 5, which is 0xa5.
bytes_t from_hex(const std::string &hex) {
    if (hex.size() % 2) throw format_error("odd number of hexadecimal digits in \"" + hex + "\"");
    bytes_t out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); i++) {
        int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw format_error("not hexadecimal: \"" + hex + "\"");
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string to_hex(const bytes_t &b) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---------------------------------------------------------------------------
// Botan
// ---------------------------------------------------------------------------

const std::string &botan_record::text(const std::string &key) const {
    auto it = values_.find(key);
    if (it == values_.end()) fail(where(), "the vector has no " + key);
    return it->second;
}

bytes_t botan_record::bytes(const std::string &key) const {
    const std::string &v = text(key);
    // at() finds an entry here because text() has already thrown for a missing key, and the reader
    // fills kinds_ and values_ together.
    if (kinds_.at(key) != kind::hex) fail(where(), key + " is not read as hexadecimal");
    return from_hex(v);  // checked when read
}

uint64_t botan_record::integer(const std::string &key) const {
    const std::string &v = text(key);
    if (kinds_.at(key) != kind::integer) fail(where(), key + " is not read as an integer");
    // The reader lets through digits alone and at most 19 of them, and 9999999999999999999 is
    // still below 2^64, so stoull neither throws nor wraps.
    return std::stoull(v);  // checked when read
}

std::string botan_record::where() const {
    return file_ + " [" + group_ + "] vector " + std::to_string(number_) + " (line " + std::to_string(line_) + ")";
}

// Goes through the file line by line, gathering keys in cur. A vector ends at a blank line, at a
// group line, at the end of the file, or when its first key comes again. Anything unexpected
// throws instead of being passed over, so a test can't lose vectors unnoticed.
std::vector<botan_record> read_botan(const std::string &relative, const botan_use &use) {
    // The map points into use.keys, which therefore has to stay unchanged while the file is read.
    std::map<std::string, const key *> accepted;
    for (const key &k : use.keys) accepted[k.name] = &k;
    std::vector<std::string> names;
    for (const key &k : use.keys) names.push_back(k.name);
    for (const auto &g : use.skip_groups)
        if (contains(use.groups, g)) fail(relative, "group [" + g + "] is both run and skipped");

    std::istringstream in(read_file(relative));
    std::vector<botan_record> out;
    std::set<std::string> seen_groups;
    std::string group, first_key;
    bool skipping = false;
    botan_record cur;
    int number = 0, lineno = 0;

    // With nothing gathered this does nothing, so several blank lines in a row make no empty
    // vectors. The place fields of cur are left as they are, since the first key of the next
    // vector overwrites them.
    auto finish = [&] {
        if (cur.values_.empty()) return;
        for (const key &k : use.keys)
            if (!k.optional && !cur.has(k.name)) fail(cur.where(), "the vector has no " + k.name);
        out.push_back(cur);
        cur.values_.clear();
        cur.kinds_.clear();
        first_key.clear();
    };

    std::string raw;
    while (std::getline(in, raw)) {
        lineno++;
        std::string where = relative + ":" + std::to_string(lineno);
        // A line holding only a comment belongs to the record around it
        // (files comment single keys, e.g. the value of a Seek); only a
        // blank line ends a record.
        if (trim(raw).starts_with("#")) continue;
        // The rest of a line after '#' is cut off before the value is looked at, so no value can
        // contain that character, not even one of kind text.
        std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) {
            // Nothing is gathered in a skipped group: the vector before it was finished at the
            // group line, and key lines inside it are dropped before they are stored.
            if (!skipping) finish();
            first_key.clear();
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') fail(where, "a group line ends with ']'");
            // The open vector must be finished before group and skipping change, because the old
            // value of skipping decides whether there is one.
            if (!skipping) finish();
            first_key.clear();
            group = line.substr(1, line.size() - 2);
            seen_groups.insert(group);
            skipping = contains(use.skip_groups, group);
            // An empty use.groups means that every group not skipped is run. Once groups are
            // listed, a new group in the file fails the test until someone decides to run it or
            // skip it. Keys that stand before the first group line have an empty group name and
            // don't pass this check.
            if (!skipping && !use.groups.empty() && !contains(use.groups, group))
                fail(where, "group [" + group + "] is neither run nor skipped by this test");
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) fail(where, "not a \"Key = value\" line");
        // The split is at the first '=', so a value may hold further ones: "Key = ab==" gives the
        // value "ab==".
        std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        // Lines of a skipped group must still have the form of a key line, but their names and
        // values aren't checked, so such a group may use keys the test doesn't know.
        if (skipping) continue;
        auto acc = accepted.find(name);
        if (acc == accepted.end())
            fail(where, "key " + name + " is not one this test knows (it accepts " + joined(names) + ")");
        // Handles files that don't put blank lines between vectors. With the lines Key, In, Out,
        // Key, In, Out, the second Key finishes the first vector and opens another. This has to
        // come before the check for a key given twice, which would otherwise refuse that second
        // Key.
        if (!cur.values_.empty() && name == first_key) finish();
        if (cur.values_.empty()) {
            first_key = name;
            cur.file_ = relative;
            cur.group_ = group;
            // Numbers start at 1 and run through the whole file without starting again at a group;
            // vectors of skipped groups aren't counted.
            cur.number_ = ++number;
            cur.line_ = lineno;
        }
        if (cur.has(name)) fail(where, "key " + name + " is given twice in one vector");
        // Values are checked here, where the line is known, but kept as text; bytes() and
        // integer() convert them later and rely on this check.
        switch (acc->second->as) {
        case kind::hex:
            try {
                // Called only for its exception, which is thrown again with the line and key in
                // front. An empty value passes and stands for zero bytes.
                from_hex(value);
            } catch (const format_error &e) {
                fail(where, name + ": " + e.what());
            }
            break;
        case kind::integer:
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                value.size() > 19)
                fail(where, name + ": not an unsigned decimal number: \"" + value + "\"");
            break;
        case kind::text:
            break;
        }
        cur.values_[name] = value;
        cur.kinds_[name] = acc->second->as;
    }
    // The last vector needs no blank line after it.
    if (!skipping) finish();
    // A group name that is misspelt, or gone from an updated file, would otherwise go unnoticed
    // and leave the test running fewer vectors than it claims.
    for (const auto &g : use.skip_groups)
        if (!seen_groups.count(g)) fail(relative, "group [" + g + "] to skip is not in the file");
    for (const auto &g : use.groups)
        if (!seen_groups.count(g)) fail(relative, "group [" + g + "] to run is not in the file");
    return out;
}

// ---------------------------------------------------------------------------
// Wycheproof
// ---------------------------------------------------------------------------

namespace {

// Follows a dotted path through nested objects: for "key.n" the first round takes "key" and sets
// start to 4, and the second takes "n", finds no further dot and returns. The result refers into
// object, so it is valid only as long as object is. An error names the whole path, not the part
// that was missing.
const nlohmann::json &field_of(const nlohmann::json &object, const std::string &field, const std::string &where) {
    const nlohmann::json *at = &object;
    size_t start = 0;
    for (;;) {
        size_t dot = field.find('.', start);
        std::string part = field.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!at->is_object() || !at->contains(part)) fail(where, "no field " + field);
        at = &(*at)[part];
        if (dot == std::string::npos) return *at;
        start = dot + 1;
    }
}

bytes_t hex_field(const nlohmann::json &object, const std::string &field, const std::string &where) {
    const nlohmann::json &v = field_of(object, field, where);
    if (!v.is_string()) fail(where, field + " is not a text");
    try {
        return from_hex(v.get<std::string>());
    } catch (const format_error &e) {
        fail(where, field + ": " + e.what());
    }
}

}  // namespace

bool wycheproof_case::has_flag(const std::string &flag) const { return contains(flags_, flag); }

// The field is looked up in the test itself; group_bytes looks in the data its group shares.
// Neither falls back on the other.
bytes_t wycheproof_case::bytes(const std::string &field) const { return hex_field(test_, field, where()); }

bytes_t wycheproof_case::group_bytes(const std::string &field) const { return hex_field(group_, field, where()); }

std::string wycheproof_case::where() const {
    return file_ + " group " + std::to_string(group_index_) + " tcId " + std::to_string(tc_id_) + " (" + comment_ + ")";
}

std::vector<wycheproof_case> read_wycheproof(const std::string &relative, const wycheproof_use &use) {
    nlohmann::json doc;
    // Only the parser's exceptions are converted here. The format_error of a file that can't be
    // opened passes through as it is.
    try {
        doc = nlohmann::json::parse(read_file(relative));
    } catch (const nlohmann::json::exception &e) {
        fail(relative, e.what());
    }
    if (!use.algorithm.empty() && doc.value("algorithm", "") != use.algorithm)
        fail(relative, "algorithm \"" + doc.value("algorithm", "") + "\", the test expects \"" + use.algorithm + "\"");
    if (!doc.contains("testGroups") || !doc["testGroups"].is_array()) fail(relative, "no testGroups");
    // Fields the reader handles itself; they are allowed in every test without being listed in
    // use.test_keys.
    static const char *const kCommon[] = {"tcId", "comment", "flags", "result"};
    std::vector<wycheproof_case> out;
    int gi = 0;
    for (const auto &group : doc["testGroups"]) {
        gi++;
        std::string gwhere = relative + " group " + std::to_string(gi);
        if (!group.contains("tests") || !group["tests"].is_array()) fail(gwhere, "no tests");
        // Each case gets a copy of its group's fields. Taking the tests out first keeps every case
        // from carrying all the tests of its group. As these are copies, the cases stay valid
        // after doc is gone.
        nlohmann::json shared = group;
        shared.erase("tests");
        for (const auto &t : group["tests"]) {
            wycheproof_case c;
            c.file_ = relative;
            c.group_index_ = gi;
            // The tcId is checked before all else because where() uses it to name the case in
            // later messages.
            if (!t.is_object() || !t.contains("tcId") || !t["tcId"].is_number_integer())
                fail(gwhere, "a test without a tcId");
            c.tc_id_ = t["tcId"].get<int>();
            c.comment_ = t.value("comment", "");
            // A missing result becomes an empty string, which matches none of the three names and
            // so fails like an unknown one.
            std::string result = t.value("result", "");
            if (result == "valid")
                c.result_ = expected::valid;
            else if (result == "invalid")
                c.result_ = expected::invalid;
            else if (result == "acceptable")
                c.result_ = expected::acceptable;
            else
                fail(c.where(), "result \"" + result + "\" is none of valid, invalid, acceptable");
            if (t.contains("flags"))
                for (const auto &f : t["flags"]) c.flags_.push_back(f.get<std::string>());
            // An empty use.test_keys turns this check off. Otherwise an unlisted field fails the
            // test, so an input that the test would ignore can't slip by.
            if (!use.test_keys.empty())
                for (const auto &[k, v] : t.items())
                    if (!contains(use.test_keys, k) && std::find(std::begin(kCommon), std::end(kCommon), k) == std::end(kCommon))
                        fail(c.where(), "field " + k + " is not one this test knows (it accepts " + joined(use.test_keys) + ")");
            c.group_ = shared;
            c.test_ = t;
            out.push_back(std::move(c));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

namespace {

// A function-local static is made on first use. That is needed because set_capability_control is
// called from the initialiser of a static in another source file, which may run before the statics
// here are set up.
capability_control &control() {
    static capability_control c{nullptr, nullptr};
    return c;
}

std::string mask_text(uint64_t mask) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "capabilities switched off: 0x%llx", static_cast<unsigned long long>(mask));
    return buf;
}

}  // namespace

void set_capability_control(const capability_control &c) { control() = c; }

// Gives the masks to switch off: none, each present capability alone, then all together. For
// present = 0b1011 that is 0, 1, 2, 8 and 0xb. The add step drops repeats, so a single capability
// 4 gives just 0 and 4, and with none present the body runs once. The loop ends when the shift
// pushes the bit out of the 64-bit word and leaves 0.
std::vector<uint64_t> capability_masks() {
    std::vector<uint64_t> masks{0};
    uint64_t present = control().present ? control().present() : 0;
    auto add = [&masks](uint64_t m) {
        if (std::find(masks.begin(), masks.end(), m) == masks.end()) masks.push_back(m);
    };
    for (uint64_t bit = 1; bit != 0; bit <<= 1)
        if (present & bit) add(bit);
    add(present);
    return masks;
}

// Without a control the body runs once and masks is ignored. With one, an empty masks stands for
// capability_masks(), worked out at this call, so the opener whose capabilities count must already
// be entered.
void for_each_capability_mask(const std::function<void()> &body, const std::vector<uint64_t> &masks) {
    const capability_control c = control();
    if (!c.switch_off) {
        SCOPED_TRACE("capabilities: the machine's own");
        body();
        return;
    }
    for (uint64_t mask : masks.empty() ? capability_masks() : masks) {
        // Adds the mask to the message of any failure in the body, which shows the code path that
        // broke.
        SCOPED_TRACE(mask_text(mask));
        uint64_t previous = c.switch_off(mask);
        body();
        // Puts back what was in force before this round, so the masks don't add up from one round
        // to the next and the caller finds its own setting again.
        c.switch_off(previous);
    }
}

namespace {

// Reads a file with read and runs its cases; a format error or a file
// without vectors fails the test.
template <class Case, class Read>
void run_file(const std::string &relative, Read read, const std::function<void(const Case &)> &body,
              const std::vector<uint64_t> &masks) {
    std::vector<Case> cases;
    try {
        // Reading is passed in as a callable so that it happens inside this try block.
        cases = read();
    } catch (const format_error &e) {
        ADD_FAILURE() << e.what();
        return;
    }
    // A test that loops over nothing would pass, so an empty list is reported as a failure.
    if (cases.empty()) ADD_FAILURE() << relative << ": no vectors to run";
    run_cases(cases, body, masks);
}

}  // namespace

void run_botan(const std::string &relative, const botan_use &use,
               const std::function<void(const botan_record &)> &body, const std::vector<uint64_t> &masks) {
    run_file<botan_record>(relative, [&] { return read_botan(relative, use); }, body, masks);
}

void run_wycheproof(const std::string &relative, const wycheproof_use &use,
                    const std::function<void(const wycheproof_case &)> &body, const std::vector<uint64_t> &masks) {
    run_file<wycheproof_case>(relative, [&] { return read_wycheproof(relative, use); }, body, masks);
}

// GoogleTest finds these overloads by argument-dependent lookup and prints the place of a vector
// instead of the raw bytes of the object.
void PrintTo(const botan_record &r, std::ostream *os) { *os << r.where(); }
void PrintTo(const wycheproof_case &c, std::ostream *os) { *os << c.where(); }

std::string param_name::operator()(const testing::TestParamInfo<botan_record> &info) const {
    // Group names can become equal once name_part has replaced characters; the number, which is
    // unique within the file, keeps the test names distinct, as GoogleTest requires.
    return name_part(info.param.group()) + "_" + std::to_string(info.param.number());
}

std::string param_name::operator()(const testing::TestParamInfo<wycheproof_case> &info) const {
    return "tcId" + std::to_string(info.param.tc_id());
}

}  // namespace vnrtest::vectors

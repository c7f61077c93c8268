// Published test vectors as tables of cases.
//
// Two formats, both read from the copies under tests/data/vectors/ (with the
// collections' LICENSE and SOURCE files): Botan's key = value files
// (botan/<dir>/<name>.vec) and Wycheproof's JSON files (wycheproof/*.json).
//
//   TEST(Sha256, BotanVectors) {
//       vectors::botan_use use{.keys = {{"In"}, {"Out"}}, .groups = {"SHA-256"}};
//       vectors::run_botan("botan/hash/sha2_32.vec", use, [](const vectors::botan_record &r) {
//           EXPECT_EQ(r.bytes("Out"), sha256(r.bytes("In")));
//       });
//   }
//
// run_botan and run_wycheproof read the file (a file that breaks its format
// is a test failure naming file and line), then call the body once per
// vector and per capability mask (every code path: see capability_masks)
// with a SCOPED_TRACE naming the mask, the file, the group and the vector's
// number (Botan) or tcId and comment (Wycheproof), so a failing expectation
// says which vector failed on which path.  The body sets up its key or
// context itself, so each run selects the paths of its mask.  For a value-parameterised
// test, read_botan / read_wycheproof give the cases as values (they throw
// format_error) and param_name names them.
//
// Botan files: "#" starts a comment, "[NAME]" a group, then records of
// "Key = value" lines (a line holding only a comment is passed over), a
// record ending at a blank line, at a new group or at
// the repetition of its first key.  A use lists the keys a test accepts and
// how to read each (hexadecimal unless it says otherwise); any other key, a
// missing key that is not optional, a key given twice, and a value that is
// not of its kind are refused.  Groups are run or skipped by name: with a
// list of groups to run, a group in neither list is refused, and a group to
// skip that the file does not have is refused too (a stale skip).
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vnrtest::vectors {

// A vector file that cannot be read as its format and the test's use say.
struct format_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using bytes_t = std::vector<uint8_t>;

// The absolute path of a file under tests/data/vectors/ (an absolute path
// stays as it is).
std::string path(const std::string &relative);

// Decodes hexadecimal text (either case, even length); throws format_error.
bytes_t from_hex(const std::string &hex);
// Lower-case hexadecimal text of the bytes (the peers' command lines).
std::string to_hex(const bytes_t &b);

// ---------------------------------------------------------------------------
// Botan .vec files
// ---------------------------------------------------------------------------

enum class kind {
    hex,      // bytes in hexadecimal (the default)
    integer,  // an unsigned decimal number (counts, lengths)
    text,     // kept as written (pass phrases, names, big numbers)
};

struct key {
    std::string name;
    kind as = kind::hex;
    bool optional = false;
};

struct botan_use {
    std::vector<key> keys;                 // the keys the test accepts
    std::vector<std::string> groups;       // groups to run; empty: every group not skipped
    std::vector<std::string> skip_groups;  // groups left out, by name
};

class botan_record {
public:
    const std::string &file() const { return file_; }
    const std::string &group() const { return group_; }
    int number() const { return number_; }  // 1-based, in file order
    int line() const { return line_; }      // of the record's first key

    bool has(const std::string &key) const { return values_.count(key) != 0; }
    // The value as bytes (a hex key), as a number (an integer key) or as
    // written; a key the record does not have throws format_error.
    bytes_t bytes(const std::string &key) const;
    uint64_t integer(const std::string &key) const;
    const std::string &text(const std::string &key) const;

    // "botan/hash/sha2_32.vec [SHA-256] vector 5 (line 23)".
    std::string where() const;

private:
    friend std::vector<botan_record> read_botan(const std::string &, const botan_use &);
    std::string file_, group_;
    int number_ = 0, line_ = 0;
    std::map<std::string, std::string> values_;
    std::map<std::string, kind> kinds_;
};

// Reads a Botan file under tests/data/vectors/; throws format_error.
std::vector<botan_record> read_botan(const std::string &relative, const botan_use &use);

// ---------------------------------------------------------------------------
// Wycheproof JSON files
// ---------------------------------------------------------------------------

enum class expected { valid, invalid, acceptable };

struct wycheproof_use {
    std::string algorithm;               // the file's "algorithm"; empty: any
    std::vector<std::string> test_keys;  // fields a test may carry besides tcId,
                                         // comment, flags and result; empty: any
};

class wycheproof_case {
public:
    const std::string &file() const { return file_; }
    int group_index() const { return group_index_; }  // 1-based
    int tc_id() const { return tc_id_; }
    const std::string &comment() const { return comment_; }
    expected result() const { return result_; }
    bool has_flag(const std::string &flag) const;

    const nlohmann::json &group() const { return group_; }
    const nlohmann::json &test() const { return test_; }
    // A hexadecimal field of the test, or of its group ("a.b" reaches into
    // an object, e.g. "publicKey.uncompressed"); throws format_error.
    bytes_t bytes(const std::string &field) const;
    bytes_t group_bytes(const std::string &field) const;

    // "wycheproof/aes_cmac_test.json group 2 tcId 17 (empty message)".
    std::string where() const;

private:
    friend std::vector<wycheproof_case> read_wycheproof(const std::string &, const wycheproof_use &);
    std::string file_, comment_;
    int group_index_ = 0, tc_id_ = 0;
    expected result_ = expected::invalid;
    std::vector<std::string> flags_;
    nlohmann::json group_, test_;
};

// Reads a Wycheproof file under tests/data/vectors/; throws format_error.
std::vector<wycheproof_case> read_wycheproof(const std::string &relative, const wycheproof_use &use);

// ---------------------------------------------------------------------------
// Running the cases
// ---------------------------------------------------------------------------

// The library's capabilities as the runner reaches them: the bits the
// current opener has, and switching bits off in it (keys and contexts set
// up afterwards select their code paths with the rest), which returns the
// previous mask.  The unit-test support, which links the library, installs
// it; without it the runner uses the machine's own capabilities only.
struct capability_control {
    uint64_t (*present)();
    uint64_t (*switch_off)(uint64_t mask);
};
void set_capability_control(const capability_control &control);

// The masks a vector file runs under: none, each present bit alone, and
// every present bit (the generic paths), without repeats.  A primitive
// whose paths need a deeper combination passes its table's masks
// (vnr::impl_masks) instead.
std::vector<uint64_t> capability_masks();

// Runs body once per mask (the default list when masks is empty), with the
// mask switched off in the current opener and a SCOPED_TRACE naming it, so
// that a failing vector says which code path failed.
void for_each_capability_mask(const std::function<void()> &body, const std::vector<uint64_t> &masks = {});

template <class Case>
void run_cases(const std::vector<Case> &cases, const std::function<void(const Case &)> &body,
               const std::vector<uint64_t> &masks = {}) {
    for_each_capability_mask(
        [&] {
            for (const Case &c : cases) {
                SCOPED_TRACE(c.where());
                body(c);
            }
        },
        masks);
}

// Reads and runs a file; a format error or a file without vectors fails the
// test.
void run_botan(const std::string &relative, const botan_use &use,
               const std::function<void(const botan_record &)> &body, const std::vector<uint64_t> &masks = {});
void run_wycheproof(const std::string &relative, const wycheproof_use &use,
                    const std::function<void(const wycheproof_case &)> &body,
                    const std::vector<uint64_t> &masks = {});

// For value-parameterised tests: the printed form and a test-name generator.
void PrintTo(const botan_record &r, std::ostream *os);
void PrintTo(const wycheproof_case &c, std::ostream *os);
struct param_name {
    std::string operator()(const testing::TestParamInfo<botan_record> &info) const;
    std::string operator()(const testing::TestParamInfo<wycheproof_case> &info) const;
};

}  // namespace vnrtest::vectors

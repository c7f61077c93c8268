// The translation between legacy control calls and typed parameters: the
// lookup over the two tables (every row, in each direction it serves, as
// tools/gen_ctrl_params.py derives the first match from the table source),
// the precedence of the rows, and the conversions of the four directions.

#include "rsa_test_keys.h"
#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_records.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The calls the translation makes are recorded here (the test links with
// --wrap for each): the parameter sets and gets of a provider-backed
// context, its settable list, and the control calls of a legacy context.
namespace rec {

// A copy of one parameter that owns its text. The array and its buffers belong to the translation
// and may be gone when the test looks, so nothing here points back into them. The type is kept
// beside the value to tell an integer 6 from the text "6".
struct Param {
    std::string key;
    unsigned type;
    std::string bytes;  // text or octets; for integers the decimal value
};
// Filled by the wrapped set call, one entry per parameter in the order sent. The tests check its
// size as well, so a parameter sent twice or one too many shows up.
std::vector<Param> sets;
// Keys alone, each recorded before its answer is looked up, so a get that fails is seen here too.
std::vector<std::string> gets;
// What the provider answers to a get, by key: the data type and the value
// (text, or a decimal integer).
std::map<std::string, std::pair<unsigned, std::string>> answers;
int set_result = 1;

// The arguments of one control call. p2 is kept as the bare pointer: it may be followed later if
// it names something lasting, such as a digest. Room lent for an answer has to be written during
// the call, which is what ctrl_answer is for.
struct Ctrl {
    int keytype, optype, cmd, p1;
    void *p2;
};
std::vector<Ctrl> ctrls;
// The legacy method's answer to a control.
std::function<int(int cmd, int p1, void *p2)> ctrl_answer;

// The recordings are globals and outlive a test, so this runs from SetUp and again before each
// case of a loop. It also drops the prepared answers, so a test must enter its answers after the
// reset, not before.
void reset() {
    sets.clear();
    gets.clear();
    answers.clear();
    set_result = 1;
    ctrls.clear();
    // The default must be a callable that reports success: calling an empty std::function would
    // throw.
    ctrl_answer = [](int, int, void *) { return 1; };
}

// Turns a parameter into comparable text. Integers are read through the typed getters and written
// in decimal, so the result does not depend on their width or byte order: the exponent 0x010001,
// sent as a big number, is recorded as "65537". A value that does not fit an int or unsigned fails
// the expectation here.
Param copy(const VNR_PARAM &p) {
    Param r{p.key, p.data_type, {}};
    if (p.data_type == VNR_PARAM_INTEGER) {
        int v = 0;
        EXPECT_TRUE(VNR_PARAM_get_int(&p, &v));
        r.bytes = std::to_string(v);
    } else if (p.data_type == VNR_PARAM_UNSIGNED_INTEGER) {
        unsigned v = 0;
        EXPECT_TRUE(VNR_PARAM_get_uint(&p, &v));
        r.bytes = std::to_string(v);
    } else if (p.data != nullptr) {
        // The length comes from data_size and not from a terminator, so octet strings holding zero
        // bytes are recorded whole. Without data the text stays empty.
        r.bytes.assign(static_cast<const char *>(p.data), p.data_size);
    }
    return r;
}

}  // namespace rec

// The settable list of the provider-backed contexts below.
const VNR_PARAM kSettable[] = {
    {"distid", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"pad-mode", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"saltlen", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

// The wrapped names of the two internal calls (C++ linkage) are their
// mangled names.
extern "C" {
// With --wrap the linker sends references to a symbol to the same name with __wrap_ in front. The
// mangled name spells out the parameter types, so a change of the function's name or signature
// must be followed here and in the link options, or the real function is called and nothing is
// recorded.
int __wrap__Z30evp_pkey_ctx_set_params_strictP15evp_pkey_ctx_stP12vnr_param_st(EVP_PKEY_CTX *, VNR_PARAM *params) {
    // The array ends at the entry with a null key. Recording happens before the result is given,
    // so it does not depend on set_result.
    for (VNR_PARAM *p = params; p->key != nullptr; ++p) rec::sets.push_back(rec::copy(*p));
    return rec::set_result;
}

// Plays the provider for gets: each requested key is filled from the answers map. The first key
// without an answer, or whose answer does not fit, ends the walk with 0, and the keys after it are
// not recorded.
int __wrap__Z30evp_pkey_ctx_get_params_strictP15evp_pkey_ctx_stP12vnr_param_st(EVP_PKEY_CTX *, VNR_PARAM *params) {
    for (VNR_PARAM *p = params; p->key != nullptr; ++p) {
        rec::gets.push_back(p->key);
        auto a = rec::answers.find(p->key);
        if (a == rec::answers.end()) return 0;
        // The type of the prepared answer picks the setter, not the type the caller asked for. An
        // answer of {VNR_PARAM_INTEGER, "5"} is stored as the integer 5; answers of other types go
        // out as text.
        if (a->second.first == VNR_PARAM_INTEGER) {
            if (!VNR_PARAM_set_int(p, std::stoi(a->second.second))) return 0;
        } else if (!VNR_PARAM_set_utf8_string(p, a->second.second.c_str())) {
            return 0;
        }
    }
    return 1;
}

// The same list for any context. The string direction takes the parameter's type from it, so a key
// used in ControlStringSetsParameter has to be listed in kSettable.
const VNR_PARAM *__wrap_EVP_PKEY_CTX_settable_params(const EVP_PKEY_CTX *) { return kSettable; }

// Takes the place of the real control call, so the method of a legacy context is not entered. The
// answer is handed back unchanged, which lets a test play a get that answers by its result (2, or
// a valid 0) as well as one that writes through p2.
int __wrap_EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *, int keytype, int optype, int cmd, int p1, void *p2) {
    rec::ctrls.push_back({keytype, optype, cmd, p1, p2});
    return rec::ctrl_answer(cmd, p1, p2);
}
}

namespace {

// One lookup and its expected outcome. The initialisers are positional, so the order of the fields
// must agree with the included case list.
struct LookupCase {
    int table;  // 0 key context rows, 1 key object rows
    int row;    // the row the case was made from
    const char *how;
    // Action 1 is a get and 2 a set; 0 leaves the direction open, as in the lookups by control
    // number.
    int action, keytype, optype, cmd;
    // At most one of the two is needed: str is the name of a control string, key the key of a
    // parameter. With both null the control number decides.
    const char *str, *key;
    // expect_row is the first match, which can be another row than the one the case was made from;
    // -1 stands for no match. expect_hex is 1 when the string matched the hexadecimal form of a
    // row's name.
    int expect_row, expect_hex;
};

constexpr LookupCase kLookupCases[] = {
#include "xlate_lookup_cases.inc"
};

// Runs the case list against vnr_ctrl_params_lookup and counts the cases by the row they were made
// from, so that a table row without a case is noticed at the end.
TEST(CtrlParamsLookup, EveryRowInEachDirectionItServes) {
    // Sized for the larger table: 86 context rows, of which the 41 key rows use the first part.
    // c.row indexes this directly, so the size and the bounds of the two loops below have to grow
    // with the tables.
    int rows_seen[2][86] = {};
    for (const LookupCase &c : kLookupCases) {
        SCOPED_TRACE(std::string(c.table ? "key" : "context") + " row " + std::to_string(c.row) + " " + c.how +
                     " " + (c.str ? c.str : c.key ? c.key : "") + " keytype " + std::to_string(c.keytype));
        // Neither 0 nor 1, so a lookup that leaves hex unwritten fails the check. A lookup without
        // a match is expected to write 0 too.
        int hex = -1;
        EXPECT_EQ(c.expect_row,
                  vnr_ctrl_params_lookup(c.table, c.action, c.keytype, c.optype, c.cmd, c.str, c.key, &hex));
        EXPECT_EQ(c.expect_hex, hex);
        ++rows_seen[c.table][c.row];
    }
    // Every row of both tables is reached by at least one lookup.
    for (int r = 0; r < 86; ++r) EXPECT_GT(rows_seen[0][r], 0) << "context row " << r;
    for (int r = 0; r < 41; ++r) EXPECT_GT(rows_seen[1][r], 0) << "key row " << r;
}

// Like LookupCase but without a table, since these lookups all go to the key context rows (table
// 0).
struct PrecedenceCase {
    const char *what;
    int action, keytype, optype, cmd;
    const char *str, *key;
    int expect_row, expect_hex;
};

// The first matching row wins: one control number, control string or key
// served by several rows reaches the row of the key type and operation.
constexpr PrecedenceCase kPrecedence[] = {
    {"0x1007 on a DHX derive context", 0, EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE, 0x1007, nullptr, nullptr, 4, 0},
    {"0x1007 on an EC derive context", 0, EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, 0x1007, nullptr, nullptr, 32, 0},
    {"0x1007 on an RSA signing context", 0, EVP_PKEY_RSA, EVP_PKEY_OP_SIGN, 0x1007, nullptr, nullptr, 51, 0},
    {"0x1007 on an RSA-PSS verify context", 0, EVP_PKEY_RSA_PSS, EVP_PKEY_OP_VERIFY, 0x1007, nullptr, nullptr, 51, 0},
    {"0x1007 on an HKDF derive context", 0, 1036, EVP_PKEY_OP_DERIVE, 0x1007, nullptr, nullptr, 71, 0},
    // A context without legacy type (0) is no DHX context.
    {"0x1007 on a derive context of no legacy type", 0, 0, EVP_PKEY_OP_DERIVE, 0x1007, nullptr, nullptr, 71, 0},
    {"0x1007 on an RSA derive context (no RSA derive row)", 0, EVP_PKEY_RSA, EVP_PKEY_OP_DERIVE, 0x1007, nullptr,
     nullptr, 71, 0},
    {"0x1001 on an uninitialised RSA context", 0, EVP_PKEY_RSA, -1, 0x1001, nullptr, nullptr, 46, 0},
    {"control 1 on an RSA-PSS key generation context", 0, EVP_PKEY_RSA_PSS, EVP_PKEY_OP_KEYGEN, 1, nullptr, nullptr,
     57, 0},
    {"control 1 on an RSA-PSS signing context", 0, EVP_PKEY_RSA_PSS, EVP_PKEY_OP_SIGN, 1, nullptr, nullptr, 80, 0},
    {"string salt on a derive context", 2, 1036, EVP_PKEY_OP_DERIVE, 0, "salt", nullptr, 68, 0},
    {"scrypt salt by its number", 0, 973, EVP_PKEY_OP_DERIVE, 0x1009, nullptr, nullptr, 73, 0},
    {"string N on an scrypt context", 2, 973, EVP_PKEY_OP_DERIVE, 0, "N", nullptr, 74, 0},
    {"get pad-mode on an RSA context", 1, EVP_PKEY_RSA, EVP_PKEY_OP_SIGN, 0, nullptr, "pad-mode", 47, 0},
    {"set pad-mode on an RSA context", 2, EVP_PKEY_RSA, EVP_PKEY_OP_SIGN, 0, nullptr, "pad-mode", 46, 0},
    {"string rsa_oaep_label (hex only)", 2, EVP_PKEY_RSA, EVP_PKEY_OP_ENCRYPT, 0, "rsa_oaep_label", nullptr, 54, 1},
    {"string hexdistid", 2, EVP_PKEY_SM2, EVP_PKEY_OP_SIGN, 0, "HexDistId", nullptr, 0, 1},
    {"string distid on a signing context", 2, EVP_PKEY_SM2, EVP_PKEY_OP_SIGN, 0, "distid", nullptr, 0, 0},
    {"a get row is no control string", 2, EVP_PKEY_SM2, EVP_PKEY_OP_DERIVE, 0, "distid", nullptr, -1, 0},
    {"string key on a key generation context", 2, 855, EVP_PKEY_OP_KEYGEN, 0, "key", nullptr, 79, 0},
    {"string key on a derive context", 2, 1036, EVP_PKEY_OP_DERIVE, 0, "hexkey", nullptr, 69, 1},
    {"set group on an X25519 key generation context", 2, 1034, EVP_PKEY_OP_KEYGEN, 0, nullptr, "group", 82, 0},
    {"set group on an X448 parameter generation context", 2, 1035, EVP_PKEY_OP_PARAMGEN, 0, nullptr, "group", 85, 0},
    {"set group on a DH parameter generation context", 2, EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN, 0, nullptr, "group", 18,
     0},
    {"kdf-type both ways on an EC derive context (set)", 2, EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, 0, nullptr, "kdf-type",
     29, 0},
    {"kdf-type both ways on an EC derive context (get)", 1, EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, 0, nullptr, "kdf-type",
     29, 0},
    {"an unknown control number", 0, EVP_PKEY_RSA, EVP_PKEY_OP_SIGN, 0x1fff, nullptr, nullptr, -1, 0},
    {"nothing to look for", 0, EVP_PKEY_RSA, EVP_PKEY_OP_SIGN, 0, nullptr, nullptr, -1, 0},
};

// Shows that the position of a row matters. Control 0x1007 alone gives row 4 for DHX derive, 32
// for EC derive, 51 for RSA signing and 71 for HKDF, so moving or inserting a row changes both the
// numbers here and possibly which row wins.
TEST(CtrlParamsLookup, Precedence) {
    for (const PrecedenceCase &c : kPrecedence) {
        SCOPED_TRACE(c.what);
        int hex = -1;
        EXPECT_EQ(c.expect_row, vnr_ctrl_params_lookup(0, c.action, c.keytype, c.optype, c.cmd, c.str, c.key, &hex));
        EXPECT_EQ(c.expect_hex, hex);
    }
}

// Lookups by parameter key in table 1. They pass null for the hex result, so the lookup must
// accept that.
TEST(CtrlParamsLookup, KeyObjectRows) {
    EXPECT_EQ(13, vnr_ctrl_params_lookup(1, 1, 0, 0, 0, nullptr, "rsa-factor3", nullptr));
    EXPECT_EQ(40, vnr_ctrl_params_lookup(1, 1, 0, 0, 0, nullptr, "decoded-from-explicit", nullptr));
    // A key without a row gives -1 here; OtherKeys shows the same key ending as -2 from the get
    // itself.
    EXPECT_EQ(-1, vnr_ctrl_params_lookup(1, 1, 0, 0, 0, nullptr, "bits", nullptr));
    // Key object rows only answer gets.
    EXPECT_EQ(-1, vnr_ctrl_params_lookup(1, 2, 0, 0, 0, nullptr, "n", nullptr));
}

// ---- the directions ----------------------------------------------------------------------------------

// The newest error as library and reason; the queue is emptied.
std::pair<int, int> take_error(std::string *data = nullptr) {
    const char *d = nullptr;
    int flags = 0;
    uint32_t code = ERR_peek_newest_code_data(&d, &flags);
    // Copied before the queue is emptied, so nothing is read through d afterwards. A std::string
    // must not be assigned from a null pointer, hence the empty text when the error carries none.
    if (data != nullptr) *data = d ? d : "";
    ERR_clear_queue();
    // An empty queue gives {0, 0}, so a test can state "no error" as an ordinary pair.
    if (code == 0) return {0, 0};
    return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
}

// Lends its address where a non-null pointer is all that counts: the provider side of a context,
// or a key manager. It is a plain int, so code that followed the pointer as the type it claims to
// be would read rubbish.
int dummy_algctx;

// Base of the translation tests. It starts each with empty recordings and an empty error queue,
// and builds contexts by hand instead of through the library, holding just the fields the
// translation looks at.
class XlateTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        rec::reset();
        ERR_clear_queue();
    }
    // A provider-backed context of the key type in the operation (its
    // provider side present).
    EVP_PKEY_CTX provider_ctx(int keytype, int operation) {
        // Zeroed first, so what is not set below is null or 0, including the method and the key
        // manager. The context is returned by value and owns nothing that needs freeing.
        EVP_PKEY_CTX c = {};
        c.legacy_keytype = keytype;
        c.operation = operation;
        // Both pointers are set, so one helper serves signing and derive contexts as well as key
        // and parameter generation. ControlRefused takes algctx away again to show a context whose
        // provider side is missing.
        c.algctx = &dummy_algctx;
        c.genctx = &dummy_algctx;
        return c;
    }
    // A legacy context of the key type in the operation, with key type name.
    EVP_PKEY_CTX legacy_ctx(int keytype, int operation, const char *name = nullptr) {
        EVP_PKEY_CTX c = {};
        c.legacy_keytype = keytype;
        c.operation = operation;
        c.keytype = name;
        // The method record is a single member shared by the contexts made here: a second call
        // with another key type changes the id seen through the first context as well.
        pmeth_.pkey_id = keytype;
        c.pmeth = &pmeth_;
        return c;
    }
    // Belongs to the fixture so that the pointer in a context stays valid for the whole test.
    EVP_PKEY_METHOD pmeth_ = {};
};

// Direction 1: a control on a provider-backed context sends a parameter.
TEST_F(XlateTest, ControlSetsParameter) {
    // keytype and op describe the context, cmd and p1 the control; key, type and value are what
    // the provider should be sent.
    struct Case {
        const char *what;
        int keytype, op, cmd, p1;
        const char *key;
        unsigned type;
        std::string value;
    };
    // The same kind of number is carried over in different ways, depending on the row. Salt length
    // 20 becomes the text "20", while -1 becomes "digest" and -3 "max". KDF number 2 becomes
    // "X963KDF" and 1 the empty text. Padding and HKDF mode stay integers.
    const Case cases[] = {
        // The padding number itself, not the name "pss".
        {"padding 6", EVP_PKEY_RSA, EVP_PKEY_OP_SIGN, 0x1001, 6, "pad-mode", VNR_PARAM_INTEGER, "6"},
        {"padding 7 (no name)", EVP_PKEY_RSA, EVP_PKEY_OP_DECRYPT, 0x1001, 7, "pad-mode", VNR_PARAM_INTEGER, "7"},
        {"salt length max", EVP_PKEY_RSA, EVP_PKEY_OP_SIGN, 0x1002, -3, "saltlen", VNR_PARAM_UTF8_STRING, "max"},
        {"salt length 20", EVP_PKEY_RSA_PSS, EVP_PKEY_OP_VERIFY, 0x1002, 20, "saltlen", VNR_PARAM_UTF8_STRING, "20"},
        {"salt length digest", EVP_PKEY_RSA, EVP_PKEY_OP_SIGN, 0x1002, -1, "saltlen", VNR_PARAM_UTF8_STRING,
         "digest"},
        {"EC curve", EVP_PKEY_EC, EVP_PKEY_OP_KEYGEN, 0x1001, 415, "group", VNR_PARAM_UTF8_STRING, "prime256v1"},
        {"EC named curve encoding", EVP_PKEY_EC, EVP_PKEY_OP_PARAMGEN, 0x1002, 1, "encoding", VNR_PARAM_UTF8_STRING,
         "named_curve"},
        {"ECDH KDF X9.63", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, 0x1004, 2, "kdf-type", VNR_PARAM_UTF8_STRING, "X963KDF"},
        {"ECDH no KDF", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, 0x1004, 1, "kdf-type", VNR_PARAM_UTF8_STRING, ""},
        {"cofactor mode", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, 0x1003, 1, "ecdh-cofactor-mode", VNR_PARAM_INTEGER, "1"},
        // The HKDF mode travels as the integer mode, without its name.
        {"HKDF mode expand only", 1036, EVP_PKEY_OP_DERIVE, 0x1007, 2, "mode", VNR_PARAM_INTEGER, "2"},
        {"scrypt N", 973, EVP_PKEY_OP_DERIVE, 0x100a, 1024, "n", VNR_PARAM_UNSIGNED_INTEGER, "1024"},
        {"digest by id", 1036, EVP_PKEY_OP_DERIVE, 0x1003, 672, "digest", VNR_PARAM_UTF8_STRING, "SHA256"},
        {"key bits", EVP_PKEY_RSA, EVP_PKEY_OP_KEYGEN, 0x1003, 2048, "bits", VNR_PARAM_UNSIGNED_INTEGER, "2048"},
        // DH groups by their ids: the group's name.
        {"DH named group", EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN, 0x100f, 1126, "group", VNR_PARAM_UTF8_STRING,
         "ffdhe2048"},
        {"RFC 5114 group", EVP_PKEY_DHX, EVP_PKEY_OP_PARAMGEN, 0x1003, 3, "group", VNR_PARAM_UTF8_STRING,
         "dh_2048_256"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rec::reset();
        EVP_PKEY_CTX ctx = provider_ctx(c.keytype, c.op);
        // The key type argument is -1, so it cannot pick the row; the context's own type does.
        // 0x1002 gives "saltlen" on an RSA context but "encoding" on an EC one. p2 is null because
        // these controls carry their value in p1.
        EXPECT_EQ(1, evp_pkey_ctx_ctrl_to_param(&ctx, -1, c.op, c.cmd, c.p1, nullptr));
        // An assertion, because the lines below read element 0.
        ASSERT_EQ(1u, rec::sets.size());
        EXPECT_EQ(c.key, rec::sets[0].key);
        EXPECT_EQ(c.type, rec::sets[0].type);
        EXPECT_EQ(c.value, rec::sets[0].bytes);
        // A successful translation must not leave an error behind, not even from a lookup that was
        // tried on the way.
        EXPECT_EQ(0u, ERR_peek_newest_code());
    }
}

// Controls whose value comes through p2: a digest pointer is sent as the digest's name, a big
// number as an unsigned integer.
TEST_F(XlateTest, ControlSetsDigestAndBigNumber) {
    EVP_PKEY_CTX ctx = provider_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN);
    // The operation argument is the signature group while the context is in plain signing, so the
    // two need not be equal for the control to be accepted. The cast is there because p2 is a void
    // pointer without const.
    EXPECT_EQ(1, evp_pkey_ctx_ctrl_to_param(&ctx, -1, EVP_PKEY_OP_TYPE_SIG, 1, 0, const_cast<EVP_MD *>(EVP_sha256())));
    ASSERT_EQ(1u, rec::sets.size());
    EXPECT_EQ("digest", rec::sets[0].key);
    EXPECT_EQ(EVP_MD_get0_name(EVP_sha256()), rec::sets[0].bytes);

    // A big number travels as an unsigned integer of its own length.
    rec::reset();
    ctx = provider_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_KEYGEN);
    BIGNUM *e = nullptr;
    // Hexadecimal 010001 is 65536 + 1 = 65537, the decimal text expected below. BN_hex2bn
    // allocates the number since e is null.
    ASSERT_TRUE(BN_hex2bn(&e, "010001"));
    EXPECT_EQ(1, evp_pkey_ctx_ctrl_to_param(&ctx, -1, EVP_PKEY_OP_KEYGEN, 0x1004, 0, e));
    // Can be freed before the checks, because the recording holds its own text and not the number.
    BN_free(e);
    ASSERT_EQ(1u, rec::sets.size());
    EXPECT_EQ("e", rec::sets[0].key);
    EXPECT_EQ("65537", rec::sets[0].bytes);
}

// Direction 1, gets: the provider's answer converted back for the control.
TEST_F(XlateTest, ControlGetsParameter) {
    // value is what the control should leave in the caller's int; lib and reason name the expected
    // error, both 0 for none.
    struct Case {
        const char *what;
        int cmd;
        const char *key, *answer;
        int result, value;
        int lib, reason;
    };
    // Names are turned back into the control's numbers: "pss" gives 6, "auto" gives -2, "32" gives
    // 32. The comparison heeds upper and lower case, so "PSS" is unknown: the control returns -2
    // and value keeps its initial -1.
    const Case cases[] = {
        {"padding pss", 0x1006, "pad-mode", "pss", 1, 6, 0, 0},
        {"padding oeap reads as oaep", 0x1006, "pad-mode", "oeap", 1, 4, 0, 0},
        {"padding oaep", 0x1006, "pad-mode", "oaep", 1, 4, 0, 0},
        {"unknown padding name", 0x1006, "pad-mode", "PSS", -2, -1, ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE},
        {"salt length auto", 0x1007, "saltlen", "auto", 1, -2, 0, 0},
        {"salt length 32", 0x1007, "saltlen", "32", 1, 32, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rec::reset();
        // Entered after the reset, which would otherwise wipe it.
        rec::answers[c.key] = {VNR_PARAM_UTF8_STRING, c.answer};
        EVP_PKEY_CTX ctx = provider_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN);
        int value = -1;
        // Success is above 0 (the length of the text answered).
        int result = evp_pkey_ctx_ctrl_to_param(&ctx, -1, EVP_PKEY_OP_TYPE_SIG, c.cmd, 0, &value);
        // Folds positive results to 1 and leaves 0 and negative ones as they are: "pss" has three
        // letters, so its 3 counts as 1, while -2 stays -2.
        EXPECT_EQ(c.result, result > 0 ? 1 : result);
        EXPECT_EQ(c.value, value);
        ASSERT_EQ(1u, rec::gets.size());
        EXPECT_EQ(c.key, rec::gets[0]);
        std::string data;
        EXPECT_EQ(std::make_pair(c.lib, c.reason), take_error(&data));
        if (c.reason != 0) {
            // The error text must quote the name the provider gave, so that a user can see which
            // one was not understood.
            EXPECT_NE(std::string::npos, data.find(std::string("padding name ") + c.answer)) << data;
        }
    }
}

// The cofactor mode is the control's result: 0 and 1 as answered, -1 for
// an answer out of range.
TEST_F(XlateTest, ControlGetsCofactorMode) {
    for (int mode : {0, 1, 5}) {
        SCOPED_TRACE(mode);
        rec::reset();
        rec::answers["ecdh-cofactor-mode"] = {VNR_PARAM_INTEGER, std::to_string(mode)};
        EVP_PKEY_CTX ctx = provider_ctx(EVP_PKEY_EC, EVP_PKEY_OP_DERIVE);
        // p1 -2 turns the set control into a get, and p2 is null because the mode is the return
        // value. A result of 0 therefore means mode 0 and not failure; the out-of-range answer 5
        // becomes -1.
        EXPECT_EQ(mode == 5 ? -1 : mode, evp_pkey_ctx_ctrl_to_param(&ctx, -1, EVP_PKEY_OP_DERIVE, 0x1003, -2, nullptr));
        ASSERT_EQ(1u, rec::gets.size());
        EXPECT_EQ("ecdh-cofactor-mode", rec::gets[0]);
    }
}

// The provider answers with a name and the control has to deliver a digest: p2 is the address of
// the caller's pointer, which the translation fills after looking the name up. Names are compared,
// so the test does not demand one particular digest object.
TEST_F(XlateTest, ControlGetsDigest) {
    rec::answers["digest"] = {VNR_PARAM_UTF8_STRING, "SHA256"};
    EVP_PKEY_CTX ctx = provider_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN);
    const EVP_MD *md = nullptr;
    EXPECT_EQ(1, evp_pkey_ctx_ctrl_to_param(&ctx, -1, EVP_PKEY_OP_TYPE_SIG, 13, 0, &md));
    ASSERT_NE(nullptr, md);
    EXPECT_STREQ(EVP_MD_get0_name(EVP_sha256()), EVP_MD_get0_name(md));
}

// Direction 1: what cannot be sent.
TEST_F(XlateTest, ControlRefused) {
    // Holds a whole context, so a case can carry a damaged one. A reason of 0 means the refusal
    // leaves no error.
    struct Case {
        const char *what;
        EVP_PKEY_CTX ctx;
        int cmd, p1, result, reason;
    };
    // algctx is cleared while genctx stays set: for a signing context the latter does not count as
    // the provider side.
    EVP_PKEY_CTX no_provider_side = provider_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN);
    no_provider_side.algctx = nullptr;
    EVP_PKEY_CTX other_method = provider_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN);
    // The context says RSA and its method says EC. This mismatch is refused with -1 and no error,
    // unlike an unsupported control, which gives -2.
    pmeth_.pkey_id = EVP_PKEY_EC;
    other_method.pmeth = &pmeth_;
    // Result and error are separate facts here. EC encoding 2 and ECDH KDF 3 both return -2, but
    // only the first queues an error; an HKDF mode of 3 returns 0 with an invalid value error.
    // Callers can tell these apart, so a change of either is a change of behaviour.
    const Case cases[] = {
        // The length of the distinguishing id has no parameter to come from.
        {"distid length", provider_ctx(EVP_PKEY_SM2, EVP_PKEY_OP_SIGN), 17, 0, 0, 0},
        {"unknown control", provider_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN), 0x1fff, 0, -2, EVP_R_COMMAND_NOT_SUPPORTED},
        {"no provider side yet", no_provider_side, 0x1002, 20, -2, EVP_R_COMMAND_NOT_SUPPORTED},
        {"a legacy method of another type", other_method, 0x1001, 6, -1, 0},
        {"HKDF mode out of range", provider_ctx(1036, EVP_PKEY_OP_DERIVE), 0x1007, 3, 0, EVP_R_INVALID_VALUE},
        {"EC encoding 2", provider_ctx(EVP_PKEY_EC, EVP_PKEY_OP_KEYGEN), 0x1002, 2, -2, EVP_R_COMMAND_NOT_SUPPORTED},
        {"ECDH KDF 3", provider_ctx(EVP_PKEY_EC, EVP_PKEY_OP_DERIVE), 0x1004, 3, -2, 0},
        {"cofactor mode 2", provider_ctx(EVP_PKEY_EC, EVP_PKEY_OP_DERIVE), 0x1003, 2, -2, 0},
        // A number that names no DH group, or no generation type.
        {"DH named group 4", provider_ctx(EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN), 0x100f, 4, 0, EVP_R_INVALID_VALUE},
        {"DH named group 408", provider_ctx(EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN), 0x100f, 408, 0, EVP_R_INVALID_VALUE},
        {"RFC 5114 group 4", provider_ctx(EVP_PKEY_DHX, EVP_PKEY_OP_PARAMGEN), 0x1003, 4, 0, EVP_R_INVALID_VALUE},
        {"DH generation type", provider_ctx(EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN), 0x1005, 9, 0, EVP_R_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rec::reset();
        // A working copy, since the cases are const and the translation takes a context it may
        // change.
        EVP_PKEY_CTX ctx = c.ctx;
        size_t len = 99;
        EXPECT_EQ(c.result, evp_pkey_ctx_ctrl_to_param(&ctx, -1, ctx.operation, c.cmd, c.p1, &len));
        // The refusal has to come before the provider is called at all, so neither list may have
        // an entry.
        EXPECT_TRUE(rec::sets.empty());
        EXPECT_TRUE(rec::gets.empty());
        auto err = take_error();
        EXPECT_EQ(c.reason, err.second);
        if (c.reason != 0) {
            EXPECT_EQ(ERR_LIB_EVP, err.first);
        }
    }
}

// Direction 2: a control string becomes a parameter typed by the settable list.
TEST_F(XlateTest, ControlStringSetsParameter) {
    // name and value are the two halves of a control string; key and bytes are what should reach
    // the provider.
    struct Case {
        const char *name, *value;
        const char *key;
        std::string bytes;
    };
    // The hex form decodes its value: "0102" becomes the two bytes 01 and 02, whereas "abc" for
    // the plain name stays three characters. The expected bytes are given with an explicit length,
    // so the comparison covers exactly those two.
    const Case cases[] = {
        {"hexdistid", "0102", "distid", std::string("\x01\x02", 2)},
        {"distid", "abc", "distid", "abc"},
        {"rsa_padding_mode", "pss", "pad-mode", "pss"},
        // A parameter key that no row names is taken as it is.
        {"saltlen", "16", "saltlen", "16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec::reset();
        EVP_PKEY_CTX ctx = provider_ctx(EVP_PKEY_RSA_PSS, EVP_PKEY_OP_SIGN);
        EXPECT_EQ(1, evp_pkey_ctx_ctrl_str_to_param(&ctx, c.name, c.value));
        ASSERT_EQ(1u, rec::sets.size());
        EXPECT_EQ(c.key, rec::sets[0].key);
        EXPECT_EQ(c.bytes, rec::sets[0].bytes);
    }

    // A name that neither a row nor the settable list knows. The result is -2, nothing is sent,
    // and the error text repeats name and value.
    rec::reset();
    EVP_PKEY_CTX ctx = provider_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN);
    EXPECT_EQ(-2, evp_pkey_ctx_ctrl_str_to_param(&ctx, "no_such_setting", "x1"));
    std::string data;
    EXPECT_EQ(std::make_pair(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED), take_error(&data));
    EXPECT_NE(std::string::npos, data.find("name=no_such_setting, value=x1")) << data;
    EXPECT_TRUE(rec::sets.empty());
}

// Direction 3: parameters on a legacy context become control calls.
TEST_F(XlateTest, ParametersSendControls) {
    // "kdf-type" X963KDF on an EC derive context: control 0x1004 with p1 2.
    EVP_PKEY_CTX ctx = legacy_ctx(EVP_PKEY_EC, EVP_PKEY_OP_DERIVE);
    // A writable array, because the parameter holds a pointer to non-const data. Settings pass
    // size 0 and let the text end at its terminator; gets below pass the real size of the buffer
    // to be filled.
    char x963[] = "X963KDF";
    VNR_PARAM set[] = {VNR_PARAM_make_utf8_string("kdf-type", x963, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_set_params_to_ctrl(&ctx, set));
    ASSERT_EQ(1u, rec::ctrls.size());
    EXPECT_EQ(0x1004, rec::ctrls[0].cmd);
    EXPECT_EQ(2, rec::ctrls[0].p1);
    // The key type and operation of the control are those of the context, since the parameter
    // itself carries neither.
    EXPECT_EQ(EVP_PKEY_EC, rec::ctrls[0].keytype);
    EXPECT_EQ(EVP_PKEY_OP_DERIVE, rec::ctrls[0].optype);

    // Its get sends p1 -2 and writes the name of the number answered.
    rec::reset();
    // Set after the reset, which puts the default answer back. This control answers through its
    // return value, so 2 is the KDF number and not merely a success, and it is turned back into
    // "X963KDF".
    rec::ctrl_answer = [](int, int, void *) { return 2; };
    char name[20] = {};
    VNR_PARAM get[] = {VNR_PARAM_make_utf8_string("kdf-type", name, sizeof(name)), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_get_params_to_ctrl(&ctx, get));
    ASSERT_EQ(1u, rec::ctrls.size());
    EXPECT_EQ(-2, rec::ctrls[0].p1);
    EXPECT_STREQ("X963KDF", name);

    // A cofactor mode of 0 is an answer.
    rec::reset();
    rec::ctrl_answer = [](int, int, void *) { return 0; };
    // Starts at a value the answer cannot be confused with, so the 0 checked below must have been
    // written by the get.
    int mode = 7;
    VNR_PARAM cofactor[] = {VNR_PARAM_make_int("ecdh-cofactor-mode", &mode), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_get_params_to_ctrl(&ctx, cofactor));
    ASSERT_EQ(1u, rec::ctrls.size());
    EXPECT_EQ(0x1003, rec::ctrls[0].cmd);
    EXPECT_EQ(-2, rec::ctrls[0].p1);
    EXPECT_EQ(0, mode);

    // An unknown KDF name sends nothing.
    rec::reset();
    // The name has to be resolved before the control is sent; otherwise the method would receive a
    // number that stands for nothing.
    char bogus[] = "NOKDF";
    VNR_PARAM bad[] = {VNR_PARAM_make_utf8_string("kdf-type", bogus, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_pkey_ctx_set_params_to_ctrl(&ctx, bad));
    EXPECT_TRUE(rec::ctrls.empty());
}

TEST_F(XlateTest, ParametersSendRsaControls) {
    EVP_PKEY_CTX ctx = legacy_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN);
    char pss[] = "pss";
    char sha256[] = "SHA256";
    char saltlen_text[] = "max";
    // Two parameters in one array give two controls in the same order, which is why ctrls[0] is
    // the padding and ctrls[1] the digest.
    VNR_PARAM set[] = {VNR_PARAM_make_utf8_string("pad-mode", pss, 0),
                       VNR_PARAM_make_utf8_string("digest", sha256, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_set_params_to_ctrl(&ctx, set));
    ASSERT_EQ(2u, rec::ctrls.size());
    EXPECT_EQ(0x1001, rec::ctrls[0].cmd);
    EXPECT_EQ(6, rec::ctrls[0].p1);
    EXPECT_EQ(1, rec::ctrls[1].cmd);
    // Checked first because the next line follows the pointer. The digest travels as an object in
    // p2, found from its name, while the padding travels as a number in p1.
    ASSERT_NE(nullptr, rec::ctrls[1].p2);
    EXPECT_STREQ(EVP_MD_get0_name(EVP_sha256()), EVP_MD_get0_name(static_cast<const EVP_MD *>(rec::ctrls[1].p2)));

    rec::reset();
    VNR_PARAM salt[] = {VNR_PARAM_make_utf8_string("saltlen", saltlen_text, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_set_params_to_ctrl(&ctx, salt));
    ASSERT_EQ(1u, rec::ctrls.size());
    EXPECT_EQ(0x1002, rec::ctrls[0].cmd);
    EXPECT_EQ(-3, rec::ctrls[0].p1);

    // The legacy get controls answer through p2: the translation gives them
    // room and converts the answer.
    rec::reset();
    // Plays the legacy method. Each control writes its own type through p2: an int for the padding
    // and the salt length, a digest pointer for control 13. A null p2 gives -99, so a translation
    // that lends no room fails the test instead of crashing it.
    rec::ctrl_answer = [](int cmd, int, void *p2) {
        if (p2 == nullptr) return -99;
        if (cmd == 0x1006) *static_cast<int *>(p2) = 6;
        if (cmd == 0x1007) *static_cast<int *>(p2) = -2;
        if (cmd == 13) *static_cast<const EVP_MD **>(p2) = EVP_sha256();
        return 1;
    };
    char mode_name[10] = {}, salt_name[10] = {}, md_name[30] = {};
    int mode_number = 0;
    // "pad-mode" is asked for twice, as text and as integer. Each request sends its own control,
    // hence four calls in all, and the same answer 6 is written as "pss" in one and as 6 in the
    // other.
    VNR_PARAM get[] = {VNR_PARAM_make_utf8_string("pad-mode", mode_name, sizeof(mode_name)),
                       VNR_PARAM_make_int("pad-mode", &mode_number),
                       VNR_PARAM_make_utf8_string("saltlen", salt_name, sizeof(salt_name)),
                       VNR_PARAM_make_utf8_string("digest", md_name, sizeof(md_name)), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_get_params_to_ctrl(&ctx, get));
    ASSERT_EQ(4u, rec::ctrls.size());
    EXPECT_STREQ("pss", mode_name);
    EXPECT_EQ(6, mode_number);
    EXPECT_STREQ("auto", salt_name);
    EXPECT_STREQ(EVP_MD_get0_name(EVP_sha256()), md_name);

    // An answer that does not fit the caller's parameter is a failure.
    rec::reset();
    rec::ctrl_answer = [](int, int, void *p2) {
        *static_cast<int *>(p2) = 6;
        return 1;
    };
    // Two bytes cannot hold the three letters of "pss", so the get must return 0 even though the
    // control itself succeeded.
    char tiny[2] = {};
    VNR_PARAM small[] = {VNR_PARAM_make_utf8_string("pad-mode", tiny, sizeof(tiny)), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_pkey_ctx_get_params_to_ctrl(&ctx, small));
    // Which error the failed get leaves is not part of this test; clearing it keeps the queue
    // empty.
    ERR_clear_queue();
}

// Settings that must be stopped before a control goes out. The recordings are not reset in
// between, so each check for an empty list also covers the attempts before it.
TEST_F(XlateTest, ParametersRefused) {
    EVP_PKEY_CTX ctx = legacy_ctx(EVP_PKEY_RSA, EVP_PKEY_OP_SIGN);
    int v = 1;
    VNR_PARAM unknown[] = {VNR_PARAM_make_int("no-such-key", &v), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_pkey_ctx_set_params_to_ctrl(&ctx, unknown));
    EXPECT_EQ(std::make_pair(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED), take_error());
    // A context with a key manager is not translated.
    EVP_PKEY_CTX provided = ctx;
    // Only the presence of a key manager matters, so any non-null address will do. The copy is
    // otherwise the same legacy RSA context that accepts "pad-mode" elsewhere.
    provided.keymgmt = reinterpret_cast<EVP_KEYMGMT *>(&dummy_algctx);
    char pss[] = "pss";
    VNR_PARAM set[] = {VNR_PARAM_make_utf8_string("pad-mode", pss, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_pkey_ctx_set_params_to_ctrl(&provided, set));
    EXPECT_TRUE(rec::ctrls.empty());
    // A digest name no digest answers to sends no control.
    char nodigest[] = "NO-SUCH-DIGEST";
    VNR_PARAM md[] = {VNR_PARAM_make_utf8_string("digest", nodigest, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_pkey_ctx_set_params_to_ctrl(&ctx, md));
    EXPECT_EQ(std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_DIGEST), take_error());
    EXPECT_TRUE(rec::ctrls.empty());
    // An unknown padding name.
    char nopad[] = "oaep2";
    VNR_PARAM pad[] = {VNR_PARAM_make_utf8_string("pad-mode", nopad, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_pkey_ctx_set_params_to_ctrl(&ctx, pad));
    EXPECT_EQ(std::make_pair(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE), take_error());
    EXPECT_TRUE(rec::ctrls.empty());
    // No parameters: nothing to do.
    EXPECT_EQ(1, evp_pkey_ctx_set_params_to_ctrl(&ctx, nullptr));
    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_get_params_to_ctrl(&ctx, none));
}

// The X25519 and X448 group: checked against the context's key type, no
// control sent.
TEST_F(XlateTest, EcxGroup) {
    struct Case {
        const char *what;
        int operation;
        const char *group;
        int result;
    };
    // The group must name the key type the context already has. Case is ignored, so "x25519"
    // passes for X25519, while "X448" is refused although it is a valid group for another key
    // type.
    const Case cases[] = {
        {"own type in other letters", EVP_PKEY_OP_KEYGEN, "x25519", 1},
        {"parameter generation", EVP_PKEY_OP_PARAMGEN, "X25519", 1},
        {"another type", EVP_PKEY_OP_KEYGEN, "X448", 0},
        // Before an operation the row is found (any operation) but refuses.
        {"no generation operation", 0, "X25519", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rec::reset();
        // The name given here is the context's key type name, the text the group is compared with.
        EVP_PKEY_CTX ctx = legacy_ctx(1034, c.operation, "X25519");
        char group[10];
        // The array holds nine characters and the terminator; a case with a longer group name
        // needs a larger one.
        std::strcpy(group, c.group);
        VNR_PARAM set[] = {VNR_PARAM_make_utf8_string("group", group, 0), VNR_PARAM_make_end()};
        EXPECT_EQ(c.result, evp_pkey_ctx_set_params_to_ctrl(&ctx, set));
        EXPECT_TRUE(rec::ctrls.empty());
        // The error is checked just for a refusal during key or parameter generation; the case
        // without an operation is held to its result alone.
        if (c.result == 0 && c.operation != 0) {
            EXPECT_EQ(std::make_pair(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT), take_error());
        }
        // rec::reset does not touch the error queue, so an error left by this case would otherwise
        // show up in the next one.
        ERR_clear_queue();
    }
}

// Direction 4: parameters of a legacy key object from its record.
class XlateKeyTest : public XlateTest {
protected:
    // Makes a number for one of the RSA set0 calls below, which take it over; RSA_free then
    // releases it together with the key.
    BIGNUM *bn(const char *hex) {
        BIGNUM *b = nullptr;
        EXPECT_TRUE(BN_hex2bn(&b, hex));
        return b;
    }
    // Builds the legacy record from the hexadecimal test key: modulus and exponents first, then
    // the two factors, then the CRT values. The caller owns the result and frees it with RSA_free.
    RSA *rsa(const rsatest::TestKey &k) {
        RSA *r = RSA_new();
        EXPECT_TRUE(RSA_set0_key(r, bn(k.n), bn(k.e), bn(k.d)));
        EXPECT_TRUE(RSA_set0_factors(r, bn(k.p), bn(k.q)));
        EXPECT_TRUE(RSA_set0_crt_params(r, bn(k.dmp1), bn(k.dmq1), bn(k.iqmp)));
        // A key with a third prime carries it with its exponent and coefficient as one extra set,
        // hence the arrays of one element and the count of 1. Two-prime keys leave r3 null.
        if (k.r3 != nullptr) {
            BIGNUM *primes[] = {bn(k.r3)}, *exps[] = {bn(k.d3)}, *coeffs[] = {bn(k.t3)};
            EXPECT_TRUE(RSA_set0_multi_prime_params(r, primes, exps, coeffs, 1));
        }
        return r;
    }
    // The number a get of key writes, as hexadecimal; "" when it fails.
    std::string get_hex(EVP_PKEY *pk, const char *key, int *result) {
        // 512 bytes hold 4096 bits, twice the 2048-bit numbers of the test keys.
        unsigned char buf[512] = {};
        VNR_PARAM p[] = {VNR_PARAM_make_BN(key, buf, sizeof(buf)), VNR_PARAM_make_end()};
        *result = evp_pkey_get_params_to_ctrl(pk, p);
        // The text alone does not say why a get failed; result does, with 0 for a value that is
        // not there and -2 for a key the table does not serve.
        if (*result <= 0) return "";
        BIGNUM *got = nullptr;
        EXPECT_TRUE(VNR_PARAM_get_BN(p, &got));
        char *hex = BN_bn2hex(got);
        std::string s = hex;
        // The text was allocated by the library and has to go back through its own release
        // function, so it is copied into s first.
        CRYPTO_dealloc(hex, __FILE__, __LINE__);
        BN_free(got);
        // Lower case, to match the digits of the key constants, which are compared as they stand.
        // The step through unsigned char is needed because tolower is undefined for negative
        // values.
        for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    }
};

// Reads the parts of RSA keys by parameter key, with two and with three primes, and checks that a
// part the key lacks fails instead of returning a zero.
TEST_F(XlateKeyTest, RsaComponents) {
    const rsatest::TestKey *three = &rsatest::kRsa2048ThreePrimes;
    EVP_PKEY two_prime = {}, three_prime = {};
    two_prime.type = three_prime.type = EVP_PKEY_RSA;
    two_prime.pkey = rsa(rsatest::kRsa2048);
    three_prime.pkey = rsa(*three);
    // Leading zeros may differ between a constant and the library's output without changing the
    // number, so both sides lose them: "0a1" and "a1" compare equal.
    auto strip = [](std::string s) { return s.erase(0, s.find_first_not_of('0')); };
    struct Case {
        EVP_PKEY *pk;
        const char *key;
        const char *expect;  // null: the get fails with 0
    };
    // Factors 1 and 2 are p and q, further primes start at 3. Coefficients run one behind:
    // "rsa-coefficient1" is iqmp, so the coefficient of the third prime is "rsa-coefficient2".
    // Factors 4 and 10 have rows of their own but no value in a three-prime key, and so give 0.
    const Case cases[] = {
        {&two_prime, "n", rsatest::kRsa2048.n},
        {&two_prime, "e", rsatest::kRsa2048.e},
        {&two_prime, "rsa-factor1", rsatest::kRsa2048.p},
        {&two_prime, "rsa-factor2", rsatest::kRsa2048.q},
        {&two_prime, "rsa-exponent2", rsatest::kRsa2048.dmq1},
        {&two_prime, "rsa-coefficient1", rsatest::kRsa2048.iqmp},
        {&two_prime, "rsa-factor3", nullptr},
        {&two_prime, "rsa-coefficient2", nullptr},
        {&three_prime, "rsa-factor3", three->r3},
        {&three_prime, "rsa-exponent3", three->d3},
        {&three_prime, "rsa-coefficient2", three->t3},
        {&three_prime, "rsa-factor4", nullptr},
        {&three_prime, "rsa-factor10", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        int result = 0;
        std::string got = get_hex(c.pk, c.key, &result);
        if (c.expect == nullptr) {
            EXPECT_EQ(0, result);
        } else {
            EXPECT_EQ(1, result);
            EXPECT_EQ(strip(c.expect), strip(got));
        }
    }
    // A parameter that is not an unsigned integer gets nothing.
    int v = 0;
    // The key "n" exists and the RSA record has it, so it is the signed integer type that makes
    // this get fail.
    VNR_PARAM p[] = {VNR_PARAM_make_int("n", &v), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_pkey_get_params_to_ctrl(&two_prime, p));
    // The EVP_PKEY objects live on the stack and were filled by hand, so the RSA records in them
    // have to be freed here, after the last get.
    RSA_free(static_cast<RSA *>(two_prime.pkey));
    RSA_free(static_cast<RSA *>(three_prime.pkey));
}

TEST_F(XlateKeyTest, OtherKeys) {
    // The object has a type but no key record. The gets below must be decided by the type and the
    // parameter key, without following the null record.
    EVP_PKEY ec = {};
    ec.type = EVP_PKEY_EC;
    int result = 0;
    EXPECT_EQ("", get_hex(&ec, "p", &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::make_pair(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE), take_error());
    // A key the table cannot answer.
    EXPECT_EQ("", get_hex(&ec, "bits", &result));
    // No row serves "bits", so the result is -2 and not the 0 of a row that was found but could
    // not answer.
    EXPECT_EQ(-2, result);
    // An RSA key has no p of the finite-field kind.
    EVP_PKEY rsa_key = {};
    rsa_key.type = EVP_PKEY_RSA;
    // "q" asks for the finite-field number; the RSA prime of that name is served as "rsa-factor2".
    // The get returns 0 and queues nothing, unlike the EC key above, whose type is reported as
    // unsupported.
    EXPECT_EQ("", get_hex(&rsa_key, "q", &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::make_pair(0, 0), take_error());
    // Without parameters there is nothing to answer, so the call succeeds even for a key type that
    // was refused above.
    EXPECT_EQ(1, evp_pkey_get_params_to_ctrl(&ec, nullptr));
}

}  // namespace

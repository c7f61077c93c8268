// Fuzzes UI_process through a hook set whose results come from the input.
// The input scripts the session, then every hook's answer as it is asked:
//   byte 0: bit 0 prints the queued errors first (one is queued), bit 1
//           runs the pass-phrase callback wrapper instead of the hook set
//           (bit 3 its read/write flag), bit 2 processes the session a
//           second time;
//   byte 1: which hooks the set has (bits 0-4: open, write, flush, read,
//           close);
//   byte 2: the number of records (0-7), then per record a kind byte (input,
//           dup'd input, verify, yes/no, dup'd yes/no, information, error),
//           input flags, minimum and maximum size (0-63 each) and a text
//           (a length byte, 0-15, and its bytes; yes/no questions then take
//           their ok and cancel characters the same way);
//   then the script: each hook call takes a byte, its result (-3 to 3); a
//   read also takes an answer (a length byte, 0-79, and its bytes) that it
//   hands to UI_set_result_ex first; the wrapper's callback takes a 16-bit
//   count and copies up to that many input bytes, at most its size.
// The oracles: the result is 0, -1 or -2; -1 and nothing else leaves a
// "processing error" entry; a cancel leaves the redoable flag clear; a
// stored answer lies within its prompt's sizes, is terminated and writes
// nothing past the byte after the maximum; a yes/no answer is 0 or the
// first ok or cancel character and touches only the first byte.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/ui.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Cursor {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::string text(size_t max) {
        size_t len = byte() % (max + 1);
        std::string s;
        for (size_t i = 0; i < len; ++i) s.push_back(char(byte() | 1));  // no NUL inside
        return s;
    }
};

Cursor *g_in;

int result_of(uint8_t b) { return int(b % 7) - 3; }
int h_open(UI *) { return result_of(g_in->byte()); }
int h_write(UI *, UI_STRING *) { return result_of(g_in->byte()); }
int h_flush(UI *) { return result_of(g_in->byte()); }
int h_close(UI *) { return result_of(g_in->byte()); }
int h_read(UI *ui, UI_STRING *uis) {
    int r = result_of(g_in->byte());
    size_t len = g_in->byte() % 80;
    char answer[80];
    for (size_t i = 0; i < len; ++i) answer[i] = char(g_in->byte());
    UI_set_result_ex(ui, uis, answer, int(len));
    return r;
}

int pem_cb(char *buf, int size, int, void *) {
    int hi = g_in->byte(), lo = g_in->byte();
    int count = int(int16_t(uint16_t(hi << 8 | lo)));
    for (int i = 0; i < count && i < size; ++i) buf[i] = char(g_in->byte());
    return count;
}

constexpr size_t kBuf = 80;
constexpr uint8_t kCanary = 0xA5;

struct Record {
    int kind;
    int minsize = 0, maxsize = 0;
    std::string text, ok, cancel;
    std::vector<char> buf = std::vector<char>(kBuf, char(kCanary));
};

bool is_yes_no(int kind) { return kind == 3 || kind == 4; }
bool is_input(int kind) { return kind <= 2; }

void check_records(UI *ui, const std::vector<Record> &recs, const std::vector<int> &index) {
    for (size_t i = 0; i < recs.size(); ++i) {
        const Record &r = recs[i];
        if (index[i] < 0) continue;
        if (is_input(r.kind)) {
            int len = UI_get_result_length(ui, index[i]);
            vnrfuzz::check(len >= 0, "an input record has a length");
            if (len > 0) {
                vnrfuzz::check(len >= r.minsize && len <= r.maxsize, "a stored answer fits its sizes");
                vnrfuzz::check(r.buf[size_t(len)] == '\0', "a stored answer is terminated");
            }
            for (size_t k = size_t(r.maxsize) + 1; k < kBuf; ++k)
                vnrfuzz::check(uint8_t(r.buf[k]) == kCanary, "nothing is written past the maximum");
        } else if (is_yes_no(r.kind)) {
            char c = r.buf[0];
            vnrfuzz::check(uint8_t(c) == kCanary || c == '\0' || c == r.ok[0] || c == r.cancel[0],
                           "a yes/no answer is an ok or cancel character");
            for (size_t k = 1; k < kBuf; ++k)
                vnrfuzz::check(uint8_t(r.buf[k]) == kCanary, "a yes/no answer takes one byte");
            vnrfuzz::check(UI_get_result_length(ui, index[i]) == -1, "a yes/no record has no length");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    Cursor in{data, size};
    g_in = &in;
    const uint8_t mode = in.byte();
    const uint8_t hooks = in.byte();

    UI_METHOD *m;
    if (mode & 2) {
        m = UI_UTIL_wrap_read_pem_callback(pem_cb, mode & 8 ? 1 : 0);
    } else {
        m = UI_create_method("fuzz");
        if (m) {
            if (hooks & 1) UI_method_set_opener(m, h_open);
            if (hooks & 2) UI_method_set_writer(m, h_write);
            if (hooks & 4) UI_method_set_flusher(m, h_flush);
            if (hooks & 8) UI_method_set_reader(m, h_read);
            if (hooks & 16) UI_method_set_closer(m, h_close);
        }
    }
    vnrfuzz::check(m != nullptr, "a method table is made");
    UI *ui = UI_new_method(m);
    vnrfuzz::check(ui != nullptr, "a session is made");

    std::vector<Record> recs(in.byte() % 8);
    std::vector<int> index(recs.size(), -1);
    int count = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        Record &r = recs[i];
        r.kind = in.byte() % 7;
        int flags = in.byte();
        r.minsize = in.byte() % 64;
        r.maxsize = in.byte() % 64;
        r.text = in.text(15);
        int ret = -1;
        switch (r.kind) {
            case 0: ret = UI_add_prompt_string(ui, r.text.c_str(), flags, r.buf.data(), r.minsize, r.maxsize); break;
            case 1: ret = UI_dup_prompt_string(ui, r.text.c_str(), flags, r.buf.data(), r.minsize, r.maxsize); break;
            case 2:
                ret = UI_dup_verify_string(ui, r.text.c_str(), flags, r.buf.data(), r.minsize, r.maxsize,
                                           recs[0].buf.data());
                break;
            case 3:
            case 4:
                r.ok = in.text(3);
                r.cancel = in.text(3);
                if (r.ok.empty() || r.cancel.empty()) {
                    // Empty sets are legal; keep the oracle's characters
                    // defined.
                    r.ok.push_back('y');
                    r.cancel.push_back('n');
                }
                ret = r.kind == 3 ? UI_add_boolean_prompt(ui, r.text.c_str(), "act", r.ok.c_str(), r.cancel.c_str(),
                                                          flags, r.buf.data())
                                  : UI_dup_boolean_prompt(ui, r.text.c_str(), "act", r.ok.c_str(), r.cancel.c_str(),
                                                          flags, r.buf.data());
                break;
            case 5: ret = UI_dup_info_string(ui, r.text.c_str()); break;
            default: ret = UI_add_error_string(ui, r.text.c_str()); break;
        }
        vnrfuzz::check(ret == count + 1, "an add counts the records");
        index[i] = count++;
    }
    // The buffers hold 80 bytes and the sizes stay below 64.
    if (mode & 1) UI_ctrl(ui, UI_CTRL_PRINT_ERRORS, 1);
    ERR_clear_queue();
    if (mode & 1) VNR_RAISE(ERR_LIB_UI, UI_R_INDEX_TOO_SMALL);

    for (int round = 0; round < ((mode & 4) ? 2 : 1); ++round) {
        int ret = UI_process(ui);
        vnrfuzz::check(ret == 0 || ret == -1 || ret == -2, "UI_process gives 0, -1 or -2");
        const bool processing_error = ERR_peek_newest_code() == vnr_err_pack(ERR_LIB_UI, UI_R_PROCESSING_ERROR);
        vnrfuzz::check(processing_error == (ret == -1), "-1 and only -1 raises a processing error");
        int redo = UI_ctrl(ui, UI_CTRL_IS_REDOABLE, 0);
        vnrfuzz::check(redo == 0 || redo == 1, "the redoable flag is 0 or 1");
        if (ret == -2) vnrfuzz::check(redo == 0, "a cancel clears the redoable flag");
        check_records(ui, recs, index);
        ERR_clear_queue();
    }
    UI_free(ui);
    UI_destroy_method(m);
    ERR_clear_queue();
    return 0;
}

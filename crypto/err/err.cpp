// The per-task error queue: a ring of 16 positions reached through a
// thread-local key, created on a task's first use and deleted by its
// thread-stop handler.
//
// The queue's own bookkeeping (the queue record, file and function copies,
// formatted and restored data) is allocated without a source position, so
// a failed allocation reports nothing and cannot re-enter the queue.

#include "internal/err.h"

#include "dravik/bio.h"
#include "dravik/crypto_str.h"
#include "dravik/init.h"
#include "internal/frame.h"
#include "internal/init.h"
#include "internal/init_block.h"
#include "internal/mem.h"
#include "internal/threads.h"
#include "internal/tls_memo.h"

#include <climits>
#include <cstring>

namespace {

// The ring keeps one position free so that full and empty differ: top == bottom means empty, the
// oldest entry sits at bottom + 1 and the newest at top. Of the 16 positions at most 15 therefore
// hold entries.
constexpr int kN = ERR_NUM_ERRORS;
constexpr size_t kReasonTextSize = 1024;

// The key's value while a task's queue is being created or is shelved.
void *marker() { return reinterpret_cast<void *>(~uintptr_t{0}); }

void *alloc_quiet(size_t n) { return CRYPTO_alloc(n, nullptr, 0); }
void *resize_quiet(void *p, size_t n) { return CRYPTO_resize(p, n, nullptr, 0); }
// Most positions hold no text: freeing nothing costs no call.
void free_quiet(void *p) {
    if (p != nullptr) CRYPTO_dealloc(p, nullptr, 0);
}

// Returns null when the copy cannot be allocated; s itself must not be null.
char *dup_quiet(const char *s) {
    size_t n = std::strlen(s) + 1;
    auto *copy = static_cast<char *>(alloc_quiet(n));
    if (copy != nullptr) std::memcpy(copy, s, n);
    return copy;
}

// Steps one position back around the ring: dec(5) is 4 and dec(0) is 15. Walks from the newest
// entry towards the oldest use it.
int dec(int i) { return i > 0 ? i - 1 : kN - 1; }

// The data of a position, keeping an owned buffer (emptied) for reuse.
void clear_data_keep(ERR_QUEUE *es, int i) {
    // The size is left alone here because it still describes the kept buffer, and ERR_vset_reason
    // relies on it when it reuses that buffer. The string flag is dropped, so ERR_vattach_texts
    // does not append to an emptied buffer.
    if ((es->err_data_flags[i] & ERR_DATA_ALLOCATED) && es->err_data[i] != nullptr) {
        es->err_data[i][0] = '\0';
        es->err_data_flags[i] = ERR_DATA_ALLOCATED;
    } else {
        es->err_data[i] = nullptr;
        es->err_data_size[i] = 0;
        es->err_data_flags[i] = 0;
    }
}

// Unlike clear_data_keep this gives the buffer back. Text without ERR_DATA_ALLOCATED belongs to
// someone else, so only the pointer is dropped.
void free_data(ERR_QUEUE *es, int i) {
    if (es->err_data_flags[i] & ERR_DATA_ALLOCATED) free_quiet(es->err_data[i]);
    es->err_data[i] = nullptr;
    es->err_data_size[i] = 0;
    es->err_data_flags[i] = 0;
}

// Everything but the data. The file and function names are the queue's own copies and are freed
// here; the code becomes 0 and the line -1.
void clear_rest(ERR_QUEUE *es, int i) {
    es->err_flags[i] = 0;
    es->err_marks[i] = 0;
    es->err_buffer[i] = 0;
    es->err_line[i] = -1;
    free_quiet(es->err_file[i]);
    es->err_file[i] = nullptr;
    free_quiet(es->err_func[i]);
    es->err_func[i] = nullptr;
}

void clear_keep(ERR_QUEUE *es, int i) {
    clear_data_keep(es, i);
    clear_rest(es, i);
}

// Used where the position's buffers must not outlive the call, such as before the whole record is
// freed or overwritten.
void clear_full(ERR_QUEUE *es, int i) {
    free_data(es, i);
    clear_rest(es, i);
}

void clear_all_full(ERR_QUEUE *es) {
    for (int i = 0; i < kN; ++i) clear_full(es, i);
}

void start_entry(ERR_QUEUE *es) {
    es->top = (es->top + 1) % kN;
    // On a full ring the oldest entry is given up: with bottom 3 and top 2, top becomes 3 and
    // bottom moves to 4, so the entry at 4 is no longer reachable. Its buffers stay until its
    // position is cleared or reused.
    if (es->top == es->bottom) es->bottom = (es->bottom + 1) % kN;
    clear_keep(es, es->top);
}

// Writes to the newest position, so start_entry has to come first or the location of an older
// entry is replaced. A null or empty name, or a failed copy, is stored as null, which
// vnr_err_fetch reports as an empty text.
void set_location(ERR_QUEUE *es, const char *file, int line, const char *func) {
    int i = es->top;
    free_quiet(es->err_file[i]);
    es->err_file[i] = (file != nullptr && *file != '\0') ? dup_quiet(file) : nullptr;
    es->err_line[i] = line;
    free_quiet(es->err_func[i]);
    es->err_func[i] = (func != nullptr && *func != '\0') ? dup_quiet(func) : nullptr;
}

// Keeps the error number of the calling task as it was on entry.
class errno_keeper {
public:
    errno_keeper() : saved_(frame_get_errno()) {}
    // Writes only on a difference, on whichever path the scope is left.
    ~errno_keeper() {
        if (frame_get_errno() != saved_) frame_set_errno(saved_);
    }
    errno_keeper(const errno_keeper &) = delete;
    errno_keeper &operator=(const errno_keeper &) = delete;

private:
    int saved_;
};

// Run once per opener.  A task that raises while this runs (a failed
// allocation of the key) re-enters it and finds the key-created flag set.
void err_key_setup(void) {
    vnr_err_block &b = vnr_g().err;
    if (b.key_created) return;
    // Set before anything is made, because a nested run must see it and return instead of creating
    // a second mutex and key. Such a nested run leaves key_usable as it stands at that moment.
    b.key_created = 1;
    b.create_mutex = vnr_exec_mutex_new();
    b.key_usable = b.create_mutex != nullptr && CRYPTO_tls_key_create(&b.key, nullptr);
}

// The base initialisation and the key; 1 when the key can be used.
int err_key_ready() {
    // The base initialisation comes first; when it fails, the key is not attempted and the caller
    // gets no queue.
    if (!VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr)) return 0;
    vnr_err_block &b = vnr_g().err;
    if (!CRYPTO_once_run(&b.key_once, err_key_setup)) return 0;
    return b.key_usable;
}

// Holds the creation mutex; tells whether the calling task already held it
// (it raised while setting its own key value).
class create_guard {
public:
    create_guard() : b_(vnr_g().err) {
        // The calling task may obtain this mutex again while holding it. The depth is read and
        // changed only under the mutex, so a depth above 0 on entry means that this same task is
        // further up the call stack.
        vnr_exec_mutex_obtain(b_.create_mutex);
        reentered_ = b_.create_depth > 0;
        ++b_.create_depth;
    }
    ~create_guard() {
        // The depth drops before the release, while this task still excludes the others.
        --b_.create_depth;
        vnr_exec_mutex_release(b_.create_mutex);
    }
    bool reentered() const { return reentered_; }
    create_guard(const create_guard &) = delete;
    create_guard &operator=(const create_guard &) = delete;

private:
    vnr_err_block &b_;
    bool reentered_;
};

// Sets the task's value to the marker, then to the new queue, then registers the stop handler.
// Each failing step puts the value back to null, so a later raise can try again, and returns null.
ERR_QUEUE *create_queue() {
    vnr_err_block &b = vnr_g().err;
    ERR_QUEUE *es = nullptr;
    {
        create_guard guard;
        if (guard.reentered()) return nullptr;
        // Errors raised while the queue is made find the marker and are
        // dropped.
        if (!CRYPTO_tls_set(&b.key, marker())) return nullptr;
        es = ERR_QUEUE_new();
        if (es == nullptr || !CRYPTO_tls_set(&b.key, es)) {
            free_quiet(es);
            CRYPTO_tls_set(&b.key, nullptr);
            return nullptr;
        }
    }
    // The stop handler is registered without the creation mutex: a task
    // that stops holds the handlers' lock while its handlers run, and this
    // task's own handler takes the creation mutex.  Only this task reads or
    // changes its value, so the queue is its own in the meantime.
    if (!vnr_thread_add_stop_handler(nullptr, nullptr, vnr_err_thread_stop)) {
        {
            create_guard guard;
            CRYPTO_tls_set(&b.key, nullptr);
        }
        // The value is already null here, so nothing can reach the record while it is taken apart.
        clear_all_full(es);
        free_quiet(es);
        return nullptr;
    }
    return es;
}

uint32_t fetch(int mode, const char **file, int *line, const char **func, const char **data, int *flags) {
    return vnr_err_fetch(mode, file, line, func, data, flags);
}

}  // namespace

namespace {

// The common case of err_key_ready, by reads alone: the base step ran and
// succeeded outside the calling task, the key is made and usable, and the
// library is not shut down.  Nothing here can change the error number.
inline bool err_key_ready_now(const vnr_area &g) {
    // False does not mean failure, only that these reads could not settle it; the caller then
    // takes the full path through err_key_ready.
    const vnr_init_block &ib = g.init;
    const vnr_init_step &base = ib.steps[VNR_STEP_BASE];
    return !ib.stopped && __atomic_load_n(&base.once, __ATOMIC_ACQUIRE) != 0 && base.result != 0 &&
           __atomic_load_n(&ib.base_runner, __ATOMIC_ACQUIRE) == nullptr &&
           __atomic_load_n(&g.err.key_once, __ATOMIC_ACQUIRE) != 0 && g.err.key_usable;
}

}  // namespace

// Nearly every operation of the queue starts here. Null means that the queue cannot be used now:
// the key is not ready, the value is the marker, or creation failed. Callers then drop the error
// and do not report the failure.
ERR_QUEUE *vnr_err_thread_state(void) {
    vnr_area &g = vnr_g();
    // A task whose queue exists finds it without the error-number save and
    // the run-once calls.
    void *value = nullptr;
    if (err_key_ready_now(g) && vnr_tls_memo_get(g.err.key, &value) && value != nullptr && value != marker())
        return static_cast<ERR_QUEUE *>(value);
    // From here on initialisation and allocation may run, so the error number is restored on every
    // return below.
    errno_keeper keep;
    if (!err_key_ready()) return nullptr;
    vnr_err_block &b = vnr_g().err;
    value = CRYPTO_tls_get(&b.key);
    if (value == marker()) return nullptr;
    if (value != nullptr) return static_cast<ERR_QUEUE *>(value);
    ERR_QUEUE *es = create_queue();
    if (es == nullptr) return nullptr;
    // Done after the queue is stored as the task's value, so a raise while the texts load finds it
    // and does not try to create another. The result is ignored: the queue works whether or not
    // the texts could be loaded.
    VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    return es;
}

// Puts the marker in place of the task's queue, so errors raised until the matching
// vnr_err_unshelve_queue are dropped. The old value goes to *saved, which is written only when 1
// is returned. It may be null, for a task that has no queue yet.
int vnr_err_shelve_queue(void **saved) {
    errno_keeper keep;
    if (saved == nullptr || !err_key_ready()) return 0;
    vnr_err_block &b = vnr_g().err;
    create_guard guard;
    if (guard.reentered()) return 0;
    void *value = CRYPTO_tls_get(&b.key);
    if (!CRYPTO_tls_set(&b.key, marker())) return 0;
    *saved = value;
    return 1;
}

// Every change of a task's value takes the creation mutex before the key's
// own, so a raise from inside the key's table cannot deadlock with a task
// that is making its queue.
void vnr_err_unshelve_queue(void *saved) {
    // A saved marker comes from shelving a queue that was already shelved. Leaving the value alone
    // keeps the outer shelving in force until its own unshelve. A saved null is stored, and the
    // next raise then makes a queue.
    if (saved == marker()) return;
    vnr_err_block &b = vnr_g().err;
    if (!b.key_usable) return;
    create_guard guard;
    CRYPTO_tls_set(&b.key, saved);
}

void vnr_err_thread_stop(void *) {
    vnr_err_block &b = vnr_g().err;
    if (!b.key_usable) return;
    void *value = nullptr;
    {
        // The value is taken out under the mutex and the record is freed after the mutex is
        // released, so the freeing cannot meet the key's value again.
        create_guard guard;
        value = CRYPTO_tls_get(&b.key);
        if (value == nullptr) return;
        CRYPTO_tls_set(&b.key, nullptr);
    }
    // The marker is no address of a record and must not be freed.
    if (value == marker()) return;
    auto *es = static_cast<ERR_QUEUE *>(value);
    clear_all_full(es);
    free_quiet(es);
}

// Clearing key_usable turns later stop handlers and unshelving into no-ops. The mutex goes last
// and must have no holder. Because key_created stays set, err_key_setup does not make the key
// anew.
void vnr_err_cleanup(void) {
    vnr_err_block &b = vnr_g().err;
    if (b.key_created && b.key != nullptr) CRYPTO_tls_key_destroy(&b.key);
    b.key = nullptr;
    b.key_usable = 0;
    vnr_exec_mutex_free(&b.create_mutex);
}

// Mode 0 takes the oldest entry, 1 reads the oldest and 2 reads the newest. Null output arguments
// are skipped, and an empty queue returns 0 without writing to them. The returned texts still
// belong to the queue and stay valid only until the position is cleared or reused.
uint32_t vnr_err_fetch(int mode, const char **file, int *line, const char **func, const char **data,
                       int *flags) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return 0;
    // Entries flagged removed are discarded once they reach either end.
    while (es->bottom != es->top) {
        if (es->err_flags[es->top] & ERR_ENTRY_CLEARED) {
            clear_keep(es, es->top);
            es->top = dec(es->top);
            continue;
        }
        int oldest = (es->bottom + 1) % kN;
        if (es->err_flags[oldest] & ERR_ENTRY_CLEARED) {
            // Here bottom moves first and its new position is cleared, which makes it the ring's
            // free position.
            es->bottom = oldest;
            clear_keep(es, oldest);
            continue;
        }
        break;
    }
    if (es->bottom == es->top) return 0;
    int i = mode == 2 ? es->top : (es->bottom + 1) % kN;
    uint32_t code = es->err_buffer[i];
    if (mode == 0) {
        // Moving bottom onto the entry takes it out of the ring. Its names and data stay in place
        // so that the pointers handed out below can still be read.
        es->bottom = i;
        es->err_buffer[i] = 0;
    }
    if (file != nullptr) *file = es->err_file[i] != nullptr ? es->err_file[i] : "";
    if (line != nullptr) *line = es->err_line[i];
    if (func != nullptr) *func = es->err_func[i] != nullptr ? es->err_func[i] : "";
    if (flags != nullptr) *flags = es->err_data_flags[i];
    if (data != nullptr) {
        if (es->err_data[i] == nullptr) {
            *data = "";
            // Flags for absent data are reported as 0, whatever the position holds.
            if (flags != nullptr) *flags = 0;
        } else {
            *data = es->err_data[i];
        }
    }
    // Nobody received the data pointer, so the text can be emptied at once; with a data argument
    // it has to survive the return.
    if (mode == 0 && data == nullptr) clear_data_keep(es, i);
    return code;
}

void vnr_err_flag_newest_cleared(int flag) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return;
    auto f = static_cast<unsigned>(flag);
    // Works without a branch on flag. For flag 1, 0 - f has all bits set and the shift leaves 1;
    // for flag 0 both operands are 0 and so is the result. Since the bit is only OR-ed in, a 0
    // leaves an earlier mark as it was. The entry stays until vnr_err_fetch discards it.
    unsigned set = (f | (0u - f)) >> (sizeof(unsigned) * CHAR_BIT - 1);  // 1 when flag != 0
    es->err_flags[es->top] |= static_cast<int>(set << 1);                 // ERR_ENTRY_CLEARED
}

extern "C" {

// An entry is raised in three steps: this call opens the position, ERR_set_location fills its
// origin and ERR_set_reason its code and text. The later two act on whatever entry is newest.
void ERR_start_entry(void) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es != nullptr) start_entry(es);
}

void ERR_set_location(const char *file, int line, const char *func) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es != nullptr) set_location(es, file, line, func);
}

// Sets the code of the newest entry and, when fmt is given, replaces its data with the formatted
// text. With a null fmt the old text is removed as well.
void ERR_vset_reason(int lib, int reason, const char *fmt, va_list args) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return;
    int i = es->top;
    char *buf = nullptr;
    size_t size = 0;
    int dflags = 0;
    if (fmt != nullptr) {
        // Only a buffer the queue owns may be resized.
        if (es->err_data_flags[i] & ERR_DATA_ALLOCATED) {
            buf = es->err_data[i];
            size = buf != nullptr ? es->err_data_size[i] : 0;
        }
        // The buffer is taken out of the position while it is being resized, so the entry holds no
        // pointer that the resizing could leave stale.
        es->err_data[i] = nullptr;
        es->err_data_size[i] = 0;
        es->err_data_flags[i] = 0;
        // Grows a smaller buffer to 1024 bytes for formatting. If that fails, the old buffer is
        // used at its own size.
        if (size < kReasonTextSize) {
            auto *grown = static_cast<char *>(resize_quiet(buf, kReasonTextSize));
            if (grown != nullptr) {
                buf = grown;
                size = kReasonTextSize;
            }
        }
        size_t len = 0;
        if (buf != nullptr) {
            int n = BIO_vsnprintf(buf, size, fmt, args);
            // A negative result from the formatter gives an empty text, not a failure; the code is
            // still recorded.
            len = n < 0 ? 0 : static_cast<size_t>(n);
            buf[len] = '\0';
        }
        // Cuts the buffer down to the text: "abc" ends up in 4 bytes. If there was no buffer at
        // all, this asks for a single byte to hold an empty text. A failed shrink keeps the larger
        // buffer and its size.
        auto *shrunk = static_cast<char *>(resize_quiet(buf, len + 1));
        if (shrunk != nullptr) {
            if (buf == nullptr) shrunk[0] = '\0';
            buf = shrunk;
            size = len + 1;
        }
        dflags = buf != nullptr ? (ERR_DATA_ALLOCATED | ERR_DATA_STRING) : 0;
    }
    clear_data_keep(es, i);
    es->err_buffer[i] = vnr_err_pack(lib, reason);
    if (fmt != nullptr) {
        // clear_data_keep keeps an owned buffer, so one that the position holds by now is freed
        // before its pointer is overwritten.
        if (es->err_data_flags[i] & ERR_DATA_ALLOCATED) free_quiet(es->err_data[i]);
        es->err_data[i] = buf;
        es->err_data_size[i] = static_cast<uint32_t>(size);
        es->err_data_flags[i] = dflags;
    }
}

void ERR_set_reason(int lib, int reason, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ERR_vset_reason(lib, reason, fmt, args);
    va_end(args);
}

// The third step is called with a null format, so the entry carries no text. The second argument
// is ignored and a fixed text is stored as the function name.
void ERR_put_error(int lib, int, int reason, const char *file, int line) {
    ERR_start_entry();
    ERR_set_location(file, line, "LIB_OBSOLETE_ERR_put_error");
    ERR_set_reason(lib, reason, nullptr);
}

// With ERR_DATA_ALLOCATED in flags the queue takes ownership and frees the text later; without it
// the text must outlive the entry. A null text changes nothing.
void ERR_set_data_text(char *text, int flags) {
    if (text == nullptr) return;
    size_t len = std::strlen(text);
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) {
        // The caller handed the text over: it must not be lost unfreed.
        if (flags & ERR_DATA_ALLOCATED) free_quiet(text);
        return;
    }
    int i = es->top;
    free_data(es, i);
    es->err_data[i] = text;
    es->err_data_size[i] = static_cast<uint32_t>(len + 1);
    es->err_data_flags[i] = flags;
}

// Appends count texts to the newest entry's own string, or starts a new one if it has none. The
// arguments must be count values of type const char *; a null one is written as "<NULL>".
void ERR_vattach_texts(int count, va_list args) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return;
    int i = es->top;
    char *buf;
    size_t size;
    constexpr int kOwnedText = ERR_DATA_ALLOCATED | ERR_DATA_STRING;
    if ((es->err_data_flags[i] & kOwnedText) == kOwnedText && es->err_data[i] != nullptr) {
        // The position gives the buffer up while it grows, so this function alone must free it or
        // put it back.
        buf = es->err_data[i];
        size = es->err_data_size[i];
        es->err_data[i] = nullptr;
        es->err_data_size[i] = 0;
        es->err_data_flags[i] = 0;
    } else {
        size = 81;
        buf = static_cast<char *>(VNR_alloc(size));
        if (buf == nullptr) return;
        buf[0] = '\0';
    }
    // The texts are copied at the running length, each once: the data of a
    // failed decoding is built on every failed attempt of the decoding walk.
    size_t len = VELNOR_bounded_strlen(buf, size);
    for (int k = 0; k < count; ++k) {
        const char *text = va_arg(args, const char *);
        if (text == nullptr) text = "<NULL>";
        const size_t at = len;
        const size_t tlen = std::strlen(text);
        len += tlen;
        // The test includes equality because the terminator needs a byte too. Starting from the
        // empty 81-byte buffer, a text of 100 characters makes len 100 and the new size 120.
        if (len >= size) {
            auto *grown = static_cast<char *>(VNR_realloc(buf, len + 20));
            if (grown == nullptr) {
                // When growing fails, the whole text goes, including what the entry held before if
                // its buffer was being extended.
                VNR_free(buf);
                return;
            }
            buf = grown;
            size = len + 20;
        }
        std::memcpy(buf + at, text, tlen);
        buf[len] = '\0';
    }
    // Top is read again, so the text lands on the entry that is newest now, even if that is no
    // longer position i.
    es = vnr_err_thread_state();
    if (es == nullptr) {
        VNR_free(buf);
        return;
    }
    i = es->top;
    clear_data_keep(es, i);
    if (es->err_data_flags[i] & ERR_DATA_ALLOCATED) free_quiet(es->err_data[i]);
    es->err_data[i] = buf;
    es->err_data_size[i] = static_cast<uint32_t>(size);
    es->err_data_flags[i] = kOwnedText;
}

void ERR_attach_texts(int count, ...) {
    va_list args;
    va_start(args, count);
    ERR_vattach_texts(count, args);
    va_end(args);
}

uint32_t ERR_take_oldest_code(void) { return fetch(0, nullptr, nullptr, nullptr, nullptr, nullptr); }
uint32_t ERR_take_oldest_code_location(const char **file, int *line) {
    return fetch(0, file, line, nullptr, nullptr, nullptr);
}
uint32_t ERR_take_oldest_code_location_data(const char **file, int *line, const char **data, int *flags) {
    return fetch(0, file, line, nullptr, data, flags);
}
uint32_t ERR_take_oldest_code_all(const char **file, int *line, const char **func, const char **data,
                                  int *flags) {
    return fetch(0, file, line, func, data, flags);
}
uint32_t ERR_peek_oldest_code(void) { return fetch(1, nullptr, nullptr, nullptr, nullptr, nullptr); }
uint32_t ERR_peek_oldest_code_location(const char **file, int *line) {
    return fetch(1, file, line, nullptr, nullptr, nullptr);
}
uint32_t ERR_peek_oldest_code_location_data(const char **file, int *line, const char **data, int *flags) {
    return fetch(1, file, line, nullptr, data, flags);
}
uint32_t ERR_peek_oldest_code_function(const char **func) {
    return fetch(1, nullptr, nullptr, func, nullptr, nullptr);
}
uint32_t ERR_peek_oldest_code_data(const char **data, int *flags) {
    return fetch(1, nullptr, nullptr, nullptr, data, flags);
}
uint32_t ERR_peek_oldest_code_all(const char **file, int *line, const char **func, const char **data,
                                  int *flags) {
    return fetch(1, file, line, func, data, flags);
}
uint32_t ERR_peek_newest_code(void) { return fetch(2, nullptr, nullptr, nullptr, nullptr, nullptr); }
uint32_t ERR_peek_newest_code_location(const char **file, int *line) {
    return fetch(2, file, line, nullptr, nullptr, nullptr);
}
uint32_t ERR_peek_newest_code_location_data(const char **file, int *line, const char **data, int *flags) {
    return fetch(2, file, line, nullptr, data, flags);
}
uint32_t ERR_peek_newest_code_function(const char **func) {
    return fetch(2, nullptr, nullptr, func, nullptr, nullptr);
}
uint32_t ERR_peek_newest_code_data(const char **data, int *flags) {
    return fetch(2, nullptr, nullptr, nullptr, data, flags);
}
uint32_t ERR_peek_newest_code_all(const char **file, int *line, const char **func, const char **data,
                                  int *flags) {
    return fetch(2, file, line, func, data, flags);
}

// Empties all 16 positions, including those outside the live range, since they can still hold
// names and data from taken entries. Owned data buffers are kept for reuse.
void ERR_clear_queue(void) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return;
    for (int i = 0; i < kN; ++i) clear_keep(es, i);
    es->top = es->bottom = 0;
}

int ERR_place_mark(void) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr || es->bottom == es->top) return 0;
    // Marks are counted on the entry, so they nest: two marks on one entry need two unwinds or
    // drops. An empty queue has no entry to carry a mark, hence the 0.
    es->err_marks[es->top]++;
    return 1;
}

// Removes entries from the newest backwards until one carries a mark, then takes one mark off that
// entry and keeps it. Without a mark the whole queue is emptied and 0 returned.
int ERR_unwind_to_mark(void) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr || es->bottom == es->top) return 0;
    while (es->bottom != es->top) {
        if (es->err_marks[es->top] > 0) {
            es->err_marks[es->top]--;
            return 1;
        }
        clear_keep(es, es->top);
        es->top = dec(es->top);
    }
    return 0;
}

// Counts the entries newer than the last mark, or all of them if there is none. Entries flagged as
// cleared count too.
int ERR_count_since_mark(void) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return 0;
    int count = 0;
    for (int top = es->top; top != es->bottom && es->err_marks[top] == 0; top = dec(top)) ++count;
    return count;
}

// Takes the newest mark off and leaves the entries in place, unlike ERR_unwind_to_mark. Returns 0
// if no entry is marked.
int ERR_drop_mark(void) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return 0;
    int top = es->top;
    while (top != es->bottom && es->err_marks[top] == 0) top = dec(top);
    if (top == es->bottom) return 0;
    es->err_marks[top]--;
    return 1;
}

int ERR_drop_newest(void) {
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr || es->bottom == es->top) return 0;
    clear_keep(es, es->top);
    es->top = dec(es->top);
    return 1;
}

ERR_QUEUE *ERR_get_queue(void) { return vnr_err_thread_state(); }

// An all-zero record is a valid empty queue: top equals bottom, and no position owns a buffer.
ERR_QUEUE *ERR_QUEUE_new(void) { return static_cast<ERR_QUEUE *>(CRYPTO_alloc_zeroed(sizeof(ERR_QUEUE), nullptr, 0)); }

void ERR_QUEUE_free(ERR_QUEUE *queue) {
    if (queue == nullptr) return;
    clear_all_full(queue);
    free_quiet(queue);
}

// Moves the task's whole queue into the record and leaves the task with an empty one. The record
// must be initialised, as by ERR_QUEUE_new, because its old contents are freed first.
void ERR_QUEUE_save(ERR_QUEUE *queue) {
    if (queue == nullptr) return;
    clear_all_full(queue);
    queue->top = queue->bottom = 0;
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return;
    // The record takes over the task's file copies and owned buffers.
    std::memcpy(queue, es, sizeof *queue);
    // Without this both records would own the same buffers and free them twice.
    std::memset(es, 0, sizeof *es);
}

// Moves only the entries newer than the last mark, oldest first, into positions 0 upwards of the
// record. The marked entry and its mark stay with the task; without a mark everything moves.
void ERR_QUEUE_save_to_mark(ERR_QUEUE *queue) {
    if (queue == nullptr) return;
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) {
        clear_all_full(queue);
        queue->top = queue->bottom = 0;
        return;
    }
    int count = 0;
    int s = es->top;
    while (s != es->bottom && es->err_marks[s] == 0) {
        ++count;
        s = dec(s);
    }
    for (int k = 0; k < count; ++k) {
        // With bottom 0, top 5 and a mark on entry 3, the walk stops at s = 3 with count 2, and
        // entries 4 and 5 go to positions 0 and 1.
        int src = (s + 1 + k) % kN;
        clear_full(queue, k);
        queue->err_flags[k] = es->err_flags[src];
        queue->err_marks[k] = 0;
        queue->err_buffer[k] = es->err_buffer[src];
        queue->err_data[k] = es->err_data[src];
        queue->err_data_size[k] = es->err_data_size[src];
        queue->err_data_flags[k] = es->err_data_flags[src];
        queue->err_file[k] = es->err_file[src];
        queue->err_line[k] = es->err_line[src];
        queue->err_func[k] = es->err_func[src];
        // The buffers now belong to the record, so the source must forget them without freeing
        // them.
        es->err_flags[src] = 0;
        es->err_buffer[src] = 0;
        es->err_data[src] = nullptr;
        es->err_data_size[src] = 0;
        es->err_data_flags[src] = 0;
        es->err_file[src] = nullptr;
        es->err_line[src] = 0;
        es->err_func[src] = nullptr;
    }
    if (count > 0) {
        es->top = s;
        queue->top = count - 1;
        // Bottom at 15 makes position 0 the oldest entry, since (15 + 1) % 16 is 0.
        queue->bottom = kN - 1;
    } else {
        queue->top = queue->bottom = 0;
    }
    for (int k = count; k < kN; ++k) clear_full(queue, k);
}

// Appends copies of the record's entries to the task's queue. The record is not changed and can be
// restored again. Marks are not carried over, and a full ring loses its oldest entries.
void ERR_QUEUE_restore(const ERR_QUEUE *queue) {
    if (queue == nullptr || queue->top == queue->bottom) return;
    ERR_QUEUE *es = vnr_err_thread_state();
    if (es == nullptr) return;
    for (int i = (queue->bottom + 1) % kN;; i = (i + 1) % kN) {
        if (!(queue->err_flags[i] & ERR_ENTRY_CLEARED)) {
            start_entry(es);
            int t = es->top;
            es->err_flags[t] = queue->err_flags[i];
            es->err_buffer[t] = queue->err_buffer[i];
            set_location(es, queue->err_file[i], queue->err_line[i], queue->err_func[i]);
            void *copy = nullptr;
            if (queue->err_data[i] != nullptr && queue->err_data_size[i] != 0)
                copy = alloc_quiet(queue->err_data_size[i]);
            if (copy != nullptr) {
                std::memcpy(copy, queue->err_data[i], queue->err_data_size[i]);
                // start_entry may have kept an owned buffer at this position; it is freed before
                // the copy takes its place.
                free_data(es, t);
                es->err_data[t] = static_cast<char *>(copy);
                es->err_data_size[t] = queue->err_data_size[i];
                // The copy is the queue's own even when the source text was not, so the flag is
                // added.
                es->err_data_flags[t] = queue->err_data_flags[i] | ERR_DATA_ALLOCATED;
            } else {
                clear_data_keep(es, t);
            }
        }
        // Tested at the end because top itself is the last entry to copy; the check on entry
        // guarantees at least one.
        if (i == queue->top) break;
    }
}

}  // extern "C"

// The transport object: creation, references, dispatch of every operation
// to the method with the callbacks around it, chains and field access.

#include "internal/bio_local.h"
#include "internal/bio_mem.h"
#include "internal/bio_net.h"
#include "internal/frame.h"
#include "internal/handle.h"
#include "internal/init_hook_table.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Routes operations on a BIO to the function slots of its method. The usual path checks the object
// and the slot, runs the user callback (which may veto), checks init, calls the slot, then runs
// the callback again with BIO_CB_RETURN, and that second result replaces the slot's own. Reads and
// writes carry a success flag in the return value and the byte count in a separate size_t; the int
// entry points merge the two again. BIOs form chains through next_bio and prev_bio, and a
// reference count decides when one is destroyed.
bool has_callback(const BIO *b) { return b->callback != nullptr || b->callback_ex != nullptr; }

// Runs the transport's callback, converting to the legacy form when only
// that one is set.
long bio_run_callback(BIO *b, int oper, const char *argp, size_t len, int argi, long argl,
                      long inret, size_t *processed) {
    // The extended callback wins when both are set and gets the arguments unconverted; the rest of
    // this function serves the legacy form.
    if (b->callback_ex)
        return b->callback_ex(b, oper, argp, len, argi, argl, static_cast<int>(inret),
                        processed);
    int bare = oper & ~BIO_CB_RETURN;
    // The legacy signature has no size_t length, so for these operations it travels in argi, and a
    // length that does not fit an int fails the operation.
    if (bare == BIO_CB_READ || bare == BIO_CB_WRITE || bare == BIO_CB_GETS) {
        if (len > INT_MAX) return -1;
        argi = static_cast<int>(len);
    }
    // A control's return value is its own result and not a success flag with a count beside it, so
    // it is passed through unconverted.
    bool after = (oper & BIO_CB_RETURN) != 0 && bare != BIO_CB_CTRL;
    // Legacy callbacks expect the byte count as the result. A write that returned 1 with
    // *processed at 5 is shown to the callback as 5; if it answers 3, *processed becomes 3 and the
    // caller gets 1.
    if (after && inret > 0 && processed) {
        if (*processed > INT_MAX) return -1;
        inret = static_cast<long>(*processed);
    }
    long ret = b->callback(b, oper, argp, argi, argl, inret);
    if (after && ret > 0 && processed) {
        *processed = static_cast<size_t>(ret);
        ret = 1;
    }
    return ret;
}

// Shared core of the write calls. A null BIO gives 0 with no error raised, unlike bio_read_intern,
// and written may be null because the count is kept in a local first.
int bio_write_intern(BIO *b, const void *data, size_t dlen, size_t *written) {
    if (written) *written = 0;
    if (!b) return 0;
    if (!b->method || !b->method->bwrite) {
        VNR_BIO_RAISE(BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    int ret;
    if (has_callback(b)) {
        ret = static_cast<int>(
            bio_run_callback(b, BIO_CB_WRITE, static_cast<const char *>(data), dlen, 0, 0, 1, nullptr));
        // The callback's refusal goes back to the caller unchanged, and the method is not called.
        if (ret <= 0) return ret;
    }
    if (!b->init) {
        VNR_BIO_RAISE(BIO_R_UNINITIALIZED);
        return -1;
    }
    size_t local = 0;
    ret = b->method->bwrite(b, static_cast<const char *>(data), dlen, &local);
    // Counts what the method reported, before the callback below gets a chance to change local.
    if (ret > 0) b->num_write += static_cast<uint64_t>(local);
    if (has_callback(b))
        ret = static_cast<int>(bio_run_callback(b, BIO_CB_WRITE | BIO_CB_RETURN,
                                                static_cast<const char *>(data), dlen, 0, 0, ret,
                                                &local));
    if (written) *written = local;
    return ret;
}

}  // namespace

// Turns a control result into a size. Errors such as -2 for a missing slot become 0, since a plain
// cast would make them huge sizes.
size_t bio_ctrl_size(BIO *b, int cmd) {
    long r = BIO_ctrl(b, cmd, 0, nullptr);
    return r < 0 ? 0 : static_cast<size_t>(r);
}

// Shared core of the read calls. The caller must supply readbytes, because it is dereferenced
// after a successful read.
int bio_read_intern(BIO *b, void *data, size_t dlen, size_t *readbytes) {
    if (!b) {
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (!b->method || !b->method->bread) {
        VNR_BIO_RAISE(BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    int ret;
    if (has_callback(b)) {
        ret = static_cast<int>(
            bio_run_callback(b, BIO_CB_READ, static_cast<const char *>(data), dlen, 0, 0, 1, nullptr));
        if (ret <= 0) return ret;
    }
    if (!b->init) {
        VNR_BIO_RAISE(BIO_R_UNINITIALIZED);
        return -1;
    }
    ret = b->method->bread(b, static_cast<char *>(data), dlen, readbytes);
    if (ret > 0) b->num_read += static_cast<uint64_t>(*readbytes);
    if (has_callback(b))
        ret = static_cast<int>(bio_run_callback(b, BIO_CB_READ | BIO_CB_RETURN,
                                                static_cast<const char *>(data), dlen, 0, 0, ret,
                                                readbytes));
    // Checked after the callback because either the method or the callback may have set the count.
    // Claiming more than dlen bytes would send the caller past the end of its buffer.
    if (ret > 0 && *readbytes > dlen) {
        VNR_BIO_RAISE(ERR_R_INTERNAL_ERROR);
        return -1;
    }
    return ret;
}

extern "C" {

// ---- creation and destruction ----------------------------------------------

BIO *BIO_new_ex(VNR_LIB_CTX *libctx, const BIO_METHOD *method) {
    if (!method) {
        // A missing method (the system-log getter returns none) is refused
        // rather than followed.
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // Zeroed memory leaves the callbacks, chain links, flags and counters empty, so only the
    // fields that differ are set below.
    auto *b = static_cast<BIO *>(VNR_zalloc(sizeof(BIO)));
    if (!b) return nullptr;
    b->libctx = libctx;
    b->method = method;
    b->shutdown = 1;
    b->references.init(1);
    if (!CRYPTO_init_extra_data(VNR_BIO_EXTRA_CLASS, b, &b->ex_data)) {
        VNR_free(b);
        return nullptr;
    }
    if (method->create) {
        // When create fails, destroy is not run: create has to undo its own work, and here just
        // the extra data and the object itself are released.
        if (!method->create(b)) {
            VNR_BIO_RAISE(ERR_R_INIT_FAIL);
            CRYPTO_release_extra_data(VNR_BIO_EXTRA_CLASS, b, &b->ex_data);
            VNR_free(b);
            return nullptr;
        }
    } else {
        // A method without a create step has nothing to set up, so the BIO is usable at once. With
        // one, init stays 0 until create or a later step sets it.
        b->init = 1;
    }
    return b;
}

BIO *BIO_new(const BIO_METHOD *method) { return BIO_new_ex(nullptr, method); }

// Succeeds when the count after the increment is above 1, which means the object was already held
// by someone.
int BIO_up_ref(BIO *b) { return b && b->references.up() > 1 ? 1 : 0; }

// Drops one reference and tears the object down when none remain. The result is 1 in both cases,
// so it does not tell the caller whether the object is gone.
int BIO_free(BIO *b) {
    if (!b) return 0;
    if (b->references.down() > 0) return 1;
    if (has_callback(b)) {
        long r = bio_run_callback(b, BIO_CB_FREE, nullptr, 0, 0, 0, 1, nullptr);
        if (r <= 0) return 0;
    }
    // The method's destroy runs while the extra data and the object still exist, so it can use
    // both.
    if (b->method && b->method->destroy) b->method->destroy(b);
    CRYPTO_release_extra_data(VNR_BIO_EXTRA_CLASS, b, &b->ex_data);
    VNR_free(b);
    return 1;
}

void BIO_free_void(BIO *b) { BIO_free(b); }

void BIO_free_all(BIO *b) {
    while (b) {
        // The count and the link are read before BIO_free, since b may no longer exist afterwards.
        // In a chain A, B, C where B has two references, A is destroyed, B drops to one and C is
        // left alone.
        int32_t refs = b->references.get();
        BIO *next = b->next_bio;
        BIO_free(b);
        // An element someone else still holds ends the walk: what follows
        // belongs to that holder's chain too.
        if (refs > 1) break;
        b = next;
    }
}

BIO *BIO_duplicate_chain(BIO *in) {
    vnr::handle<BIO, BIO_free_all> ret;  // the copy so far, freed on failure
    BIO *last = nullptr;
    for (BIO *b = in; b; b = b->next_bio) {
        BIO *nb = BIO_new_ex(nullptr, b->method);
        if (!nb) return nullptr;
        nb->callback = b->callback;
        nb->callback_ex = b->callback_ex;
        nb->cb_arg = b->cb_arg;
        nb->init = b->init;
        nb->shutdown = b->shutdown;
        nb->flags = b->flags;
        nb->num = b->num;
        // The common fields are copied first; the method then gets the new BIO through
        // BIO_CTRL_DUP to carry over its private state. A result of zero or less abandons the
        // whole copy.
        if (BIO_ctrl(b, BIO_CTRL_DUP, 0, nb) <= 0 ||
            !CRYPTO_copy_extra_data(VNR_BIO_EXTRA_CLASS, &nb->ex_data, &b->ex_data)) {
            // nb is not linked into the copy yet, so it is freed by itself; the handle frees the
            // elements copied before it.
            BIO_free(nb);
            return nullptr;
        }
        if (!ret) {
            ret.reset(nb);
        } else {
            // Appending to the last element instead of the head spares BIO_push a walk along the
            // copy.
            BIO_push(last, nb);
        }
        last = nb;
    }
    return ret.release();
}

// ---- moving bytes ------------------------------------------------------------

int BIO_read(BIO *b, void *data, int dlen) {
    if (dlen < 0) return 0;
    // This shortcut calls the memory reader directly and skips bio_read_intern, so the byte
    // counter has to be updated here.
    if (b && vnr_bio_is_plain_mem(b)) {
        int ret = vnr_bio_mem_read_in(b, static_cast<char *>(data), dlen);
        if (ret > 0) b->num_read += static_cast<uint64_t>(ret);
        return ret;
    }
    size_t n = 0;
    int ret = bio_read_intern(b, data, static_cast<size_t>(dlen), &n);
    // A successful bio_read_intern has checked that n is at most dlen, so the count fits an int.
    if (ret > 0) ret = static_cast<int>(n);
    return ret;
}

// Reduces the result to 1 or 0: end of data, a retry and an error all come back as 0.
int BIO_read_ex(BIO *b, void *data, size_t dlen, size_t *readbytes) {
    return bio_read_intern(b, data, dlen, readbytes) > 0;
}

int BIO_write(BIO *b, const void *data, int dlen) {
    // An empty write returns 0 here without reaching the method or the callback, whereas
    // BIO_write_ex reports it as a success.
    if (dlen <= 0) return 0;
    if (b && vnr_bio_is_plain_mem(b)) {
        int ret = vnr_bio_mem_write_in(b, static_cast<const char *>(data), dlen);
        if (ret > 0) b->num_write += static_cast<uint64_t>(ret);
        return ret;
    }
    size_t n = 0;
    int ret = bio_write_intern(b, data, static_cast<size_t>(dlen), &n);
    if (ret > 0) ret = static_cast<int>(n);
    return ret;
}

int BIO_write_ex(BIO *b, const void *data, size_t dlen, size_t *written) {
    // A null BIO is not let through as a successful empty write; it goes on to bio_write_intern,
    // which returns 0.
    if (dlen == 0 && b) {
        if (written) *written = 0;
        return 1;
    }
    return bio_write_intern(b, data, dlen, written) > 0;
}

int BIO_puts(BIO *b, const char *text) {
    if (!b) {
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (!b->method || !b->method->bputs) {
        VNR_BIO_RAISE(BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    long ret;
    if (has_callback(b)) {
        ret = bio_run_callback(b, BIO_CB_PUTS, text, 0, 0, 0, 1, nullptr);
        if (ret <= 0) return static_cast<int>(ret);
    }
    if (!b->init) {
        VNR_BIO_RAISE(BIO_R_UNINITIALIZED);
        return -1;
    }
    size_t written = 0;
    ret = b->method->bputs(b, text);
    // Splits the slot's byte count into the flag and count form that bio_run_callback works with.
    // A bputs result of 12 adds 12 to num_write and leaves written at 12 and ret at 1.
    if (ret > 0) {
        b->num_write += static_cast<uint64_t>(ret);
        written = static_cast<size_t>(ret);
        ret = 1;
    }
    if (has_callback(b))
        ret = bio_run_callback(b, BIO_CB_PUTS | BIO_CB_RETURN, text, 0, 0, 0, ret, &written);
    if (ret > 0) {
        // The callback may have replaced written, so its range is checked before the cast to int.
        if (written > INT_MAX) {
            VNR_BIO_RAISE(BIO_R_LENGTH_TOO_LONG);
            return -1;
        }
        return static_cast<int>(written);
    }
    return static_cast<int>(ret);
}

// Reads a line through the method's bgets. A size of 0 is passed on to the method; a negative one
// is refused here, before it is cast to size_t for the callback.
int BIO_gets(BIO *b, char *buf, int size) {
    if (!b) {
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (!b->method || !b->method->bgets) {
        VNR_BIO_RAISE(BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    if (size < 0) {
        VNR_BIO_RAISE(BIO_R_INVALID_ARGUMENT);
        return -1;
    }
    long ret;
    if (has_callback(b)) {
        ret = bio_run_callback(b, BIO_CB_GETS, buf, static_cast<size_t>(size), 0, 0, 1, nullptr);
        if (ret <= 0) return static_cast<int>(ret);
    }
    if (!b->init) {
        VNR_BIO_RAISE(BIO_R_UNINITIALIZED);
        return -1;
    }
    size_t readbytes = 0;
    ret = b->method->bgets(b, buf, size);
    if (ret > 0) {
        readbytes = static_cast<size_t>(ret);
        ret = 1;
    }
    if (has_callback(b))
        ret = bio_run_callback(b, BIO_CB_GETS | BIO_CB_RETURN, buf, static_cast<size_t>(size), 0, 0,
                               ret, &readbytes);
    // A count above size, from the method or the callback, cannot describe what is in buf and
    // becomes -1.
    if (ret > 0) ret = readbytes > static_cast<size_t>(size) ? -1 : static_cast<long>(readbytes);
    return static_cast<int>(ret);
}

// Builds a line from one-byte reads, so it needs bread and not bgets, and a callback runs around
// each byte. The newline is kept and counted: "ab\ncd" with size 8 stores "ab\n" and returns 3.
int BIO_get_line(BIO *b, char *buf, int size) {
    if (!buf) {
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (size <= 0) {
        VNR_BIO_RAISE(BIO_R_INVALID_ARGUMENT);
        return -1;
    }
    *buf = '\0';
    if (!b) {
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (!b->init) {
        VNR_BIO_RAISE(BIO_R_UNINITIALIZED);
        return -1;
    }
    char *p = buf;
    int ret = 0;
    size_t got = 0;
    // Leaves room for the terminator: size 5 takes at most 4 characters, and size 1 reads nothing.
    while (p - buf < size - 1) {
        got = 0;
        ret = bio_read_intern(b, p, 1, &got);
        if (ret <= 0 || got == 0) {
            // Clearing got marks that the loop ended on a failed read and not on a newline or a
            // full buffer; the return value below depends on it.
            got = 0;
            break;
        }
        if (*p++ == '\n') break;
    }
    *p = '\0';
    int count = static_cast<int>(p - buf);
    if (got > 0) return count;
    // At end of data a last line without a newline still counts, and an empty one gives 0.
    // Otherwise the read's own result is returned, even if some bytes are already in buf.
    if (BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr) != 0) return count;
    return ret;
}

// Sends a command to the method. A null BIO gives -1 and a missing slot -2; other values come from
// the method or the callback. The callback sees cmd as argi, larg as argl and parg as argp.
long BIO_ctrl(BIO *b, int cmd, long larg, void *parg) {
    if (!b) return -1;
    if (!b->method || !b->method->ctrl) {
        VNR_BIO_RAISE(BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    long ret;
    if (has_callback(b)) {
        ret = bio_run_callback(b, BIO_CB_CTRL, static_cast<const char *>(parg), 0, cmd, larg, 1,
                               nullptr);
        if (ret <= 0) return ret;
    }
    ret = b->method->ctrl(b, cmd, larg, parg);
    if (has_callback(b))
        ret = bio_run_callback(b, BIO_CB_CTRL | BIO_CB_RETURN, static_cast<const char *>(parg), 0,
                               cmd, larg, ret, nullptr);
    return ret;
}

long BIO_callback_ctrl(BIO *b, int cmd, BIO_info_cb fp) {
    if (!b) return -2;
    if (!b->method || !b->method->callback_ctrl || cmd != BIO_CTRL_SET_CALLBACK) {
        VNR_BIO_RAISE(BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    long ret;
    // The callback is given the address of fp and not the function pointer itself. It points at
    // this call's parameter, so it must not be kept after the call.
    const char *argp = reinterpret_cast<const char *>(&fp);
    if (has_callback(b)) {
        ret = bio_run_callback(b, BIO_CB_CTRL, argp, 0, cmd, 0, 1, nullptr);
        if (ret <= 0) return ret;
    }
    ret = b->method->callback_ctrl(b, cmd, fp);
    if (has_callback(b))
        ret = bio_run_callback(b, BIO_CB_CTRL | BIO_CB_RETURN, argp, 0, cmd, 0, ret, nullptr);
    return ret;
}

}  // extern "C"

namespace {

// Shared body of the two batch calls; send picks the slot, the callback code and the function name
// used in errors. processed must not be null, since the early failures store 0 through it.
int bio_mmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
             size_t *processed, bool send) {
    const char *func = send ? "BIO_sendmmsg" : "BIO_recvmmsg";
    if (!b) {
        *processed = 0;
        VNR_BIO_RAISE_FOR(func, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    vnr::callback<BIO_mmsg_fn> fn = b->method ? (send ? b->method->bsendmmsg : b->method->brecvmmsg) : nullptr;
    if (!fn) {
        *processed = 0;
        VNR_BIO_RAISE_FOR(func, BIO_R_UNSUPPORTED_METHOD);
        return 0;
    }
    int code = send ? BIO_CB_SENDMMSG : BIO_CB_RECVMMSG;
    // The callback signature has no room for these arguments, so it gets a pointer to this bundle,
    // valid only during the call.
    BIO_MMSG_CB_ARGS args = {msg, stride, num_msg, flags, processed};
    const char *argp = reinterpret_cast<const char *>(&args);
    if (has_callback(b)) {
        long r = bio_run_callback(b, code, argp, 0, 0, 0, 1, nullptr);
        // Just a zero stops the call here. A negative result, which vetoes the other operations,
        // lets this one go on.
        if (r == 0) return 0;
    }
    if (!b->init) {
        *processed = 0;
        VNR_BIO_RAISE_FOR(func, BIO_R_UNINITIALIZED);
        return 0;
    }
    int ret = fn(b, msg, stride, num_msg, flags, processed);
    if (has_callback(b))
        ret = static_cast<int>(bio_run_callback(b, code | BIO_CB_RETURN, argp,
                                                static_cast<size_t>(ret), 0, 0, ret, nullptr));
    return ret;
}

}  // namespace

extern "C" {

int BIO_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                 size_t *msgs_processed) {
    return bio_mmsg(b, msg, stride, num_msg, flags, msgs_processed, true);
}

int BIO_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                 size_t *msgs_processed) {
    return bio_mmsg(b, msg, stride, num_msg, flags, msgs_processed, false);
}

// ---- control shortcuts -------------------------------------------------------

long BIO_ctrl_int_arg(BIO *b, int cmd, long larg, int iarg) {
    // The control takes a pointer, so the value is given an address in this frame; the method must
    // not keep it.
    int i = iarg;
    return BIO_ctrl(b, cmd, larg, &i);
}

void *BIO_ctrl_get_pointer(BIO *b, int cmd, long larg) {
    // Stays null if the control reports success without storing anything, so the caller then gets
    // null too.
    void *p = nullptr;
    if (BIO_ctrl(b, cmd, larg, &p) <= 0) return nullptr;
    return p;
}

size_t BIO_pending_bytes(BIO *b) { return bio_ctrl_size(b, BIO_CTRL_PENDING); }

size_t BIO_pending_write_bytes(BIO *b) { return bio_ctrl_size(b, BIO_CTRL_WPENDING); }

int BIO_get_read_poll_descriptor(BIO *b, BIO_POLL_DESCRIPTOR *desc) {
    return static_cast<int>(BIO_ctrl(b, BIO_CTRL_GET_RPOLL_DESCRIPTOR, 0, desc));
}

int BIO_get_write_poll_descriptor(BIO *b, BIO_POLL_DESCRIPTOR *desc) {
    return static_cast<int>(BIO_ctrl(b, BIO_CTRL_GET_WPOLL_DESCRIPTOR, 0, desc));
}

// ---- chains ------------------------------------------------------------------

BIO *BIO_push(BIO *head, BIO *b) {
    if (!head) return b;
    BIO *last = head;
    while (last->next_bio) last = last->next_bio;
    // b may be the head of a chain of its own; its followers stay attached and come along.
    last->next_bio = b;
    if (b) b->prev_bio = last;
    // The head is told after the links are in place, with the former tail as the argument.
    BIO_ctrl(head, BIO_CTRL_PUSH, 0, last);
    return head;
}

BIO *BIO_pop(BIO *b) {
    if (!b) return nullptr;
    BIO *ret = b->next_bio;
    // Sent before unlinking, so the method can still reach its neighbours. Popping B from A, B, C
    // then joins A to C and returns C.
    BIO_ctrl(b, BIO_CTRL_POP, 0, b);
    if (b->prev_bio) b->prev_bio->next_bio = b->next_bio;
    if (b->next_bio) b->next_bio->prev_bio = b->prev_bio;
    b->next_bio = nullptr;
    b->prev_bio = nullptr;
    return ret;
}

BIO *BIO_next(BIO *b) { return b ? b->next_bio : nullptr; }

// Sets the forward link alone. The prev_bio of next stays as it was, and BIO_pop relies on it to
// unlink an element.
void BIO_set_next(BIO *b, BIO *next) { b->next_bio = next; }

BIO *BIO_find_type(BIO *b, int type) {
    if (!b) {
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // A type with a nonzero low byte must match exactly; one with a zero low byte is a set of
    // class bits. So 0x0207 finds just that type, while 0x0200 also finds 0x0207 or any other type
    // with that bit.
    bool exact = (type & 0xFF) != 0;
    for (; b; b = b->next_bio) {
        if (!b->method) continue;
        int mt = b->method->type;
        if (exact ? mt == type : (mt & type) != 0) return b;
    }
    return nullptr;
}

// Finds the last BIO in the unbroken run of those asking for a retry. If A and B have the flag and
// C has not, the result is B with its reason; if b itself lacks the flag, b is returned. b must
// not be null.
BIO *BIO_get_retry_transport(BIO *b, int *reason) {
    BIO *last = b, *cur = b;
    for (;;) {
        if (!(cur->flags & BIO_FLAGS_SHOULD_RETRY)) break;
        last = cur;
        cur = cur->next_bio;
        if (!cur) break;
    }
    if (reason) *reason = last->retry_reason;
    return last;
}

void BIO_copy_retry_from_next(BIO *b) {
    // The bits are added to those already in b, so old retry bits stay unless they were cleared
    // beforehand. b must have a successor.
    b->flags |= b->next_bio->flags & (BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    b->retry_reason = b->next_bio->retry_reason;
}

// ---- fields --------------------------------------------------------------------

void BIO_set_data(BIO *b, void *data) { b->ptr = data; }
void *BIO_get_data(BIO *b) { return b->ptr; }
void BIO_set_init(BIO *b, int init) { b->init = init; }
int BIO_get_init(BIO *b) { return b->init; }
void BIO_set_close_flag(BIO *b, int flag) { b->shutdown = flag; }
int BIO_get_close_flag(BIO *b) { return b->shutdown; }
// Adds bits and leaves the others alone; removing them takes BIO_clear_flags.
void BIO_set_flags(BIO *b, int flags) { b->flags |= flags; }
void BIO_clear_flags(BIO *b, int flags) { b->flags &= ~flags; }
// Returns the matching bits themselves, not 0 or 1.
int BIO_test_flags(const BIO *b, int flags) { return b->flags & flags; }
void BIO_set_callback_legacy(BIO *b, BIO_callback_fn cb) { b->callback = vnr::outside(cb); }
BIO_callback_fn BIO_get_callback_legacy(const BIO *b) { return b->callback.get(); }
void BIO_set_callback_ext(BIO *b, BIO_callback_fn_ex cb) { b->callback_ex = vnr::outside(cb); }
BIO_callback_fn_ex BIO_get_callback_ext(const BIO *b) { return b->callback_ex.get(); }
void BIO_set_callback_argument(BIO *b, char *arg) { b->cb_arg = arg; }
char *BIO_get_callback_argument(const BIO *b) { return b->cb_arg; }
void BIO_set_retry_reason(BIO *b, int reason) { b->retry_reason = reason; }
int BIO_get_retry_reason(BIO *b) { return b->retry_reason; }
int BIO_get_method_type(const BIO *b) { return b->method->type; }
const char *BIO_get_method_name(const BIO *b) { return b->method->name; }
// Null is accepted here and counts as 0, unlike in the plain field getters above.
uint64_t BIO_bytes_read(const BIO *b) { return b ? b->num_read : 0; }
uint64_t BIO_bytes_written(const BIO *b) { return b ? b->num_write : 0; }
int BIO_set_extra_data(BIO *b, int index, void *value) { return CRYPTO_set_ex_data(&b->ex_data, index, value); }
void *BIO_get_extra_data(BIO *b, int index) { return CRYPTO_get_extra_data(&b->ex_data, index); }

int BIO_write_indent(BIO *b, int indent, int max) {
    if (indent < 0) indent = 0;
    // A limit below zero makes indent negative, so the loop writes nothing and the call succeeds.
    if (indent > max) indent = max;
    while (indent-- > 0)
        if (BIO_puts(b, " ") != 1) return 0;
    return 1;
}

}  // extern "C"

// Library clean-up of the transport layer: the socket layer's clean-up and
// the address-lookup lock.
void bio_library_cleanup(void) {
    bio_sock_cleanup();
    vnr_bio_addr_cleanup();
}

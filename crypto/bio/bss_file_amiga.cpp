// The file transport over dos.library file handles.

#include "internal/bio_local.h"
#include "internal/bio_path.h"
#include "internal/frame.h"

#include <climits>
#include <cstring>

namespace {

constexpr int32 kFileBufferSize = 16384;

DOSIFace *dos() { return vnr_g().frame.dos; }

// The error number that stands for a DOS error code.
int dos_errno(int32 code) {
    struct Pair {
        int32 dos;
        int err;
    };
    static constexpr Pair table[] = {
        {ERROR_NO_FREE_STORE, 12},          // ENOMEM
        {ERROR_OBJECT_IN_USE, 16},          // EBUSY
        {ERROR_OBJECT_EXISTS, 17},          // EEXIST
        {ERROR_DIR_NOT_FOUND, 2},           // ENOENT
        {ERROR_OBJECT_NOT_FOUND, 2},        // ENOENT
        {ERROR_ACTION_NOT_KNOWN, 22},       // EINVAL
        {ERROR_INVALID_COMPONENT_NAME, 22}, // EINVAL
        {ERROR_INVALID_LOCK, 9},            // EBADF
        {ERROR_OBJECT_WRONG_TYPE, 21},      // EISDIR
        {ERROR_SEEK_ERROR, 29},             // ESPIPE
        {ERROR_DISK_FULL, 28},              // ENOSPC
        {ERROR_DELETE_PROTECTED, 13},       // EACCES
        {ERROR_WRITE_PROTECTED, 30},        // EROFS
        {ERROR_READ_PROTECTED, 13},         // EACCES
    };
    for (const Pair &p : table)
        if (p.dos == code) return p.err;
    return 5;  // EIO
}

BPTR handle(BIO *b) { return static_cast<BPTR>(b->ptr); }

// Reports a failed open for the calling entry point: the system error with
// the failed call, then the transport's own reason.
void raise_open_failure(const char *func, int line, const char *name, const char *mode,
                        bool distinguish_missing) {
    int32 code = dos()->IoErr(dos());
    ERR_start_entry();
    ERR_set_location(VNR_ERR_FILE, line, func);
    ERR_set_reason(ERR_LIB_SYS, dos_errno(code), "FOpenFromMode('%s','%s')", name, mode);
    ERR_start_entry();
    ERR_set_location(VNR_ERR_FILE, line, func);
    ERR_set_reason(ERR_LIB_BIO,
                   distinguish_missing && code == ERROR_OBJECT_NOT_FOUND ? BIO_R_NO_SUCH_FILE
                                                                         : ERR_R_SYS_LIB,
                   nullptr);
}

// Opens name with the DOS mode chosen by the first character of mode;
// "a" also moves to the end.  NULL for an unknown mode.
BPTR open_by_mode(const char *name, const char *mode) {
    int32 dmode;
    switch (mode[0]) {
    case 'r': dmode = MODE_OLDFILE; break;
    case 'w': dmode = MODE_NEWFILE; break;
    case 'a': dmode = MODE_READWRITE; break;
    default:
        // Nothing was opened: the error code is that of an unknown action.
        dos()->SetIoErr(dos(), ERROR_ACTION_NOT_KNOWN);
        return nullptr;
    }
    BPTR fh = dos()->FOpen(dos(), name, dmode, kFileBufferSize);
    if (fh && mode[0] == 'a' && dos()->GetFilePosition(dos(), fh) != -1)
        dos()->ChangeFilePosition(dos(), fh, 0, OFFSET_END);
    return fh;
}

void release_handle(BIO *b) {
    if (b->shutdown && b->init && handle(b)) dos()->FClose(dos(), handle(b));
    b->ptr = nullptr;
    b->init = 0;
}

int dosfile_new(BIO *b) {
    b->ptr = nullptr;
    b->init = 0;
    b->num = 0;
    return 1;
}

int dosfile_free(BIO *b) {
    if (!b) return 0;
    if (!b->shutdown) return 0;
    release_handle(b);
    return 1;
}

int file_read(BIO *b, char *out, int outl) {
    if (!b->init || outl == 0 || !out) return 0;
    dos()->SetIoErr(dos(), 0);
    uint32 n = dos()->FRead(dos(), handle(b), out, 1, static_cast<uint32>(outl));
    if (n != 0) return static_cast<int>(n);
    int32 code = dos()->IoErr(dos());
    if (code == 0) return 0;
    VNR_RAISE(ERR_LIB_SYS, dos_errno(code));
    VNR_BIO_RAISE(ERR_R_SYS_LIB);
    return -1;
}

int dosfile_write(BIO *b, const char *in, int inl) {
    if (!b->init || inl <= 0 || !in) return 0;
    return static_cast<int>(dos()->FWrite(dos(), handle(b), in, 1, static_cast<uint32>(inl)));
}

int dosfile_puts(BIO *b, const char *text) {
    if (!b->init || !text) return 0;
    size_t n = std::strlen(text);
    if (n == 0) return 0;
    return static_cast<int>(
        dos()->FWrite(dos(), handle(b), text, 1, static_cast<uint32>(n > INT_MAX ? INT_MAX : n)));
}

int dosfile_gets(BIO *b, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    *buf = '\0';
    // A transport without a handle has no line to give.
    if (!b->init || !handle(b)) return 0;
    uint32 len = static_cast<uint32>(size);
    // Before version 39 the line read could store one byte too many.
    if (vnr_g().frame.dos_base && vnr_g().frame.dos_base->lib_Version < 39) len -= 1;
    if (len == 0 || !dos()->FGets(dos(), handle(b), buf, len)) return 0;
    return static_cast<int>(std::strlen(buf));
}

long file_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BPTR fh = handle(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
    case BIO_C_FILE_SEEK: {
        if (!fh) return -1;
        int64 pos = dos()->GetFilePosition(dos(), fh);
        if (pos == -1) return -1;
        if (!dos()->ChangeFilePosition(dos(), fh, num, OFFSET_BEGINNING)) return -1;
        return static_cast<long>(pos);
    }
    case BIO_CTRL_EOF: {
        // The position against the size, asked without moving: a move to
        // the end and back would throw away the handle's read buffer, which
        // the next read then fills again.
        if (!fh) return 0;
        int64 p = dos()->GetFilePosition(dos(), fh);
        if (p < 0) return 0;
        int64 e = dos()->GetFileSize(dos(), fh);
        return e >= 0 && p == e ? 1 : 0;
    }
    case BIO_CTRL_INFO:
    case BIO_C_FILE_TELL: {
        if (!fh) return -1;
        int64 pos = dos()->GetFilePosition(dos(), fh);
        if (pos == -1 || !dos()->ChangeFilePosition(dos(), fh, 0, OFFSET_CURRENT)) return -1;
        return static_cast<long>(pos);
    }
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_FLUSH:
        if (fh) dos()->FFlush(dos(), fh);
        return 1;
    case BIO_CTRL_DUP:
        return 1;
    case BIO_C_SET_FILE_PTR:
        release_handle(b);
        b->ptr = ptr;
        b->init = 1;
        b->shutdown = static_cast<int>(num & BIO_CLOSE);
        return 1;
    case BIO_C_GET_FILE_PTR:
        if (ptr) *static_cast<void **>(ptr) = b->ptr;
        return 1;
    case BIO_C_SET_FILENAME: {
        release_handle(b);
        b->shutdown = static_cast<int>(num & BIO_CLOSE);
        const char *mode;
        if (num & BIO_FP_APPEND)
            mode = (num & BIO_FP_READ) ? "a+" : "a";
        else if ((num & BIO_FP_READ) && (num & BIO_FP_WRITE))
            mode = "r+";
        else if (num & BIO_FP_WRITE)
            mode = "w";
        else if (num & BIO_FP_READ)
            mode = "r";
        else {
            VNR_BIO_RAISE(BIO_R_BAD_FOPEN_MODE);
            return 0;
        }
        const char *name = static_cast<const char *>(ptr);
        BPTR nfh = name ? open_by_mode(name, mode) : nullptr;
        if (!nfh) {
            if (!name) dos()->SetIoErr(dos(), ERROR_OBJECT_NOT_FOUND);
            raise_open_failure(__func__, __LINE__, name ? name : "", mode, false);
            return 0;
        }
        b->ptr = nfh;
        b->init = 1;
        return 1;
    }
    default:
        return 0;
    }
}

constexpr BIO_METHOD dosfile_method = {
    BIO_TYPE_FILE, const_cast<char *>("FILE pointer (Amiga)"), bio_write_via_int, dosfile_write,
    bio_read_via_int, file_read, dosfile_puts, dosfile_gets, file_ctrl, dosfile_new,
    dosfile_free, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_dosfile(void) { return &dosfile_method; }

BIO *BIO_new_dosfile(void *fh, int close_flag) {
    BIO *b = BIO_new(&dosfile_method);
    if (!b) return nullptr;
    BIO_ctrl(b, BIO_C_SET_FILE_PTR, close_flag, fh);
    return b;
}

BIO *BIO_new_file(const char *name, const char *mode) {
    if (!name || !mode) {
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    BPTR fh = open_by_mode(name, mode);
    if (!fh) {
        raise_open_failure(__func__, __LINE__, name, mode, true);
        return nullptr;
    }
    BIO *b = BIO_new(&dosfile_method);
    if (!b) {
        dos()->FClose(dos(), fh);
        return nullptr;
    }
    long flags = std::strchr(mode, 'b') ? BIO_CLOSE : (BIO_CLOSE | BIO_FP_TEXT);
    BIO_ctrl(b, BIO_C_SET_FILE_PTR, flags, fh);
    return b;
}

}  // extern "C"

// A file opens for reading; a directory refuses to open as the wrong kind
// of object.
vnr_path_kind vnr_path_status(const char *path, int *err) {
    BPTR fh = dos()->FOpen(dos(), path, MODE_OLDFILE, 0);
    if (fh != nullptr) {
        dos()->FClose(dos(), fh);
        return vnr_path_kind::file;
    }
    int32 code = dos()->IoErr(dos());
    if (code == ERROR_OBJECT_WRONG_TYPE) return vnr_path_kind::directory;
    *err = dos_errno(code);
    return vnr_path_kind::missing;
}

// Simulated dos.library: environment variables from the host environment,
// the per-task error code, segment-list information and path joining.

#include "sim_internal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <stdio_ext.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Maps DOS file, variable and path calls onto the host's stdio and environment. Opening turns the
// name into a host path, opens a descriptor and wraps it in a stream owned by the handle, which
// the other file calls use until dos_fclose frees it. Host errors pass through one translation
// into a per-thread code that IoErr reads. The assigned directory and a countdown of forced read
// and write failures are shared by all threads.
struct SimFileHandle {
    FILE *fp = nullptr;
    char *buffer = nullptr;
};

namespace {

// File calls that succeed do not reset this, so it tells something only after a call has reported
// failure.
thread_local int32 t_ioerr = 0;

// The lock covers the directory and its set flag, which must change together; the two atomics are
// used without it.
struct DosFiles {
    std::mutex lock;
    std::string dravik_dir;
    bool dravik_set = false;
    std::atomic<long> fail_count{0};
    std::atomic<int32> fail_code{0};
};

DosFiles &files() {
    static DosFiles f;
    return f;
}

// Several host errors share one DOS code, and those not listed end up as ERROR_NOT_A_DOS_DISK.
int32 dos_code_from_host(int e) {
    switch (e) {
    case ENOENT: return ERROR_OBJECT_NOT_FOUND;
    case ENOTDIR: return ERROR_DIR_NOT_FOUND;
    case ENOMEM: return ERROR_NO_FREE_STORE;
    case EACCES:
    case EPERM: return ERROR_READ_PROTECTED;
    case EROFS: return ERROR_WRITE_PROTECTED;
    case EEXIST: return ERROR_OBJECT_EXISTS;
    case EBUSY:
    case ETXTBSY: return ERROR_OBJECT_IN_USE;
    case EISDIR: return ERROR_OBJECT_WRONG_TYPE;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_COMPONENT_NAME;
    case ESPIPE: return ERROR_SEEK_ERROR;
    default: return ERROR_NOT_A_DOS_DISK;
    }
}

// Turns a DOS name into a host path: "Dravik:" (in any case) stands for the
// assigned directory; every other name is used as it is.
bool host_path(const char *name, std::string &out) {
    static const char kAssign[] = "dravik:";
    // sizeof counts the closing zero, so n is 7 and name + n is the first character after the
    // colon.
    size_t n = sizeof kAssign - 1;
    if (strncasecmp(name, kAssign, n) != 0) {
        out = name;
        return true;
    }
    std::lock_guard<std::mutex> g(files().lock);
    if (!files().dravik_set) return false;
    out = files().dravik_dir;
    const char *rest = name + n;
    if (*rest) {
        // With "/data" assigned, "Dravik:a/b" becomes "/data/a/b", while "Dravik:" alone stays
        // "/data".
        if (!out.empty() && out.back() != '/') out += '/';
        out += rest;
    }
    return true;
}

// Uses up one forced failure if any is left: with a count of 2, two calls fail and the third goes
// through.
bool io_fault() {
    long n = files().fail_count.load();
    while (n > 0) {
        // A failed exchange reloads n, so the loop tests the fresh count and racing threads cannot
        // take it below zero.
        if (files().fail_count.compare_exchange_weak(n, n - 1)) {
            t_ioerr = files().fail_code.load();
            return true;
        }
    }
    return false;
}

BPTR dos_fopen(DOSIFace *, CONST_STRPTR name, int32 mode, int32 bufsize) {
    std::string path;
    if (!name || !host_path(name, path)) {
        t_ioerr = ERROR_OBJECT_NOT_FOUND;
        return nullptr;
    }
    int flags;
    switch (mode) {
    // MODE_OLDFILE needs an existing file, MODE_NEWFILE empties or creates one, and MODE_READWRITE
    // creates one if needed but keeps old contents.
    case MODE_OLDFILE: flags = O_RDWR; break;
    case MODE_NEWFILE: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case MODE_READWRITE: flags = O_RDWR | O_CREAT; break;
    default: t_ioerr = ERROR_ACTION_NOT_KNOWN; return nullptr;
    }
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    // An existing file that refuses writing is tried again for reading only; if that fails too,
    // the second errno is the one reported.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR) && mode == MODE_OLDFILE)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        t_ioerr = dos_code_from_host(errno);
        return nullptr;
    }
    struct stat st;
    // A read-only open succeeds on a directory, so the retry above can deliver one; it is turned
    // away here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        t_ioerr = ERROR_OBJECT_WRONG_TYPE;
        return nullptr;
    }
    // The stream mode must fit the descriptor's access, and either open may have supplied it, so
    // the descriptor itself is asked.
    int acc = fcntl(fd, F_GETFL) & O_ACCMODE;
    FILE *fp = fdopen(fd, acc == O_RDONLY ? "r" : "r+");
    if (!fp) {
        t_ioerr = dos_code_from_host(errno);
        ::close(fd);
        return nullptr;
    }
    auto *fh = new SimFileHandle;
    fh->fp = fp;
    if (bufsize > 0) {
        fh->buffer = static_cast<char *>(std::malloc(static_cast<size_t>(bufsize)));
        // setvbuf has to come before any other use of the stream. If malloc failed, the stream
        // keeps its default buffering and the open still succeeds.
        if (fh->buffer) setvbuf(fp, fh->buffer, _IOFBF, static_cast<size_t>(bufsize));
    }
    return fh;
}

BOOL dos_fclose(DOSIFace *, BPTR fh) {
    if (!fh) return TRUE;
    // fclose may still write out of fh->buffer, so the buffer is freed only afterwards. The handle
    // is gone even when the result is FALSE.
    int r = std::fclose(fh->fp);
    if (r != 0) t_ioerr = dos_code_from_host(errno);
    std::free(fh->buffer);
    delete fh;
    return r == 0 ? TRUE : FALSE;
}

uint32 dos_fread(DOSIFace *, BPTR fh, APTR block, uint32 blocklen, uint32 number) {
    if (!fh || !block || blocklen == 0 || number == 0) return 0;
    // Tested after the arguments, so a call with nothing to do does not use up a forced failure.
    if (io_fault()) return 0;
    // The count is in whole blocks: with 10 bytes left and a blocklen of 4 the result is 2. A
    // short count at end of file leaves the error code alone.
    size_t n = std::fread(block, blocklen, number, fh->fp);
    if (n < number && std::ferror(fh->fp)) {
        t_ioerr = dos_code_from_host(errno);
        // The error flag is sticky; left set, it would make a later short read at end of file look
        // like a failure.
        std::clearerr(fh->fp);
    }
    return static_cast<uint32>(n);
}

uint32 dos_fwrite(DOSIFace *, BPTR fh, const void *block, uint32 blocklen, uint32 number) {
    if (!fh || !block || blocklen == 0 || number == 0) return 0;
    if (io_fault()) return 0;
    // Success may only mean that the data reached the stream's buffer; a full disk can then show
    // up first at a flush, seek or close.
    size_t n = std::fwrite(block, blocklen, number, fh->fp);
    if (n < number) {
        t_ioerr = dos_code_from_host(errno);
        std::clearerr(fh->fp);
    }
    return static_cast<uint32>(n);
}

STRPTR dos_fgets(DOSIFace *, BPTR fh, STRPTR buffer, uint32 buflen) {
    if (!fh || !buffer || buflen == 0) return nullptr;
    if (io_fault()) return nullptr;
    // One byte holds just the terminator, so the call returns null without touching the stream.
    if (buflen == 1) {
        buffer[0] = 0;
        return nullptr;
    }
    // The line is taken from the stream's buffer in blocks (a buffered DOS
    // handle reads its file in blocks) under one hold of the stream's lock:
    // up to buflen - 1 bytes, through the first line end.
    int n = buflen > static_cast<uint32>(INT_MAX) ? INT_MAX : static_cast<int>(buflen);
    int err = 0;
    flockfile(fh->fp);
    char *line = fgets_unlocked(buffer, n, fh->fp);
    if (ferror_unlocked(fh->fp)) {
        // errno is saved at once because the calls that follow could change it; it is translated
        // after the stream is unlocked.
        err = errno;
        clearerr_unlocked(fh->fp);
    }
    funlockfile(fh->fp);
    if (err) t_ioerr = dos_code_from_host(err);
    // Null covers both an error and end of file with nothing read; only the error sets the code.
    if (line == nullptr) {
        buffer[0] = 0;
        return nullptr;
    }
    return buffer;
}

BOOL dos_fflush(DOSIFace *, BPTR fh) {
    if (!fh) return FALSE;
    if (std::fflush(fh->fp) != 0) {
        t_ioerr = dos_code_from_host(errno);
        return FALSE;
    }
    return TRUE;
}

int64 dos_get_file_position(DOSIFace *, BPTR fh) {
    if (!fh) {
        t_ioerr = ERROR_INVALID_LOCK;
        return -1;
    }
    // The position is the caller's, counting buffered data, not the descriptor's offset, which may
    // be further on or behind.
    off_t p = ftello(fh->fp);
    if (p < 0) {
        t_ioerr = dos_code_from_host(errno);
        return -1;
    }
    return static_cast<int64>(p);
}

BOOL dos_change_file_position(DOSIFace *, BPTR fh, int64 position, int32 mode) {
    if (!fh) {
        t_ioerr = ERROR_INVALID_LOCK;
        return FALSE;
    }
    int whence;
    switch (mode) {
    case OFFSET_BEGINNING: whence = SEEK_SET; break;
    case OFFSET_CURRENT: whence = SEEK_CUR; break;
    case OFFSET_END: whence = SEEK_END; break;
    default: t_ioerr = ERROR_ACTION_NOT_KNOWN; return FALSE;
    }
    // position is signed and relative to whence: -10 with OFFSET_END lands ten bytes before the
    // end.
    if (fseeko(fh->fp, static_cast<off_t>(position), whence) != 0) {
        t_ioerr = dos_code_from_host(errno);
        return FALSE;
    }
    return TRUE;
}

int64 dos_get_file_size(DOSIFace *, BPTR fh) {
    if (!fh) {
        t_ioerr = ERROR_INVALID_LOCK;
        return -1;
    }
    struct stat st;
    // fstat sees only what has reached the file, so waiting output is flushed first: 100 bytes on
    // disk and 20 appended in the buffer give 120. Without waiting output the flush is skipped.
    if ((__fpending(fh->fp) > 0 && std::fflush(fh->fp) != 0) || fstat(fileno(fh->fp), &st) != 0) {
        t_ioerr = dos_code_from_host(errno);
        return -1;
    }
    return static_cast<int64>(st.st_size);
}

int32 dos_get_var(DOSIFace *, const char *name, char *buffer, int32 size, uint32) {
    const char *v = name ? std::getenv(name) : nullptr;
    if (!v) {
        t_ioerr = ERROR_OBJECT_NOT_FOUND;
        return -1;
    }
    // A variable that exists but has no room to go to gives 0, unlike -1 for a missing one. The
    // test also keeps size - 1 from turning negative.
    if (!buffer || size <= 0) return 0;
    size_t len = std::strlen(v);
    // The value is cut to fit: "abcdef" with size 4 stores "abc" and returns 3, the length copied
    // rather than the full length.
    size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
    std::memcpy(buffer, v, n);
    buffer[n] = 0;
    return static_cast<int32>(n);
}

int32 dos_ioerr(DOSIFace *) { return t_ioerr; }

int32 dos_set_ioerr(DOSIFace *, int32 code) {
    int32 old = t_ioerr;
    t_ioerr = code;
    return old;
}

int32 dos_get_seglist_info(DOSIFace *, BPTR_SEGLIST seg, const TagItem *tags) {
    int32 n = 0;
    const TagItem *st = tags;
    // NextTagItem moves st forward. For GSLI_ElfHandle, ti_Data is the address to fill, and the
    // segment list pointer itself serves as the handle; the result counts the slots filled.
    while (TagItem *ti = sim::utility_iface()->NextTagItem(sim::utility_iface(), &st)) {
        if (ti->ti_Tag == GSLI_ElfHandle) {
            *reinterpret_cast<APTR *>(ti->ti_Data) = seg;
            ++n;
        }
    }
    return n;
}

BOOL dos_add_part(DOSIFace *, char *buffer, const char *name, uint32 size) {
    size_t len = std::strlen(buffer);
    size_t nlen = std::strlen(name);
    if (std::strchr(name, ':')) {
        // An absolute name replaces the path.
        if (nlen + 1 > size) return FALSE;
        // memmove allows for a name that lies inside the buffer.
        std::memmove(buffer, name, nlen + 1);
        return TRUE;
    }
    bool sep = len > 0 && buffer[len - 1] != ':' && buffer[len - 1] != '/';
    // size is the whole buffer with its terminator: "dir" and "file" need 3 + 1 + 4 + 1 = 9 bytes.
    // Testing before the first write leaves the path unchanged on failure.
    if (len + (sep ? 1 : 0) + nlen + 1 > size) return FALSE;
    if (sep) buffer[len++] = '/';
    std::memcpy(buffer + len, name, nlen + 1);
    return TRUE;
}

}  // namespace

namespace sim {

DOSIFace *dos_iface() {
    // The static's initializer runs once even when threads race here, and later callers get the
    // same table.
    static DOSIFace *d = [] {
        auto *i = new DOSIFace{};
        i->Data.Version = 1;
        i->Obtain = [](DOSIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
        i->Release = [](DOSIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
        i->GetVar = dos_get_var;
        i->IoErr = dos_ioerr;
        i->SetIoErr = dos_set_ioerr;
        i->GetSegListInfoTags = dos_get_seglist_info;
        i->AddPart = dos_add_part;
        i->FOpen = dos_fopen;
        i->FClose = dos_fclose;
        i->FRead = dos_fread;
        i->FWrite = dos_fwrite;
        i->FGets = dos_fgets;
        i->FFlush = dos_fflush;
        i->GetFilePosition = dos_get_file_position;
        i->ChangeFilePosition = dos_change_file_position;
        i->GetFileSize = dos_get_file_size;
        // Comes after the slots are filled, so the library is not registered with a half-built
        // interface.
        make_builtin_library("dos.library", 53, reinterpret_cast<Interface *>(i), 15);
        return i;
    }();
    return d;
}

}  // namespace sim

extern "C" {

void sim_set_dravik_dir(const char *dir) {
    std::lock_guard<std::mutex> g(files().lock);
    // Null removes the assignment, while an empty string still counts as set.
    files().dravik_set = dir != nullptr;
    files().dravik_dir = dir ? dir : "";
}

void sim_fail_dos_io(long n, int32 code) {
    // The code goes in before the count, so a call that takes a failure from the new count also
    // finds the new code. An n of zero or less cancels failures still due.
    files().fail_code.store(code);
    files().fail_count.store(n > 0 ? n : 0);
}

}  // extern "C"

// The random seed file: its name ($RANDFILE, else ".rnd" in $HOME), loading
// (every piece read is mixed into the generators) and writing (1024 fresh
// private random bytes), over dos.library file handles.

#include "internal/rand.h"

#include "dravik/err.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/str.h"

#include <cstring>

namespace {

// A read asks for a piece of this size while more than kBufSize bytes remain of a positive limit.
constexpr int kReadPiece = 1024;
constexpr int kBufSize = 1280;
constexpr int kWriteSize = 1024;

DOSIFace *dos() { return vnr_g().frame.dos; }

}  // namespace

extern "C" {

// Returns buf, or null when neither variable is set to a non-empty value or the name does not fit.
const char *RAND_file_name(char *buf, size_t size) {
    const char *s = vnr_safe_getenv("RANDFILE");
    if (s && *s) {
        size_t len = std::strlen(s);
        // The name plus its terminator must be less than size: with size 10, a name of 8
        // characters passes and one of 9 is refused.
        if (len + 1 >= size) return nullptr;
        std::memcpy(buf, s, len + 1);
        return buf;
    }
    s = vnr_safe_getenv("HOME");
    if (!s || !*s) return nullptr;
    size_t len = std::strlen(s);
    // Six bytes cover a separator, ".rnd" and the terminator, so a $HOME of 10 characters needs
    // size 17 or more.
    if (len + 6 >= size) return nullptr;
    std::memcpy(buf, s, len + 1);
    dos()->AddPart(dos(), buf, ".rnd", static_cast<uint32>(size));
    return buf;
}

int RAND_load_file(const char *file, long bytes) {
    if (bytes == 0) return 0;
    BPTR in = dos()->FOpen(dos(), file, MODE_OLDFILE, 0);
    if (!in) {
        VNR_RAISE_DATA(ERR_LIB_RAND, RAND_R_CANNOT_OPEN_FILE, "Filename=%s", file);
        return -1;
    }
    if (bytes < 0) {
        // A file's size: its end position.  Directories cannot be opened, so
        // what is open is a regular file.
        if (!dos()->ChangeFilePosition(dos(), in, 0, OFFSET_END)) {
            VNR_RAISE_DATA(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR, "Filename=%s", file);
            dos()->FClose(dos(), in);
            return -1;
        }
        int64 end = dos()->GetFilePosition(dos(), in);
        if (end < 0 || !dos()->ChangeFilePosition(dos(), in, 0, OFFSET_BEGINNING)) {
            VNR_RAISE_DATA(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR, "Filename=%s", file);
            dos()->FClose(dos(), in);
            return -1;
        }
        bytes = end > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long>(end);
    }
    unsigned char buf[kBufSize];
    int ret = 0;
    for (;;) {
        // With a limit of 3000 the reads ask for 1024, 1024 and then 952 bytes. At zero or below,
        // as for a file whose end position is 0, full buffers are read until FRead gives nothing.
        int n = bytes <= 0 ? kBufSize : bytes > kBufSize ? kReadPiece : static_cast<int>(bytes);
        uint32 got = dos()->FRead(dos(), in, buf, 1, static_cast<uint32>(n));
        if (got == 0) break;
        int i = static_cast<int>(got);
        // Each byte read is credited as one full byte of randomness.
        RAND_add(buf, i, static_cast<double>(i));
        ret += i;
        if (bytes > 0) {
            bytes -= i;
            if (bytes <= 0) break;
        }
    }
    VELNOR_wipe(buf, sizeof buf);
    dos()->FClose(dos(), in);
    // Checked after the mixing, so -1 here does not mean that nothing was added to the generators.
    if (!RAND_status()) {
        VNR_RAISE_DATA(ERR_LIB_RAND, RAND_R_RESEED_ERROR, "Filename=%s", file);
        return -1;
    }
    return ret;
}

int RAND_write_file(const char *file) {
    // The probe only rules out an object of the wrong type. Any other failure, such as a file that
    // does not exist yet, goes on, since MODE_NEWFILE creates it.
    if (BPTR probe = dos()->FOpen(dos(), file, MODE_OLDFILE, 0)) {
        dos()->FClose(dos(), probe);
    } else if (dos()->IoErr(dos()) == ERROR_OBJECT_WRONG_TYPE) {
        VNR_RAISE_DATA(ERR_LIB_RAND, RAND_R_NOT_A_REGULAR_FILE, "Filename=%s", file);
        return -1;
    }
    unsigned char buf[kWriteSize];
    // Drawn before the file is opened for writing: MODE_NEWFILE discards the old contents, so a
    // failing generator leaves an existing seed file as it was.
    if (RAND_priv_bytes(buf, kWriteSize) != 1) return -1;
    BPTR out = dos()->FOpen(dos(), file, MODE_NEWFILE, 0);
    if (!out) {
        VNR_RAISE_DATA(ERR_LIB_RAND, RAND_R_CANNOT_OPEN_FILE, "Filename=%s", file);
        VELNOR_wipe(buf, sizeof buf);
        return -1;
    }
    uint32 written = dos()->FWrite(dos(), out, buf, 1, kWriteSize);
    dos()->FClose(dos(), out);
    VELNOR_wipe(buf, sizeof buf);
    // The block size is 1, so this is a byte count, and a short write shows as less than
    // kWriteSize.
    return static_cast<int>(written);
}

}  // extern "C"

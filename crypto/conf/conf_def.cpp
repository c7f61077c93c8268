// The configuration file parser and its two dialects: "Velnor default" and
// "WIN32", which differ only in their character classes.

#include "internal/conf.h"

#include "dravik/buffer.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "internal/area.h"
#include "internal/bio_path.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstdio>
#include <cstring>

namespace {

// ---- character classes -------------------------------------------------------

constexpr unsigned short CONF_NUMBER = 0x0001;
// Each class is a bit of its own, so one mask can test for several classes and one character can
// carry more than one.
constexpr unsigned short CONF_UPPER = 0x0002;
constexpr unsigned short CONF_LOWER = 0x0004;
// Given to the NUL character alone, so the scanners find the end of a line's text by the same
// table look-up as everything else.
constexpr unsigned short CONF_EOF = 0x0008;
constexpr unsigned short CONF_WS = 0x0010;
constexpr unsigned short CONF_ESC = 0x0020;
constexpr unsigned short CONF_QUOTE = 0x0040;
// Starts a comment anywhere outside quotes, whereas CONF_FCOMMENT does so only as the first
// character of a line that is not blank.
constexpr unsigned short CONF_COMMENT = 0x0080;
constexpr unsigned short CONF_UNDER = 0x0100;
constexpr unsigned short CONF_PUNCT = 0x0200;
constexpr unsigned short CONF_DQUOTE = 0x0400;
constexpr unsigned short CONF_FCOMMENT = 0x0800;
constexpr unsigned short CONF_DOLLAR = 0x1000;
// The characters of a variable name after a dollar. Section and entry names also take the
// punctuation added below.
constexpr unsigned short CONF_ALNUM = CONF_NUMBER | CONF_UPPER | CONF_LOWER | CONF_UNDER;
constexpr unsigned short CONF_ALNUM_PUNCT = CONF_ALNUM | CONF_PUNCT;

struct CONF_CHAR_CLASS {
    unsigned short cls[128];
};

// Characters not set here keep class 0. Brackets, braces, parentheses, the colon and the equal
// sign are among them, and that is what ends a name in eat_alpha_numeric.
constexpr CONF_CHAR_CLASS make_classes(bool win32) {
    CONF_CHAR_CLASS t{};
    t.cls[0] = CONF_EOF;
    for (char c : {'\t', '\n', '\r', ' '}) t.cls[static_cast<unsigned char>(c)] = CONF_WS;
    for (int c = '0'; c <= '9'; ++c) t.cls[c] = CONF_NUMBER;
    for (int c = 'A'; c <= 'Z'; ++c) t.cls[c] = CONF_UPPER;
    for (int c = 'a'; c <= 'z'; ++c) t.cls[c] = CONF_LOWER;
    t.cls[static_cast<unsigned char>('_')] = CONF_UNDER;
    for (char c : {'!', '%', '&', '*', '+', ',', '-', '.', '/', '?', '@', '^', '|', '~'})
        t.cls[static_cast<unsigned char>(c)] = CONF_PUNCT;
    // In WIN32 the semicolon carries both bits: at the start of a line it opens a comment, further
    // on it is an ordinary name character.
    t.cls[static_cast<unsigned char>(';')] = win32 ? (CONF_PUNCT | CONF_FCOMMENT) : CONF_PUNCT;
    t.cls[static_cast<unsigned char>('$')] = CONF_DOLLAR;
    if (win32) {
        t.cls[static_cast<unsigned char>('"')] = CONF_DQUOTE;
    } else {
        // WIN32 gives the backslash, the single quote, the backquote and the hash no class, so in
        // that dialect they are plain text in a value.
        t.cls[static_cast<unsigned char>('\\')] = CONF_ESC;
        t.cls[static_cast<unsigned char>('"')] = CONF_QUOTE;
        t.cls[static_cast<unsigned char>('\'')] = CONF_QUOTE;
        t.cls[static_cast<unsigned char>('`')] = CONF_QUOTE;
        t.cls[static_cast<unsigned char>('#')] = CONF_COMMENT;
    }
    return t;
}

// init_with stores the address of one of these tables in conf->meth_data, and that pointer alone
// selects the dialect for the scanners.
constexpr CONF_CHAR_CLASS kDefaultClasses = make_classes(false);
constexpr CONF_CHAR_CLASS kWin32Classes = make_classes(true);

// The class word of a character; characters of code 128 and above have none.
inline unsigned short cls_of(const CONF *conf, char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 128) return 0;
    return static_cast<const CONF_CHAR_CLASS *>(conf->meth_data)->cls[u];
}
inline bool is_class(const CONF *conf, char c, unsigned short mask) { return (cls_of(conf, c) & mask) != 0; }
inline bool IS_EOF(const CONF *conf, char c) { return is_class(conf, c, CONF_EOF); }
inline bool IS_WS(const CONF *conf, char c) { return is_class(conf, c, CONF_WS); }
inline bool IS_ESC(const CONF *conf, char c) { return is_class(conf, c, CONF_ESC); }
inline bool IS_QUOTE(const CONF *conf, char c) { return is_class(conf, c, CONF_QUOTE); }
inline bool IS_DQUOTE(const CONF *conf, char c) { return is_class(conf, c, CONF_DQUOTE); }
inline bool IS_COMMENT(const CONF *conf, char c) { return is_class(conf, c, CONF_COMMENT); }
inline bool IS_FCOMMENT(const CONF *conf, char c) { return is_class(conf, c, CONF_FCOMMENT); }
inline bool IS_DOLLAR(const CONF *conf, char c) { return is_class(conf, c, CONF_DOLLAR); }
inline bool IS_ALNUM(const CONF *conf, char c) { return is_class(conf, c, CONF_ALNUM); }
inline bool IS_ALNUM_PUNCT(const CONF *conf, char c) { return is_class(conf, c, CONF_ALNUM_PUNCT); }

// ---- scanning helpers ----------------------------------------------------------

char *eat_ws(const CONF *conf, char *p) {
    while (IS_WS(conf, *p) && !IS_EOF(conf, *p)) p++;
    return p;
}

// Cuts the text in place; a text of blanks only becomes empty.
void trim_ws(const CONF *conf, char *start) {
    size_t n = std::strlen(start);
    while (n > 0 && IS_WS(conf, start[n - 1])) n--;
    start[n] = '\0';
}

// An escape and the character after it; an escape at the end is one character.
char *scan_esc(const CONF *conf, char *p) {
    // Returning p + 1 lands on the terminator itself, so callers never step past the end.
    if (IS_EOF(conf, p[1])) return p + 1;
    return p + 2;
}

// Expects p on the opening quote and returns the position after the closing one, or the terminator
// when the quote is never closed.
char *scan_quote(const CONF *conf, char *p) {
    char q = *p;
    p++;
    while (!IS_EOF(conf, *p) && *p != q) {
        // The character after an escape is skipped unseen, so an escaped quote does not end the
        // string.
        if (IS_ESC(conf, *p)) {
            p++;
            if (IS_EOF(conf, *p)) return p;
        }
        p++;
    }
    if (*p == q) p++;
    return p;
}

char *scan_dquote(const CONF *conf, char *p) {
    char q = *p;
    p++;
    while (!IS_EOF(conf, *p)) {
        if (*p == q) {
            // A doubled quote stands for one quote inside the string: "a""b" is scanned as a
            // single string.
            if (p[1] == q) {
                p++;
            } else {
                break;
            }
        }
        p++;
    }
    if (*p == q) p++;
    return p;
}

// Returns the first character that cannot belong to a name. An escape carries the next character
// along whatever its class, and a dollar counts only while flag_dollarid is set.
char *eat_alpha_numeric(const CONF *conf, char *p) {
    for (;;) {
        if (IS_ESC(conf, *p)) {
            p = scan_esc(conf, p);
            continue;
        }
        if (!(IS_ALNUM_PUNCT(conf, *p) || (conf->flag_dollarid && IS_DOLLAR(conf, *p)))) return p;
        p++;
    }
}

// Ends the line's text at its comment, in place. Leading blanks are walked first, because a
// CONF_FCOMMENT character counts only there.
void clear_comments(const CONF *conf, char *p) {
    for (;;) {
        if (IS_FCOMMENT(conf, *p)) {
            *p = '\0';
            return;
        }
        if (!IS_WS(conf, *p)) break;
        p++;
    }
    // Quoted strings and escapes are jumped over whole, so in a = "x#y" # z only the second hash
    // cuts the line.
    for (;;) {
        if (IS_COMMENT(conf, *p)) {
            *p = '\0';
            return;
        }
        if (IS_DQUOTE(conf, *p)) {
            p = scan_dquote(conf, p);
            continue;
        }
        if (IS_QUOTE(conf, *p)) {
            p = scan_quote(conf, p);
            continue;
        }
        if (IS_ESC(conf, *p)) {
            p = scan_esc(conf, p);
            continue;
        }
        if (IS_EOF(conf, *p)) return;
        p++;
    }
}

bool is_absolute(const char *path) { return path[0] == '/'; }

char *dup_text(const char *s) { return CRYPTO_dup_string(s, __FILE__, __LINE__); }

// ---- includes --------------------------------------------------------------------

BIO *conf_next_dir_file(const char *path, void **dirctx) {
    const char *filename;
    // Gives the next file of the directory that can be opened. The position is kept in *dirctx
    // between calls, and a file that fails to open is passed over.
    while ((filename = VELNOR_dir_read_next(dirctx, path)) != nullptr) {
        size_t namelen = std::strlen(filename);
        // The name must be longer than its extension, so a file called just ".conf" does not
        // count. Case is ignored.
        if ((namelen > 5 && VELNOR_compare_nocase(filename + namelen - 5, ".conf") == 0) ||
            (namelen > 4 && VELNOR_compare_nocase(filename + namelen - 4, ".cnf") == 0)) {
            // Two more bytes for the slash and the terminator.
            size_t newlen = std::strlen(path) + namelen + 2;
            auto *newpath = static_cast<char *>(VNR_alloc(newlen));
            if (newpath == nullptr) break;
            std::snprintf(newpath, newlen, "%s/%s", path, filename);
            BIO *bio = BIO_new_file(newpath, "r");
            VNR_free(newpath);
            if (bio != nullptr) return bio;
        }
    }
    // Reached at the end of the directory or when memory runs out. def_load_bio takes a null
    // dirctx to mean that no directory is being read.
    VELNOR_dir_close(dirctx);
    *dirctx = nullptr;
    return nullptr;
}

// Opens an include target; NULL skips the include.  For a directory the
// path is taken over into *dirpath while its files are read.
BIO *process_include(char *include, void **dirctx, char **dirpath) {
    int err = 0;
    switch (vnr_path_status(include, &err)) {
    case vnr_path_kind::missing:
        VNR_RAISE_DATA(ERR_LIB_SYS, err, "calling stat(%s)", include);
        return nullptr;
    case vnr_path_kind::directory: {
        // There is one dirctx and one dirpath for the whole load, so a directory cannot be
        // included while another is being read. The error is recorded, but the null result only
        // skips this include.
        if (*dirctx != nullptr) {
            VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_RECURSIVE_DIRECTORY_INCLUDE, "%s", include);
            return nullptr;
        }
        BIO *next = conf_next_dir_file(include, dirctx);
        // The path changes owner only when a file was found; otherwise the caller still frees it.
        if (next != nullptr) *dirpath = include;
        return next;
    }
    case vnr_path_kind::file: break;
    }
    return BIO_new_file(include, "r");
}

// ---- methods ------------------------------------------------------------------------

CONF *conf_def_create(CONF_METHOD *meth);
// Declared ahead because the method tables name these functions, while the init functions in turn
// name the tables.
int conf_def_init_default(CONF *conf);
int conf_def_init_win32(CONF *conf);
int conf_def_destroy(CONF *conf);
int conf_def_destroy_data(CONF *conf);
int def_load_bio(CONF *conf, BIO *in, long *line);
int conf_def_dump(const CONF *conf, BIO *out);
int conf_def_is_number(const CONF *conf, char c);
int conf_def_to_int(const CONF *conf, char c);
int def_load(CONF *conf, const char *name, long *line);

// The two tables differ only in their name and init function. Entries are positional and must keep
// the order of CONF_METHOD's fields.
const CONF_METHOD kDefaultMethod = {
    "Velnor default", conf_def_create, conf_def_init_default, conf_def_destroy, conf_def_destroy_data,
    def_load_bio,     conf_def_dump,   conf_def_is_number,    conf_def_to_int,  def_load,
};

const CONF_METHOD kWin32Method = {
    "WIN32",      conf_def_create, conf_def_init_win32, conf_def_destroy, conf_def_destroy_data,
    def_load_bio, conf_def_dump,   conf_def_is_number,  conf_def_to_int,  def_load,
};

CONF *conf_def_create(CONF_METHOD *meth) {
    auto *ret = static_cast<CONF *>(VNR_zalloc(sizeof(CONF)));
    if (ret == nullptr) return nullptr;
    // The init function fills in meth and meth_data; without them the parser has no character
    // classes to look up.
    if (vnr_conf_call(meth, meth->init, ret) == 0) {
        VNR_free(ret);
        return nullptr;
    }
    return ret;
}

// Overwrites the whole object without freeing anything, so it is meant for one that holds no data
// yet.
int init_with(CONF *conf, const CONF_METHOD *meth, const CONF_CHAR_CLASS *classes) {
    if (conf == nullptr) return 0;
    *conf = CONF{};
    conf->meth = const_cast<CONF_METHOD *>(meth);
    conf->meth_data = const_cast<CONF_CHAR_CLASS *>(classes);
    return 1;
}

int conf_def_init_default(CONF *conf) { return init_with(conf, &kDefaultMethod, &kDefaultClasses); }
int conf_def_init_win32(CONF *conf) { return init_with(conf, &kWin32Method, &kWin32Classes); }

int conf_def_destroy(CONF *conf) {
    if (conf_def_destroy_data(conf)) {
        VNR_free(conf);
        return 1;
    }
    return 0;
}

// Empties the object but keeps its method and flags, so another load can build a new table in it.
int conf_def_destroy_data(CONF *conf) {
    if (conf == nullptr) return 0;
    conf_free_data(conf);
    return 1;
}

void dump_value(void *p, void *arg) {
    auto *a = static_cast<CONF_VALUE *>(p);
    auto *out = static_cast<BIO *>(arg);
    // A null name marks a section record, whose value is a list in disguise and must not be
    // printed as text.
    if (a->name != nullptr)
        BIO_printf(out, "[%s] %s=%s\n", a->section, a->name, a->value);
    else
        BIO_printf(out, "[[%s]]\n", a->section);
}

int conf_def_dump(const CONF *conf, BIO *out) {
    VELNOR_lh_for_each_arg(conf->data, dump_value, out);
    return 1;
}

int conf_def_is_number(const CONF *conf, char c) { return is_class(conf, c, CONF_NUMBER) ? 1 : 0; }
// Meaningful only for characters that conf_def_is_number accepts: '7' gives 7.
int conf_def_to_int(const CONF *, char c) { return c - '0'; }

int def_load(CONF *conf, const char *name, long *line) {
    BIO *in = BIO_new_file(name, "rb");
    if (in == nullptr) {
        // A missing file gets a reason of its own, so callers can tell it from a file that exists
        // but cannot be read.
        if (vnr_err_code_reason(ERR_peek_newest_code()) == BIO_R_NO_SUCH_FILE)
            VNR_RAISE(ERR_LIB_CONF, CONF_R_NO_SUCH_FILE);
        else
            VNR_RAISE(ERR_LIB_CONF, ERR_R_SYS_LIB);
        return 0;
    }
    int ret = def_load_bio(conf, in, line);
    // def_load_bio changes only its own copy of the pointer and frees just the transports it
    // opened, so this one is still ours on success and on failure.
    BIO_free(in);
    return ret;
}

// Frees the table only, keeping the rest of the object.
void free_table_only(CONF *conf) {
    // conf_free_data would free includedir as well, so it is detached for the call and put back.
    char *dir = conf->includedir;
    conf->includedir = nullptr;
    conf_free_data(conf);
    conf->includedir = dir;
}

// Room added for each read, not a limit on a line: longer lines are gathered over several reads.
constexpr int kReadSize = 512;

int def_load_bio(CONF *conf, BIO *in, long *line) {
    BUF_MEM *buff = nullptr;
    BUF_MEM value_buf{};  // each value is expanded here, then copied to its entry
    char *section = nullptr;
    char *dirpath = nullptr;
    void *dirctx = nullptr;
    VELNOR_SK *biosk = nullptr;
    CONF_VALUE *v = nullptr;
    // Record of the section named by the last header; it goes with the text in section and is
    // changed together with it.
    CONF_VALUE *sv;
    long eline = 0;
    // Length of the text kept in buff from earlier reads of the same logical line.
    size_t bufnum = 0;
    bool first_call = true;
    bool continuing = false;
    // Set when this call made the table, so that a failure discards it but leaves a table the
    // caller already had.
    bool created = false;

    vnr::scope_exit release([&] {
        BUF_MEM_destroy(buff);
        VNR_clear_free(value_buf.data, value_buf.capacity);
        VNR_free(section);
        VNR_free(dirpath);
        VELNOR_sk_destroy(biosk);
    });
    // Declared after release, so it runs before it: it still needs biosk, which release destroys.
    vnr::scope_exit on_failure([&] {
        // Back to the caller's transport, freeing every one opened here.
        while (VELNOR_sk_count(biosk) > 0) {
            BIO_free(in);
            in = static_cast<BIO *>(VELNOR_sk_take_last(biosk));
        }
        if (dirctx != nullptr) {
            VELNOR_dir_close(&dirctx);
            dirctx = nullptr;
        }
        if (line != nullptr) *line = eline;
        char btmp[24];
        std::snprintf(btmp, sizeof(btmp), "%ld", eline);
        ERR_attach_texts(2, "line ", btmp);
        if (created && conf->data != nullptr) free_table_only(conf);
        // Null unless an entry was built and not yet handed to the table, so nothing the table
        // owns is freed here.
        VNR_free(v);  // one allocation (conf_new_entry)
    });

    if ((buff = BUF_MEM_create()) == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_BUF_LIB, 0);
    section = dup_text("default");
    if (section == nullptr) return 0;
    if (conf->data == nullptr) {
        if (!conf_new_data(conf)) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_CONF_LIB, 0);
        created = true;
    }
    // conf_new_section refuses a name that is already present, so a table that already has a
    // "default" record fails the load here.
    sv = conf_new_section(conf, section);
    if (sv == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION, 0);

    for (;;) {
        if (!BUF_MEM_grow(buff, bufnum + kReadSize)) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_BUF_LIB, 0);
        // Worked out anew on each pass, because growing the buffer may move it.
        char *p = buff->data + bufnum;
        *p = '\0';
        int n = BIO_gets(in, p, kReadSize - 1);
        if (n < 0) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_SYS_LIB, 0);
        // Keeps the terminator below and the byte counts inside the space just made, whatever
        // count the transport reports.
        if (n > kReadSize - 2) n = kReadSize - 2;
        p[n] = '\0';
        // The count read, not the text's length: a NUL inside the line must
        // not hide its line end.
        size_t i = static_cast<size_t>(n);

        if (first_call) {
            first_call = false;
            // Skips a UTF-8 byte order mark. Only the first read of the load is tested, not the
            // start of an included file.
            if (i >= 3 && static_cast<unsigned char>(p[0]) == 0xEF &&
                static_cast<unsigned char>(p[1]) == 0xBB && static_cast<unsigned char>(p[2]) == 0xBF) {
                // The extra byte moves the terminator along.
                std::memmove(p, p + 3, i - 3 + 1);
                i -= 3;
            }
        }

        // An empty read while continuing is not handled here: it falls through so that a last line
        // without a line end is still parsed. "a=b" at the end of a file is gathered by one read
        // and handled on the next, empty one.
        if (n == 0 && !continuing) {
            // The end of the current transport.
            if (dirctx != nullptr) {
                // The next file of the directory takes the place of the finished one, so the stack
                // of parked transports does not grow.
                BIO *next = conf_next_dir_file(dirpath, &dirctx);
                if (next != nullptr) {
                    BIO_free(in);
                    in = next;
                    continue;
                }
                VNR_free(dirpath);
                dirpath = nullptr;
            }
            if (VELNOR_sk_count(biosk) > 0) {
                // The finished include is freed and the file that named it goes on from the line
                // after the include.
                BIO_free(in);
                in = static_cast<BIO *>(VELNOR_sk_take_last(biosk));
                continue;
            }
            break;
        }

        // Trailing line ends of the bytes just read.
        size_t kept = i;
        while (kept > 0 && (p[kept - 1] == '\r' || p[kept - 1] == '\n')) kept--;
        if (kept == i && i > 0) {
            // The physical line goes on beyond this read.
            bufnum += i;
            continuing = true;
            continue;
        }
        p[kept] = '\0';
        // A NUL ends the text of its line: what follows it up to the line end
        // is dropped, and the next line is read on its own.
        bufnum = std::strlen(buff->data);
        // Counts physical lines over the whole load, included files too, and is not set back when
        // a transport changes.
        eline++;

        // A single escape at the end joins the next physical line.
        if (bufnum > 0 && IS_ESC(conf, buff->data[bufnum - 1]) &&
            (bufnum < 2 || !IS_ESC(conf, buff->data[bufnum - 2]))) {
            // The next read is placed over the escape, so "a=b\" followed by "c" is handled as
            // "a=bc".
            bufnum--;
            buff->data[bufnum] = '\0';
            continuing = true;
            continue;
        }
        // Reset before the line is parsed, because the branches below leave with continue and the
        // next read must start at the front of the buffer.
        bufnum = 0;
        continuing = false;

        char *buf = buff->data;
        clear_comments(conf, buf);
        char *s = eat_ws(conf, buf);
        if (IS_EOF(conf, *s)) continue;

        if (*s == '[') {
            s++;
            char *start = eat_ws(conf, s);
            char *ss = start;
            char *end;
            // Accepts blanks inside a name. For "[ my name ]" the first pass ends after "my" and
            // finds "n", the second ends after "name" and finds the bracket, and the text is cut
            // there, giving "my name".
            for (;;) {
                end = eat_alpha_numeric(conf, ss);
                p = eat_ws(conf, end);
                if (*p == ']') break;
                // No progress means a character that no name can hold, and without this test the
                // loop would never end.
                if (*p != '\0' && end != ss) {
                    ss = p;
                    continue;
                }
                VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_MISSING_CLOSE_SQUARE_BRACKET, 0);
            }
            *end = '\0';
            if (!str_copy(conf, nullptr, &section, start)) return 0;
            // A header that comes back reopens its section, so later entries join the earlier
            // ones.
            if ((sv = conf_get_section(conf, section)) == nullptr) sv = conf_add_section(conf, section);
            if (sv == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION, 0);
            continue;
        }

        char *pname = s;
        char *psection;
        char *end = eat_alpha_numeric(conf, s);
        // "sec::name = x" puts this one entry in section sec; the current section stays as it is.
        if (end[0] == ':' && end[1] == ':') {
            *end = '\0';
            end += 2;
            psection = pname;
            pname = end;
            end = eat_alpha_numeric(conf, end);
        } else {
            psection = section;
        }
        p = eat_ws(conf, end);

        if (std::strncmp(pname, ".pragma", 7) == 0 && (p != pname + 7 || *p == '=')) {
            if (*p == '=') {
                p++;
                p = eat_ws(conf, p);
            }
            trim_ws(conf, p);
            char *pval = std::strchr(p, ':');
            if (pval == nullptr || pval == p || pval[1] == '\0') {
                VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_INVALID_PRAGMA, 0);
            }
            *pval++ = '\0';
            trim_ws(conf, p);
            pval = eat_ws(conf, pval);
            if (std::strcmp(p, "dollarid") == 0) {
                if (!parsebool(pval, &conf->flag_dollarid)) return 0;
            } else if (std::strcmp(p, "abspath") == 0) {
                if (!parsebool(pval, &conf->flag_abspath)) return 0;
            } else if (std::strcmp(p, "includedir") == 0) {
                // Copied before the old directory is freed, so running out of memory leaves the
                // old setting whole.
                char *dir = dup_text(pval);
                if (dir == nullptr) return 0;
                VNR_free(conf->includedir);
                conf->includedir = dir;
            }
            continue;
        }

        if (std::strncmp(pname, ".include", 8) == 0 && (p != pname + 8 || *p == '=')) {
            char *include = nullptr;
            char *include_dir = nullptr;
            char *include_path;
            // The environment's buffer is the task's and changes with the
            // next look-up, so the value is copied at once.
            const char *env_dir = frame_task_getenv("VELNOR_CONF_INCLUDE");
            if (env_dir != nullptr) {
                include_dir = dup_text(env_dir);
                if (include_dir == nullptr) return 0;
            } else if (conf->includedir != nullptr) {
                include_dir = dup_text(conf->includedir);
                if (include_dir == nullptr) return 0;
            }
            if (*p == '=') {
                p++;
                p = eat_ws(conf, p);
            }
            trim_ws(conf, p);
            // Variables in the path are expanded, looked up first in the section the line belongs
            // to.
            if (!str_copy(conf, psection, &include, p)) {
                VNR_free(include_dir);
                return 0;
            }
            if (include_dir != nullptr && !is_absolute(include)) {
                size_t dlen = std::strlen(include_dir);
                bool sep = dlen == 0 || include_dir[dlen - 1] != '/';
                // "/etc/app" and "x.cnf" need 8 + 1 + 5 + 1 = 15 bytes, the separator and the
                // terminator counted.
                size_t newlen = dlen + (sep ? 1 : 0) + std::strlen(include) + 1;
                include_path = static_cast<char *>(VNR_alloc(newlen));
                if (include_path == nullptr) {
                    VNR_free(include);
                    VNR_free(include_dir);
                    return 0;
                }
                std::snprintf(include_path, newlen, "%s%s%s", include_dir, sep ? "/" : "", include);
                VNR_free(include);
            } else {
                include_path = include;
            }
            VNR_free(include_dir);

            // Tested on the joined path, so a relative include passes when the include directory
            // is absolute.
            if (conf->flag_abspath && !is_absolute(include_path)) {
                VNR_RAISE(ERR_LIB_CONF, CONF_R_RELATIVE_PATH);
                VNR_free(include_path);
                return 0;
            }
            // Nesting is bounded: a file that includes itself, directly or
            // through others, fails the load instead of opening files
            // without end.
            if (VELNOR_sk_count(biosk) + 1 >= VNR_CONF_MAX_INCLUDE_DEPTH) {
                VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_INCLUDE_NESTING_TOO_DEEP, "%s", include_path);
                VNR_free(include_path);
                return 0;
            }
            BIO *next = process_include(include_path, &dirctx, &dirpath);
            // When they are equal, process_include has handed the path to dirpath, which is still
            // needed to open the directory's other files.
            if (include_path != dirpath) VNR_free(include_path);
            if (next != nullptr) {
                if (biosk == nullptr && (biosk = VELNOR_sk_create_empty()) == nullptr) {
                    VNR_RAISE(ERR_LIB_CONF, ERR_R_CRYPTO_LIB);
                    BIO_free(next);
                    return 0;
                }
                // in is replaced only after it is safely parked, so on failure the clean-up still
                // finds the right current transport.
                if (!VELNOR_sk_append(biosk, in)) {
                    VNR_RAISE(ERR_LIB_CONF, ERR_R_CRYPTO_LIB);
                    BIO_free(next);
                    return 0;
                }
                in = next;
            }
            continue;
        }

        // Tested before the name is cut off: in "a=b" the end of the name and the equal sign are
        // the same byte, and the terminator would erase it.
        if (*p != '=') {
            VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_MISSING_EQUAL_SIGN, "HERE-->%s", p);
            return 0;
        }
        *end = '\0';
        p++;
        char *start = eat_ws(conf, p);
        // Blanks go before quotes are resolved, so those inside a quoted value survive.
        trim_ws(conf, start);

        size_t value_len;
        if (!conf_expand_value(conf, psection, &value_buf, start, &value_len)) return 0;
        // The record, its name and its value in one allocation.
        if ((v = conf_new_entry(pname, std::strlen(pname), value_buf.data, value_len)) == nullptr) {
            VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_CONF_LIB, 0);
        }

        CONF_VALUE *tv;
        // psection differs only for the "sec::name" form; otherwise sv saves a look-up.
        if (std::strcmp(psection, section) != 0) {
            if ((tv = conf_get_section(conf, psection)) == nullptr) tv = conf_add_section(conf, psection);
            if (tv == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION, 0);
        } else {
            tv = sv;
        }
        // An earlier entry of the same name in the section is replaced and freed, so the last one
        // in the file counts.
        if (conf_add_value(conf, tv, v) == 0) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_CONF_LIB, 0);
        // The table owns the entry now; a pointer left here would make a later failure free it a
        // second time.
        v = nullptr;
    }
    // Every earlier return goes through the failure clean-up; only the regular end of the input
    // reaches this line.
    on_failure.release();
    return 1;
}

}  // namespace

// ---- values ---------------------------------------------------------------------------

int str_copy(CONF *conf, char *section, char **pto, char *from) {
    // Replaces *pto with the expanded text. On failure *pto is untouched; on success the buffer's
    // memory passes to the caller and the old text is freed.
    BUF_MEM buf{};
    size_t len;
    if (!conf_expand_value(conf, section, &buf, from, &len)) {
        VNR_clear_free(buf.data, buf.capacity);
        return 0;
    }
    VNR_free(*pto);
    *pto = buf.data;
    return 1;
}

int conf_expand_value(CONF *conf, char *section, BUF_MEM *buf, char *from, size_t *len) {
    // An index and not a pointer, because an expansion may move the buffer.
    size_t to = 0;
    // Enough for any text without variables, since quotes and escapes only make the result
    // shorter.
    if (!BUF_MEM_grow(buf, std::strlen(from) + 1)) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_BUF_LIB, 0);
    // The buffer's length always covers what is copied so far, the rest of
    // the raw text and the terminator.
    for (;;) {
        if (IS_QUOTE(conf, *from)) {
            char q = *from++;
            while (!IS_EOF(conf, *from) && *from != q) {
                // Inside quotes an escape just makes the next character literal: "\n" in quotes
                // gives the letter n, while outside quotes it gives a line feed.
                if (IS_ESC(conf, *from)) {
                    from++;
                    if (IS_EOF(conf, *from)) break;
                }
                buf->data[to++] = *from++;
            }
            if (*from == q) from++;
        } else if (IS_DQUOTE(conf, *from)) {
            char q = *from++;
            while (!IS_EOF(conf, *from)) {
                if (*from == q) {
                    // Copies one quote for a doubled one, so "a""b" becomes a"b.
                    if (from[1] == q) {
                        from++;
                    } else {
                        break;
                    }
                }
                buf->data[to++] = *from++;
            }
            if (*from == q) from++;
        } else if (IS_ESC(conf, *from)) {
            from++;
            char v = *from;
            // An escape with nothing after it is dropped.
            if (IS_EOF(conf, v)) break;
            from++;
            if (v == 'r')
                v = '\r';
            else if (v == 'n')
                v = '\n';
            else if (v == 'b')
                v = '\b';
            else if (v == 't')
                v = '\t';
            buf->data[to++] = v;
        } else if (IS_EOF(conf, *from)) {
            break;
        } else if (IS_DOLLAR(conf, *from) && (!conf->flag_dollarid || from[1] == '{' || from[1] == '(')) {
            // Handles $name, ${name} and $(name), each also with a "section::" prefix. While
            // flag_dollarid is set a dollar without a bracket is ordinary text and does not get
            // here.
            char *s = from + 1;
            char q = 0;
            if (*s == '{')
                q = '}';
            else if (*s == '(')
                q = ')';
            if (q) s++;
            char *cp = section;
            char *np = s;
            char *e = s;
            char *rrp = nullptr;
            char rr = 0;
            while (IS_ALNUM(conf, *e) || (conf->flag_dollarid && IS_DOLLAR(conf, *e))) e++;
            if (e[0] == ':' && e[1] == ':') {
                cp = np;
                // The raw text is cut in place to get two strings for the look-up. The bytes
                // overwritten are kept in rr and r and put back before the scan goes on.
                rrp = e;
                rr = *e;
                *rrp = '\0';
                e += 2;
                np = e;
                while (IS_ALNUM(conf, *e) || (conf->flag_dollarid && IS_DOLLAR(conf, *e))) e++;
            }
            char r = *e;
            char *rp = e;
            *e = '\0';
            if (q) {
                // The closing bracket must match the opening one and follow the name directly.
                if (r != q) {
                    *rp = r;
                    if (rrp != nullptr) *rrp = rr;
                    VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_NO_CLOSE_BRACE, 0);
                }
                e++;
            }
            // Looks in the chosen section and then in "default", so only what was read earlier in
            // the load, or was already in the table, can be referred to.
            const char *p = conf_get_string(conf, cp, np);
            if (rrp != nullptr) *rrp = rr;
            *rp = r;
            if (p == nullptr) VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_VARIABLE_HAS_NO_VALUE, 0);
            size_t plen = std::strlen(p);
            size_t reflen = static_cast<size_t>(e - from);
            // For a${x}b with x set to "hello" the length goes from 7 to 7 - 4 + 5 = 8, which fits
            // "ahellob" and its terminator.
            size_t newsize = buf->length - reflen + plen;
            // Bounds the whole result as well as the one value, so many references on a line
            // cannot grow it without limit.
            if (plen > VNR_CONF_MAX_CONF_VALUE_LENGTH || newsize > VNR_CONF_MAX_CONF_VALUE_LENGTH) {
                VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_VARIABLE_EXPANSION_TOO_LONG, 0);
            }
            if (!BUF_MEM_grow_clean(buf, newsize)) VNR_RAISE_RETURN(ERR_LIB_CONF, ERR_R_BUF_LIB, 0);
            std::memcpy(buf->data + to, p, plen);
            to += plen;
            // Goes on after the reference, not inside the inserted value, so a dollar in that
            // value is not expanded again.
            from = e;
        } else {
            buf->data[to++] = *from++;
        }
    }
    buf->data[to] = '\0';
    *len = to;
    return 1;
}

int parsebool(const char *pval, int *flag) {
    // Ignores case. Any other word raises an error and leaves the flag as it was.
    if (VELNOR_compare_nocase(pval, "on") == 0 || VELNOR_compare_nocase(pval, "true") == 0) {
        *flag = 1;
    } else if (VELNOR_compare_nocase(pval, "off") == 0 || VELNOR_compare_nocase(pval, "false") == 0) {
        *flag = 0;
    } else {
        VNR_RAISE_RETURN(ERR_LIB_CONF, CONF_R_INVALID_PRAGMA, 0);
    }
    return 1;
}

// Compares addresses, so a copy of one of these tables does not count as its own.
bool vnr_conf_method_is_own(const CONF_METHOD *meth) { return meth == &kDefaultMethod || meth == &kWin32Method; }

extern "C" {

// The object behind the pointer is constant and shared by all callers: it must be neither changed
// nor freed.
CONF_METHOD *NCONF_method_default(void) { return const_cast<CONF_METHOD *>(&kDefaultMethod); }
CONF_METHOD *NCONF_method_win32(void) { return const_cast<CONF_METHOD *>(&kWin32Method); }

}  // extern "C"

// The error-text table of the opener, lookups, registration, the string
// forms of a packed code and the printing of the calling task's queue
// through a callback (into a transport: err_print_bio.cpp).

#include "internal/errtext.h"

#include "dravik/init.h"
#include "internal/area.h"
#include "internal/frame.h"
#include "internal/err.h"
#include "dravik/bio.h"
#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "dravik/err.h"
#include "internal/lhash.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"

#include <string.h>

namespace {

// Error texts live in one hash table keyed by packed code, created on first use and guarded by a
// read/write lock in the shared state block. Registration adds the built-in names and reasons,
// then the caller's items; lookups mask a code down to the key they want. The formatter joins
// library and reason texts into one line, falling back to numbers where no text is found. The
// queue printer removes entries oldest first, formats each on its stack and hands it to a
// callback. Callers go through the readiness check before they touch the lock or table.
constexpr size_t kPrintLine = 4096;

// With the top bit set, the code is a system error of library 2 and the other 31 bits are its
// number. Otherwise bits 23 to 30 are the library and the low 23 bits the reason: 0x02080003 gives
// library 4, reason 0x80003.
uint32_t lib_of(uint32_t code) { return (code & 0x80000000u) ? 2u : (code >> 23) & 0xFFu; }
uint32_t reason_of(uint32_t code) { return (code & 0x80000000u) ? code & 0x7FFFFFFFu : code & 0x7FFFFFu; }

vnr_errtext_block &tb() { return vnr_g().errtext; }

uint32_t item_hash(const void *v) { return vnr_err_text_hash(static_cast<const ERR_TEXT_ITEM *>(v)); }
int item_compare(const void *a, const void *b) {
    return vnr_err_text_compare(static_cast<const ERR_TEXT_ITEM *>(a), static_cast<const ERR_TEXT_ITEM *>(b));
}

// Runs once per process, so a failure here is not tried again. The usable mark is set last, when
// both lock and table exist; a failure leaves it 0, and the callers of texts_ready then give up
// early.
void strings_init(void) {
    vnr_errtext_block &b = tb();
    b.usable = 0;
    if (!VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr)) return;
    b.lock = CRYPTO_lock_create();
    if (!b.lock) return;
    b.table = VELNOR_lh_create(item_hash, item_compare);
    if (!b.table) {
        CRYPTO_lock_destroy(b.lock);
        b.lock = nullptr;
        return;
    }
    VELNOR_lh_set_thunks(b.table, vnr_lh_hash_thunk, vnr_lh_compare_thunk, vnr_lh_doall_thunk,
                         vnr_lh_doall_arg_thunk);
    b.usable = 1;
}

// After cleanup this reports false, because the once-run setup does not run again and usable has
// been cleared.
bool texts_ready() {
    CRYPTO_once_run(&tb().once, strings_init);
    return tb().usable != 0;
}

// Inserts every item of a table up to its first code 0; an item whose code
// is present replaces the stored one.  A failed insert leaves that item out.
void insert_all(const ERR_TEXT_ITEM *table) {
    // The table is given each item's address and no size, so a registered array must stay in
    // place, with its codes unchanged, while it is registered. The const_cast only fits the
    // table's untyped interface.
    vnr::write_lock guard(tb().lock);
    for (; table->code; ++table) VELNOR_lh_add(tb().table, const_cast<ERR_TEXT_ITEM *>(table));
}

const char *lookup(uint32_t code) {
    // Hash and compare read nothing but the code, so a key without a text is enough. The text
    // pointer is returned after the lock is released and therefore relies on the registered string
    // staying alive.
    ERR_TEXT_ITEM key = {code, nullptr};
    vnr::read_lock guard(tb().lock);
    auto *i = static_cast<const ERR_TEXT_ITEM *>(VELNOR_lh_lookup(tb().table, &key));
    return i ? i->text : nullptr;
}

}  // namespace

// Library names and the common reasons.
namespace {

constexpr uint32_t L(uint32_t lib) { return lib << 23; }

// A library's name is stored under its number with a reason of zero, which is the key
// ERR_library_text builds. The entry with code 0 ends the table.
const ERR_TEXT_ITEM kLibraryNames[] = {
    {L(1), "unknown library"},
    {L(2), "system library"},
    {L(3), "bignum routines"},
    {L(4), "rsa routines"},
    {L(5), "Diffie-Hellman routines"},
    {L(6), "digital envelope routines"},
    {L(7), "memory buffer routines"},
    {L(8), "object identifier routines"},
    {L(9), "PEM routines"},
    {L(10), "dsa routines"},
    {L(11), "x509 certificate routines"},
    {L(13), "asn1 encoding routines"},
    {L(14), "configuration file routines"},
    {L(15), "common libquorn routines"},
    {L(16), "elliptic curve routines"},
    {L(20), "SSL routines"},
    {L(32), "BIO routines"},
    {L(33), "PKCS7 routines"},
    {L(34), "X509 V3 routines"},
    {L(35), "PKCS12 routines"},
    {L(36), "random number generator"},
    {L(37), "DSO support routines"},
    {L(38), "engine routines"},
    {L(39), "OCSP routines"},
    {L(40), "UI routines"},
    {L(42), "ECDSA routines"},
    {L(43), "ECDH routines"},
    {L(44), "STORE routines"},
    {L(45), "FIPS routines"},
    {L(46), "CMS routines"},
    {L(47), "time stamp routines"},
    {L(48), "HMAC routines"},
    {L(50), "CT routines"},
    {L(51), "ASYNC routines"},
    {L(52), "KDF routines"},
    {L(53), "SM2 routines"},
    {L(54), "ESS routines"},
    {L(56), "CRMF routines"},
    {L(57), "Provider routines"},
    {L(58), "CMP routines"},
    {L(59), "ENCODER routines"},
    {L(60), "DECODER routines"},
    {L(61), "HTTP routines"},
    {0, nullptr},
};

// These codes carry no library bits, so one entry serves every library through the second lookup
// in ERR_reason_text.
const ERR_TEXT_ITEM kCommonReasons[] = {
    {0xC0000, "fatal"},
    {0x80002, "system lib"},
    {0x80003, "BN lib"},
    {0x80004, "RSA lib"},
    {0x80005, "DH lib"},
    {0x80006, "EVP lib"},
    {0x80007, "BUF lib"},
    {0x80008, "OBJ lib"},
    {0x80009, "PEM lib"},
    {0x8000A, "DSA lib"},
    {0x8000B, "X509 lib"},
    {0x8000D, "ASN1 lib"},
    {0x8000F, "CRYPTO lib"},
    {0x80010, "EC lib"},
    {0x80020, "BIO lib"},
    {0x80021, "PKCS7 lib"},
    {0x80022, "X509V3 lib"},
    {0x80026, "ENGINE lib"},
    {0x80028, "UI lib"},
    {0x8002A, "ECDSA lib"},
    {0x8002C, "VNR_STORE lib"},
    {0x8003C, "VNR_DECODER lib"},
    {0xC0100, "malloc failure"},
    {0xC0101, "called a function you should not call"},
    {0xC0102, "passed a null parameter"},
    {0xC0103, "internal error"},
    {0xC0104, "called a function that was disabled at compile-time"},
    {0xC0105, "init fail"},
    {0x80106, "passed invalid argument"},
    {0xC0107, "operation fail"},
    {0xC0108, "invalid provider functions"},
    {0x80109, "interrupted or cancelled"},
    {0x8010A, "nested asn1 error"},
    {0x8010B, "missing asn1 eos"},
    {0x8010C, "unsupported"},
    {0x8010D, "fetch failed"},
    {0x8010E, "invalid property definition"},
    {0xC010F, "unable to get read lock"},
    {0xC0110, "unable to get write lock"},
    {0, nullptr},
};

// Repeating the built-in tables on each call adds no duplicates, since an equal code replaces the
// stored item. The caller's table goes in last, so its text wins over a built-in one with the same
// code.
bool register_with_module_tables(const ERR_TEXT_ITEM *table) {
    if (!texts_ready()) return false;
    insert_all(kLibraryNames);
    insert_all(kCommonReasons);
    if (table) insert_all(table);
    return true;
}

}  // namespace

// Must depend on the code alone, as vnr_err_text_compare does, or equal keys would land in
// different places. For 0x80003 the library is 0 and the remainder by 19 is 5, so the result is
// 0x80003 ^ 65 = 0x80042.
uint32_t vnr_err_text_hash(const ERR_TEXT_ITEM *item) {
    uint32_t l = lib_of(item->code);
    uint32_t r = item->code ^ l;
    return r ^ ((r % 19u) * 13u);
}

// Compares instead of subtracting: an unsigned difference turned into an int could have the wrong
// sign for codes far apart.
int vnr_err_text_compare(const ERR_TEXT_ITEM *a, const ERR_TEXT_ITEM *b) {
    return a->code == b->code ? 0 : (a->code > b->code ? 1 : -1);
}

int vnr_err_load_ERR_strings(void) { return register_with_module_tables(nullptr) ? 1 : 0; }

int vnr_err_load_table(const ERR_TEXT_ITEM *table) {
    // The first item stands for the whole table: if its code already has a text, nothing is
    // inserted. The table must therefore hold at least one real item, with its library bits
    // already in place.
    if (ERR_reason_text(table->code) == nullptr) ERR_register_strings(table);
    return 1;
}

// Takes no lock, since it destroys the lock itself; no other task may be using the texts by then.
void vnr_err_strings_cleanup(void) {
    vnr_errtext_block &b = tb();
    vnr_err_cleanup();
    VELNOR_lh_destroy(b.table);
    b.table = nullptr;
    CRYPTO_lock_destroy(b.lock);
    b.lock = nullptr;
    b.usable = 0;
}

void vnr_err_format_code(uint32_t code, const char *function_text, char *buffer, size_t size) {
    // A size of zero has no room even for the terminator, and size - 1 below would wrap.
    if (size == 0) return;
    char libbuf[64];
    char reasonbuf[256];
    unsigned long lib = lib_of(code);
    unsigned long reason = reason_of(code);
    const char *ls = ERR_library_text(code);
    if (!ls) {
        BIO_snprintf(libbuf, sizeof libbuf, "lib(%lu)", lib);
        ls = libbuf;
    }
    const char *rs = nullptr;
    if (code & 0x80000000u) {
        // System texts are not in the table; they are written into the local buffer, which lives
        // long enough for the final formatting.
        if (VELNOR_error_text((int)(code & 0x7FFFFFFFu), reasonbuf, sizeof reasonbuf)) rs = reasonbuf;
    } else {
        rs = ERR_reason_text(code);
    }
    if (!rs) {
        // The mask drops bits 18 to 22, which the common reasons use as marks above the number: an
        // unknown 0x80123 prints as reason(291).
        BIO_snprintf(reasonbuf, sizeof reasonbuf, "reason(%lu)", reason & 0xFF83FFFFul);
        rs = reasonbuf;
    }
    // For 0x02080003 with an empty function text this gives "error:02080003:rsa routines::BN lib".
    BIO_snprintf(buffer, size, "error:%08lX:%s:%s:%s", (unsigned long)code, ls,
                  function_text ? function_text : "", rs);
    // A completely filled buffer is taken as cut off, even if the text fitted exactly. The shorter
    // numeric form keeps the fields readable: err:2080003:4:0:80003.
    if (strlen(buffer) == size - 1)
        BIO_snprintf(buffer, size, "err:%lx:%lx:%lx:%lx", (unsigned long)code, lib, 0ul, reason);
}

extern "C" {

const char *ERR_library_text(uint32_t code) {
    if (!texts_ready()) return nullptr;
    return lookup(lib_of(code) << 23);
}

const char *ERR_reason_text(uint32_t code) {
    if (!texts_ready()) return nullptr;
    if (code & 0x80000000u) return nullptr;
    // A text registered for this very library comes first; only then is the library-free reason
    // tried. 0x02080003 has no entry of its own here and finds "BN lib" under 0x80003.
    const char *t = lookup(code & 0x7FFFFFFFu);
    return t ? t : lookup(code & 0x7FFFFFu);
}

// No function texts are kept, so the result is null for any code; the call still triggers the
// table's setup.
const char *ERR_function_text(uint32_t) {
    texts_ready();
    return nullptr;
}

int ERR_register_strings(const ERR_TEXT_ITEM *table) { return register_with_module_tables(table) ? 1 : 0; }

int ERR_register_library_strings(int library, ERR_TEXT_ITEM *table) {
    uint32_t lib = ((uint32_t)library & 0xFFu) << 23;
    // Writes the library number into the caller's array, which must be writable. This has to
    // precede registration because the code decides the hash; repeating it with the same library
    // changes nothing.
    for (ERR_TEXT_ITEM *i = table; i->code; ++i) i->code |= lib;
    return ERR_register_strings(table);
}

int ERR_unregister_strings(int, const ERR_TEXT_ITEM *table) {
    if (!texts_ready()) return 0;
    vnr::write_lock guard(tb().lock);
    for (; table->code; ++table) {
        // Removal goes by code alone, so it also takes out an item another table registered under
        // that code. The codes must already include their library bits.
        ERR_TEXT_ITEM key = {table->code, nullptr};
        VELNOR_lh_remove(tb().table, &key);
    }
    return 1;
}

int ERR_next_library_number(void) {
    if (!texts_ready()) return 0;
    vnr::write_lock guard(tb().lock);
    // The write lock keeps two tasks from drawing the same number; 0 is the result when setup
    // failed.
    return tb().next_library++;
}

void ERR_code_to_text_n(uint32_t code, char *buffer, size_t size) {
    vnr_err_format_code(code, "", buffer, size);
}

char *ERR_code_to_text(uint32_t code, char *buffer) {
    // Without a caller's buffer the text goes to a shared one and lasts until the next such call.
    // A caller's own buffer must hold 256 bytes.
    if (!buffer) buffer = tb().code_text;
    vnr_err_format_code(code, "", buffer, 256);
    return buffer;
}

void ERR_print_queue_cb(ERR_print_fn callback, void *user) {
    char line[kPrintLine];
    for (;;) {
        const char *file = nullptr, *func = nullptr, *data = nullptr;
        int lineno = 0, flags = 0;
        // The task's identity as the bytes of its 32-bit address, in memory
        // order.
        uint32_t id = (uint32_t)(uintptr_t)CRYPTO_current_thread();
        unsigned char idb[4];
        memcpy(idb, &id, sizeof idb);
        char idtext[9];
        // Eight hex digits and the terminator fill idtext exactly. On a little-endian machine
        // 0x12345678 prints as 78563412.
        BIO_snprintf(idtext, sizeof idtext, "%02X%02X%02X%02X", idb[0], idb[1], idb[2], idb[3]);

        // Taking the entry removes it from the queue before it is printed. If the callback then
        // returns 0 or less, this entry is gone while the later ones stay queued.
        uint32_t code = ERR_take_oldest_code_all(&file, &lineno, &func, &data, &flags);
        if (code == 0) break;
        memset(line, 0, sizeof line);
        BIO_snprintf(line, sizeof line, "%s:", idtext);
        size_t n = strlen(line);
        vnr_err_format_code(code, func ? func : "", line + n, sizeof line - n);
        n = strlen(line);
        BIO_snprintf(line + n, sizeof line - n, ":%s:%d:%s\n", file ? file : "", lineno,
                      (flags & ERR_DATA_STRING) && data ? data : "");
        if (vnr_call(callback, static_cast<const char *>(line), strlen(line), user) <= 0) break;
    }
}

}  // extern "C"

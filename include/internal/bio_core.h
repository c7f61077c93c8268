// The core transport: the upcalls through which a provider reads and
// writes the application's transports.
#pragma once

#include "dravik/core.h"

#define VNR_FUNC_BIO_NEW_FILE 40
#define VNR_FUNC_BIO_NEW_MEMBUF 41
#define VNR_FUNC_BIO_READ_EX 42
#define VNR_FUNC_BIO_WRITE_EX 43
#define VNR_FUNC_BIO_UP_REF 44
#define VNR_FUNC_BIO_FREE 45
#define VNR_FUNC_BIO_VPRINTF 46
#define VNR_FUNC_BIO_VSNPRINTF 47
#define VNR_FUNC_BIO_PUTS 48
#define VNR_FUNC_BIO_GETS 49
#define VNR_FUNC_BIO_CTRL 50

// The core-transport part of a library context: seven upcall slots, in the
// order read, write, gets, puts, ctrl, up-ref, free.
struct vnr_bio_core_globals {
    void (*read_ex)(void);
    void (*write_ex)(void);
    void (*gets)(void);
    void (*puts)(void);
    void (*ctrl)(void);
    void (*up_ref)(void);
    void (*free)(void);
};

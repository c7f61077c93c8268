/* Transports: the transport object, its chains and method records, the
 * memory, null, file and byte pair transports, the buffering, pass-through,
 * non-blocking test and prefix filters, printing to a transport and the hex
 * dump. */
#ifndef DRAVIK_BIO_TRANSPORT_H
#define DRAVIK_BIO_TRANSPORT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bio_st BIO;
typedef struct bio_method_st BIO_METHOD;
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
/* The type is incomplete here, so pointers to addresses are all this header allows. Include
   dravik/bio_socket.h to declare one or take its size. */
typedef struct bio_addr_st BIO_ADDR;

/* Callbacks run before and after every operation of a transport. */
typedef long (*BIO_callback_fn)(BIO *b, int oper, const char *argp, int argi, long argl, long ret);
/* The extended form has a size_t length and a separate processed count, while the older form
   squeezes sizes into int and long. A transfer above INT_MAX can be described only by this one. */
typedef long (*BIO_callback_fn_ex)(BIO *b, int oper, const char *argp, size_t len, int argi,
                                   long argl, int ret, size_t *processed);
/* The function that BIO_callback_ctrl installs. */
typedef long (*BIO_info_cb)(BIO *b, int state, int res);

/* One datagram of BIO_sendmmsg and BIO_recvmmsg. */
typedef struct bio_msg_st {
    void *data;
    /* One message is one datagram, so its length stands for a whole packet and two messages are
       not joined into a stream. */
    size_t data_len;
    BIO_ADDR *peer;
    BIO_ADDR *local;
    uint64_t flags;
} BIO_MSG;

/* What a caller waits on for a transport's read or write side. */
typedef struct bio_poll_descriptor_st {
    /* The type tells which union member is valid: BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD means fd, and
       with the NONE type no member should be read. */
    uint32_t type;
    union {
        int fd;
        void *custom;
        /* This is an integer view of the same storage as custom, for handles that are numbers and
           not pointers. */
        uintptr_t custom_ui;
    } value;
} BIO_POLL_DESCRIPTOR;

#define BIO_POLL_DESCRIPTOR_TYPE_NONE 0
#define BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD 1

/* The record handed to the callbacks of BIO_sendmmsg and BIO_recvmmsg. */
typedef struct bio_mmsg_cb_args_st {
    /* A callback has a single argp for its data, so the arguments of a multi-message call are
       gathered in this record and its address is passed. */
    BIO_MSG *msg;
    /* The distance in bytes between messages. Message i lies at (char *)msg + i * stride, so a
       plain array needs sizeof(BIO_MSG), and a larger stride allows a BIO_MSG to be the first part
       of a bigger record. */
    size_t stride;
    size_t num_msg;
    uint64_t flags;
    size_t *msgs_processed;
} BIO_MMSG_CB_ARGS;

/* Type numbers: an index in the low byte and class bits above it. */
#define BIO_TYPE_DESCRIPTOR 0x0100
/* The class bits are tested with AND, while a particular type is compared as a whole.
   BIO_TYPE_BUFFER is 9 | 0x200 = 0x209: a filter, and neither a source/sink nor a descriptor type. */
#define BIO_TYPE_FILTER 0x0200
#define BIO_TYPE_SOURCE_SINK 0x0400
#define BIO_TYPE_NONE 0
#define BIO_TYPE_MEM (1 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_FILE (2 | BIO_TYPE_SOURCE_SINK)
/* Three parts make the number: 4 | 0x400 | 0x100 = 0x504. */
#define BIO_TYPE_FD (4 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
#define BIO_TYPE_SOCKET (5 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
#define BIO_TYPE_NULL (6 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_SSL (7 | BIO_TYPE_FILTER)
#define BIO_TYPE_MD (8 | BIO_TYPE_FILTER)
#define BIO_TYPE_BUFFER (9 | BIO_TYPE_FILTER)
#define BIO_TYPE_CIPHER (10 | BIO_TYPE_FILTER)
#define BIO_TYPE_BASE64 (11 | BIO_TYPE_FILTER)
#define BIO_TYPE_CONNECT (12 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
#define BIO_TYPE_ACCEPT (13 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
#define BIO_TYPE_NBIO_TEST (16 | BIO_TYPE_FILTER)
#define BIO_TYPE_NULL_FILTER (17 | BIO_TYPE_FILTER)
#define BIO_TYPE_BIO (19 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_LINEBUFFER (20 | BIO_TYPE_FILTER)
#define BIO_TYPE_DGRAM (21 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
#define BIO_TYPE_ASN1 (22 | BIO_TYPE_FILTER)
#define BIO_TYPE_CORE_TO_PROV (25 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_DGRAM_PAIR (26 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_DGRAM_MEM (27 | BIO_TYPE_SOURCE_SINK)
/* The built-in indexes above stay below 128. With the index confined to the low byte, 128 to 255
   remain for other types, and a larger index would run into the class bits. */
#define BIO_TYPE_START 128

/* Flag bits. */
#define BIO_FLAGS_READ 0x01
#define BIO_FLAGS_WRITE 0x02
#define BIO_FLAGS_IO_SPECIAL 0x04
/* This is the mask of the three direction bits, 0x07, and does not include the retry bit. */
#define BIO_FLAGS_RWS (BIO_FLAGS_READ | BIO_FLAGS_WRITE | BIO_FLAGS_IO_SPECIAL)
/* This bit says that the failed call may be repeated, and the direction bits say what it was
   waiting for. A read to be retried shows 0x01 | 0x08 = 0x09; without this bit a failure is final. */
#define BIO_FLAGS_SHOULD_RETRY 0x08
#define BIO_FLAGS_MEM_RDONLY 0x200
#define BIO_FLAGS_NONCLEAR_RST 0x400
#define BIO_FLAGS_IN_EOF 0x800

/* Retry reasons. */
#define BIO_RR_SSL_X509_LOOKUP 0x01
/* Retry reasons are plain numbers, not bits. BIO_RR_ACCEPT is 3, which also equals 1 | 2, so
   compare with equality and not with AND. */
#define BIO_RR_CONNECT 0x02
#define BIO_RR_ACCEPT 0x03

/* Callback operation codes; the after-call adds BIO_CB_RETURN. */
#define BIO_CB_FREE 0x01
#define BIO_CB_READ 0x02
#define BIO_CB_WRITE 0x03
#define BIO_CB_PUTS 0x04
#define BIO_CB_GETS 0x05
#define BIO_CB_CTRL 0x06
#define BIO_CB_RECVMMSG 0x07
#define BIO_CB_SENDMMSG 0x08
/* The operation code arrives with this bit added after the call: a read is 0x02 before and 0x82
   after. Mask it off to get the operation, and test it to tell the two calls apart. */
#define BIO_CB_RETURN 0x80

/* Control commands. */
#define BIO_CTRL_RESET 1
#define BIO_CTRL_EOF 2
#define BIO_CTRL_INFO 3
#define BIO_CTRL_SET 4
#define BIO_CTRL_GET 5
#define BIO_CTRL_PUSH 6
#define BIO_CTRL_POP 7
#define BIO_CTRL_GET_CLOSE 8
#define BIO_CTRL_SET_CLOSE 9
#define BIO_CTRL_PENDING 10
#define BIO_CTRL_FLUSH 11
#define BIO_CTRL_DUP 12
/* This asks about bytes still waiting to be written, while BIO_CTRL_PENDING asks about bytes ready
   to be read. */
#define BIO_CTRL_WPENDING 13
#define BIO_CTRL_SET_CALLBACK 14
#define BIO_CTRL_PEEK 29
#define BIO_CTRL_SET_PREFIX 79
#define BIO_CTRL_SET_INDENT 80
#define BIO_CTRL_GET_INDENT 81
#define BIO_CTRL_GET_RPOLL_DESCRIPTOR 91
#define BIO_CTRL_GET_WPOLL_DESCRIPTOR 92
#define BIO_C_DO_STATE_MACHINE 101
#define BIO_C_SET_NBIO 102
#define BIO_C_SET_FD 104
#define BIO_C_GET_FD 105
#define BIO_C_SET_FILE_PTR 106
#define BIO_C_GET_FILE_PTR 107
#define BIO_C_SET_FILENAME 108
#define BIO_C_SET_BUF_MEM 114
#define BIO_C_GET_BUF_MEM_PTR 115
#define BIO_C_GET_BUFF_NUM_LINES 116
#define BIO_C_SET_BUFF_SIZE 117
#define BIO_C_SET_BUFF_READ_DATA 122
#define BIO_C_FILE_SEEK 128
#define BIO_C_SET_BUF_MEM_EOF_RETURN 130
#define BIO_C_FILE_TELL 133
#define BIO_C_SET_WRITE_BUF_SIZE 136
#define BIO_C_GET_WRITE_BUF_SIZE 137
#define BIO_C_MAKE_BIO_PAIR 138
#define BIO_C_DESTROY_BIO_PAIR 139
#define BIO_C_GET_WRITE_GUARANTEE 140
#define BIO_C_GET_READ_REQUEST 141
#define BIO_C_SHUTDOWN_WR 142
#define BIO_C_NREAD0 143
#define BIO_C_NREAD 144
#define BIO_C_NWRITE0 145
#define BIO_C_NWRITE 146
#define BIO_C_RESET_READ_REQUEST 147

/* Flags of BIO_C_SET_FILENAME and the file handle controls. */
#define BIO_CLOSE 0x01
/* The value is zero, so it cannot be tested with AND; it means that BIO_CLOSE is not set. Flags
   combine as in BIO_CLOSE | BIO_FP_READ = 0x03. */
#define BIO_NOCLOSE 0x00
#define BIO_FP_READ 0x02
#define BIO_FP_WRITE 0x04
#define BIO_FP_APPEND 0x08
#define BIO_FP_TEXT 0x10

/* Reasons of the transport library (32). */
#define ERR_LIB_BIO 32
#define BIO_R_ACCEPT_ERROR 100
#define BIO_R_BAD_FOPEN_MODE 101
#define BIO_R_LENGTH_TOO_LONG 102
#define BIO_R_NO_SUCH_FILE 128
#define BIO_R_UNINITIALIZED 120
#define BIO_R_UNSUPPORTED_METHOD 121
#define BIO_R_IN_USE 123
#define BIO_R_BROKEN_PIPE 124
#define BIO_R_INVALID_ARGUMENT 125
#define BIO_R_WRITE_TO_READ_ONLY_BIO 126

/* Creation, references and destruction. */
BIO *BIO_new_ex(VNR_LIB_CTX *libctx, const BIO_METHOD *method);
BIO *BIO_new(const BIO_METHOD *method);
/* A reference taken here needs its own BIO_free, or the transport is kept for good. */
int BIO_up_ref(BIO *b);
int BIO_free(BIO *b);
/* This has no result, so it fits where a cleanup function returning void is expected; BIO_free
   returns int and does not. */
void BIO_free_void(BIO *b);
/* This releases a whole chain, while BIO_free handles one transport. Do not use it on a chain with
   members that someone else still holds without a reference. */
void BIO_free_all(BIO *b);
BIO *BIO_duplicate_chain(BIO *b);

/* Moving bytes. */
int BIO_read(BIO *b, void *data, int dlen);
/* Success and the count are separate here: the result is a status and the count goes to readbytes.
   In BIO_read one int serves for both, which also limits a single read to INT_MAX bytes. */
int BIO_read_ex(BIO *b, void *data, size_t dlen, size_t *readbytes);
int BIO_write(BIO *b, const void *data, int dlen);
int BIO_write_ex(BIO *b, const void *data, size_t dlen, size_t *written);
int BIO_puts(BIO *b, const char *text);
int BIO_gets(BIO *b, char *buf, int size);
int BIO_get_line(BIO *b, char *buf, int size);
long BIO_ctrl(BIO *b, int cmd, long larg, void *parg);
/* Function pointers get their own call because C does not promise that one survives conversion to
   the void pointer of BIO_ctrl. */
long BIO_callback_ctrl(BIO *b, int cmd, BIO_info_cb fp);
int BIO_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                 size_t *msgs_processed);
int BIO_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                 size_t *msgs_processed);

/* Control shortcuts. */
long BIO_ctrl_int_arg(BIO *b, int cmd, long larg, int iarg);
void *BIO_ctrl_get_pointer(BIO *b, int cmd, long larg);
size_t BIO_pending_bytes(BIO *b);
size_t BIO_pending_write_bytes(BIO *b);
int BIO_get_read_poll_descriptor(BIO *b, BIO_POLL_DESCRIPTOR *desc);
int BIO_get_write_poll_descriptor(BIO *b, BIO_POLL_DESCRIPTOR *desc);

/* Chains. */
BIO *BIO_push(BIO *head, BIO *b);
/* Keep the transport that follows b before or through this call, since b is no longer linked to it
   afterwards. */
BIO *BIO_pop(BIO *b);
BIO *BIO_next(BIO *b);
void BIO_set_next(BIO *b, BIO *next);
BIO *BIO_find_type(BIO *b, int type);
BIO *BIO_get_retry_transport(BIO *b, int *reason);
/* A filter needs this after it has called the next transport. Otherwise the caller, who sees just
   the head of the chain, would take a temporary stop further down for a final failure. */
void BIO_copy_retry_from_next(BIO *b);

/* Fields. */
void BIO_set_data(BIO *b, void *data);
void *BIO_get_data(BIO *b);
void BIO_set_init(BIO *b, int init);
int BIO_get_init(BIO *b);
void BIO_set_close_flag(BIO *b, int flag);
int BIO_get_close_flag(BIO *b);
void BIO_set_flags(BIO *b, int flags);
void BIO_clear_flags(BIO *b, int flags);
int BIO_test_flags(const BIO *b, int flags);
void BIO_set_callback_legacy(BIO *b, BIO_callback_fn cb);
BIO_callback_fn BIO_get_callback_legacy(const BIO *b);
void BIO_set_callback_ext(BIO *b, BIO_callback_fn_ex cb);
BIO_callback_fn_ex BIO_get_callback_ext(const BIO *b);
void BIO_set_callback_argument(BIO *b, char *arg);
char *BIO_get_callback_argument(const BIO *b);
void BIO_set_retry_reason(BIO *b, int reason);
int BIO_get_retry_reason(BIO *b);
int BIO_get_method_type(const BIO *b);
const char *BIO_get_method_name(const BIO *b);
uint64_t BIO_bytes_read(const BIO *b);
uint64_t BIO_bytes_written(const BIO *b);
/* Values attached at an extra-data index of the transport class. */
int BIO_set_extra_data(BIO *b, int index, void *value);
void *BIO_get_extra_data(BIO *b, int index);
int BIO_write_indent(BIO *b, int indent, int max);

/* Method records. */
BIO_METHOD *BIO_METHOD_new(int type, const char *name);
/* BIO_new takes a pointer to the method, so keep the record until the last transport made from it
   has been freed. */
void BIO_METHOD_free(BIO_METHOD *method);
/* The result is an index alone. OR in class bits such as BIO_TYPE_SOURCE_SINK before giving it to
   BIO_METHOD_new, or class tests will not recognise the type. */
int BIO_get_new_index(void);

typedef int (*BIO_write_ex_fn)(BIO *b, const char *data, size_t dlen, size_t *written);
typedef int (*BIO_write_fn)(BIO *b, const char *data, int dlen);
typedef int (*BIO_read_ex_fn)(BIO *b, char *data, size_t dlen, size_t *readbytes);
typedef int (*BIO_read_fn)(BIO *b, char *data, int dlen);
typedef int (*BIO_puts_fn)(BIO *b, const char *text);
typedef int (*BIO_gets_fn)(BIO *b, char *buf, int size);
typedef long (*BIO_ctrl_fn)(BIO *b, int cmd, long larg, void *parg);
typedef int (*BIO_create_fn)(BIO *b);
typedef int (*BIO_destroy_fn)(BIO *b);
typedef long (*BIO_callback_ctrl_fn)(BIO *b, int cmd, BIO_info_cb fp);
typedef int (*BIO_mmsg_fn)(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                           size_t *msgs_processed);

/* Fill in the record before making transports from it. The _ex functions return a status and store
   a size_t count, while the plain ones return the count as an int, so the two kinds are not
   interchangeable. */
int BIO_METHOD_set_write_ex(BIO_METHOD *method, BIO_write_ex_fn fn);
BIO_write_ex_fn BIO_METHOD_get_write_ex(const BIO_METHOD *method);
int BIO_METHOD_set_write(BIO_METHOD *method, BIO_write_fn fn);
BIO_write_fn BIO_METHOD_get_write(const BIO_METHOD *method);
int BIO_METHOD_set_read_ex(BIO_METHOD *method, BIO_read_ex_fn fn);
BIO_read_ex_fn BIO_METHOD_get_read_ex(const BIO_METHOD *method);
int BIO_METHOD_set_read(BIO_METHOD *method, BIO_read_fn fn);
BIO_read_fn BIO_METHOD_get_read(const BIO_METHOD *method);
int BIO_METHOD_set_puts(BIO_METHOD *method, BIO_puts_fn fn);
BIO_puts_fn BIO_METHOD_get_puts(const BIO_METHOD *method);
int BIO_METHOD_set_gets(BIO_METHOD *method, BIO_gets_fn fn);
BIO_gets_fn BIO_METHOD_get_gets(const BIO_METHOD *method);
int BIO_METHOD_set_ctrl(BIO_METHOD *method, BIO_ctrl_fn fn);
BIO_ctrl_fn BIO_METHOD_get_ctrl(const BIO_METHOD *method);
int BIO_METHOD_set_create(BIO_METHOD *method, BIO_create_fn fn);
BIO_create_fn BIO_METHOD_get_create(const BIO_METHOD *method);
int BIO_METHOD_set_destroy(BIO_METHOD *method, BIO_destroy_fn fn);
BIO_destroy_fn BIO_METHOD_get_destroy(const BIO_METHOD *method);
int BIO_METHOD_set_callback_ctrl(BIO_METHOD *method, BIO_callback_ctrl_fn fn);
BIO_callback_ctrl_fn BIO_METHOD_get_callback_ctrl(const BIO_METHOD *method);
int BIO_METHOD_set_sendmmsg(BIO_METHOD *method, BIO_mmsg_fn fn);
BIO_mmsg_fn BIO_METHOD_get_sendmmsg(const BIO_METHOD *method);
int BIO_METHOD_set_recvmmsg(BIO_METHOD *method, BIO_mmsg_fn fn);
BIO_mmsg_fn BIO_METHOD_get_recvmmsg(const BIO_METHOD *method);

/* Printing to a transport. */
int BIO_printf(BIO *b, const char *format, ...);
/* After the call the caller's va_list has an indeterminate value. Use va_copy beforehand if the
   arguments are needed again. */
int BIO_vprintf(BIO *b, const char *format, va_list args);

/* Hex dumps. */
typedef int (*BIO_dump_line_fn)(const void *data, size_t len, void *arg);
int BIO_hex_dump_indent_cb(BIO_dump_line_fn cb, void *arg, const void *data, int len, int indent);
int BIO_hex_dump_cb(BIO_dump_line_fn cb, void *arg, const void *data, int len);
int BIO_hex_dump_indent(BIO *b, const void *data, int len, int indent);
int BIO_hex_dump(BIO *b, const void *data, int len);
int BIO_hex_colon_string(BIO *b, int indent, int width, const unsigned char *data, int len);

/* Memory and null transports. */
const BIO_METHOD *BIO_mem_method(void);
const BIO_METHOD *BIO_secure_mem_method(void);
const BIO_METHOD *BIO_null_method(void);
const BIO_METHOD *BIO_log_method(void);
/* Keep the data in place and unchanged until the transport is freed. */
BIO *BIO_new_mem_buf(const void *data, int len);

/* DOS file transport. */
const BIO_METHOD *BIO_s_dosfile(void);
BIO *BIO_new_dosfile(void *handle, int close_flag);
BIO *BIO_new_file(const char *name, const char *mode);

/* Buffering filters. */
const BIO_METHOD *BIO_buffer_method(void);
const BIO_METHOD *BIO_line_buffer_method(void);
const BIO_METHOD *BIO_read_buffer_method(void);

/* Pass-through, non-blocking test and prefix filters. */
const BIO_METHOD *BIO_null_filter_method(void);
const BIO_METHOD *BIO_nbio_test_method(void);
const BIO_METHOD *BIO_prefix_method(void);

/* Byte pair. */
const BIO_METHOD *BIO_pair_method(void);
/* What is written to one transport is read from the other. The two sizes belong to the two write
   directions, so they may differ. */
int BIO_new_byte_pair(BIO **bio1, size_t writebuf1, BIO **bio2, size_t writebuf2);
/* The buf result points into the pair's own storage, not a copy. Use the bytes before the next
   operation on either side, which may reuse that space. */
int BIO_nread0(BIO *b, char **buf);
int BIO_nread(BIO *b, char **buf, int num);
int BIO_nwrite0(BIO *b, char **buf);
int BIO_nwrite(BIO *b, char **buf, int num);
/* Ask this before writing to learn how many bytes the pair can take at once; a larger write may be
   accepted only in part. */
size_t BIO_query_write_guarantee(BIO *b);
size_t BIO_query_read_request(BIO *b);
int BIO_clear_read_request(BIO *b);

/* Core transports: a provider's transport over the handle of an
 * application's transport that the core handed it. */
typedef struct vnr_core_bio_st VNR_CORE_BIO;
const BIO_METHOD *BIO_core_method(void);
/* The transport works through the core's handle, so that handle has to stay valid while the
   transport is in use. */
BIO *BIO_new_from_core_transport(VNR_LIB_CTX *libctx, VNR_CORE_BIO *corebio);

#ifdef __cplusplus
}
#endif

#endif

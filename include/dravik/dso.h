/* Shared-object loading.  The only method is the null method: handles can
 * be made, named and freed, but no module can be loaded. */
#ifndef DRAVIK_DSO_H
#define DRAVIK_DSO_H

#ifdef __cplusplus
extern "C" {
#endif

/* Incomplete here, as is the method record below, so code that includes only this header can hold
   pointers to them but cannot read their fields or take their size. */
typedef struct dso_st DSO;
typedef struct dso_meth_st DSO_METHOD;
/* A placeholder signature: convert a pointer of this type back to the function's real type before
   calling through it, since C leaves a call through a mismatched type undefined. */
typedef void (*DSO_FUNC_TYPE)(void);
typedef char *(*DSO_NAME_CONVERTER_FUNC)(DSO *dso, const char *name);
typedef char *(*DSO_MERGER_FUNC)(DSO *dso, const char *spec1, const char *spec2);

/* Command numbers, not bits: 3 is a command of its own, not 1 and 2 combined. */
#define DSO_CTRL_GET_FLAGS 1
#define DSO_CTRL_SET_FLAGS 2
#define DSO_CTRL_OR_FLAGS 3
/* Single bits that combine with OR: 0x01 with 0x04 gives 0x05. */
#define DSO_FLAG_NO_TRANSLATION 0x01
#define DSO_FLAG_EXT_ONLY 0x02
#define DSO_FLAG_KEEP_LOADED 0x04

#define DSO_R_CTRL_FAILED 100
#define DSO_R_FILENAME_TOO_BIG 101
#define DSO_R_CLEANUP_FAILED 102
#define DSO_R_LOAD_FAILED 103
#define DSO_R_NULL_HANDLE 104
#define DSO_R_STACK_ERROR 105
#define DSO_R_SYM_FAILURE 106
#define DSO_R_UNLOAD_FAILED 107
#define DSO_R_UNSUPPORTED 108
#define DSO_R_NAME_TRANSLATION_FAILED 109
#define DSO_R_DSO_ALREADY_LOADED 110
#define DSO_R_NO_FILENAME 111
#define DSO_R_SET_FILENAME_FAILED 112

DSO *DSO_new(void);
DSO *DSO_new_method(DSO_METHOD *method);
/* The result is const but DSO_new_method takes a non-const pointer, so passing it there needs a
   cast. */
const DSO_METHOD *DSO_default_method(void);
int DSO_free(DSO *dso);
int DSO_up_ref(DSO *dso);
int DSO_flags(DSO *dso);
long DSO_ctrl(DSO *dso, int cmd, long larg, void *parg);
const char *DSO_get_filename(DSO *dso);
int DSO_set_filename(DSO *dso, const char *filename);
DSO *DSO_load(DSO *dso, const char *filename, DSO_METHOD *method, int flags);
DSO_FUNC_TYPE DSO_bind_func(DSO *dso, const char *symname);
char *DSO_convert_filename(DSO *dso, const char *filename);
char *DSO_merge(DSO *dso, const char *filespec1, const char *filespec2);
int DSO_pathbyaddr(void *addr, char *path, int sz);
DSO *DSO_load_by_address(void *addr, int flags);
void *DSO_global_lookup(const char *name);

#ifdef __cplusplus
}
#endif

#endif

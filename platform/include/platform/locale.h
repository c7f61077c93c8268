/* Simulated locale.library and timezone.library: the offset of local time
 * from UTC, in minutes west of UTC (west positive, so UTC+1 is -60). */
#ifndef PLATFORM_LOCALE_H
#define PLATFORM_LOCALE_H

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Locale {
    const char *loc_LocaleName;
    const char *loc_LanguageName;
    int32 loc_GMTOffset; /* minutes west of GMT */
};

struct LocaleIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct LocaleIFace *Self);
    uint32 (*Release)(struct LocaleIFace *Self);
    /* NULL name: the default locale. */
    struct Locale *(*OpenLocale)(struct LocaleIFace *Self, const char *name);
    void (*CloseLocale)(struct LocaleIFace *Self, struct Locale *locale);
};

/* Tags of GetTimezoneAttrs. */
#define TZA_UTCOffset (TAG_USER + 1) /* int32 *: minutes west of UTC */

struct TimezoneIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct TimezoneIFace *Self);
    uint32 (*Release)(struct TimezoneIFace *Self);
    /* Fills the attributes asked for; returns the count filled. */
    uint32 (*GetTimezoneAttrs)(struct TimezoneIFace *Self, struct Locale *locale,
                               const struct TagItem *tags);
};

#ifdef __cplusplus
}
#endif

#endif

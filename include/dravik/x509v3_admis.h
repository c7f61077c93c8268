/* The professional-admission extension (Common PKI, 1.3.36.8.3.3) and the
 * time specification of attribute certificates (X.509 (2019) 17.1.2.1,
 * 2.5.29.43): their ASN.1 items, record layouts, codecs and the admission
 * records' accessors (crypto/x509/v3_admis.cpp, v3_timespec.cpp).  Both
 * print through the extension method table (X509V3_EXT_print). */
#ifndef DRAVIK_X509V3_ADMIS_H
#define DRAVIK_X509V3_ADMIS_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/stack.h"
#include "dravik/x509v3_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Admission syntax ------------------------------------------------------- */

typedef struct NamingAuthority_st { /* public layout */
    ASN1_OBJECT *namingAuthorityId;     /* absent when NULL */
    ASN1_IA5STRING *namingAuthorityUrl; /* absent when NULL */
    ASN1_STRING *namingAuthorityText;   /* DirectoryString, absent when NULL */
} NAMING_AUTHORITY;

typedef struct ProfessionInfo_st { /* public layout */
    NAMING_AUTHORITY *namingAuthority;      /* [0] EXPLICIT, absent when NULL */
    VELNOR_SK *professionItems;             /* of DirectoryString ASN1_STRING */
    VELNOR_SK *professionOIDs;              /* of ASN1_OBJECT, absent when NULL */
    ASN1_PRINTABLESTRING *registrationNumber; /* absent when NULL */
    ASN1_OCTET_STRING *addProfessionInfo;   /* absent when NULL */
} PROFESSION_INFO;

typedef struct Admissions_st { /* public layout */
    GENERAL_NAME *admissionAuthority;  /* [0] EXPLICIT, absent when NULL */
    NAMING_AUTHORITY *namingAuthority; /* [1] EXPLICIT, absent when NULL */
    VELNOR_SK *professionInfos;        /* of PROFESSION_INFO */
} ADMISSIONS;

typedef struct AdmissionSyntax_st { /* public layout */
    GENERAL_NAME *admissionAuthority; /* absent when NULL */
    VELNOR_SK *contentsOfAdmissions;  /* of ADMISSIONS */
} ADMISSION_SYNTAX;

const ASN1_ITEM_DESC *NAMING_AUTHORITY_it(void);
NAMING_AUTHORITY *NAMING_AUTHORITY_new(void);
void NAMING_AUTHORITY_free(NAMING_AUTHORITY *a);
NAMING_AUTHORITY *d2i_NAMING_AUTHORITY(NAMING_AUTHORITY **a, const unsigned char **in, long len);
int i2d_NAMING_AUTHORITY(const NAMING_AUTHORITY *a, unsigned char **out);
const ASN1_ITEM_DESC *PROFESSION_INFO_it(void);
PROFESSION_INFO *PROFESSION_INFO_new(void);
void PROFESSION_INFO_free(PROFESSION_INFO *a);
PROFESSION_INFO *d2i_PROFESSION_INFO(PROFESSION_INFO **a, const unsigned char **in, long len);
int i2d_PROFESSION_INFO(const PROFESSION_INFO *a, unsigned char **out);
const ASN1_ITEM_DESC *ADMISSIONS_it(void);
ADMISSIONS *ADMISSIONS_new(void);
void ADMISSIONS_free(ADMISSIONS *a);
ADMISSIONS *d2i_ADMISSIONS(ADMISSIONS **a, const unsigned char **in, long len);
int i2d_ADMISSIONS(const ADMISSIONS *a, unsigned char **out);
const ASN1_ITEM_DESC *ADMISSION_SYNTAX_it(void);
ADMISSION_SYNTAX *ADMISSION_SYNTAX_new(void);
void ADMISSION_SYNTAX_free(ADMISSION_SYNTAX *a);
ADMISSION_SYNTAX *d2i_ADMISSION_SYNTAX(ADMISSION_SYNTAX **a, const unsigned char **in, long len);
int i2d_ADMISSION_SYNTAX(const ADMISSION_SYNTAX *a, unsigned char **out);

/* Accessors: get0 returns the field itself; set0 frees the field's old
 * value (a list with every element) and takes the new one.  Arguments are
 * not checked. */
const ASN1_OBJECT *NAMING_AUTHORITY_get0_authorityId(const NAMING_AUTHORITY *n);
const ASN1_IA5STRING *NAMING_AUTHORITY_get0_authorityURL(const NAMING_AUTHORITY *n);
const ASN1_STRING *NAMING_AUTHORITY_get0_authorityText(const NAMING_AUTHORITY *n);
void NAMING_AUTHORITY_set0_authorityId(NAMING_AUTHORITY *n, ASN1_OBJECT *id);
void NAMING_AUTHORITY_set0_authorityURL(NAMING_AUTHORITY *n, ASN1_IA5STRING *url);
void NAMING_AUTHORITY_set0_authorityText(NAMING_AUTHORITY *n, ASN1_STRING *text);
const GENERAL_NAME *ADMISSION_SYNTAX_get0_admissionAuthority(const ADMISSION_SYNTAX *as);
void ADMISSION_SYNTAX_set0_admissionAuthority(ADMISSION_SYNTAX *as, GENERAL_NAME *aa);
const VELNOR_SK *ADMISSION_SYNTAX_get0_contentsOfAdmissions(const ADMISSION_SYNTAX *as);
void ADMISSION_SYNTAX_set0_contentsOfAdmissions(ADMISSION_SYNTAX *as, VELNOR_SK *a);
const GENERAL_NAME *ADMISSIONS_get0_admissionAuthority(const ADMISSIONS *a);
void ADMISSIONS_set0_admissionAuthority(ADMISSIONS *a, GENERAL_NAME *aa);
const NAMING_AUTHORITY *ADMISSIONS_get0_namingAuthority(const ADMISSIONS *a);
void ADMISSIONS_set0_namingAuthority(ADMISSIONS *a, NAMING_AUTHORITY *na);
const VELNOR_SK *ADMISSIONS_get0_professionInfos(const ADMISSIONS *a);
void ADMISSIONS_set0_professionInfos(ADMISSIONS *a, VELNOR_SK *pi);
const ASN1_OCTET_STRING *PROFESSION_INFO_get0_addProfessionInfo(const PROFESSION_INFO *pi);
void PROFESSION_INFO_set0_addProfessionInfo(PROFESSION_INFO *pi, ASN1_OCTET_STRING *aos);
const NAMING_AUTHORITY *PROFESSION_INFO_get0_namingAuthority(const PROFESSION_INFO *pi);
void PROFESSION_INFO_set0_namingAuthority(PROFESSION_INFO *pi, NAMING_AUTHORITY *na);
const VELNOR_SK *PROFESSION_INFO_get0_professionItems(const PROFESSION_INFO *pi);
void PROFESSION_INFO_set0_professionItems(PROFESSION_INFO *pi, VELNOR_SK *as);
const VELNOR_SK *PROFESSION_INFO_get0_professionOIDs(const PROFESSION_INFO *pi);
void PROFESSION_INFO_set0_professionOIDs(PROFESSION_INFO *pi, VELNOR_SK *po);
const ASN1_PRINTABLESTRING *PROFESSION_INFO_get0_registrationNumber(const PROFESSION_INFO *pi);
void PROFESSION_INFO_set0_registrationNumber(PROFESSION_INFO *pi, ASN1_PRINTABLESTRING *rn);

/* ---- Time specification ------------------------------------------------------ */

/* Selectors of the CHOICE records. */
#define VNR_TIME_SPEC_TIME_ABSOLUTE 0
#define VNR_TIME_SPEC_TIME_PERIODIC 1
#define VNR_TIME_SPEC_DAY_INT 0
#define VNR_TIME_SPEC_DAY_BIT 1
#define VNR_TIME_SPEC_DAY_DAYOF 2
#define VNR_TIME_SPEC_X_DAY_OF_FIRST 0
#define VNR_TIME_SPEC_X_DAY_OF_SECOND 1
#define VNR_TIME_SPEC_X_DAY_OF_THIRD 2
#define VNR_TIME_SPEC_X_DAY_OF_FOURTH 3
#define VNR_TIME_SPEC_X_DAY_OF_FIFTH 4
#define VNR_NAMED_DAY_INT 0
#define VNR_NAMED_DAY_BIT 1
#define VNR_TIME_SPEC_WEEKS_ALL 0
#define VNR_TIME_SPEC_WEEKS_INT 1
#define VNR_TIME_SPEC_WEEKS_BIT 2
#define VNR_TIME_SPEC_MONTH_ALL 0
#define VNR_TIME_SPEC_MONTH_INT 1
#define VNR_TIME_SPEC_MONTH_BIT 2

typedef struct VNR_day_time_st { /* public layout */
    ASN1_INTEGER *hour;   /* [0] EXPLICIT, absent when NULL */
    ASN1_INTEGER *minute; /* [1] EXPLICIT, absent when NULL */
    ASN1_INTEGER *second; /* [2] EXPLICIT, absent when NULL */
} VNR_DAY_TIME;

typedef struct VNR_day_time_band_st { /* public layout */
    VNR_DAY_TIME *startDayTime; /* [0] EXPLICIT, absent when NULL */
    VNR_DAY_TIME *endDayTime;   /* [1] EXPLICIT, absent when NULL */
} VNR_DAY_TIME_BAND;

typedef struct VNR_named_day_st { /* public layout */
    int32_t type; /* VNR_NAMED_DAY_* */
    union {
        VELNOR_SK *intNamedDays; /* SET OF ENUMERATED */
        ASN1_BIT_STRING *bitNamedDays;
    } choice;
} VNR_NAMED_DAY;

typedef struct VNR_time_spec_x_day_of_st { /* public layout */
    int32_t type; /* VNR_TIME_SPEC_X_DAY_OF_*: [1] .. [5] EXPLICIT */
    union {
        VNR_NAMED_DAY *first;
        VNR_NAMED_DAY *second;
        VNR_NAMED_DAY *third;
        VNR_NAMED_DAY *fourth;
        VNR_NAMED_DAY *fifth;
    } choice;
} VNR_TIME_SPEC_X_DAY_OF;

typedef struct VNR_time_spec_day_st { /* public layout */
    int32_t type; /* VNR_TIME_SPEC_DAY_* */
    union {
        VELNOR_SK *intDay; /* SET OF INTEGER */
        ASN1_BIT_STRING *bitDay;
        VNR_TIME_SPEC_X_DAY_OF *dayOf;
    } choice;
} VNR_TIME_SPEC_DAY;

typedef struct VNR_time_spec_weeks_st { /* public layout */
    int32_t type; /* VNR_TIME_SPEC_WEEKS_* */
    union {
        ASN1_NULL *allWeeks;
        VELNOR_SK *intWeek; /* SET OF INTEGER */
        ASN1_BIT_STRING *bitWeek;
    } choice;
} VNR_TIME_SPEC_WEEKS;

typedef struct VNR_time_spec_month_st { /* public layout */
    int32_t type; /* VNR_TIME_SPEC_MONTH_* */
    union {
        ASN1_NULL *allMonths;
        VELNOR_SK *intMonth; /* SET OF INTEGER */
        ASN1_BIT_STRING *bitMonth;
    } choice;
} VNR_TIME_SPEC_MONTH;

typedef struct VNR_time_period_st { /* public layout */
    VELNOR_SK *timesOfDay;        /* [0] EXPLICIT SET OF VNR_DAY_TIME_BAND, absent when NULL */
    VNR_TIME_SPEC_DAY *days;      /* [1] EXPLICIT, absent when NULL */
    VNR_TIME_SPEC_WEEKS *weeks;   /* [2] EXPLICIT, absent when NULL */
    VNR_TIME_SPEC_MONTH *months;  /* [3] EXPLICIT, absent when NULL */
    VELNOR_SK *years;             /* [4] EXPLICIT SET OF INTEGER, absent when NULL */
} VNR_TIME_PERIOD;

typedef struct VNR_time_spec_absolute_st { /* public layout */
    ASN1_GENERALIZEDTIME *startTime; /* [0] EXPLICIT, absent when NULL */
    ASN1_GENERALIZEDTIME *endTime;   /* [1] EXPLICIT, absent when NULL */
} VNR_TIME_SPEC_ABSOLUTE;

typedef struct VNR_time_spec_time_st { /* public layout */
    int32_t type; /* VNR_TIME_SPEC_TIME_* */
    union {
        VNR_TIME_SPEC_ABSOLUTE *absolute;
        VELNOR_SK *periodic; /* SET OF VNR_TIME_PERIOD */
    } choice;
} VNR_TIME_SPEC_TIME;

typedef struct VNR_time_spec_st { /* public layout */
    VNR_TIME_SPEC_TIME *time;
    int32_t notThisTime;    /* BOOLEAN DEFAULT FALSE: positive when true */
    ASN1_INTEGER *timeZone; /* absent when NULL */
} VNR_TIME_SPEC;

const ASN1_ITEM_DESC *VNR_TIME_SPEC_it(void);
VNR_TIME_SPEC *VNR_TIME_SPEC_new(void);
void VNR_TIME_SPEC_free(VNR_TIME_SPEC *a);
VNR_TIME_SPEC *d2i_VNR_TIME_SPEC(VNR_TIME_SPEC **a, const unsigned char **in, long len);
int i2d_VNR_TIME_SPEC(const VNR_TIME_SPEC *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_TIME_it(void);
VNR_TIME_SPEC_TIME *VNR_TIME_SPEC_TIME_new(void);
void VNR_TIME_SPEC_TIME_free(VNR_TIME_SPEC_TIME *a);
VNR_TIME_SPEC_TIME *d2i_VNR_TIME_SPEC_TIME(VNR_TIME_SPEC_TIME **a, const unsigned char **in, long len);
int i2d_VNR_TIME_SPEC_TIME(const VNR_TIME_SPEC_TIME *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TIME_PERIOD_it(void);
VNR_TIME_PERIOD *VNR_TIME_PERIOD_new(void);
void VNR_TIME_PERIOD_free(VNR_TIME_PERIOD *a);
VNR_TIME_PERIOD *d2i_VNR_TIME_PERIOD(VNR_TIME_PERIOD **a, const unsigned char **in, long len);
int i2d_VNR_TIME_PERIOD(const VNR_TIME_PERIOD *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_ABSOLUTE_it(void);
VNR_TIME_SPEC_ABSOLUTE *VNR_TIME_SPEC_ABSOLUTE_new(void);
void VNR_TIME_SPEC_ABSOLUTE_free(VNR_TIME_SPEC_ABSOLUTE *a);
VNR_TIME_SPEC_ABSOLUTE *d2i_VNR_TIME_SPEC_ABSOLUTE(VNR_TIME_SPEC_ABSOLUTE **a, const unsigned char **in, long len);
int i2d_VNR_TIME_SPEC_ABSOLUTE(const VNR_TIME_SPEC_ABSOLUTE *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_DAY_TIME_it(void);
VNR_DAY_TIME *VNR_DAY_TIME_new(void);
void VNR_DAY_TIME_free(VNR_DAY_TIME *a);
VNR_DAY_TIME *d2i_VNR_DAY_TIME(VNR_DAY_TIME **a, const unsigned char **in, long len);
int i2d_VNR_DAY_TIME(const VNR_DAY_TIME *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_DAY_TIME_BAND_it(void);
VNR_DAY_TIME_BAND *VNR_DAY_TIME_BAND_new(void);
void VNR_DAY_TIME_BAND_free(VNR_DAY_TIME_BAND *a);
VNR_DAY_TIME_BAND *d2i_VNR_DAY_TIME_BAND(VNR_DAY_TIME_BAND **a, const unsigned char **in, long len);
int i2d_VNR_DAY_TIME_BAND(const VNR_DAY_TIME_BAND *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_NAMED_DAY_it(void);
VNR_NAMED_DAY *VNR_NAMED_DAY_new(void);
void VNR_NAMED_DAY_free(VNR_NAMED_DAY *a);
VNR_NAMED_DAY *d2i_VNR_NAMED_DAY(VNR_NAMED_DAY **a, const unsigned char **in, long len);
int i2d_VNR_NAMED_DAY(const VNR_NAMED_DAY *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_X_DAY_OF_it(void);
VNR_TIME_SPEC_X_DAY_OF *VNR_TIME_SPEC_X_DAY_OF_new(void);
void VNR_TIME_SPEC_X_DAY_OF_free(VNR_TIME_SPEC_X_DAY_OF *a);
VNR_TIME_SPEC_X_DAY_OF *d2i_VNR_TIME_SPEC_X_DAY_OF(VNR_TIME_SPEC_X_DAY_OF **a, const unsigned char **in, long len);
int i2d_VNR_TIME_SPEC_X_DAY_OF(const VNR_TIME_SPEC_X_DAY_OF *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_DAY_it(void);
VNR_TIME_SPEC_DAY *VNR_TIME_SPEC_DAY_new(void);
void VNR_TIME_SPEC_DAY_free(VNR_TIME_SPEC_DAY *a);
VNR_TIME_SPEC_DAY *d2i_VNR_TIME_SPEC_DAY(VNR_TIME_SPEC_DAY **a, const unsigned char **in, long len);
int i2d_VNR_TIME_SPEC_DAY(const VNR_TIME_SPEC_DAY *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_WEEKS_it(void);
VNR_TIME_SPEC_WEEKS *VNR_TIME_SPEC_WEEKS_new(void);
void VNR_TIME_SPEC_WEEKS_free(VNR_TIME_SPEC_WEEKS *a);
VNR_TIME_SPEC_WEEKS *d2i_VNR_TIME_SPEC_WEEKS(VNR_TIME_SPEC_WEEKS **a, const unsigned char **in, long len);
int i2d_VNR_TIME_SPEC_WEEKS(const VNR_TIME_SPEC_WEEKS *a, unsigned char **out);
const ASN1_ITEM_DESC *VNR_TIME_SPEC_MONTH_it(void);
VNR_TIME_SPEC_MONTH *VNR_TIME_SPEC_MONTH_new(void);
void VNR_TIME_SPEC_MONTH_free(VNR_TIME_SPEC_MONTH *a);
VNR_TIME_SPEC_MONTH *d2i_VNR_TIME_SPEC_MONTH(VNR_TIME_SPEC_MONTH **a, const unsigned char **in, long len);
int i2d_VNR_TIME_SPEC_MONTH(const VNR_TIME_SPEC_MONTH *a, unsigned char **out);

#ifdef __cplusplus
}
#endif

#endif

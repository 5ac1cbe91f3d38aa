// Date and time sort modes of the DCF engine: switching the date-sorted lists on and off, and
// the "_date_mode" / "_sort_mode" commands that browse objects and recording days through them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- commands -----------------------------------------------------------------------------------
// Day commands: p0 root type; SET takes year, month, day (p1-p3), the getters write year, month
// and day through the pointers p1-p3 and return the day's object count.
#define MW_DMF_SET_CUR_DATE_SEG 0xbc001041u
#define MW_DMF_GET_CUR_DATE_SEG 0xbc001042u
#define MW_DMF_GET_NEXT_DATE_SEG 0xbc001043u
#define MW_DMF_GET_PREV_DATE_SEG 0xbc001044u
#define MW_DMF_GET_FIRST_DATE_SEG 0xbc001045u
#define MW_DMF_GET_LAST_DATE_SEG 0xbc001046u
#define MW_DMF_GET_DATE_SEG_POS 0xbc001047u      // p0 type, p1-p3 year, month, day
#define MW_DMF_GET_DATE_SEG_AMOUNT 0xbc001048u   // p0 type, p1 out pointer
// Browsing in date order: the parameters of the number-order forms.
#define MW_DMF_SET_CUR_FILE_DATE_MODE 0xbc001049u
#define MW_DMF_GET_CUR_FILE_DATE_MODE 0xbc00104au
#define MW_DMF_GET_NEXT_FILE_DATE_MODE 0xbc00104bu
#define MW_DMF_GET_PREV_FILE_DATE_MODE 0xbc00104cu
#define MW_DMF_GET_FIRST_FILE_DATE_MODE 0xbc00104du
#define MW_DMF_GET_LAST_FILE_DATE_MODE 0xbc00104eu
#define MW_DMF_IS_FIRST_FILE_DATE_MODE 0xbc00104fu
#define MW_DMF_IS_LAST_FILE_DATE_MODE 0xbc001050u
#define MW_DMF_GET_FILE_POS_DATE_MODE 0xbc001051u
#define MW_DMF_GET_FILE_AT_POS_DATE_MODE 0xbc001052u
#define MW_DMF_DEL_ALL_DATE_SEG 0xbc00105cu       // value: the root type
#define MW_DMF_DEL_DATE_SEG_IMP 0xbc00105du       // p0 type, p1 date value
// The "_sort_mode" forms: p0 root type, p1 order (1 date, 2 time), then the operands above.
#define MW_DMF_SET_CUR_DATE_SEG_SORT_MODE 0xbc001081u
#define MW_DMF_GET_CUR_DATE_SEG_SORT_MODE 0xbc001082u
#define MW_DMF_GET_NEXT_DATE_SEG_SORT_MODE 0xbc001083u
#define MW_DMF_GET_PREV_DATE_SEG_SORT_MODE 0xbc001084u
#define MW_DMF_GET_FIRST_DATE_SEG_SORT_MODE 0xbc001085u
#define MW_DMF_GET_LAST_DATE_SEG_SORT_MODE 0xbc001086u
#define MW_DMF_SET_CUR_FILE_SORT_MODE 0xbc001087u
#define MW_DMF_GET_CUR_FILE_SORT_MODE 0xbc001088u
#define MW_DMF_GET_NEXT_FILE_SORT_MODE 0xbc001089u
#define MW_DMF_GET_PREV_FILE_SORT_MODE 0xbc00108au
#define MW_DMF_GET_FIRST_FILE_SORT_MODE 0xbc00108bu
#define MW_DMF_GET_LAST_FILE_SORT_MODE 0xbc00108cu
#define MW_DMF_IS_FIRST_FILE_SORT_MODE 0xbc00108du
#define MW_DMF_IS_LAST_FILE_SORT_MODE 0xbc00108eu
#define MW_DMF_GET_FILE_POS_SORT_MODE 0xbc00108fu
#define MW_DMF_GET_FILE_AT_POS_SORT_MODE 0xbc001090u

int dmf_dcf_set_date_sort_mode(int on, int option);
int dmf_dcf_set_time_sort_mode(int on, int option);
int dmf_dcf_del_date_seg(int root_type, int year, int month, int day);
int dmf_dcf_del_date_seg_imp(int root_type, int32_t date);
int dmf_dcf_del_all_date_seg(int root_type);
int dmf_dcf_get_date_seg_amount(int root_type, int32_t *out);
int dmf_dcf_get_file_amount_date_mode(int root_type);
// Serves every date and sort command above, and the mode switches and MW_DMF_DEL_DATE_SEG;
// 1 in *served when the code is one of them.
int dcf_sort_command(uint32_t cmd, uint32_t *param, int *served);

#ifdef __cplusplus
}
#endif

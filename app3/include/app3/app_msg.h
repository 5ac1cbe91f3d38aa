// Host message identifiers the application framework posts or compares.
#pragma once

#include <stdint.h>

// Keys: pressed 0xd8010000 + key, released | 0x800.
#define HMSG_KEY_BASE 0xd8010000u
#define HMSG_KEY_RELEASE 0x800u
#define HMSG_KEY_FAMILY_MASK 0xf8000000u
#define HMSG_KEY_FAMILY 0xd8000000u
#define APP_KEY_UP 0x00u
#define APP_KEY_DOWN 0x01u
#define APP_KEY_LEFT 0x02u
#define APP_KEY_RIGHT 0x03u
#define APP_KEY_POWER 0x0au
#define APP_KEY_FOCUS 0x0du
#define APP_KEY_SHUTTER 0x0eu
#define APP_KEY_MODE 0x0fu
#define APP_KEY_MENU 0x10u
#define APP_KEY_SET 0x11u
#define APP_KEY_RECORD 0x0cu
#define APP_KEY_ZOOM_IN 0x08u
#define APP_KEY_ZOOM_OUT 0x09u
#define APP_KEY_DEL 0x18u
#define APP_KEY_MODE_LONG 0x33u
#define APP_KEY_TV_TOGGLE 0x37u
#define HMSG_USER_SNAP1_BUTTON 0xd8010041u
#define HMSG_USER_SNAP2_BUTTON 0xd8010042u

// Recorder and photo states.
#define HMSG_NEW_MW_STATE_PREVIEW 0xba000001u
#define HMSG_NEW_MW_STATE_FLOCK 0xba000003u
#define HMSG_NEW_MW_STATE_FILE_FLUSH 0xba00000fu
#define HMSG_RECORDER_MUXER_IDLE 0xba000012u
#define HMSG_PHOTO_CAPTURE_START 0xba000013u
#define HMSG_PHOTO_CAPTURE_COMPLETE 0xba000014u
#define HMSG_PHOTO_QUICKVIEW_START 0xba000015u
#define HMSG_PHOTO_QUICKVIEW_COMPLETE 0xba000016u
#define HMSG_PHOTO_EXPOSURE_START 0xba000018u
#define HMSG_PLAYER_PREVIEW 0xc0000002u
#define HMSG_MOVIE_RECOVERY 0xb400000bu

// DCF slot events.
#define HMSG_DCF_SLOT_BUSY 0xc100000du
#define HMSG_DCF_SLOT_IDLE 0xc100000eu
#define HMSG_DCF_INDEX_BUSY 0xc100001du
#define HMSG_DCF_INDEX_IDLE 0xc100001eu

// Power, jacks, storage, USB.
#define HMSG_POWER_REMOVED 0xe0010200u
#define HMSG_POWER_CONNECTED 0xe0010201u
#define HMSG_HDMI_OUT 0xe0020200u
#define HMSG_HDMI_IN 0xe0020201u
#define HMSG_JACK_CP_OUT 0xe0020300u   // + 1: in
#define HMSG_TV_OUT 0xe0020400u
#define HMSG_TV_IN 0xe0020401u
#define HMSG_AUDIO_JACK_BASE 0xe0040000u   // + jack << 8 + (1 in, 0 out)
#define HMSG_STORAGE_BASE 0xe0030000u      // + slot << 8 + event
#define HMSG_STORAGE_INSERT 1u
#define HMSG_STORAGE_REMOVE 2u
#define HMSG_STORAGE_NOSLOT 0xe0030001u
#define HMSG_STORAGE_READY 0xe0030005u
#define HMSG_SD_CARD_REMOVE 0xe0030302u
#define HMSG_USB_DETECT_REMOVE 0xe1000000u
#define HMSG_USB_DETECT_CONNECT 0xe1000001u

// Background operations (results | 0x8000), first frames, timer ticks, calibration.
#define HMSG_ASYNC_RESULT 0x8000u
#define HMSG_FIRST_FRAME_LCD 0xe8020001u
#define HMSG_FIRST_FRAME_TV 0xe8020002u
#define HMSG_TIMER_BASE 0xe8030000u
#define HMSG_CALIB_FPN_DONE 0xe8080001u
#define HMSG_CALIB_TASK_DONE 0xe8080004u

// Framework.
#define HMSG_EXIT 0xf0010001u
#define HMSG_STOP_APP_COMPLETE 0xf0010002u
#define HMSG_REC_RESTART 0xf0010006u   // the recording restarted with the record resolution of the preferences
#define HMSG_CARD_BLOCKED 0xf0010101u
#define HMSG_CARD_NEXT 0xf0010201u
#define HMSG_BOOT_MGR_DONE 0xf0010206u
#define HMSG_BOOT_POST_207 0xf0010207u
#define HMSG_RESERVED_208 0xf0010208u
#define HMSG_BOOT_POST_209 0xf0010209u
#define HMSG_BOOT_POST_20A 0xf001020au
#define HMSG_ZOOM_STOPPED 0xf001020bu
#define HMSG_BOOT_STAGE1 0xf001020cu
#define HMSG_BOOT_STAGE2 0xf001020du
#define HMSG_BOOT_STAGE3 0xf001020eu
#define HMSG_APP_BUSY_SWITCH 0xf0010301u
#define HMSG_POWER_OFF 0xf0010302u
#define HMSG_POWER_REPORT 0xf0010203u   // power state for the screen: (1 show / 0 hide the warning | 2 source changed, 0)
#define HMSG_POWER_KEY_SHORT 0xf0010303u
#define HMSG_TIME_LAPSE_CHANGED 0xf0010307u   // the menu's new time-lapse code
#define HMSG_AV_JACK_TO_PB 0xf001030fu
#define HMSG_BG_CALIB 0xf001031fu
#define HMSG_USB_CHOOSE_MODE 0xf0010337u
#define HMSG_USB_REMOVED_APP 0xf0010338u

// Development requests.
#define HMSG_DEV_LOOP_TEST 0xf0ff0101u
#define HMSG_DEV_OSD_BMP 0xf0ff0103u
#define HMSG_DEV_PROFILING 0xf0ff0106u
#define HMSG_DEV_DEBUG_DUMP 0xf0ff0107u
#define HMSG_DEV_MODE_CHG_FIRST 0xf0ff0108u
#define HMSG_DEV_MODE_CHG_LAST 0xf0ff010au
#define HMSG_DEV_VOUT_FIRST 0xf0ff0111u
#define HMSG_DEV_VOUT_LAST 0xf0ff0119u
#define HMSG_DEV_CSC_VIN 0xf0ff011bu
#define HMSG_DEV_CSC_VOUT 0xf0ff011cu
#define HMSG_DEV_RES_LIMIT 0xf0ff0124u
#define HMSG_DEV_VIN_ROTATE 0xf0ff0125u   // rotation, flip
#define HMSG_DEV_KEY_FORMAT 0xf0ff0126u
#define HMSG_DEV_KEY_COPYDIR 0xf0ff0127u
#define HMSG_DEV_VBR_TUNING 0xf0ff0128u
#define HMSG_DEV_VBR_TUNING_RANGE 0xf0ff0129u
#define HMSG_DEV_THM_TV 0xf0ff012au
#define HMSG_DEV_THM2_STOP_UPDATE 0xf0ff012bu
#define HMSG_DEV_JACK_SWITCH_PB 0xf0ff012cu
#define HMSG_USER_APP_EXIT 0xf0ff012du
#define HMSG_DEV_DISP_ROTATE 0xf0ff012eu
#define HMSG_DEV_PB_STREAM 0xf0ff012fu
#define HMSG_DEV_MSC2FIO 0xf0ff0131u      // 0, and 2 (enable or disable), 1 (on) or 0 (off)
#define HMSG_DEV_RECORD_CTRL 0xf0ff0132u
#define HMSG_DEV_VOUT_SWITCH 0xf0ff0137u  // 2 left, 1 right, 3 pip

// Operation codes of the asynchronous operation manager.
#define ASYNC_OP_PREPARE_POWER_OFF 0xe8010001u
#define ASYNC_OP_CARD_FORMAT 0xe8010002u
#define ASYNC_OP_CARD_INSERT 0xe8010003u
#define ASYNC_OP_PROGRAM_FILE 0xe8010004u
#define ASYNC_OP_COPY 0xe8010005u
#define ASYNC_OP_MOVE 0xe8010006u
#define ASYNC_OP_REMOVE 0xe8010007u
#define ASYNC_OP_DMF_COPY 0xe8010008u
#define ASYNC_OP_DMF_MOVE 0xe8010009u
#define ASYNC_OP_DMF_FDEL 0xe801000au
#define ASYNC_OP_DMF_DEL_ALL 0xe801000bu
#define ASYNC_OP_CALIB 0xe801000cu
#define ASYNC_OP_RECORDER_CMD 0xe801000du

// The middleware system command codes (0xb0001xxx) that VQP_system_cmd serves: one name per
// command, used by the entry's table and by every caller.
#pragma once

// Shell layer words.
#define MW_SYS_SET_SHELL_CB 0xb0001001u        // p1: the shell layer's callback word
#define MW_SYS_CLEAR_WORD 0xb0001002u          // *p1 = 0
// Memory pools (p1 picks the pool: 1 pool 2, 2 pool 3, 0xffff pool 8).
#define MW_SYS_ALIGNED_GET 0xb0001011u         // p2: {aligned out, raw out, size}
#define MW_SYS_ALIGNED_RELEASE 0xb0001012u     // p2: the raw pointer
#define MW_SYS_POOL_LARGEST_FREE 0xb0001013u
// Waits for the DSP's interrupts (p1 count, p2 time-out).
#define MW_SYS_WAIT_VOUT 0xb0001022u           // video output, mode 1
#define MW_SYS_WAIT_VDSP 0xb0001023u
#define MW_SYS_WAIT_VCAP 0xb0001024u           // video capture
#define MW_SYS_WAIT_OF_MODE 0xb0001025u        // capture when encoding, VDSP when decoding
#define MW_SYS_WAIT_VOUT_1 0xb0001026u         // video output, mode 1 (as MW_SYS_WAIT_VOUT)
#define MW_SYS_WAIT_VOUT_0 0xb0001027u         // video output, mode 0
#define MW_SYS_WAIT_VCAP_2 0xb0001028u         // video capture (as MW_SYS_WAIT_VCAP)
// Task statistics.
#define MW_SYS_TASK_STAT_SHOW 0xb0001031u
#define MW_SYS_TASK_STAT_RESET 0xb0001032u
// Resource manager.
#define MW_SYS_RES_DUPLEX 0xb0001034u          // mode control, p1 0-3
#define MW_SYS_RES_DEFAULT_PLAYBACK 0xb0001035u
#define MW_SYS_RES_SET_CFG 0xb0001151u
#define MW_SYS_RES_GET_CFG 0xb0001152u
#define MW_SYS_RES_DEFAULT 0xb0001156u
// Real-time clock.
#define MW_SYS_DATE_GET 0xb0001061u            // p1: the date record
#define MW_SYS_DATE_SET 0xb0001062u
// Strings and files.
#define MW_SYS_STR_CASECMP 0xb0001071u         // p1, p2: -1, 0 or 1
#define MW_SYS_CLUSTER_SIZE 0xb0001073u        // of drive letter p1 & 0xff, bytes
#define MW_SYS_TOTAL_KB 0xb0001074u
#define MW_SYS_FREE_KB 0xb0001075u
#define MW_SYS_ACTIVE_SLOT_SET 0xb0001083u     // from *p1
#define MW_SYS_ACTIVE_SLOT_GET 0xb0001084u
#define MW_SYS_CLINK_ENABLE 0xb0001085u        // p1 file, p2 users
#define MW_SYS_CLINK_DISABLE 0xb0001086u
#define MW_SYS_OPEN_FILE_SIZE 0xb0001087u      // p1 file, p2 the 64-bit size out
#define MW_SYS_FSI_SYNC 0xb0001088u
// DSP, image and DMA.
#define MW_SYS_DSP_HALT 0xb0001089u
#define MW_SYS_IMG_ROTATE_INIT 0xb0001091u     // p1: the angle code
#define MW_SYS_DMA_COPY_3 0xb0001094u          // p1: the argument words (3, 4, 5, 6, 6)
#define MW_SYS_DMA_COPY_4 0xb0001095u
#define MW_SYS_DMA_COPY_5 0xb0001096u
#define MW_SYS_DMA_COPY_6 0xb0001097u
#define MW_SYS_DMA_COPY_6B 0xb0001098u
#define MW_SYS_DUMP_DSP_LOG 0xb0001099u
#define MW_SYS_CHIP_ID 0xb0001110u
#define MW_SYS_DSP_INFO_SET 0xb000113au        // the DSP-information switch
#define MW_SYS_DSP_MEM_CALC 0xb0001140u        // p1 type, p2 the configuration record
#define MW_SYS_DSP_MEM_BUF_NUM 0xb0001141u
#define MW_SYS_DSP_BUF_INFO 0xb0001142u        // p1 UW * start out, p2 UW * size out
#define MW_SYS_PJPEG_BUF_INFO 0xb0001143u      // p1 UW * start out, p2 UW * size out
#define MW_SYS_DSP_CAPACITY 0xb0001157u        // the mode in the low byte of *p1
// Message Manager.
#define MW_SYS_MSG_LISTENER_ADD 0xb0001100u    // p1: the listener description
#define MW_SYS_MSG_POST 0xb0001155u            // posts p1
// Firmware programming.
#define MW_SYS_FW_PROGRAM 0xb0001120u          // p1 path, p2 value
// Module registry and the role registrations (p1 the component table, p2 the index out).
#define MW_SYS_MODULE_LOCK 0xb0001123u
#define MW_SYS_MODULE_UNLOCK 0xb0001124u
#define MW_SYS_MODULE_SET 0xb0001125u
#define MW_SYS_MODULE_GET 0xb0001126u
#define MW_SYS_MODULE_STATUS 0xb0001127u
#define MW_SYS_REG_RESOURCE 0xb0001128u        // the first role: MW_ROLE_RESOURCE
#define MW_SYS_REG_YUV_IMG 0xb0001130u         // the last of the first run: MW_ROLE_YUV_IMG
#define MW_SYS_REG_GRAPHICS 0xb000112du        // MW_ROLE_6: the G2 implementation
#define MW_SYS_MODULE_REGISTER 0xb0001131u
#define MW_SYS_REG_EDITOR 0xb0001132u          // MW_ROLE_EDITOR
#define MW_SYS_REG_RECORDER 0xb0001133u        // MW_ROLE_RECORDER
#define MW_SYS_REG_PLAYER 0xb0001134u          // MW_ROLE_PLAYER
#define MW_SYS_REG_EXT 0xb0001135u             // the last of the second run: MW_ROLE_EXT
#define MW_SYS_REG_TBS 0xb0001139u             // MW_ROLE_TBS
// Display blending and duplex.
#define MW_SYS_BLEND_BUF_SET 0xb0001153u
#define MW_SYS_DUPLEX 0xb0001154u              // not on this chip
// Event-bit pool.
#define MW_SYS_EVT_ALLOC 0xb0001160u           // p1: clear
#define MW_SYS_EVT_ALLOC_CLEAR 0xb0001161u
#define MW_SYS_EVT_FREE 0xb0001162u
#define MW_SYS_EVT_WAIT 0xb0001163u
#define MW_SYS_EVT_POLL 0xb0001164u
#define MW_SYS_EVT_SET 0xb0001165u
// The system word and callbacks.
#define MW_SYS_WORD_SET 0xb0001166u
#define MW_SYS_WORD_GET 0xb0001167u
#define MW_SYS_CALLBACK_REGISTER 0xb0001200u   // p1 id (101-103), p2 the function

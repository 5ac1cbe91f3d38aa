// The HDMI device registry: a header word and two slots of hdmi_dev records (slot i serves
// channel i; the HDMI driver registers slot 1), laid out packed as the table has always been, so
// slot 1 does not start on a word boundary. Wrappers by channel call the slot's operation or fail
// with -1 (0xffff, 0 where a value is asked) when none is registered.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HDMI_DEV_SLOTS 2
#define HDMI_DEV_NAME 80
#define HDMI_DEV_LISTENERS 4
#define HDMI_SINK_INFO_SIZE 68

typedef struct hdmi_dev hdmi_dev;
typedef void (*hdmi_listener_fn)(int event);

// The small record operations 11 and 12 take.
typedef struct hdmi_dev_arg {
    UW value;
    UH value16;
    void *ptr;
} hdmi_dev_arg;

typedef struct __attribute__((packed)) hdmi_dev_ops {
    int (*reserved)(hdmi_dev *dev);
    int (*set_mode)(hdmi_dev *dev, int mode, int aspect);
    void (*audio)(hdmi_dev *dev, int format, int rate);
    void (*stop)(hdmi_dev *dev, void *header);
    void (*test_mode)(hdmi_dev *dev, int value);
    void (*csc_value)(hdmi_dev *dev, int value);
    int (*check)(hdmi_dev *dev, void *header);
    int (*read_edid)(hdmi_dev *dev, int segment, int block, UB *buf);
    UH (*encoding)(hdmi_dev *dev, int encoding);
    void *op10;
    int (*op11)(hdmi_dev *dev, hdmi_dev_arg *arg);
    int (*op12)(hdmi_dev *dev, hdmi_dev_arg *arg);
    int (*status)(hdmi_dev *dev, void *header);
    UW (*caps_3d)(hdmi_dev *dev, int mode, int aspect);
} hdmi_dev_ops;

struct __attribute__((packed)) hdmi_dev {
    char name[HDMI_DEV_NAME];
    int id;            // the vout channel (1 for the HDMI transmitter)
    int output_type;   // the digital output type (2) passed to the digital output device
    hdmi_dev_ops ops;
    const void *sink;        // the parsed sink description
    const UB *sink_info;     // 68 bytes; its first word: a sink is present
    UB zero[8];
    hdmi_listener_fn listeners[HDMI_DEV_LISTENERS];
    short mutex;
};

int hdmi_dev_register(int ch, const hdmi_dev *dev);
int hdmi_dev_clear(int ch);
hdmi_dev *hdmi_dev_get(int ch);
int hdmi_dev_reserved(int ch);
int hdmi_dev_set_mode(int ch, int mode, int aspect);
int hdmi_dev_stop(int ch);
int hdmi_dev_set_audio(int ch, int format, int rate);
int hdmi_dev_test_mode(int ch, int value);
int hdmi_dev_set_csc_flag(int ch, int value);
int hdmi_dev_check(int ch);
int hdmi_dev_get_sink_info(int ch, UB *out);
int hdmi_dev_read_edid_block(int ch, int segment, int block, UB *buf);
UH hdmi_dev_set_encoding(int ch, int encoding);
// The sink's physical address A.B.C.D as 0xABCD; 0xffff without a sink description.
UH hdmi_dev_get_phys_addr(int ch);
int hdmi_dev_op11(int ch, hdmi_dev_arg *arg);
int hdmi_dev_op12(int ch, hdmi_dev_arg *arg);
int hdmi_dev_status(int ch);
UW hdmi_dev_get_3d_caps(int ch, int mode, int aspect);
// The first free of the four listener slots; -1 (nothing stored) when all four are taken.
int hdmi_dev_add_listener(int ch, hdmi_listener_fn fn);
// The table's header word (cleared by hdmi_dev_stop).
UW hdmi_dev_header(void);

#ifdef __cplusplus
}
#endif

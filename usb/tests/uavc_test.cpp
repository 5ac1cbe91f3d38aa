// The video class's settings record: what survives a reset, the stop bits and the porting
// layer's accessors over the same fields.
#include <gtest/gtest.h>

#include "usb/uavc.h"

namespace {

TEST(UavcParam, ResetKeepsTheImageValuesAndTheDummyFlagAndRestoresTheDefaults) {
    uavc_param_set_brightness(-40);
    uavc_param_set_contrast(77);
    uavc_param_set_hue(-3);
    uavc_param_set_saturation(99);
    uavc_param_set_sharpness(4);
    uavc_param_set_uavc_is_dummy_data_enabled(1);
    uavc_param_set_mjpeg_size(1280, 720);
    uavc_param_set_mjpeg_quality(90);
    uavc_param_set_frame_rate(15);
    uavc_param_set_wb_shift(-9);
    uavc_param_set_video_enable(0);
    uavc_param_set_audio_enable(0);
    uavc_param_state_set(0x9);
    const uint32_t zoom[4] = {1, 2, 3, 4};
    uavc_param_set_zoom(zoom);

    ASSERT_EQ(uavc_param_reset(), 0);
    EXPECT_EQ(uavc_param_get_brightness(), -40);
    EXPECT_EQ(uavc_param_get_contrast(), 77);
    EXPECT_EQ(uavc_param_get_hue(), -3);
    EXPECT_EQ(uavc_param_get_saturation(), 99);
    EXPECT_EQ(uavc_param_get_sharpness(), 4);
    EXPECT_EQ(uavc_param_get_uavc_is_dummy_data_enabled(), 1);
    uint16_t w = 0, h = 0;
    uavc_param_get_mjpeg_size(&w, &h);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(uavc_param_get_mjpeg_quality(), 50u);
    EXPECT_EQ(uavc_param_get_frame_rate(), 0u);
    EXPECT_EQ(uavc_param_get_wb_shift(), 0);
    EXPECT_EQ(uavc_param_get_audio_flags(), 0x10001u);
    EXPECT_EQ(uavc_param_get_video_control(), 3u);
    EXPECT_EQ(uavc_param_record()->stream_state, 0u);
    uint32_t z[4] = {9, 9, 9, 9};
    uavc_param_get_zoom(z);
    EXPECT_EQ(z[0] | z[1] | z[2] | z[3], 0u);
    uint8_t ae = 0, awb = 0, af = 0, aux = 0;
    uavc_param_ae_awb_af(&ae, &awb, &af, &aux);
    EXPECT_EQ(ae + awb + af + aux, 4);
    // The audio word's bit 0 is the default's own: the audio starts stopped.
    EXPECT_EQ(uavc_param_audio_enabled(), 0);
}

TEST(UavcParam, StopBitsAndStreamState) {
    uavc_param_reset();
    uavc_param_set_video_enable(0);
    EXPECT_EQ(uavc_param_video_enabled(), 0);
    uavc_param_set_video_enable(5);
    EXPECT_EQ(uavc_param_video_enabled(), 1);
    uavc_param_set_audio_enable(1);
    EXPECT_EQ(uavc_param_audio_enabled(), 1);
    EXPECT_EQ(uavc_param_get_audio_flags(), 0x10000u);
    uavc_param_set_video_bit1(1);
    EXPECT_EQ(uavc_param_get_video_control() & 2u, 0u);
    uavc_param_set_video_bit1(0);
    EXPECT_EQ(uavc_param_get_video_control() & 2u, 2u);
    EXPECT_EQ(uavc_param_long_header(), 1);
    uavc_param_set_video_control(uavc_param_get_video_control() | 8u);
    EXPECT_EQ(uavc_param_long_header(), 0);
    uavc_param_state_set(0x9);
    EXPECT_EQ(uavc_param_state_all(0x9), 1);
    uavc_param_state_clear(0x1);
    EXPECT_EQ(uavc_param_state_all(0x9), 0);
    EXPECT_EQ(uavc_param_state_all(0x8), 1);
}

TEST(UavcParam, PortingLayerAccessorsReadAndWriteTheRecords) {
    uavc_param_reset();
    usb_os_set_wb_shift(12);
    EXPECT_EQ(uavc_param_get_wb_shift(), 12);
    EXPECT_EQ(usb_os_get_wb_shift(), 12);
    usb_os_set_audio_flags(0x10000u);
    EXPECT_EQ(uavc_param_audio_enabled(), 1);
    usb_os_set_video_control(1);
    EXPECT_EQ(usb_os_get_video_control(), 1u);
    EXPECT_EQ(uavc_param_video_enabled(), 0);
    usb_os_set_xu_flag_33(1);
    EXPECT_EQ(uavc_param_get_xu_flag_33(), 1u);
    EXPECT_EQ(usb_os_get_xu_flag_33(), 1u);
    usb_os_set_xu_word_69(0xdeadbeefu);
    EXPECT_EQ(uavc_param_get_xu_word_69(), 0xdeadbeefu);
    EXPECT_EQ(usb_os_get_xu_word_69(), 0xdeadbeefu);

    const uavc_ctrl &c = *uavc_ctrl_record();
    EXPECT_EQ(c.tx_timeout, 200u);
    EXPECT_EQ(c.tx_fail_limit, 6u);
    EXPECT_EQ(c.task, -34);
    EXPECT_EQ(c.stop_on_clear_feature, 1);
    usb_os_set_tx_timeout(350);
    usb_os_set_tx_fail_limit(12);
    EXPECT_EQ(c.tx_timeout, 350u);
    EXPECT_EQ(usb_os_get_tx_fail_limit(), 12u);
}

}  // namespace

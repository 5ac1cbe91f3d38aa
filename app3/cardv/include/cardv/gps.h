// The GPS receiver input: NMEA 0183 sentences at 9600 baud 8N1 on UART 1. The receive callback
// (peripheral task) collects characters into sentences and keeps the latest RMC sentence and the
// latest GSV sentence of the message number the information screen wants; the parse (application
// task, from the GPS icon timer) turns the RMC sentence into the GPS state that the stamp, the
// ADAS front end and the icon read, and with the GPS time setting on sets the clock once from the
// first valid fix. The two sides keep off each other's lines with plain flags.
#pragma once

#include <stddef.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Preference bytes read.
#define PREF_GPS_OFF 0xa5u        // 1: GPS off
#define PREF_SPEED_UNIT 0xb8u     // 1: miles per hour, otherwise km/h
#define PREF_SPEED_ALARM 0xa9u    // 1..10: 40..130 in the speed unit, otherwise none
#define PREF_GPS_TIME 0x9fu       // 1: set the clock from GPS
#define PREF_TIME_ZONE 0x9cu      // 16-bit, low byte first: 0..12 = +0..+12 h, 13..23 = -11..-1 h

#define GPS_LINE 128u

// Sentence type codes of cardv_gps_is_sentence.
#define GPS_GGA 0
#define GPS_GLL 1
#define GPS_GSA 2
#define GPS_GSV 3
#define GPS_RMC 4
#define GPS_VTG 5

typedef struct cardv_gps_rec {
    char buf[GPS_LINE];        // the sentence being received, from its "$"; no CR or LF
    int index;
    int collecting;
    volatile int parsing;
    volatile int copying;
    char rmc[GPS_LINE];        // the latest RMC sentence ("GPRMC" after initialisation)
    char gsv[GPS_LINE];        // the latest wanted GSV sentence
    char speed[40];            // "%d", km/h or mph
    char longitude[16];        // dddmm.mmm (first 9 characters of the field); " " without a fix
    char latitude[16];         // ddmm.mmmm
    char ew, ns;
    char course[9];
    int fix_valid;
    int info_page;             // 0..2: the GSV message number kept is page + 1
    int overspeed;
    int time_set;
} cardv_gps_rec;
extern cardv_gps_rec cardv_gps;

int cardv_gps_init(void);
void cardv_gps_rx_char(UINT c);
int cardv_gps_is_sentence(const char *text, int type);
int cardv_gps_find_comma(int pos);
void cardv_gps_parse_rmc(void);
// The speed-alarm threshold of the preferences (40..130), 0 when there is none.
int cardv_gps_alarm_threshold(void);
// The GPS status icon's application timer callback (group 1, 1000 ms).
void gps_icon_update(int reason);
// The latest RMC sentence (without CR and LF) into out; -1 when none has come.
int cardv_gps_get_rmc(char *out, UW size);

// The hidden diagnostic overlay on DCHAN: the key check (application timer group 3, 250 ms) reads
// GPIO 91 and the ADC channel 4 ladder and, from the tenth low reading on, swaps in the satellite
// screen (1301..1699), the G-sensor screen (1..199) or calibrates the DMARD07 and shows the
// G-sensor screen (2001..2699); both screens refresh every 250 ms until the close.
void diag_key_check(int reason);
void diag_screen_gsensor(int reason);
void diag_screen_satellites(int reason);
int cardv_gsensor_screen_close(void);
// The satellite screen's 31-character line of a GSV sentence (talker letter, four PRN/SNR pairs).
void cardv_diag_satellite_line(const char *gsv, char *out, size_t size);

#ifdef __cplusplus
}
#endif

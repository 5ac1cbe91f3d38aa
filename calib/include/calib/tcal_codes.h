// Service commands of the specification-table generators: the sensor-image service (0xb600xxxx)
// and the image-algorithm service (0xc500xxxx) commands they send, with the records that travel
// with them.
#pragma once

#include <itron.h>

// Sensor-image service.
#define SIMG_STILL_GEO 0xb600108du      // p2 {selector, mode word, pointer to 6 result words}
#define SIMG_VIG_TABLES 0xb6001406u     // p1 request {1, gain shift, 4 buffers}, p2 window
#define SIMG_STILL_SIZE 0xb6001440u     // p1 {1, width, height}
#define SIMG_STILL_ZOOM 0xb6001442u     // p1 {1, factors...}
#define SIMG_STILL_WINDOW 0xb6001445u   // p1 1, p2 {x, y, width, height}
#define SIMG_STILL_MODE 0xb6001430u     // p1 2
#define SIMG_SENSOR_ID 0xb600108cu      // result: the sensor's id
#define SIMG_CA_REPORT 0xb6001421u      // p1 2, p2 the report record

// Still-capture geometry selectors.
#define SIMG_GEO_SEL_MODE 1u
#define SIMG_GEO_SEL_STILL 2u
#define SIMG_GEO_STILL_WORD 0x80000000u

// Image-algorithm service.
#define IMG_VIG_CTRL 0xc5001071u        // p1 operation, p2 a 64-byte argument area
// A warp or CA record's first word, and the word of the enable commands, is the mode the tables
// serve: 0 the video, 1 the still capture (a load with 0 then 1 gives both the same tables).
#define IMG_WARP_LOAD 0xc50010e0u       // p1 the warp record
#define IMG_WARP_ENABLE 0xc50010e1u     // p1 0 or 1 (the mode whose grid sizes are taken)
#define IMG_CA_LOAD 0xc50010e2u         // p1 the CA record
#define IMG_CA_ENABLE 0xc50010e3u       // p1 0 or 1
#define IMG_WARP_LOAD_DUAL 0xc50010e6u  // p1, p2 the warp record (sensors of device word 2)

// The vignette raw-encode tables: four tables of 1089 16-bit entries.
#define VIG_RAWENC_TABLE 2178u

// The CA report of SIMG_CA_REPORT: bytes 6 and 7 the horizontal table's columns and rows minus
// one, bytes 10 and 11 the vertical one's, words at 20 and 24 the two table addresses.
#define CA_REPORT_SIZE 28
#define CA_REPORT_HOR_W 6
#define CA_REPORT_HOR_H 7
#define CA_REPORT_VER_W 10
#define CA_REPORT_VER_H 11
#define CA_REPORT_HOR_ADDR 20
#define CA_REPORT_VER_ADDR 24

// Site versions written into the generated images.
#define WARP_SITE_VERSION 0x20100209u
#define CA_SITE_VERSION 0x20101015u

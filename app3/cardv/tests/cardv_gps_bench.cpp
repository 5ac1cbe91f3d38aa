// Benchmark of the GPS receiver input: host time per received character and per RMC parse, and
// what one second of NMEA at 9600 baud (960 characters, one parse) costs beside the 1 s tick.
#include <chrono>
#include <cstdio>
#include <string>

#include "cardv/gps.h"

int main()
{
    const std::string second =
        "$GPRMC,120000,A,2236.5000,N,11357.1234,E,25.3,84.4,280216,,,A*6A\r\n"
        "$GPGGA,120000,2236.5000,N,11357.1234,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
        "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"
        "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n"
        "$GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00*74\r\n"
        "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n";
    using clock = std::chrono::steady_clock;
    constexpr int ROUNDS = 20000;
    snprintf(cardv_gps.rmc, sizeof cardv_gps.rmc, "GPRMC");
    unsigned long chars = 0;
    auto t0 = clock::now();
    for (int r = 0; r < ROUNDS; r++)
        for (char c : second) {
            cardv_gps_rx_char(static_cast<unsigned char>(c));
            chars++;
        }
    const double rx_ns = std::chrono::duration<double, std::nano>(clock::now() - t0).count() / double(chars);
    t0 = clock::now();
    for (int r = 0; r < ROUNDS; r++) cardv_gps_parse_rmc();
    const double parse_ns = std::chrono::duration<double, std::nano>(clock::now() - t0).count() / ROUNDS;
    const double per_second_us = (rx_ns * 960 + parse_ns) / 1000.0;
    printf("gps receiver: %.1f ns per character, %.1f ns per RMC parse; one second of NMEA (960 characters "
           "and a parse) %.2f us of host time, %.5f %% of the 1 s tick (speed %s, latitude %s)\n",
           rx_ns, parse_ns, per_second_us, per_second_us / 1e4, cardv_gps.speed, cardv_gps.latitude);
    return 0;
}

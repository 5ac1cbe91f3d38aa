// The AAC encoder's transforms.
#include "aucodec/aacenc/fft.h"

#include "aucodec/aacenc/basic_ops.h"

const int16_t aacenc_sine_table[513] = {
    0, 101, 201, 302, 402, 503, 603, 704, 804, 905, 1005, 1106,
    1206, 1307, 1407, 1507, 1608, 1708, 1809, 1909, 2009, 2110, 2210, 2310,
    2411, 2511, 2611, 2711, 2811, 2912, 3012, 3112, 3212, 3312, 3412, 3512,
    3612, 3712, 3812, 3911, 4011, 4111, 4211, 4310, 4410, 4510, 4609, 4709,
    4808, 4907, 5007, 5106, 5205, 5305, 5404, 5503, 5602, 5701, 5800, 5899,
    5998, 6097, 6195, 6294, 6393, 6491, 6590, 6688, 6787, 6885, 6983, 7081,
    7180, 7278, 7376, 7473, 7571, 7669, 7767, 7864, 7962, 8059, 8157, 8254,
    8351, 8449, 8546, 8643, 8740, 8836, 8933, 9030, 9127, 9223, 9319, 9416,
    9512, 9608, 9704, 9800, 9896, 9992, 10088, 10183, 10279, 10374, 10469, 10565,
    10660, 10755, 10850, 10945, 11039, 11134, 11228, 11323, 11417, 11511, 11605, 11699,
    11793, 11887, 11980, 12074, 12167, 12261, 12354, 12447, 12540, 12633, 12725, 12818,
    12910, 13003, 13095, 13187, 13279, 13371, 13463, 13554, 13646, 13737, 13828, 13919,
    14010, 14101, 14192, 14282, 14373, 14463, 14553, 14643, 14733, 14823, 14912, 15002,
    15091, 15180, 15269, 15358, 15447, 15535, 15624, 15712, 15800, 15888, 15976, 16064,
    16151, 16239, 16326, 16413, 16500, 16587, 16673, 16760, 16846, 16932, 17018, 17104,
    17190, 17275, 17361, 17446, 17531, 17616, 17700, 17785, 17869, 17953, 18037, 18121,
    18205, 18288, 18372, 18455, 18538, 18621, 18703, 18786, 18868, 18950, 19032, 19114,
    19195, 19277, 19358, 19439, 19520, 19601, 19681, 19761, 19841, 19921, 20001, 20081,
    20160, 20239, 20318, 20397, 20475, 20554, 20632, 20710, 20788, 20865, 20943, 21020,
    21097, 21174, 21251, 21327, 21403, 21479, 21555, 21631, 21706, 21781, 21856, 21931,
    22006, 22080, 22154, 22228, 22302, 22375, 22449, 22522, 22595, 22668, 22740, 22812,
    22884, 22956, 23028, 23099, 23170, 23241, 23312, 23383, 23453, 23523, 23593, 23663,
    23732, 23801, 23870, 23939, 24008, 24076, 24144, 24212, 24279, 24347, 24414, 24481,
    24548, 24614, 24680, 24746, 24812, 24878, 24943, 25008, 25073, 25138, 25202, 25266,
    25330, 25394, 25457, 25520, 25583, 25646, 25708, 25771, 25833, 25894, 25956, 26017,
    26078, 26139, 26199, 26259, 26320, 26379, 26439, 26498, 26557, 26616, 26674, 26733,
    26791, 26848, 26906, 26963, 27020, 27077, 27133, 27190, 27246, 27301, 27357, 27412,
    27467, 27522, 27576, 27630, 27684, 27738, 27791, 27844, 27897, 27950, 28002, 28054,
    28106, 28158, 28209, 28260, 28311, 28361, 28411, 28461, 28511, 28560, 28610, 28658,
    28707, 28755, 28803, 28851, 28899, 28946, 28993, 29040, 29086, 29132, 29178, 29224,
    29269, 29314, 29359, 29404, 29448, 29492, 29535, 29579, 29622, 29665, 29707, 29750,
    29792, 29833, 29875, 29916, 29957, 29997, 30038, 30078, 30118, 30157, 30196, 30235,
    30274, 30312, 30350, 30388, 30425, 30462, 30499, 30536, 30572, 30608, 30644, 30680,
    30715, 30750, 30784, 30819, 30853, 30886, 30920, 30953, 30986, 31018, 31050, 31082,
    31114, 31146, 31177, 31207, 31238, 31268, 31298, 31328, 31357, 31386, 31415, 31443,
    31471, 31499, 31527, 31554, 31581, 31608, 31634, 31660, 31686, 31711, 31737, 31761,
    31786, 31810, 31834, 31858, 31881, 31904, 31927, 31950, 31972, 31994, 32015, 32037,
    32058, 32078, 32099, 32119, 32138, 32158, 32177, 32196, 32214, 32233, 32251, 32268,
    32286, 32303, 32319, 32336, 32352, 32368, 32383, 32398, 32413, 32428, 32442, 32456,
    32470, 32483, 32496, 32509, 32522, 32534, 32546, 32557, 32568, 32579, 32590, 32600,
    32610, 32620, 32629, 32638, 32647, 32656, 32664, 32672, 32679, 32686, 32693, 32700,
    32706, 32712, 32718, 32723, 32729, 32733, 32738, 32742, 32746, 32749, 32753, 32756,
    32758, 32760, 32762, 32764, 32766, 32767, 32767, 32767, 32767,
};

namespace {

int32_t log2_of(int32_t n)
{
    int32_t m = 1;
    while ((1 << m) < n) m++;
    return m;
}

template <typename T>
void bit_reverse(T *x, int32_t n)
{
    for (int32_t i = 1, j = 0; i < n - 1; i++) {
        int32_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            const T re = x[2 * i], im = x[2 * i + 1];
            x[2 * i] = x[2 * j];
            x[2 * i + 1] = x[2 * j + 1];
            x[2 * j] = re;
            x[2 * j + 1] = im;
        }
    }
}

// The 4-point forward butterfly in 64 bits: a = x0 + x2, b = x1 + x3, c = x0 - x2, d = x1 - x3,
// with the first sums and differences shifted right by `pre`.
void butterfly4(const int64_t in[8], int64_t out[8], int pre)
{
    const int64_t ar = (in[0] + in[4]) >> pre, ai = (in[1] + in[5]) >> pre;
    const int64_t br = (in[2] + in[6]) >> pre, bi = (in[3] + in[7]) >> pre;
    const int64_t cr = (in[0] - in[4]) >> pre, ci = (in[1] - in[5]) >> pre;
    const int64_t dr = (in[2] - in[6]) >> pre, di = (in[3] - in[7]) >> pre;
    out[0] = ar + br;
    out[1] = ai + bi;
    out[4] = ar - br;
    out[5] = ai - bi;
    out[2] = cr + di;   // X1 = c - j d
    out[3] = ci - dr;
    out[6] = cr - di;   // X3 = c + j d
    out[7] = ci + dr;
}

// A group of four consecutive points after the bit reversal holds the sub-sequence's points
// 0, 2, 1, 3: taken back to their natural order for the 4-point butterfly (whose outputs are
// then in natural order where the group was).
template <typename T>
void group_in(const T *g, int64_t in[8], int shift)
{
    static constexpr int order[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; k++) {
        in[2 * k] = (int64_t)g[2 * order[k]] << shift;
        in[2 * k + 1] = (int64_t)g[2 * order[k] + 1] << shift;
    }
}

int16_t round16(int32_t v)
{
    const int32_t r = (int32_t)(((int64_t)v + 0x8000) >> 16);
    return (int16_t)(r > 32767 ? 32767 : r);
}

// Halved and rounded to 16 bits: shifted right by 17 with the bit below added back.
int16_t round17(int64_t v)
{
    return aacenc_sat16((int32_t)((v >> 17) + ((v >> 16) & 1)));
}

// Q15 twiddle product of the 32-bit transform: (x w) >> 16, doubled with saturation.
int32_t mul_tw(int32_t x, int32_t w)
{
    return aacenc_dbl_sat((int32_t)(((int64_t)x * w) >> 16));
}

// Stage s of both transforms: for every butterfly of span L = 2^s the twiddle pair of index
// i (2048 >> s), and the mirrored butterfly at L/4 with sine and cosine exchanged.
template <typename Butterfly>
void stages(int32_t n, int32_t m, Butterfly bf)
{
    for (int32_t s = 3; s <= m; s++) {
        const int32_t L = 1 << s, step = 2048 >> s;
        for (int32_t i = 0; i < L / 4; i++) {
            const int32_t sn = aacenc_sine_table[i * step], cs = aacenc_sine_table[512 - i * step];
            for (int32_t p = i; p < n; p += L) {
                bf(p, p + L / 2, cs, sn);            // angle theta
                bf(p + L / 4, p + 3 * L / 4, -sn, cs);   // theta + pi / 2: cos = -sin, sin = cos
            }
        }
    }
}

}  // namespace

void aacenc_fft16(int16_t *x, int32_t n, int32_t direction)
{
    if (direction != AACENC_FFT_FORWARD) return;
    const int32_t m = log2_of(n);
    bit_reverse(x, n);
    for (int32_t g = 0; g < n; g += 4) {
        int64_t in[8], out[8];
        group_in(x + 2 * g, in, 14);
        butterfly4(in, out, 0);
        for (int k = 0; k < 8; k++) x[2 * g + k] = round16(aacenc_sat32(out[k]));
    }
    // p 2^16 +- t is kept in 64 bits: with full-scale points the sum of a butterfly reaches
    // twice the 32-bit range, where a saturating sum would clip it before the halving.
    stages(n, m, [x](int32_t p, int32_t q, int32_t cs, int32_t sn) {
        const int64_t qr = x[2 * q], qi = x[2 * q + 1];
        const int64_t tr = 2 * qr * cs + 2 * qi * sn;
        const int64_t ti = 2 * qi * cs - 2 * qr * sn;
        const int64_t pr = (int64_t)x[2 * p] * 65536, pi = (int64_t)x[2 * p + 1] * 65536;
        x[2 * p] = round17(pr + tr);
        x[2 * p + 1] = round17(pi + ti);
        x[2 * q] = round17(pr - tr);
        x[2 * q + 1] = round17(pi - ti);
    });
}

void aacenc_fft32(int32_t *x, int32_t n, int32_t direction, int32_t scale)
{
    if (direction != AACENC_FFT_FORWARD) return;
    const int32_t m = log2_of(n);
    const int sh = scale ? 1 : 0;
    bit_reverse(x, n);
    for (int32_t g = 0; g < n; g += 4) {
        int64_t in[8], out[8];
        group_in(x + 2 * g, in, 0);
        butterfly4(in, out, scale ? 2 : 0);
        for (int k = 0; k < 8; k++) x[2 * g + k] = aacenc_sat32(out[k]);
    }
    stages(n, m, [x, sh](int32_t p, int32_t q, int32_t cs, int32_t sn) {
        const int32_t qr = x[2 * q], qi = x[2 * q + 1];
        const int32_t tr = aacenc_add_sat(mul_tw(qr, cs), mul_tw(qi, sn));
        const int32_t ti = aacenc_sub_sat(mul_tw(qi, cs), mul_tw(qr, sn));
        const int64_t pr = x[2 * p], pi = x[2 * p + 1];
        x[2 * p] = aacenc_sat32((pr + tr) >> sh);
        x[2 * p + 1] = aacenc_sat32((pi + ti) >> sh);
        x[2 * q] = aacenc_sat32((pr - tr) >> sh);
        x[2 * q + 1] = aacenc_sat32((pi - ti) >> sh);
    });
}

void aacenc_dft4(int32_t *x, int32_t scale)
{
    int64_t in[8], out[8];
    for (int k = 0; k < 8; k++) in[k] = x[k];
    butterfly4(in, out, 0);
    for (int k = 0; k < 8; k++) x[k] = aacenc_sat32(out[k]) >> (scale ? 2 : 0);
}

void aacenc_dft8(int32_t *x, int32_t scale)
{
    // First layer: u = x[n] + x[n + 4], v = x[n] - x[n + 4], then v[n] turned by e^(-j pi n / 4);
    // the even outputs are the 4-point DFT of u, the odd ones that of the turned v.
    const int pre = scale ? 2 : 0, post = scale ? 1 : 0;
    int64_t u[8], v[8];
    for (int k = 0; k < 4; k++) {
        u[2 * k] = ((int64_t)x[2 * k] + x[2 * k + 8]) >> pre;
        u[2 * k + 1] = ((int64_t)x[2 * k + 1] + x[2 * k + 9]) >> pre;
        v[2 * k] = ((int64_t)x[2 * k] - x[2 * k + 8]) >> pre;
        v[2 * k + 1] = ((int64_t)x[2 * k + 1] - x[2 * k + 9]) >> pre;
    }
    const auto rot = [](int64_t a) { return ((a * 11585) >> 15) * 2; };   // cos(pi / 4) in Q14
    int64_t w[8] = {v[0], v[1]};
    w[2] = rot(v[2] + v[3]);   // (a + jb) e^(-j pi/4) = ((a + b) + j (b - a)) cos(pi/4)
    w[3] = rot(v[3] - v[2]);
    w[4] = v[5];               // times -j
    w[5] = -v[4];
    w[6] = rot(v[7] - v[6]);   // times e^(-j 3 pi/4) = ((b - a) - j (a + b)) cos(pi/4)
    w[7] = rot(-(v[6] + v[7]));
    const int64_t *halves[2] = {u, w};
    for (int h = 0; h < 2; h++) {
        // The 4-point DFT in place: its inner layer unscaled, the last layer shifted by `post`.
        const int64_t *a = halves[h];
        const int64_t er = a[0] + a[4], ei = a[1] + a[5], fr = a[2] + a[6], fi = a[3] + a[7];
        const int64_t cr = a[0] - a[4], ci = a[1] - a[5], dr = a[2] - a[6], di = a[3] - a[7];
        const int64_t out[8] = {er + fr, ei + fi, cr + di, ci - dr, er - fr, ei - fi, cr - di, ci + dr};
        for (int k = 0; k < 4; k++) {
            x[2 * (2 * k + h)] = aacenc_sat32(out[2 * k] >> post);
            x[2 * (2 * k + h) + 1] = aacenc_sat32(out[2 * k + 1] >> post);
        }
    }
}

const aacenc_tns_max_bands_row aacenc_tns_max_bands[12] = {
    {96000, 31, 9}, {88200, 31, 9}, {64000, 34, 10}, {48000, 40, 14}, {44100, 42, 14}, {32000, 51, 14},
    {24000, 46, 14}, {22050, 46, 14}, {16000, 42, 14}, {12000, 42, 14}, {11025, 42, 14}, {8000, 39, 14},
};

namespace {
constexpr int32_t Q31_06 = 1288490240, Q31_05 = 1073741824, Q31_08 = 1717986944, Q31_03 = 644245120,
                  Q31_01 = 214748368;
constexpr aacenc_tns_tuning tt(int32_t thr, int32_t low, int32_t res) { return {thr, low, 16000, res}; }
}  // namespace

const aacenc_tns_rate_row aacenc_tns_rate_table[6] = {
    {4000, 12000, tt(120, 1800, Q31_06), tt(120, 2500, Q31_06), tt(120, 1800, Q31_06), tt(120, 2500, Q31_06)},
    {12001, 20000, tt(120, 2000, Q31_06), tt(120, 3750, Q31_06), tt(141, 2500, Q31_06), tt(141, 3750, Q31_06)},
    {20001, 28000, tt(141, 2500, Q31_05), tt(141, 3750, Q31_05), tt(141, 2500, Q31_05), tt(141, 3750, Q31_05)},
    {28001, 36000, tt(141, 2500, Q31_08), tt(141, 3750, Q31_03), tt(141, 2500, Q31_05), tt(141, 3750, Q31_03)},
    {36001, 52000, tt(141, 2500, Q31_05), tt(141, 3750, Q31_01), tt(141, 2500, Q31_05), tt(141, 3750, Q31_01)},
    {52001, 320000, tt(141, 2500, Q31_03), tt(141, 3750, Q31_01), tt(141, 2500, Q31_03), tt(141, 3750, Q31_01)},
};

int32_t aacenc_tns_max_bands_lookup(int32_t rate, int32_t block_type, int32_t *result)
{
    for (const aacenc_tns_max_bands_row &r : aacenc_tns_max_bands)
        if (r.rate == rate) {
            *result = block_type == AACENC_BLOCK_SHORT ? r.short_bands : r.long_bands;
            return 0;
        }
    *result = -1;
    return -1;
}

int32_t aacenc_tns_config_lookup(aacenc_tns_tuning *dst, int32_t bit_rate, int32_t channels, int32_t block_type)
{
    if (!dst || (channels != 1 && channels != 2) ||
        (block_type != AACENC_BLOCK_LONG && block_type != AACENC_BLOCK_SHORT))
        return -1;
    for (const aacenc_tns_rate_row &r : aacenc_tns_rate_table)
        if (bit_rate >= r.low_rate && bit_rate <= r.high_rate) {
            const bool shrt = block_type == AACENC_BLOCK_SHORT;
            *dst = channels == 1 ? (shrt ? r.mono_short : r.mono_long) : (shrt ? r.stereo_short : r.stereo_long);
            return 0;
        }
    return -1;
}

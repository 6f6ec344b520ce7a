// A small reader of the PNG files that rsvg-convert writes: 8-bit RGB or
// RGBA, not interlaced.  Enough to look at one pixel of a picture.
#ifndef BUSYSCAN_TESTS_GRAPH_PNG_H
#define BUSYSCAN_TESTS_GRAPH_PNG_H

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Turns a PNG file into plain RGB rows that a test can ask for the colour of one pixel. ReadPng
// walks the chunks, joins and inflates the picture data, has PngUnfilter restore the rows and
// blends any alpha away. Failures come back in strError, which has to be checked before Colour is
// used: cx and cy may already be set while vecRgb is still empty.
struct PngImage {
    uint32_t cx = 0, cy = 0;
    std::vector<uint8_t> vecRgb;   // 3 bytes a pixel, row after row
    std::string strError;          // empty when the file was read

    std::string Colour(uint32_t x, uint32_t y) const
    {
        if (x >= cx || y >= cy)
            return "outside";
        // A hash, six hex digits and the closing NUL fill the eight bytes exactly.
        char sz[8];
        const uint8_t* pb = &vecRgb[((size_t)y * cx + x) * 3];
        snprintf(sz, sizeof sz, "#%02X%02X%02X", pb[0], pb[1], pb[2]);
        return sz;
    }
};

// The casts come before the shifts, since a byte of 128 or more shifted by 24 would not fit a
// signed int. Bytes 00 00 01 2C give 300.
inline uint32_t PngBigEndian(const uint8_t* pb)
{
    return (uint32_t)pb[0] << 24 | (uint32_t)pb[1] << 16 | (uint32_t)pb[2] << 8 | pb[3];
}

// Picks the neighbour nearest to a + b - c. Ties go to a, then b, and that order must stay: a 10,
// b 20, c 15 gives p 15, distances 5, 5 and 0, hence c.
inline uint8_t PngPaeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the filter of each row in place; cbPixel bytes a pixel.
inline bool PngUnfilter(std::vector<uint8_t>& vec, uint32_t cx, uint32_t cy, uint32_t cbPixel,
                        std::vector<uint8_t>& vecOut)
{
    size_t cbRow = (size_t)cx * cbPixel;
    vecOut.assign(cbRow * cy, 0);
    for (uint32_t y = 0; y < cy; y++) {
        // Each incoming row is one byte longer than the outgoing one, as its filter number comes
        // first.
        uint8_t bFilter = vec[y * (cbRow + 1)];
        const uint8_t* pbIn = &vec[y * (cbRow + 1) + 1];
        uint8_t* pbOut = &vecOut[y * cbRow];
        const uint8_t* pbUp = y == 0 ? nullptr : pbOut - cbRow;
        for (size_t i = 0; i < cbRow; i++) {
            // Neighbours are taken from the output, already restored, so rows must go from top to
            // bottom and bytes from left to right. Outside the picture they count as 0.
            int a = i >= cbPixel ? pbOut[i - cbPixel] : 0;
            int b = pbUp != nullptr ? pbUp[i] : 0;
            int c = pbUp != nullptr && i >= cbPixel ? pbUp[i - cbPixel] : 0;
            int iPredict = bFilter == 0 ? 0 : bFilter == 1 ? a : bFilter == 2 ? b : bFilter == 3 ? (a + b) / 2
                         : bFilter == 4 ? PngPaeth(a, b, c) : -1;
            if (iPredict < 0)
                return false;
            // The sum wraps at 256, as the filters require: 250 + 10 becomes 4.
            pbOut[i] = (uint8_t)(pbIn[i] + iPredict);
        }
    }
    return true;
}

inline PngImage ReadPng(const std::string& strPath)
{
    PngImage img;
    std::ifstream in(strPath, std::ios::binary);
    std::vector<uint8_t> vec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (vec.size() < 8 || vec[1] != 'P' || vec[2] != 'N' || vec[3] != 'G') {
        img.strError = "no PNG file";
        return img;
    }
    std::vector<uint8_t> vecData;
    uint8_t bDepth = 0, bType = 0, bInterlace = 0;
    for (size_t i = 8; i + 8 <= vec.size();) {
        uint32_t cb = PngBigEndian(&vec[i]);
        std::string strType(vec.begin() + (long)i + 4, vec.begin() + (long)i + 8);
        // A chunk is its data plus 12 bytes for length, type and checksum. One that runs past the
        // end stops the walk; the checks below then judge what was gathered.
        if (i + 12 + cb > vec.size())
            break;
        const uint8_t* pb = &vec[i + 8];
        if (strType == "IHDR") {
            img.cx = PngBigEndian(pb);
            img.cy = PngBigEndian(pb + 4);
            bDepth = pb[8];
            bType = pb[9];
            bInterlace = pb[12];
        } else if (strType == "IDAT") {
            // The data chunks are pieces of a single zlib stream, so none can be inflated alone.
            vecData.insert(vecData.end(), pb, pb + cb);
        }
        i += 12 + cb;
    }
    uint32_t cbPixel = bType == 6 ? 4 : bType == 2 ? 3 : 0;
    if (bDepth != 8 || cbPixel == 0 || bInterlace != 0) {
        img.strError = "not an 8-bit RGB or RGBA picture without interlace";
        return img;
    }
    std::vector<uint8_t> vecRaw(((size_t)img.cx * cbPixel + 1) * img.cy);
    uLongf cbRaw = vecRaw.size();
    // A stream that is too long fails in uncompress, one that is too short shows in cbRaw.
    if (uncompress(vecRaw.data(), &cbRaw, vecData.data(), vecData.size()) != Z_OK || cbRaw != vecRaw.size()) {
        img.strError = "the picture data does not inflate";
        return img;
    }
    std::vector<uint8_t> vecPixels;
    if (!PngUnfilter(vecRaw, img.cx, img.cy, cbPixel, vecPixels)) {
        img.strError = "an unknown row filter";
        return img;
    }
    img.vecRgb.resize((size_t)img.cx * img.cy * 3);
    for (size_t i = 0; i < (size_t)img.cx * img.cy; i++) {
        // Composed over white, as a browser shows it.
        uint32_t uAlpha = cbPixel == 4 ? vecPixels[i * 4 + 3] : 255;
        // Black at alpha 128 gives 255 * 127 / 255 = 127, and alpha 0 gives pure white.
        for (int j = 0; j < 3; j++)
            img.vecRgb[i * 3 + j] = (uint8_t)((vecPixels[i * cbPixel + j] * uAlpha + 255 * (255 - uAlpha)) / 255);
    }
    return img;
}

#endif

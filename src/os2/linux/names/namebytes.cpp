#include "os2/linux/names/namebytes.h"

// The range that the second byte of a sequence must fall in, by its lead
// byte: narrower than the usual 80..BF where the lead alone would allow an
// overlong form (E0, F0), a surrogate (ED) or more than U+10FFFF (F4).
static void SecondByteRange(unsigned char bLead, unsigned char* pbLow, unsigned char* pbHigh)
{
    *pbLow = bLead == 0xE0 ? 0xA0 : bLead == 0xF0 ? 0x90 : 0x80;
    *pbHigh = bLead == 0xED ? 0x9F : bLead == 0xF4 ? 0x8F : 0xBF;
}

// The number of bytes of the well-formed sequence that begins at pb, or 0
// when none does.  The terminator is no continuation byte, so a sequence
// cut short by the name's end is not well-formed.
static int SequenceLength(const unsigned char* pb)
{
    unsigned char bLead = pb[0];
    int cb = bLead >= 0xC2 && bLead <= 0xDF ? 2 : bLead >= 0xE0 && bLead <= 0xEF ? 3
           : bLead >= 0xF0 && bLead <= 0xF4 ? 4 : 0;
    if (cb == 0)
        return 0;
    unsigned char bLow, bHigh;
    SecondByteRange(bLead, &bLow, &bHigh);
    if (pb[1] < bLow || pb[1] > bHigh)
        return 0;
    for (int i = 2; i < cb; i++) {
        if (pb[i] < 0x80 || pb[i] > 0xBF)
            return 0;
    }
    return cb;
}

// U+0080 to U+009F are the two bytes C2 80 to C2 9F.
static bool IsC1Control(const unsigned char* pb, int cb)
{
    return cb == 2 && pb[0] == 0xC2 && pb[1] <= 0x9F;
}

void CleanName(PSZ pszName)
{
    unsigned char* pb = reinterpret_cast<unsigned char*>(pszName);
    while (*pb != '\0') {
        if (*pb < 0x80) {
            if (*pb < 0x20 || *pb == 0x7F)
                *pb = CHNAMEREPLACED;
            pb++;
            continue;
        }
        int cb = SequenceLength(pb);
        if (cb == 0 || IsC1Control(pb, cb)) {
            // A C1 control loses both its bytes; any other byte that
            // begins no sequence loses itself alone, and the bytes behind
            // it are looked at afresh.
            int cbReplaced = cb == 0 ? 1 : cb;
            for (int i = 0; i < cbReplaced; i++)
                pb[i] = CHNAMEREPLACED;
            cb = cbReplaced;
        }
        pb += cb;
    }
}

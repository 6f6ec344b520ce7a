/*
 * Reads one JSON object in a single forward pass, without allocating, and keeps three of its
 * members. The Take functions share a JSONSCAN whose pch moves on as they consume text; false from
 * them means that the text did not match. Decoded strings go through a TEXTOUT, which cuts off
 * what does not fit and notes it, or nowhere when it is null. TakeMember picks the target by key
 * and leaves other values to SkipValue. A value that is well formed but unusable clears its flag
 * in the entry and does not fail the line.
 */
#include "graph/jsonentry.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Nesting deeper than this in a value that is passed over is no entry of
// journalctl's.
#define CDEPTHMAX 32
// A longer key is cut off and marked fOver, so it matches none of the names asked for.
#define CCHKEYMAX 32

struct JSONSCAN {
    const char* pch;
    const char* pchEnd;
};

// Where a decoded string goes: at most cchMax bytes; fOver when it held
// more.
struct TEXTOUT {
    char* pch;
    ULONG cchMax;
    ULONG cch;
    bool fOver;
};

static void SkipSpace(JSONSCAN* ps)
{
    while (ps->pch < ps->pchEnd && (*ps->pch == ' ' || *ps->pch == '\t' || *ps->pch == '\n' || *ps->pch == '\r'))
        ps->pch++;
}

// On a mismatch only white space has been consumed, so a caller can go on to try another
// character.
static bool TakeChar(JSONSCAN* ps, char ch)
{
    SkipSpace(ps);
    if (ps->pch == ps->pchEnd || *ps->pch != ch)
        return false;
    ps->pch++;
    return true;
}

static void PutByte(TEXTOUT* pout, unsigned char b)
{
    if (pout == nullptr)
        return;
    if (pout->cch == pout->cchMax) {
        pout->fOver = true;
        return;
    }
    pout->pch[pout->cch++] = (char)b;
}

static void PutBytes(TEXTOUT* pout, const char* pch, ULONG cch)
{
    if (pout == nullptr || cch == 0)
        return;
    // cch never passes cchMax, so this difference cannot wrap.
    ULONG cchRoom = pout->cchMax - pout->cch;
    if (cch > cchRoom) {
        cch = cchRoom;
        pout->fOver = true;
    }
    memcpy(pout->pch + pout->cch, pch, cch);
    pout->cch += cch;
}

// Writes UTF-8: U+20AC becomes E2 82 AC. The bytes go out one at a time, so a full buffer may end
// inside a character; fOver is set then.
static void PutCodePoint(TEXTOUT* pout, ULONG ul)
{
    if (ul < 0x80) {
        PutByte(pout, (unsigned char)ul);
    } else if (ul < 0x800) {
        PutByte(pout, (unsigned char)(0xC0 | (ul >> 6)));
        PutByte(pout, (unsigned char)(0x80 | (ul & 0x3F)));
    } else if (ul < 0x10000) {
        PutByte(pout, (unsigned char)(0xE0 | (ul >> 12)));
        PutByte(pout, (unsigned char)(0x80 | ((ul >> 6) & 0x3F)));
        PutByte(pout, (unsigned char)(0x80 | (ul & 0x3F)));
    } else {
        PutByte(pout, (unsigned char)(0xF0 | (ul >> 18)));
        PutByte(pout, (unsigned char)(0x80 | ((ul >> 12) & 0x3F)));
        PutByte(pout, (unsigned char)(0x80 | ((ul >> 6) & 0x3F)));
        PutByte(pout, (unsigned char)(0x80 | (ul & 0x3F)));
    }
}

static bool TakeHex4(JSONSCAN* ps, ULONG* pul)
{
    if (ps->pchEnd - ps->pch < 4)
        return false;
    ULONG ul = 0;
    for (int i = 0; i < 4; i++) {
        char ch = *ps->pch++;
        // 16 marks a character that is no hexadecimal digit.
        ULONG ulDigit = ch >= '0' && ch <= '9' ? (ULONG)(ch - '0')
                      : ch >= 'a' && ch <= 'f' ? (ULONG)(ch - 'a' + 10)
                      : ch >= 'A' && ch <= 'F' ? (ULONG)(ch - 'A' + 10) : 16;
        if (ulDigit == 16)
            return false;
        ul = ul * 16 + ulDigit;
    }
    *pul = ul;
    return true;
}

// \uXXXX, with a surrogate pair taken as one code point; a surrogate
// alone becomes U+FFFD.
static bool TakeUnicodeEscape(JSONSCAN* ps, TEXTOUT* pout)
{
    ULONG ul;
    if (!TakeHex4(ps, &ul))
        return false;
    if (ul >= 0xD800 && ul < 0xDC00 && ps->pchEnd - ps->pch >= 6 && ps->pch[0] == '\\' && ps->pch[1] == 'u') {
        // The second escape is read on a copy of the scan; if it is no low surrogate, ps still
        // stands before it and it is decoded on its own.
        JSONSCAN sLow = {ps->pch + 2, ps->pchEnd};
        ULONG ulLow;
        if (TakeHex4(&sLow, &ulLow) && ulLow >= 0xDC00 && ulLow < 0xE000) {
            ps->pch = sLow.pch;
            // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            PutCodePoint(pout, 0x10000 + ((ul - 0xD800) << 10) + (ulLow - 0xDC00));
            return true;
        }
    }
    PutCodePoint(pout, ul >= 0xD800 && ul < 0xE000 ? 0xFFFD : ul);
    return true;
}

static bool TakeEscape(JSONSCAN* ps, TEXTOUT* pout)
{
    if (ps->pch == ps->pchEnd)
        return false;
    char ch = *ps->pch++;
    // The two strings run in parallel: n is at index 5 of szFrom, and the line feed at index 5 of
    // szTo.
    static const char szFrom[] = "\"\\/bfnrt";
    static const char szTo[] = "\"\\/\b\f\n\r\t";
    // strchr would find the terminator for a zero byte and so accept it as an escape.
    const char* pchFound = ch == '\0' ? nullptr : strchr(szFrom, ch);
    if (pchFound != nullptr) {
        PutByte(pout, (unsigned char)szTo[pchFound - szFrom]);
        return true;
    }
    return ch == 'u' && TakeUnicodeEscape(ps, pout);
}

static bool IsPlainStringByte(char ch)
{
    return (unsigned char)ch >= 0x20 && ch != '"' && ch != '\\';
}

// Whether any byte of the word is a quote, a backslash or a control
// byte: the bit tricks that find a zero byte, on the word made zero where
// it holds one.
static bool HasSpecialByte(uint64_t ull)
{
    const uint64_t ullOnes = 0x0101010101010101ull, ullHighs = 0x8080808080808080ull;
    uint64_t ullQuote = ull ^ (ullOnes * '"');
    uint64_t ullBackslash = ull ^ (ullOnes * '\\');
    // Taking 0x20 from a byte below it sets the high bit (0x0A gives 0xEA), and ~ull drops bytes
    // from 0x80 up, so UTF-8 text counts as plain. A borrow can mark a wrong higher byte, but only
    // where a lower one was truly found; the answer holds for the word, not for a position.
    uint64_t ullFound = ((ullQuote - ullOnes) & ~ullQuote) | ((ullBackslash - ullOnes) & ~ullBackslash)
        | ((ull - ullOnes * 0x20) & ~ull);
    return (ullFound & ullHighs) != 0;
}

// The first byte at or after pch that is no plain byte of a string,
// sixteen or eight bytes at a time where it can.
static const char* SkipPlainBytes(const char* pch, const char* pchEnd)
{
#ifdef __SSE2__
    const __m128i xQuote = _mm_set1_epi8('"'), xBackslash = _mm_set1_epi8('\\'), xControl = _mm_set1_epi8(0x1F);
    while (pchEnd - pch >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch));
        // The minimum with 0x1F equals the byte itself just when it is at most 0x1F, which makes
        // an unsigned comparison; a signed one would take bytes from 0x80 up for control bytes.
        __m128i xFound = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, xQuote), _mm_cmpeq_epi8(x, xBackslash)),
                                      _mm_cmpeq_epi8(_mm_min_epu8(x, xControl), x));
        int iMask = _mm_movemask_epi8(xFound);
        // Bit i of the mask stands for byte i, so the lowest set bit is the first byte found.
        if (iMask != 0)
            return pch + __builtin_ctz((unsigned)iMask);
        pch += 16;
    }
#endif
    while (pchEnd - pch >= 8) {
        uint64_t ull;
        // memcpy, since pch need not be aligned for a 64-bit read.
        memcpy(&ull, pch, sizeof ull);
        if (HasSpecialByte(ull))
            break;
        pch += 8;
    }
    // Finds the exact byte in the word that stopped the loop above, and handles a tail of fewer
    // than eight.
    while (pch < pchEnd && IsPlainStringByte(*pch))
        pch++;
    return pch;
}

// A string, decoded into *pout (null: passed over), a run of plain bytes
// at a time.
static bool TakeString(JSONSCAN* ps, TEXTOUT* pout)
{
    if (!TakeChar(ps, '"'))
        return false;
    for (;;) {
        const char* pchRun = ps->pch;
        ps->pch = SkipPlainBytes(ps->pch, ps->pchEnd);
        PutBytes(pout, pchRun, (ULONG)(ps->pch - pchRun));
        if (ps->pch == ps->pchEnd)
            return false;
        char ch = *ps->pch++;
        if (ch == '"')
            return true;
        // What stops a run is a quote, a backslash or a control byte; a bare control byte fails
        // the string.
        if (ch != '\\' || !TakeEscape(ps, pout))
            return false;
    }
}

static bool IsNumberChar(char ch)
{
    return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.' || ch == 'e' || ch == 'E';
}

static bool TakeLiteral(JSONSCAN* ps)
{
    SkipSpace(ps);
    const char* pchStart = ps->pch;
    while (ps->pch < ps->pchEnd && (IsNumberChar(*ps->pch) || (*ps->pch >= 'a' && *ps->pch <= 'z')))
        ps->pch++;
    // An empty run fails, which is what refuses the missing value in "[1,]".
    return ps->pch != pchStart;
}

static bool SkipValue(JSONSCAN* ps, int cDepth);

// The members or elements of an object or array whose opening bracket was
// taken, passed over.
static bool SkipMembers(JSONSCAN* ps, char chClose, int cDepth)
{
    // The empty pair is taken here, because the loop below demands at least one member.
    if (TakeChar(ps, chClose))
        return true;
    do {
        if (chClose == '}' && (!TakeString(ps, nullptr) || !TakeChar(ps, ':')))
            return false;
        if (!SkipValue(ps, cDepth))
            return false;
    } while (TakeChar(ps, ','));
    return TakeChar(ps, chClose);
}

static bool SkipValue(JSONSCAN* ps, int cDepth)
{
    SkipSpace(ps);
    // The limit bounds the recursion between SkipValue and SkipMembers, so deep nesting in the
    // input cannot use up the stack.
    if (ps->pch == ps->pchEnd || cDepth == CDEPTHMAX)
        return false;
    if (*ps->pch == '"')
        return TakeString(ps, nullptr);
    if (*ps->pch == '{' || *ps->pch == '[') {
        char chClose = *ps->pch == '{' ? '}' : ']';
        ps->pch++;
        return SkipMembers(ps, chClose, cDepth + 1);
    }
    return TakeLiteral(ps);
}

// A byte of an array of bytes: 0 to 255.
static bool TakeByte(JSONSCAN* ps, TEXTOUT* pout)
{
    SkipSpace(ps);
    ULONG ul = 0, cDigits = 0;
    // Four digits at most keep ul to 9999, which cannot overflow and still shows a number above
    // 255.
    while (ps->pch < ps->pchEnd && *ps->pch >= '0' && *ps->pch <= '9' && cDigits < 4) {
        ul = ul * 10 + (ULONG)(*ps->pch++ - '0');
        cDigits++;
    }
    if (cDigits == 0 || ul > 255)
        return false;
    PutByte(pout, (unsigned char)ul);
    return true;
}

// A field's value: a string, an array of its bytes, or an array of its
// values, of which the first is kept.  Null and other values keep nothing.
static bool TakeFieldValue(JSONSCAN* ps, TEXTOUT* pout, bool* pfGiven)
{
    SkipSpace(ps);
    *pfGiven = false;
    if (ps->pch < ps->pchEnd && *ps->pch == '"')
        return *pfGiven = TakeString(ps, pout);
    if (!TakeChar(ps, '['))
        return SkipValue(ps, 0);
    // An empty array is well formed but gives no value, so *pfGiven stays false.
    if (TakeChar(ps, ']'))
        return true;
    SkipSpace(ps);
    // The first element decides how all are read, so an array that mixes strings and numbers
    // fails.
    bool fStrings = ps->pch < ps->pchEnd && *ps->pch == '"';
    bool fFirst = true;
    do {
        // Later strings are passed over, while the numbers all go to pout: [72,105] gives "Hi".
        bool fTaken = fStrings ? TakeString(ps, fFirst ? pout : nullptr) : TakeByte(ps, pout);
        if (!fTaken)
            return false;
        fFirst = false;
    } while (TakeChar(ps, ','));
    return *pfGiven = TakeChar(ps, ']');
}

static bool ParseMicroseconds(const char* pch, ULONG cch, int64_t* pll)
{
    // Eighteen digits always fit an int64_t; nineteen might not.
    if (cch == 0 || cch > 18)
        return false;
    int64_t ll = 0;
    for (ULONG i = 0; i < cch; i++) {
        if (pch[i] < '0' || pch[i] > '9')
            return false;
        ll = ll * 10 + (pch[i] - '0');
    }
    *pll = ll;
    return true;
}

// A field's value as text into pch, at most cchMax bytes: *pfTaken where
// it was given whole.
static bool TakeFieldText(JSONSCAN* ps, char* pch, ULONG cchMax, ULONG* pcch, bool* pfTaken)
{
    // The text gets no terminator and may hold zero bytes, so *pcch is its only length.
    TEXTOUT out = {pch, cchMax, 0, false};
    bool fGiven = false;
    if (!TakeFieldValue(ps, &out, &fGiven))
        return false;
    *pcch = out.cch;
    *pfTaken = fGiven && !out.fOver;
    return true;
}

static bool TakeMember(JSONSCAN* ps, JOURNALENTRY* pEntry)
{
    char achKey[CCHKEYMAX];
    TEXTOUT outKey = {achKey, sizeof achKey, 0, false};
    if (!TakeString(ps, &outKey) || !TakeChar(ps, ':'))
        return false;
    // The length is compared first, as achKey has no terminator and only outKey.cch of its bytes
    // are set.
    auto IsKey = [&](const char* psz) {
        return !outKey.fOver && outKey.cch == strlen(psz) && memcmp(achKey, psz, outKey.cch) == 0;
    };
    if (IsKey("_HOSTNAME"))
        return TakeFieldText(ps, pEntry->achHost, sizeof pEntry->achHost, &pEntry->cchHost, &pEntry->fHost);
    if (IsKey("MESSAGE"))
        return TakeFieldText(ps, pEntry->achMessage, sizeof pEntry->achMessage, &pEntry->cchMessage,
                             &pEntry->fMessage);
    if (IsKey("__REALTIME_TIMESTAMP")) {
        char ach[24];
        ULONG cch;
        if (!TakeFieldText(ps, ach, sizeof ach, &cch, &pEntry->fRealtime))
            return false;
        // A stamp that is no plain number only clears the flag, and reading goes on. For a key
        // given twice, the later member replaces the earlier one's result.
        pEntry->fRealtime = pEntry->fRealtime && ParseMicroseconds(ach, cch, &pEntry->llRealtimeUsec);
        return true;
    }
    return SkipValue(ps, 1);
}

bool ReadJournalEntry(const char* pch, ULONG cch, JOURNALENTRY* pEntry)
{
    // Cleared first, so that an absent member reads as not given. After a false return the entry
    // may be partly filled.
    pEntry->fHost = pEntry->fMessage = pEntry->fRealtime = false;
    pEntry->cchHost = pEntry->cchMessage = 0;
    JSONSCAN s = {pch, pch + cch};
    if (!TakeChar(&s, '{'))
        return false;
    if (!TakeChar(&s, '}')) {
        do {
            if (!TakeMember(&s, pEntry))
                return false;
        } while (TakeChar(&s, ','));
        if (!TakeChar(&s, '}'))
            return false;
    }
    SkipSpace(&s);
    // Anything but white space after the closing brace, such as a second object, fails the line.
    return s.pch == s.pchEnd;
}

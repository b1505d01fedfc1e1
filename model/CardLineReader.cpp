/*
 * Turns a byte stream into logical lines in three layers: Fill loads a block, Physical cuts one
 * line from it, and Next joins the lines that continue it. Whether a line is complete shows only
 * in the one after it, so Next keeps that one in fAhead for the following call. Overlong lines are
 * consumed but cut to a stub, which bounds memory.
 */
#include "model/CardLineReader.h"

#include <cstring>

#include "model/CardText.h"

namespace rw {

CardLineReader::CardLineReader(std::istream& in, size_t maxLine)
    : fIn(in), fMaxLine(maxLine)
{
}

// Overwrites the buffer, so fPos must have reached fEnd. A short last block still counts as data;
// the read after it gets zero bytes and sets fEof.
bool CardLineReader::Fill()
{
    if (fEof)
        return false;
    fIn.read(fBuffer, sizeof fBuffer);
    fEnd = size_t(fIn.gcount());
    fPos = 0;
    if (fEnd == 0) {
        fEof = true;
        return false;
    }
    return true;
}

bool CardLineReader::Physical(std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        if (fPos == fEnd && !Fill())
            break;
        any = true;
        const char* start = fBuffer + fPos;
        const void* nl = memchr(start, '\n', fEnd - fPos);
        size_t n = nl ? size_t(static_cast<const char*>(nl) - start) : fEnd - fPos;
        if (!tooLong) {
            // One byte beyond the limit proves a line too long: with fMaxLine 10 and 8 bytes held,
            // room is 3, and a longer piece brings the size to 11.
            size_t room = fMaxLine + 1 - std::min(line.size(), fMaxLine + 1);
            line.append(start, std::min(n, room));
            if (line.size() > fMaxLine) {
                tooLong = true;
                line.resize(64);
            }
        }
        fPos += n;
        if (nl) {
            fPos++;
            break;
        }
    }
    if (!any)
        return false;
    fLineNumber++;
    // Waits until the line is whole, since CR and LF can fall into different blocks.
    if (!tooLong && !line.empty() && line.back() == '\r')
        line.pop_back();
    if (fFirst) {
        fFirst = false;
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
    }
    return true;
}

namespace {
// A quoted-printable value ending in "=": its next line belongs to it.
bool SoftBreak(const std::string& line)
{
    if (line.empty() || line.back() != '=')
        return false;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    // Searching just the part before the colon keeps base64 padding from counting as a soft break.
    return CardText::Upper(std::string_view(line).substr(0, colon)).find("QUOTED-PRINTABLE") !=
           std::string::npos;
}
}  // namespace

CardLineReader::Status CardLineReader::Next(std::string& line, size_t& number)
{
    line.clear();
    bool tooLong = false;
    if (fHasAhead) {
        line.swap(fAhead);
        tooLong = fAheadTooLong;
        number = fAheadNumber;
        fHasAhead = false;
    } else {
        if (!Physical(line, tooLong))
            return Status::End;
        number = fLineNumber;
    }
    for (;;) {
        bool aheadTooLong = false;
        if (!Physical(fAhead, aheadTooLong))
            break;
        // A stray "=" at the end of a card's last value must not swallow its end.
        bool soft = !tooLong && SoftBreak(line) && CardText::Upper(fAhead) != "END:VCARD";
        bool folded = !fAhead.empty() && (fAhead[0] == ' ' || fAhead[0] == '\t');
        if (!soft && !folded) {
            fHasAhead = true;
            fAheadTooLong = aheadTooLong;
            fAheadNumber = fLineNumber;
            break;
        }
        tooLong = tooLong || aheadTooLong;
        if (tooLong)
            continue;  // keep skipping what belongs to the line
        // A soft break drops the "=" and keeps the next line whole, even a leading space; a fold
        // drops that one space or tab, so "ab" and " cd" give "abcd".
        if (soft) {
            line.pop_back();
            line.append(fAhead);
        } else {
            line.append(fAhead, 1, std::string::npos);
        }
        // Checked after each join, as short pieces can add up past the limit.
        if (line.size() > fMaxLine) {
            tooLong = true;
            line.resize(64);
        }
    }
    if (!fHasAhead)
        fAhead.clear();
    return tooLong ? Status::TooLong : Status::Line;
}

}  // namespace rw

// The content lines of a vCard stream, unfolded, read through a fixed
// buffer so that a file of any size takes bounded memory. A line that
// starts with a space or tab continues the one before; a quoted-printable
// value that ends in "=" continues on the next line (vCard 2.1's soft line
// break). CRLF and LF both end a line; a UTF-8 byte-order mark is skipped.
#pragma once

#include <istream>
#include <string>

namespace rw {

class CardLineReader {
public:
    CardLineReader(std::istream& in, size_t maxLine);

    enum class Status { Line, TooLong, End };

    // The next unfolded line without its line end, and the number of the
    // physical line it starts on. TooLong: the line (or the lines folded
    // into it) passed maxLine bytes; it has been skipped.
    Status Next(std::string& line, size_t& number);

private:
    // One physical line; false at the end of the input. `tooLong` when it
    // passed the limit (the rest of it is skipped, `line` holds the start).
    bool Physical(std::string& line, bool& tooLong);
    bool Fill();

    std::istream& fIn;
    size_t fMaxLine;
    char fBuffer[65536];
    size_t fPos = 0;
    size_t fEnd = 0;
    bool fEof = false;
    bool fFirst = true;
    size_t fLineNumber = 0;  // of the last physical line read

    // One physical line read ahead to see whether it continues the last.
    std::string fAhead;
    bool fHasAhead = false;
    bool fAheadTooLong = false;
    size_t fAheadNumber = 0;
};

}  // namespace rw

// Reads vCard 2.1, 3.0 and 4.0 from a stream, one card at a time, into
// CardPersons. What the fields cannot hold becomes the person's leftover
// lines. A card that cannot be read is refused whole with a message that
// names its line; the cards after it are still read.
//
// Decisions on damaged input:
// - Bytes that are not UTF-8: with CHARSET= they are converted from that
//   set (iconv); without it a 2.1 card is read as Windows-1252 (what Outlook
//   and old phones wrote without saying so), while a 3.0 or 4.0 card, whose
//   text is UTF-8 by definition, is refused.
// - A zero byte (UTF-16 files) refuses the card: attribute values end there.
// - A line (or the lines folded into it) longer than kMaxLine, a card
//   larger than kMaxCard, a line without ':' inside a card, an unknown
//   VERSION, a card without END:VCARD: the card is refused.
// - A card without VERSION is read as 3.0.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "model/CardLineReader.h"
#include "model/CardPerson.h"

namespace rw {

struct CardProblem {
    size_t line = 0;      // the physical line of the input it is about
    std::string message;  // "line 12: ..."
};

class CardReader {
public:
    static constexpr size_t kMaxLine = size_t(1) << 20;
    static constexpr size_t kMaxCard = size_t(8) << 20;

    explicit CardReader(std::istream& in);

    enum class Status { Card, Refused, End };

    // Card: `person` holds the next card. Refused: a card (or text outside
    // any card) could not be read, `problem` says why; call again for the
    // next. End: nothing more.
    Status Next(CardPerson& person, CardProblem& problem);

private:
    struct Line {
        size_t number;
        std::string text;
    };

    void Begin(size_t number);
    void Refuse(size_t number, std::string message);
    Status Finish(CardPerson& person, CardProblem& problem);

    CardLineReader fLines;
    std::vector<Line> fCard;
    bool fInside = false;
    size_t fBegin = 0;
    size_t fCardBytes = 0;
    bool fRefused = false;
    CardProblem fRefusal;
    bool fGarbage = false;  // within a run of text outside any card
};

}  // namespace rw

// Folding text for the command line tool's searches: lower case, accents
// and other combining marks removed, over Latin, Greek and Cyrillic, so that
// "alvaro" finds "Álvaro" and "muller" finds "Müller". Bytes that are not
// valid UTF-8 are kept as they are (lower-cased when ASCII).
#pragma once

#include <string>
#include <string_view>

namespace rw {

class TextFold {
public:
    static std::string Fold(std::string_view text);
    // Fold(text), into `out` (whose room is kept from one call to the next).
    static void FoldInto(std::string_view text, std::string& out);
    // Fold(text) contains `folded` (a folded needle). Plain ASCII text is
    // searched where it lies, without folding a copy: a query looks at a
    // dozen fields of every person.
    static bool Contains(std::string_view text, std::string_view folded);
    // The digits of a phone number, whatever its spacing or punctuation.
    static std::string Digits(std::string_view text);
    // True when `text` reads as a phone number: digits and + - . ( ) / blanks
    // only, with at least one digit.
    static bool LooksLikePhone(std::string_view text);
};

}  // namespace rw

// The text transformations of vCard values, as pure functions: escaping of
// text values, splitting of structured values, quoted-printable, character
// sets, UTF-8 checks, and folding of long lines. The reader and the writer
// share them so that what one writes the other reads back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rw {

namespace CardText {

// "\\", "\n", "\,", "\;" of 3.0 and 4.0 text (and "\N", "\:" that some
// exporters write) to the characters they stand for.
std::string Unescape(std::string_view value);

// The reverse for one text value: backslash, newline, comma and semicolon.
// A carriage return before a newline is dropped; a lone one becomes "\n".
std::string Escape(std::string_view text);

// Splits at `separator` where it is not escaped by a backslash; the pieces
// stay escaped. "" gives one empty piece.
std::vector<std::string> SplitEscaped(std::string_view value, char separator);

// Decodes quoted-printable ("=41", soft breaks "=" + newline already joined
// by the line reader are taken out here too). Bad escapes are kept as text.
std::string DecodeQuotedPrintable(std::string_view value);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view bytes);

// Converts `bytes` in `charset` to UTF-8 with iconv. False when the character
// set is unknown or the bytes are not valid in it.
bool ToUtf8(std::string_view bytes, std::string_view charset, std::string& out);

// Windows code page 1252 to UTF-8; never fails (its five unassigned bytes
// become U+FFFD).
std::string Windows1252ToUtf8(std::string_view bytes);

// Folds one unfolded content line into lines of at most `limit` octets,
// CRLF after each; continuation lines start with one space. Never cuts
// inside a UTF-8 character.
std::string Fold(std::string_view line, size_t limit = 75);

// ASCII upper and lower case.
std::string Upper(std::string_view text);
std::string Lower(std::string_view text);

// Removes blanks (space, tab, CR, LF) from a base64 value.
std::string StripBlanks(std::string_view text);

}  // namespace CardText

}  // namespace rw

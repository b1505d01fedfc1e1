// What a reader sees as one character: a base and the marks, joiners and
// selectors that build on it (e + U+0301, a ZWJ emoji sequence, a Hangul
// syllable from its jamo, a flag from two regional indicators, an Indic
// conjunct of consonants joined by a virama). The caret
// steps over, Backspace removes and a cut keeps whole clusters; inside one
// the UTF-8 module's characters are still the units the font decodes.
#pragma once

#include <string_view>

namespace platform::graphemes {

// The boundary after the cluster that holds text[offset] (text.size() at or
// past the end).
size_t Next(std::string_view text, size_t offset);

// The boundary before offset (0 at the start).
size_t Previous(std::string_view text, size_t offset);

// The start of the cluster that holds text[offset] (text.size() at or past
// the end).
size_t ClusterStart(std::string_view text, size_t offset);

// A combining mark (Unicode categories Mn, Mc, Me): it sits on the
// character before it.
bool IsMark(unsigned codePoint);

// Whether a cluster continues with this code point after `previous`.
bool Extends(unsigned previous, unsigned codePoint);

}  // namespace platform::graphemes

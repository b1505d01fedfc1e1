// Imports whole .vcf files through PersonImport, card by card, and keeps
// the tally that both `roster import` and the window show at the end. The
// one road from a file of cards to person files, so the window and the
// command line can never import differently.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/PersonImport.h"

namespace rw {

struct ImportSummary {
    size_t created = 0, updated = 0, unchanged = 0, cards = 0;
    std::vector<std::string> refused;  // "FILE: line 12: ..." one a card
    std::vector<std::string> dropped;  // what did not fit a person, one a card

    // "3 persons imported, 1 updated, 0 unchanged, 1 card refused"
    std::string Headline() const;
    // The headline, then (after ":") one indented line per refused card
    // and per card that lost something; at most `maxLines` of them, the rest
    // counted in a last line.
    std::string Text(size_t maxLines = SIZE_MAX) const;
};

// Called every few cards with the cards of the summary so far and how far
// into this file the reader is (bytes); false stops the import there (each
// card is imported whole or not at all, so stopping loses nothing).
using ImportProgress = std::function<bool(size_t cards, uint64_t bytesRead)>;

// Reads `file` to its end (or until `progress` says stop: then false);
// `label` names it in the summary's lines. A file that cannot be opened is
// one refused line.
bool ImportCardFile(PersonImport& importer, const std::string& file, const std::string& label,
                    ImportSummary* summary, const ImportProgress& progress = nullptr);

// A file to import rather than to open as a person: named *.vcf or *.vcard
// (any case), or beginning with BEGIN:VCARD (after a byte-order mark and
// blank lines). Person files are empty, so they never look like one.
bool LooksLikeCardFile(const std::string& path);

}  // namespace rw

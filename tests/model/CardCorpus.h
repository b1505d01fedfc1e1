// Shared by the vCard tests: the corpus of cards under cards/, reading all
// cards of a text, and the normal form of a card's properties that a round
// trip must keep.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/CardPerson.h"

namespace cardtest {

using namespace rw;

std::filesystem::path CorpusFolder();
std::vector<std::string> CorpusNames();  // "apple.vcf", ...
std::string ReadCorpus(const std::string& name);

// Every card of `text` that reads; a refused card fails the calling test.
std::vector<CardPerson> ReadAll(const std::string& text);

// The properties of the first card of `text` in a normal form: unfolded,
// decoded to UTF-8 text, names upper case; the fields' properties by name and
// unescaped value only (their parameters say which field, which the key
// field tables check), the others with group and sorted parameters; inline
// binaries by their base64 data alone; the messengers' X- forms as IMPP.
// VERSION and PRODID are left out.
std::multiset<std::string> NormalLines(const std::string& text);

}  // namespace cardtest

// The model tests' card corpus and its helpers, built into the cli tests too
// so that both read the same cards.
#include "model/CardCorpus.cpp"

using namespace rw;

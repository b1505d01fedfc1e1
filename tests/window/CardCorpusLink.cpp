// The model tests' card corpus and its helpers, built into the window tests
// too, so that the window imports the same cards the codec is tested with.
#include "model/CardCorpus.cpp"

using namespace rw;

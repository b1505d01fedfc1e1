// The persons of the boot volume, as roster's verbs read them. Which files
// are persons comes from the volume's index; their values are then read
// from the files themselves, so an answer is what the files say.
//
// - When a window runs, its volume engine owns the index and keeps it
//   current through inotify: the index file is read directly (it is in WAL
//   mode, so reading never blocks the window's writes).
// - Otherwise roster runs the engine's start-up reconcile itself (a BQuery
//   over "META:group", as the window's tree asks) and stops the engine when
//   done; the crawl's findings stay in the index for the next run.
//
// A person is a file with a "META:group" attribute, as in the tree.
#pragma once

#include <string>
#include <vector>

#include "cli/RosterPerson.h"

class AddressBook {
public:
    // The index file the boot volume's engine keeps.
    static std::string IndexPath();

    // Reads every person with the values of `fields` (and the full name).
    // False with `error` set when the volume cannot be read.
    bool Load(const std::vector<FIELDS>& fields, std::string* error);
    // Reads one file with every field.
    static bool ReadFile(const std::string& path, RosterPerson* person);

    std::vector<RosterPerson>& Persons() { return fPersons; }
    // How the persons were found: "window" (the running window's index) or
    // "engine" (roster's own reconcile). For tests.
    const std::string& Source() const { return fSource; }

private:
    bool PathsFromIndex(const std::string& indexPath, std::vector<std::string>* paths);
    bool PathsFromQuery(std::vector<std::string>* paths, std::string* error);
    static void ReadValues(const std::vector<FIELDS>& fields, RosterPerson* person);

    std::vector<RosterPerson> fPersons;
    std::string fSource;
};

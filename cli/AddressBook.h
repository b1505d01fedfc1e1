// The persons of the boot volume, as roster's verbs read them, through the
// volume kit's query: every file with a "META:group" attribute (a person, as
// in the tree), with the values of the asked fields fetched with the answers.
//
// - When a window runs and keeps the index current, the volume answers from
//   its index file (WAL: reading never blocks the window's writes).
// - Otherwise the volume's engine runs here: its start reconciles the index
//   with the files (a stat of each; attributes read only where a file
//   changed), answers, and stops; what it found stays for the next run.
//   The fields asked for become indices, so that their values come from the
//   index too.
//
// Values the index does not hold (a window indexing fewer attributes) are
// read from the files.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/RosterPerson.h"

namespace rw {

class AddressBook {
public:
    AddressBook() = default;
    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;
    ~AddressBook();

    // The index file the boot volume's engine keeps.
    static std::string IndexPath();

    // Which persons to keep (a query's match): the others are dropped as
    // soon as their values are known, so that few are held at once.
    using Keep = std::function<bool(const RosterPerson& person)>;
    // The order of the persons: their paths', or as the index answers (for
    // a verb that sorts them its own way).
    enum class Order { kByPath, kAsFound };
    // Reads every person (those `keep` accepts, when given) with the values
    // of `fields` (and the full name), in `order`. False with `error` set
    // when the volume cannot be read.
    bool Load(const std::vector<FIELDS>& fields, std::string* error, const Keep& keep = nullptr,
        Order order = Order::kByPath);
    // Reads one file with every field.
    static bool ReadFile(const std::string& path, RosterPerson* person);

    // The persons in the order of their paths. They stay where they were
    // read (a person is large: at 100,000 a second copy cost more than the
    // read).
    class PersonList {
    public:
        class const_iterator {
        public:
            explicit const_iterator(std::vector<RosterPerson*>::const_iterator at) : fAt(at) {}
            const RosterPerson& operator*() const { return **fAt; }
            const RosterPerson* operator->() const { return *fAt; }
            const_iterator& operator++()
            {
                ++fAt;
                return *this;
            }
            bool operator!=(const const_iterator& other) const { return fAt != other.fAt; }

        private:
            std::vector<RosterPerson*>::const_iterator fAt;
        };
        explicit PersonList(const std::vector<RosterPerson*>& order) : fOrder(order) {}
        const_iterator begin() const { return const_iterator(fOrder.begin()); }
        const_iterator end() const { return const_iterator(fOrder.end()); }
        size_t size() const { return fOrder.size(); }
        bool empty() const { return fOrder.empty(); }
        const RosterPerson& operator[](size_t i) const { return *fOrder[i]; }

    private:
        const std::vector<RosterPerson*>& fOrder;
    };
    PersonList Persons() const { return PersonList(fOrder); }
    // Where the values came from: "index" (all of them) or "files" (some
    // read from the files). For tests.
    const std::string& Source() const { return fSource; }

private:
    // The persons the volume answers, with the values it holds; fromFile[i]
    // is set for the values (0: the full name, then `fields`) to read from
    // the files.
    bool FetchPersons(const std::vector<FIELDS>& fields, const Keep& keep, Order order, std::vector<bool>* fromFile,
        std::string* error);
    static void ReadValues(const std::vector<FIELDS>& fields, bool fullName, RosterPerson* person);

    // Persons made side by side on several threads, from answers the index
    // gave at once (see FetchPersons).
    struct Known {
        RosterPerson* persons = nullptr;
        size_t capacity = 0;
        size_t count = 0;  // made
        ~Known();
    };

    std::deque<RosterPerson> fFound;  // as read one by one
    std::unique_ptr<Known> fKnown;
    std::vector<RosterPerson*> fOrder;  // by path
    std::string fSource;
};

}  // namespace rw

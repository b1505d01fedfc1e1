// entry_ref: a file named by its device, the node of its directory and its
// leaf name. Copies own their name.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <cstring>

#include "platform/support/SupportDefs.h"

// Owns a heap copy of the leaf name, made by set_name and freed by the destructor. A null name is
// a legal state, as in a default-constructed or moved-from ref, and two refs are equal when
// device, directory and name text all match.
struct entry_ref {
    dev_t device = dev_t(-1);
    ino_t directory = ino_t(-1);
    char* name = nullptr;

    entry_ref() = default;
    entry_ref(dev_t dev, ino_t dir, const char* leaf) : device(dev), directory(dir) { set_name(leaf); }
    entry_ref(const entry_ref& other) : device(other.device), directory(other.directory) { set_name(other.name); }
    // Takes over the name pointer and nulls the source, so only one of the two destructors frees
    // it.
    entry_ref(entry_ref&& other) noexcept : device(other.device), directory(other.directory), name(other.name)
    {
        other.name = nullptr;
    }
    ~entry_ref() { free(name); }

    entry_ref& operator=(const entry_ref& other)
    {
        if (this != &other) {
            device = other.device;
            directory = other.directory;
            set_name(other.name);
        }
        return *this;
    }
    entry_ref& operator=(entry_ref&& other) noexcept
    {
        // Without this test a self-move would free the name and then lose it.
        if (this != &other) {
            free(name);
            device = other.device;
            directory = other.directory;
            name = other.name;
            other.name = nullptr;
        }
        return *this;
    }

    // A null leaf just clears the name. The old name is freed first, so when strdup fails the ref
    // is left with a null name.
    status_t set_name(const char* leaf)
    {
        free(name);
        name = nullptr;
        if (leaf) {
            name = strdup(leaf);
            if (!name)
                return B_NO_MEMORY;
        }
        return B_OK;
    }

    bool operator==(const entry_ref& o) const
    {
        if (device != o.device || directory != o.directory)
            return false;
        // Two null names are equal, a null and a non-null one are not, and strcmp never gets a
        // null.
        if (!name || !o.name)
            return name == o.name;
        return strcmp(name, o.name) == 0;
    }
    bool operator!=(const entry_ref& o) const { return !(*this == o); }
};

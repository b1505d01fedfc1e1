// node_ref: a file system node named by its device and inode numbers.
#pragma once

#include <sys/types.h>

struct node_ref {
    dev_t device = dev_t(-1);
    ino_t node = ino_t(-1);

    node_ref() = default;
    node_ref(dev_t dev, ino_t ino) : device(dev), node(ino) {}

    bool operator==(const node_ref& o) const { return device == o.device && node == o.node; }
    bool operator!=(const node_ref& o) const { return !(*this == o); }
    bool operator<(const node_ref& o) const
    {
        return device != o.device ? device < o.device : node < o.node;
    }
};

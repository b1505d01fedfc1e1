// Constants and small types shared by the storage classes.
#pragma once

#include <sys/types.h>

#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END

#include "platform/support/SupportDefs.h"

// Open modes of BFile: one access mode, or-ed with any of the flags.
enum : uint32 {
    B_READ_ONLY = 0,
    B_WRITE_ONLY = 1,
    B_READ_WRITE = 2,
    B_ACCESS_MODE_MASK = 3,

    B_CREATE_FILE = 0x0100,     // create the file when it is missing
    B_ERASE_FILE = 0x0200,      // truncate it to zero bytes
    B_FAIL_IF_EXISTS = 0x0400,  // with B_CREATE_FILE: fail when it exists
    B_OPEN_AT_END = 0x0800,     // every write appends
};

enum {
    B_FILE_NAME_LENGTH = 256,  // a leaf name and its terminating zero
    B_PATH_NAME_LENGTH = 1024,
    // An attribute name and its terminating zero. Linux allows 255 bytes for
    // "user." and the name together, so names of at most 250 bytes work.
    B_ATTR_NAME_LENGTH = 256,
    B_MIME_TYPE_LENGTH = 256,
};

struct attr_info {
    uint32 type;
    off_t size;
};

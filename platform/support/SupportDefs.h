// Basic types, status codes and type codes shared by every kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef unsigned int uint;
typedef unsigned char uchar;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;
typedef int32 thread_id;

// Status codes. B_OK is 0; every error is negative. Values other than B_OK
// are our own; nothing outside the program depends on them.
enum : status_t {
    B_OK = 0,
    B_ERROR = -1,
    B_NO_ERROR = 0,

    B_GENERAL_ERROR_BASE = -0x7fff0000,
    B_NO_MEMORY = B_GENERAL_ERROR_BASE,
    B_IO_ERROR,
    B_PERMISSION_DENIED,
    B_BAD_INDEX,
    B_BAD_TYPE,
    B_BAD_VALUE,
    B_MISMATCHED_VALUES,
    B_NAME_NOT_FOUND,
    B_NAME_IN_USE,
    B_TIMED_OUT,
    B_INTERRUPTED,
    B_WOULD_BLOCK,
    B_CANCELED,
    B_NO_INIT,
    B_BUSY,
    B_NOT_ALLOWED,
    B_BAD_DATA,
    B_NOT_SUPPORTED,
    B_BAD_THREAD_ID,
    B_BAD_PORT_ID,
    B_BAD_HANDLER,
    B_LAUNCH_FAILED,
    B_MESSAGE_TO_SELF,

    B_STORAGE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x6000,
    B_FILE_ERROR = B_STORAGE_ERROR_BASE,
    B_FILE_EXISTS,
    B_ENTRY_NOT_FOUND,
    B_NAME_TOO_LONG,
    B_NOT_A_DIRECTORY,
    B_DIRECTORY_NOT_EMPTY,
    B_DEVICE_FULL,
    B_READ_ONLY_DEVICE,
    B_IS_A_DIRECTORY,
    B_NO_MORE_FDS,
    B_CROSS_DEVICE_LINK,
    B_LINK_LIMIT,
    B_BUFFER_OVERFLOW,
    B_ATTR_NOT_SUPPORTED,  // the file system keeps no user attributes
};

// Maps a Linux errno value to the status code that best describes it.
status_t status_from_errno(int err);
// A short English text for a status code (for messages shown to users).
const char* status_text(status_t status);

// Four-character type codes.
constexpr type_code rw_fourcc(const char (&s)[5])
{
    return (uint32(uchar(s[0])) << 24) | (uint32(uchar(s[1])) << 16) |
           (uint32(uchar(s[2])) << 8) | uint32(uchar(s[3]));
}

enum : type_code {
    B_ANY_TYPE = rw_fourcc("ANYT"),
    B_BOOL_TYPE = rw_fourcc("BOOL"),
    B_CHAR_TYPE = rw_fourcc("CHAR"),
    B_DOUBLE_TYPE = rw_fourcc("DBLE"),
    B_FLOAT_TYPE = rw_fourcc("FLOT"),
    B_INT8_TYPE = rw_fourcc("BYTE"),
    B_INT16_TYPE = rw_fourcc("SHRT"),
    B_INT32_TYPE = rw_fourcc("LONG"),
    B_INT64_TYPE = rw_fourcc("LLNG"),
    B_UINT8_TYPE = rw_fourcc("UBYT"),
    B_UINT16_TYPE = rw_fourcc("USHT"),
    B_UINT32_TYPE = rw_fourcc("ULNG"),
    B_UINT64_TYPE = rw_fourcc("ULLG"),
    B_MESSAGE_TYPE = rw_fourcc("MSGG"),
    B_MESSENGER_TYPE = rw_fourcc("MSNG"),
    B_MIME_TYPE = rw_fourcc("MIME"),
    B_POINT_TYPE = rw_fourcc("BPNT"),
    B_POINTER_TYPE = rw_fourcc("PNTR"),
    B_RAW_TYPE = rw_fourcc("RAWT"),
    B_RECT_TYPE = rw_fourcc("RECT"),
    B_REF_TYPE = rw_fourcc("RREF"),
    B_STRING_TYPE = rw_fourcc("CSTR"),  // 0x43535452
};

static_assert(B_STRING_TYPE == 0x43535452);
static_assert(B_MIME_TYPE == 0x4D494D45);

#ifndef B_INFINITE_TIMEOUT
#define B_INFINITE_TIMEOUT (INT64_MAX)
#endif

/*
 * Translates between three ways of naming a failure: errno numbers from system calls, the status
 * codes the kits return, and English text for people. The errno mapping is many-to-one, so the
 * original number cannot be recovered from a status. Both functions are plain switches without
 * state and give an answer for every input.
 */
#include <cerrno>

#include "platform/support/SupportDefs.h"

status_t status_from_errno(int err)
{
    // Takes the number as an argument and does not read errno itself, so callers can save errno
    // before cleanup calls overwrite it.
    switch (err) {
        case 0: return B_OK;
        case ENOMEM: return B_NO_MEMORY;
        case EIO: return B_IO_ERROR;
        case EACCES:
        case EPERM: return B_PERMISSION_DENIED;
        case EINVAL: return B_BAD_VALUE;
        case ENOENT: return B_ENTRY_NOT_FOUND;
        case EEXIST: return B_FILE_EXISTS;
        case ENAMETOOLONG: return B_NAME_TOO_LONG;
        case ENOTDIR: return B_NOT_A_DIRECTORY;
        case ENOTEMPTY: return B_DIRECTORY_NOT_EMPTY;
        case ENOSPC:
        // A used-up quota is treated like a full disk: in both cases the write needs space to be
        // freed.
        case EDQUOT: return B_DEVICE_FULL;
        case EROFS: return B_READ_ONLY_DEVICE;
        case EISDIR: return B_IS_A_DIRECTORY;
        case EMFILE:
        case ENFILE: return B_NO_MORE_FDS;
        case EXDEV: return B_CROSS_DEVICE_LINK;
        case ELOOP: return B_LINK_LIMIT;
        case ERANGE:
        case E2BIG: return B_BUFFER_OVERFLOW;
        // ENODATA is what the getxattr calls give for a missing attribute, so it shares a status
        // with a missing file; the text for that status names both.
        case ENODATA: return B_ENTRY_NOT_FOUND;
        case ENOTSUP: return B_ATTR_NOT_SUPPORTED;
        case EBUSY: return B_BUSY;
        case ETIMEDOUT: return B_TIMED_OUT;
        case EINTR: return B_INTERRUPTED;
        case EAGAIN: return B_WOULD_BLOCK;
        case ECANCELED: return B_CANCELED;
        case ENOSYS: return B_NOT_SUPPORTED;
        case EBADF: return B_FILE_ERROR;
        // Any number not listed still counts as a failure, never as B_OK.
        default: return B_ERROR;
    }
}

const char* status_text(status_t status)
{
    // The strings are literals: never null, valid for the whole run and not to be freed.
    switch (status) {
        case B_OK: return "No error";
        case B_NO_MEMORY: return "Out of memory";
        case B_IO_ERROR: return "Input/output error";
        case B_PERMISSION_DENIED: return "Permission denied";
        case B_BAD_VALUE: return "Invalid argument";
        case B_ENTRY_NOT_FOUND: return "No such file or attribute";
        case B_FILE_EXISTS: return "File exists";
        case B_NAME_TOO_LONG: return "Name too long";
        case B_NOT_A_DIRECTORY: return "Not a folder";
        case B_DEVICE_FULL: return "No space left on the device (or no room for more attributes)";
        case B_READ_ONLY_DEVICE: return "Read-only file system";
        case B_IS_A_DIRECTORY: return "Is a folder";
        case B_BUFFER_OVERFLOW: return "Value too large";
        case B_ATTR_NOT_SUPPORTED: return "The file system does not support attributes";
        case B_NOT_ALLOWED: return "Operation not allowed";
        case B_NOT_SUPPORTED: return "Operation not supported";
        case B_BAD_DATA: return "Bad data";
        case B_NO_INIT: return "Not initialised";
        case B_FILE_ERROR: return "File error";
        case B_LINK_LIMIT: return "Too many symbolic links";
        case B_TIMED_OUT: return "Timed out";
        case B_BUSY: return "Device or resource busy";
        // B_ERROR and any code without a case of its own end up here, B_CANCELED for one.
        default: return "General error";
    }
}

// Volume indices: an indexed attribute is answered from the volume's index;
// queries on other attributes still answer, by crawling.
#pragma once

#include <sys/types.h>

#include "platform/support/SupportDefs.h"

// Records `name` as indexed on the volume (persisted). B_FILE_EXISTS when it
// already is, B_BAD_VALUE for another volume or a bad name, B_NOT_ALLOWED
// while another program keeps the volume's index and this one has not
// started using the volume.
status_t fs_create_index(dev_t device, const char* name, uint32 type, uint32 flags);

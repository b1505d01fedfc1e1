// The system's message codes, and constants that travel in messages.
#pragma once

#include "platform/support/SupportDefs.h"

// Each code packs four characters with the first in the highest byte, so "_QRQ" becomes
// 0x5F515251. The codes must stay distinct, since BApplication::DispatchMessage chooses a handler
// by switching on them.
enum : uint32 {
    B_QUIT_REQUESTED = rw_fourcc("_QRQ"),
    B_ABOUT_REQUESTED = rw_fourcc("_ABR"),
    B_READY_TO_RUN = rw_fourcc("_RTR"),
    B_ARGV_RECEIVED = rw_fourcc("_ARG"),
    B_REFS_RECEIVED = rw_fourcc("_RRC"),
    B_CUT = rw_fourcc("CCUT"),
    B_COPY = rw_fourcc("COPY"),
    B_PASTE = rw_fourcc("PSTE"),
    B_SELECT_ALL = rw_fourcc("SALL"),
    B_SAVE_REQUESTED = rw_fourcc("SAVE"),
    B_QUERY_UPDATE = rw_fourcc("QUPD"),
    B_MOUSE_DOWN = rw_fourcc("_MDN"),
    B_MOUSE_UP = rw_fourcc("_MUP"),
    B_MOUSE_MOVED = rw_fourcc("_MMV"),
    B_MOUSE_WHEEL_CHANGED = rw_fourcc("_MWC"),
    B_KEY_DOWN = rw_fourcc("_KYD"),
    B_KEY_UP = rw_fourcc("_KYU"),
    B_WINDOW_ACTIVATED = rw_fourcc("_ACT"),
    B_WINDOW_MOVED = rw_fourcc("_WMV"),
    B_WINDOW_RESIZED = rw_fourcc("_WRS"),
    B_SIMPLE_DATA = rw_fourcc("DATA"),
    B_CANCEL = rw_fourcc("_CNC"),
};

// Pins the packing order at compile time: if rw_fourcc put the first character lowest, this value
// would be 0x5152515F and the build would stop.
static_assert(B_QUIT_REQUESTED == 0x5F515251);
static_assert(B_ABOUT_REQUESTED == 0x5F414252);
static_assert(B_SAVE_REQUESTED == 0x53415645);
static_assert(B_QUERY_UPDATE == 0x51555044);

// "opcode" of a B_QUERY_UPDATE message.
enum : int32 {
    B_ENTRY_CREATED = 1,
    B_ENTRY_REMOVED = 2,
};

// "buttons" of mouse messages.
enum : int32 {
    // Every button has its own bit, so one int32 can hold a combination: primary and tertiary
    // together make 5.
    B_PRIMARY_MOUSE_BUTTON = 1,
    B_SECONDARY_MOUSE_BUTTON = 2,
    B_TERTIARY_MOUSE_BUTTON = 4,
};

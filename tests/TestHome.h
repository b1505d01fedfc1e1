// The temporary home directory that the test program runs in.
#pragma once

#include <string>

const std::string& rw_test_home();

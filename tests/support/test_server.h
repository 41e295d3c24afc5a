#pragma once
// The loopback test server lives in the host library now (the launcher serves example content with it).
#include "host/test_server.h"

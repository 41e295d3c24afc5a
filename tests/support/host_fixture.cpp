#include "support/host_fixture.h"

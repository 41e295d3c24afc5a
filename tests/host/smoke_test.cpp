/*
 * Runs three frames on the fixture's host and checks nothing more.
 */
#include "support/host_fixture.h"
TEST_F(HostTest, Runs) { frames(3); }

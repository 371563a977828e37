/*
 * Checks how a major.minor version is matched against the full version string of a running
 * interpreter.
 */
#include "module/version_check.h"

#include <gtest/gtest.h>

using tessel::interpreter_version_matches;

TEST(VersionCheck, AcceptsTheSameMinorVersionWithAnySuffix) {
    EXPECT_TRUE(interpreter_version_matches("3.11", "3.11.2 (main, Mar 13 2023) [GCC 12.2.0]"));
    EXPECT_TRUE(interpreter_version_matches("3.11", "3.11.2"));
    EXPECT_TRUE(interpreter_version_matches("3.11", "3.11"));
    EXPECT_TRUE(interpreter_version_matches("3.9", "3.9.7"));
}

TEST(VersionCheck, RefusesOtherVersionsAndLongerNumbers) {
    // "3.110.1" begins with "3.11" and "3.1" is a prefix of it, so neither a plain prefix test nor
    // its reverse would pass here.
    for (const char* running : {"3.1.0", "3.110.1", "3.10.4", "3.12.0", "2.11.1", "3.1", ""}) {
        EXPECT_FALSE(interpreter_version_matches("3.11", running)) << running;
    }
    EXPECT_FALSE(interpreter_version_matches("3.9", "3.10.1"));
    EXPECT_FALSE(interpreter_version_matches("3.9", "3.8.10"));
}

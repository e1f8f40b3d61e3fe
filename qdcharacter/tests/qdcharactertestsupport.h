#ifndef QD_QDCHARACTERTESTSUPPORT_H
#define QD_QDCHARACTERTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qderrorcontrol.h"

// Fatal messages are printed, so that death tests can match them.
class QDCharacterDeathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        QDError::setFatalFunction([](const std::string& message)
                                  { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
    }
};

#endif

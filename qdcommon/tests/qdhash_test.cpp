/*
 * Checks 64-bit digests against fixed values and shows that splitting the input, or passing a
 * string in place of pointer and length, changes nothing. A hash takes updates until finalize();
 * later calls only log a warning and keep the digest. The 128-bit form is checked through the id
 * it fills.
 */
#include "qdhash.h"

#include <gtest/gtest.h>

#include <string>

#include "qdlogcapture.h"
#include "qduuid.h"

TEST(NRXXH64, DigestsAndChunks)
{
    NRXXH64 empty;
    empty.finalize();
    EXPECT_EQ(empty.digest(), 0x2d06800538d394c2ULL);

    NRXXH64 whole;
    whole.update("abc", 3);
    // Read before finalize() as well, to show that closing the hash does not alter its digest.
    const uint64_t open_digest = whole.digest();
    whole.finalize();
    EXPECT_EQ(whole.digest(), 0x78af5f94892f3950ULL);
    EXPECT_EQ(open_digest, whole.digest());

    NRXXH64 chunks;
    chunks.update("a", 1);
    chunks.update("b", 1);
    chunks.update(std::string("c"));
    chunks.finalize();
    EXPECT_EQ(chunks.digest(), whole.digest());

    const std::string text(1000, 'q');
    NRXXH64 by_string;
    by_string.update(text);
    NRXXH64 by_bytes;
    by_bytes.update(text.data(), text.size());
    EXPECT_EQ(by_string.digest(), by_bytes.digest());
}

TEST(NRXXH64, ClosedHashWarnsAndKeepsItsDigest)
{
    NRXXH64 hash;
    hash.update("abc", 3);
    hash.finalize();
    qdtest::LogCapture log;
    // Each of these two late calls logs one warning, which accounts for the count of 2 below.
    hash.update("more", 4);
    hash.finalize();
    EXPECT_EQ(hash.digest(), 0x78af5f94892f3950ULL);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Cannot update a finalized digest !"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Already finalized !"));
    EXPECT_TRUE(log.contains("NRXXH64"));
    EXPECT_EQ(log.size(), 2u);
}

TEST(NRXXH128, DigestIntoId)
{
    QDUUID id;
    NRXXH128::digest(id, "abc", 3);
    // Low half 0x78af5f94892f3950 first, least significant byte first.
    EXPECT_EQ(id.asString(), "50392f89-945f-af78-8561-3a73b65ab006");
    QDUUID again;
    NRXXH128::digest(again, std::string("abc"));
    EXPECT_EQ(again, id);
    NRXXH128::digest(again, "", 0);
    EXPECT_NE(again, id);
}

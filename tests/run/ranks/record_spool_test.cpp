// The spool of rank 0: records come back as they were put away, in any
// order, from the file or, where none can be made, from memory.
#include "run/ranks/record_spool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace dfe {
namespace {

void put_and_take_back(bool spooled) {
    const std::string records[] = {std::string(70000, 'a'), "", std::string("record\0three", 12)};
    RecordSpool spool;
    RecordSpool::Slot slots[3];
    for (int i = 0; i < 3; i++) {
        slots[i] = spool.put(records[i]);
        EXPECT_EQ(slots[i].spooled, spooled);
    }
    EXPECT_EQ(spool.take(slots[2]), records[2]);
    EXPECT_EQ(spool.take(slots[0]), records[0]);
    // Emptied, the file starts over; later records still come back.
    EXPECT_EQ(spool.take(slots[1]), records[1]);
    RecordSpool::Slot again = spool.put("later");
    EXPECT_EQ(spool.take(again), "later");
}

TEST(RecordSpool, GivesBackWhatWasPutInAnyOrder) {
    const char* saved = std::getenv("TMPDIR");
    const std::string keep = saved ? saved : "";
    unsetenv("TMPDIR");
    put_and_take_back(true);
    // No folder to make the file in: the records wait in memory.
    setenv("TMPDIR", "/nonexistent-folder-for-the-spool", 1);
    put_and_take_back(false);
    if (saved) setenv("TMPDIR", keep.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace dfe

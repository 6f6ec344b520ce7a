// The table of module handles: one per name, stable, taken back only when
// all have been given out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os2/linux/tables/modules.h"

namespace {

TEST(Modules, GivesOneHandlePerNameForTheWholeRun)
{
    USHORT usA = ModuleAcquire("test-module-a");
    USHORT usB = ModuleAcquire("test-module-b");
    ASSERT_NE(usA, 0);
    ASSERT_NE(usB, 0);
    EXPECT_NE(usA, usB);
    EXPECT_EQ(ModuleAcquire("test-module-a"), usA);
    ModuleRelease(usA);
    ModuleRelease(usA);
    EXPECT_STREQ(ModuleName(usA), "test-module-a") << "a name without users keeps its handle";
    EXPECT_EQ(ModuleAcquire("test-module-a"), usA);
    ModuleRelease(usA);
    ModuleRelease(usB);
    EXPECT_EQ(ModuleName(0), nullptr);
}

TEST(Modules, CutsALongName)
{
    std::string strLong(400, 'n');
    USHORT us = ModuleAcquire(strLong.c_str());
    ASSERT_NE(us, 0);
    EXPECT_EQ(std::string(ModuleName(us)), strLong.substr(0, CCHMODNAME - 1));
    ModuleRelease(us);
}

// Fills every handle there is, then frees one name: a new name gets that
// handle, and every name still held keeps its own.
TEST(Modules, TakesBackHandlesOfUnusedNamesWhenAllAreGivenOut)
{
    std::vector<USHORT> vecHandles;
    for (ULONG i = 0; i <= CMODULESMAX; i++) {
        USHORT us = ModuleAcquire(("fill-" + std::to_string(i)).c_str());
        if (us == 0)
            break;
        vecHandles.push_back(us);
    }
    ASSERT_LE(vecHandles.size(), (size_t)CMODULESMAX);
    ASSERT_GT(vecHandles.size(), (size_t)CMODULESMAX / 2);
    EXPECT_EQ(ModuleAcquire("one-too-many"), 0) << "every handle is held";
    USHORT usFreed = vecHandles[7];
    ModuleRelease(usFreed);
    USHORT usNew = ModuleAcquire("one-more");
    EXPECT_EQ(usNew, usFreed);
    EXPECT_STREQ(ModuleName(usNew), "one-more");
    EXPECT_EQ(ModuleAcquire("fill-3"), vecHandles[3]);
    ModuleRelease(vecHandles[3]);
    for (size_t i = 0; i < vecHandles.size(); i += 997)
        EXPECT_EQ(std::string(ModuleName(vecHandles[i])), i == 7 ? "one-more" : "fill-" + std::to_string(i));
    for (size_t i = 0; i < vecHandles.size(); i++)
        ModuleRelease(i == 7 ? usNew : vecHandles[i]);
}

}  // namespace

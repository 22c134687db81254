// A host that loads the reader at run time: LoadLibrary, then GetProcAddress
// by the plain names. The recording host is already loaded (it is linked in),
// so the reader's import of zel.dll binds to it.
#include <windows.h>

#include <gtest/gtest.h>

#include "RecordingHost.h"
#include "zelClassic.h"

namespace {

const char* const kExports[] = {
    "zelClassicInit",          "zelClassicFileOpen",       "zelClassicFileClose",
    "zelClassicReadFeGeometry", "zelClassicReadFeMetadata", "zelClassicReadGeoStiff",
    "zelClassicReadMatrixDouble", "zelClassicReadMatrixInt", "zelClassicReadNodeSet",
    "zelClassicReadRecoveryData"};

// Function is a function type, taken with decltype from the header's declaration, so the pointer
// has the declared signature. A name not found stays null through both casts; callers check before
// calling.
template <class Function>
Function* lookUp(HMODULE dll, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

TEST(WindowsLoadTest, LoadingDoesNoWorkThroughTheHost) {
    recordingReset();
    HMODULE dll = LoadLibraryW(L"zelClassic.dll");
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
    EXPECT_EQ(recordingMessageCount(), 0);
    EXPECT_EQ(recordingAllocations(RECORDING_ALL_KINDS), 0);
    // Unloading runs the library's detach code, so both counts are read once more afterwards: they
    // cover loading and unloading together.
    EXPECT_TRUE(FreeLibrary(dll));
    EXPECT_EQ(recordingMessageCount(), 0);
    EXPECT_EQ(recordingAllocations(RECORDING_ALL_KINDS), 0);
}

TEST(WindowsLoadTest, EveryExportIsFoundByItsPlainName) {
    HMODULE dll = LoadLibraryW(L"zelClassic.dll");
    ASSERT_NE(dll, nullptr);
    for (const char* name : kExports) EXPECT_NE(GetProcAddress(dll, name), nullptr) << name;
    // No decorated or underscored variants.
    EXPECT_EQ(GetProcAddress(dll, "_zelClassicInit"), nullptr);
    FreeLibrary(dll);
}

TEST(WindowsLoadTest, FunctionsCalledThroughLookedUpPointersWork) {
    recordingReset();
    HMODULE dll = LoadLibraryW(L"zelClassic.dll");
    ASSERT_NE(dll, nullptr);
    auto init = lookUp<decltype(zelClassicInit)>(dll, "zelClassicInit");
    auto readMatrixInt = lookUp<decltype(zelClassicReadMatrixInt)>(dll, "zelClassicReadMatrixInt");
    ASSERT_NE(init, nullptr);
    ASSERT_NE(readMatrixInt, nullptr);

    // Starts at a value other than the expected 1, so the check passes only if init writes through
    // the pointer.
    int32_t value = 7;
    init(&value);
    EXPECT_EQ(value, 1);

    // The out pointer starts non-null, so finding it null afterwards shows that the call cleared
    // it, even though it failed for want of a handle.
    MatrixInt sentinel{};
    MatrixInt* matrix = &sentinel;
    EXPECT_EQ(readMatrixInt(&matrix, 3, nullptr), ZEL_ERROR_NOT_AVAILABLE);
    EXPECT_EQ(matrix, nullptr);
    EXPECT_EQ(recordingMessageCount(), 0);
    // Last, because init and readMatrixInt point into the library and must not be called once it
    // is unloaded.
    FreeLibrary(dll);
}

}  // namespace

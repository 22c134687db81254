// Writes classic files for tests from a short description: directory slots,
// stamp and version, sections at chosen places, raw bytes, truncation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tools/writer/ClassicBytes.h"

// Common section layouts.
namespace section {

inline Bytes matrixDouble(int64_t rows, int64_t columns, const std::vector<double>& values) {
    return Bytes().i32(rows).i32(columns).f64s(values);
}
inline Bytes matrixInt(int64_t rows, int64_t columns, const std::vector<int64_t>& values) {
    return Bytes().i32(rows).i32(columns).i32s(values);
}
// Metadata of a file of version 0 or from 20100101 on (the three further
// integers present); extended = false for older files.
inline Bytes metaData(int64_t modelCode, const std::string& title = "", bool extended = true) {
    return metaDataSection(modelCode, title, extended);
}
inline Bytes substructure(const std::vector<double>& coordinates, const std::vector<int64_t>& nodeIds,
                          const std::vector<int64_t>& dofMapB, const std::vector<int64_t>& dofMapA) {
    return Bytes()
        .i32(static_cast<int64_t>(dofMapB.size()))
        .i32(static_cast<int64_t>(nodeIds.size()))
        .f64s(coordinates)
        .i32s(nodeIds)
        .i32s(dofMapB)
        .i32s(dofMapA);
}

}  // namespace section

inline constexpr int32_t kDefaultStamp = 20100727;
inline constexpr int32_t kDefaultVersion = 20100727;

class FileBuilder {
public:
    FileBuilder() : image_(Bytes().zeros(204)) {
        stamp(kDefaultStamp);
        version(kDefaultVersion);
    }
    FileBuilder& stamp(int64_t value) { return putAt(28, Bytes().i32(value)); }
    FileBuilder& version(int64_t value) { return putAt(56, Bytes().i32(value)); }
    FileBuilder& slot(int64_t slotNumber, int64_t value) { return putAt(4 * (slotNumber - 1), Bytes().i32(value)); }
    // Appends the section and points the slot at it.
    FileBuilder& section(int64_t slotNumber, const Bytes& bytes) {
        slot(slotNumber, static_cast<int64_t>(image_.size()));
        image_.append(bytes);
        return *this;
    }
    // Section at a fixed directory place (172: CAD nodes, 184: CAD elements).
    FileBuilder& sectionAtPlace(int64_t place, const Bytes& bytes) {
        putAt(place, Bytes().i32(static_cast<int64_t>(image_.size())));
        image_.append(bytes);
        return *this;
    }
    FileBuilder& metaData(int64_t modelCode, const std::string& title = "", bool extended = true) {
        return section(7, section::metaData(modelCode, title, extended));
    }
    // Appends raw bytes; returns their position.
    int64_t place(const Bytes& bytes) {
        const int64_t position = static_cast<int64_t>(image_.size());
        image_.append(bytes);
        return position;
    }
    FileBuilder& putAt(int64_t position, const Bytes& bytes) {
        image_.overwrite(static_cast<std::size_t>(position), bytes);
        return *this;
    }
    FileBuilder& truncate(std::size_t length) {
        image_.truncate(length);
        return *this;
    }
    std::size_t size() const { return image_.size(); }
    const Bytes& image() const { return image_; }

    // Writes the file under the test's temporary directory and returns its path.
    std::string write(const std::string& name = "") const {
        const std::string path = temporaryPath(name.empty() ? uniqueName() : name);
        writeBytes(path, image_.data());
        return path;
    }

    static std::string temporaryPath(const std::string& name) { return testing::TempDir() + name; }
    static void writeBytes(const std::string& path, const std::vector<unsigned char>& data) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        if (!data.empty()) std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
    }

private:
    static std::string uniqueName() {
        static int counter = 0;
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "file";
        for (char& c : name)
            if (c == '/') c = '_';
        return name + "_" + std::to_string(++counter) + ".zel";
    }

    Bytes image_;
};

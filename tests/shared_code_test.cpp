// The code zeldump and the Python package share: the CAD mesh decoder,
// checked against the lists the test file builder wrote, and the numbers in
// messages, checked under a German locale.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SectionFixtures.h"

#include "mesh/CadMesh.h"
#include "text/FileText.h"
#include "modes/NaturalModes.h"
#include <zelClassic/zelHostRecord.h>

namespace {

using zelclassic::CadCell;
using zelclassic::MeshParts;
template <class Record>
using Owned = zel::HostRecord<Record>;
using zelclassic::UnstructuredGrid;

using SharedCodeTest = ReaderTest;

// The reads of the mesh through the exported functions.
class ExportSource {
public:
    explicit ExportSource(ClassicFile* file) : file_(file) {}
    bool metaData(MetaData& block) { return zelClassicReadFeMetadata(&block, file_) == 0; }
    Owned<FeGeometry> geometry() {
        FeGeometry* record = nullptr;
        zelClassicReadFeGeometry(&record, file_);
        return Owned<FeGeometry>(record);
    }
    Owned<FeGeometry> recoveryNodes() {
        FeGeometry* geometry = nullptr;
        MatrixDouble* matrix = nullptr;
        zelClassicReadRecoveryData(&geometry, &matrix, 0, 0, 0, 0, 0, file_);
        zelMemMatrixDoubleFree(matrix);
        return Owned<FeGeometry>(geometry);
    }
    Owned<MatrixDouble> matrixDouble(uint64_t item) {
        MatrixDouble* record = nullptr;
        zelClassicReadMatrixDouble(&record, item, 0, file_);
        return Owned<MatrixDouble>(record);
    }
    Owned<MatrixInt> matrixInt(uint64_t item) {
        MatrixInt* record = nullptr;
        zelClassicReadMatrixInt(&record, item, file_);
        return Owned<MatrixInt>(record);
    }

private:
    ClassicFile* file_;
};

// FE nodes numbered 1001 and 1002, the numbers the first two CAD nodes get
// too; CAD nodes at x = 10, 20, 30, 40; a triangle, a line and a quad.
const std::vector<double> kFeCoordinates = {-1, -1, -1, -2, -2, -2};
const std::vector<double> kCadCoordinates = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};
const std::vector<section::StoredCadElement> kCadElements = {
    {0, 3, {3, 1, 2}}, {1, 2, {4, 0, 2, 0}}, {0, 5, {1, 2, 3, 4, 1}}, {0, 4, {1, 2, 3, 4}}};

FileBuilder meshFile() {
    FileBuilder builder;
    builder.metaData(2, "mesh");
    builder.section(kSubstructureSlot, section::substructure(kFeCoordinates, {1001, 1002}, {1, 2}, {3, 4}));
    builder.sectionAtPlace(kCadNodePlace, section::cadNodes(kCadCoordinates));
    builder.sectionAtPlace(kCadElementPlace, section::cadElements(kCadElements));
    return builder;
}

// Each CAD cell's points are the CAD nodes its stored entries name (entry v:
// the v-th CAD node), found by their coordinates, and no FE node even where
// the numbers are the same.
TEST_F(SharedCodeTest, TheMeshHoldsTheCellsTheFileHolds) {
    ClassicFile* file = openQuietly(meshFile());
    ASSERT_NE(file, nullptr);
    ExportSource source(file);
    const MeshParts parts = zelclassic::gatherMeshParts(source);
    EXPECT_TRUE(parts.problems.empty()) << parts.problems.front();
    UnstructuredGrid grid;
    std::string why;
    ASSERT_TRUE(zelclassic::buildUnstructuredGrid(parts, grid, why)) << why;
    ASSERT_EQ(grid.pointCount(), 6);
    ASSERT_EQ(grid.cellCount(), 2 + 3);
    // The stored node positions of the recorded elements (2, 3 or 4 nodes).
    const std::vector<std::vector<int64_t>> stored = {{3, 1, 2}, {4, 2}, {1, 2, 3, 4}};
    const std::vector<uint8_t> types = {ZEL_ELEMENT_TRIANGLE, ZEL_ELEMENT_LINE, ZEL_ELEMENT_QUAD};
    for (std::size_t cell = 0; cell < stored.size(); ++cell) {
        const std::size_t at = 2 + cell;
        EXPECT_EQ(grid.types[at], types[cell]) << cell;
        EXPECT_EQ(grid.fromCad[at], 1) << cell;
        const int64_t first = grid.offsets[at], end = grid.offsets[at + 1];
        ASSERT_EQ(end - first, static_cast<int64_t>(stored[cell].size())) << cell;
        for (int64_t k = 0; k < end - first; ++k) {
            const int64_t point = grid.connectivity[static_cast<std::size_t>(first + k)];
            const int64_t v = stored[cell][static_cast<std::size_t>(k)];
            EXPECT_EQ(grid.points[static_cast<std::size_t>(3 * point)], kCadCoordinates[static_cast<std::size_t>(3 * (v - 1))])
                << "cell " << cell << " node " << k;
            EXPECT_EQ(grid.nodeIds[static_cast<std::size_t>(point)], 1000 + v);
            EXPECT_EQ(grid.nodeClass[static_cast<std::size_t>(point)], zelclassic::kNodeClassCad);
        }
    }
    // A node set names FE nodes: numbers shared with CAD nodes mark the FE
    // nodes alone.
    const int64_t ids[] = {1002};
    EXPECT_EQ(zelclassic::nodeSetMembership(grid, ids, 1), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0}));
}

MatrixInt columnOf(std::vector<int64_t>& entries, std::vector<int64_t*>& rows) {
    rows = {entries.data()};
    MatrixInt list{};
    list.rowCount = static_cast<int64_t>(entries.size());
    list.columnCount = 1;
    list.rows = rows.data();
    return list;
}

// Converted lists: a marker, a VTK cell type, its nodes; every list that
// runs short or names no known type is refused with the entry where.
TEST(CadListTest, MalformedListsAreRefused) {
    const int64_t line = ZEL_ELEMENT_LINE, triangle = ZEL_ELEMENT_TRIANGLE, quad = ZEL_ELEMENT_QUAD;
    const struct {
        std::vector<int64_t> entries;
        std::size_t cells;  // decoded before the refusal, or in all
        const char* why;    // "" when the list decodes
    } cases[] = {
        {{-1, line, 1, 2, -1, triangle, 1, 2, 3}, 2, ""},
        {{-1, line, 1, 2, -1, triangle, 1, 2}, 1, "unknown element code 5 at entry 5"},
        {{-1, quad, 1, 2, 3}, 0, "unknown element code 9 at entry 1"},
        {{-1, line, 1}, 0, "unknown element code 3 at entry 1"},
        {{-1, line, 1, 2, 7}, 1, "no element marker at entry 4"},
        {{-1}, 0, "no element marker at entry 0"},
        {{1, line, 1, 2}, 0, "no element marker at entry 0"},
        {{-1, 12546, 1, 2}, 0, "unknown element code 12546 at entry 1"},
        {{}, 0, ""},
    };
    for (auto c : cases) {
        std::vector<int64_t*> rows;
        const MatrixInt list = columnOf(c.entries, rows);
        std::vector<CadCell> cells;
        std::string why;
        const bool decoded = zelclassic::decodeCadConnectivity(list, cells, why);
        EXPECT_EQ(decoded, std::string(c.why).empty()) << testing::PrintToString(c.entries);
        EXPECT_EQ(why, c.why) << testing::PrintToString(c.entries);
        EXPECT_EQ(cells.size(), c.cells) << testing::PrintToString(c.entries);
    }
    // Two columns are no list.
    std::vector<int64_t> entries = {-1, line, 1, 2};
    std::vector<int64_t*> rows = {entries.data(), entries.data() + 2};
    MatrixInt wide{0, 2, 2, rows.data()};
    std::vector<CadCell> cells;
    std::string why;
    EXPECT_FALSE(zelclassic::decodeCadConnectivity(wide, cells, why));
    EXPECT_EQ(why, "the connectivity list has 2 columns, not 1");
}

// Items 20 and 22 that do not describe the same nodes give no CAD nodes and
// say why; a cell naming a node that is not a CAD node fails the grid.
TEST(CadListTest, ListsThatDisagreeAreReported) {
    std::vector<double> xyz = {1, 2, 3, 4, 5, 6};
    std::vector<double*> coordinateRows = {xyz.data(), xyz.data() + 3};
    std::vector<int64_t> ids = {1001, 1002, 1003};
    std::vector<int64_t*> idRows = {ids.data(), ids.data() + 1, ids.data() + 2};
    const MatrixDouble coordinates{0, 2, 3, coordinateRows.data()};
    const MatrixInt threeIds{0, 3, 1, idRows.data()};
    MeshParts parts;
    zelclassic::addCadNodes(parts, coordinates, threeIds, 0);
    EXPECT_TRUE(parts.cadNodes.empty());
    ASSERT_EQ(parts.problems.size(), 1u);
    EXPECT_EQ(parts.problems[0], "items 20 and 22 do not describe the same CAD nodes (2 x 3 and 3 x 1)");

    const MatrixInt twoIds{0, 2, 1, idRows.data()};
    MeshParts agreeing;
    zelclassic::addCadNodes(agreeing, coordinates, twoIds, 0);
    ASSERT_EQ(agreeing.cadNodes.size(), 2u);
    agreeing.cells.push_back({ZEL_ELEMENT_LINE, {1001, 1003}});
    UnstructuredGrid grid;
    std::string why;
    EXPECT_FALSE(zelclassic::buildUnstructuredGrid(agreeing, grid, why));
    EXPECT_EQ(why, "a CAD element names node 1003, which is not among the CAD nodes");
    EXPECT_EQ(grid.pointCount(), 0);
}

// A German locale, generated into a folder of the test's own when the
// system has the definitions; the name of the locale, or "" when none.
std::string germanLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE", "German_Germany.1252"})
        if (std::setlocale(LC_ALL, name)) return name;
#if defined(_WIN32)
    return "";
#else
    const std::string folder = testing::TempDir() + "locales";
    std::filesystem::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder + "/de_DE.UTF-8")) return "";
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE.UTF-8" : "";
#endif
}

TEST(MessageNumbersTest, NumbersInMessagesIgnoreTheLocale) {
    const std::string locale = germanLocale();
    if (locale.empty()) GTEST_SKIP() << "no German locale: the system has none and localedef could not make one";
    // The locale is in force: printf writes a decimal comma.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%f", 0.5);
    EXPECT_STREQ(printed, "0,500000");

    EXPECT_EQ(zelText::numberText(0.5), "0.5");
    EXPECT_EQ(zelText::numberText(1e-12), "1e-12");
    EXPECT_EQ(zelText::numberText(-1234.25), "-1234.25");
    // The modes' refusal of a stiffness that is not symmetric names the
    // difference as the C locale writes it.
    std::vector<double> k = {2, 1.5, 1, 2}, m = {1, 0, 0, 1};
    std::vector<double*> kRows = {k.data(), k.data() + 2}, mRows = {m.data(), m.data() + 2};
    const MatrixDouble stiffness{0, 2, 2, kRows.data()}, mass{0, 2, 2, mRows.data()};
    const zelClassic::NaturalModes modes = zelClassic::naturalModes(stiffness, mass, 2);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(modes.status, zelClassic::ModesStatus::NotSymmetric);
    EXPECT_EQ(modes.reason, "the stiffness is not symmetric: entry (0, 1) is 1.5, its mirror 1");
}

}  // namespace

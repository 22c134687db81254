#pragma once

#include <cstdint>

// Item numbers with a fixed use.
inline constexpr uint64_t kSubstructureItem = 1;
inline constexpr uint64_t kReducedMassItem = 2;
inline constexpr uint64_t kReducedStiffnessItem = 3;
inline constexpr uint64_t kGeoStiffItem = 4;
inline constexpr uint64_t kMetaDataItem = 8;
inline constexpr uint64_t kCadConnectivityItem = 19;
inline constexpr uint64_t kCadCoordinatesItem = 20;
inline constexpr uint64_t kCadElementTableItem = 21;
inline constexpr uint64_t kCadNodeIdsItem = 22;
inline constexpr uint64_t kPatternMatrixItem = 26;
inline constexpr uint64_t kRecoveryItem = 45;
inline constexpr uint64_t kNodeSetItem = 46;

// The metadata's model type of Trabex beam models, whose answers beam/ makes.
inline constexpr int64_t kBeamModelType = 10;

// What kind of numbers a matrix item holds. The dense sections carry no tag,
// so the kind is the one the reader's answer for the item fixes: the CAD
// lists (19 connectivity, 21 element numbers, 22 node numbers) are built as
// integers and item 20 (node coordinates) as doubles; a beam model's items 2
// and 3 are reduced and its item 26 is the pattern matrix, all doubles.
// Every other item is read as doubles unless the caller asks for integers.
#pragma once

#include <cstdint>

namespace zelclassic {

enum class ItemKind { Double, Integer };

// The items that are sections (substructure, geometric stiffening, metadata,
// recovery data, node sets), not matrices.
inline bool isSectionItem(int64_t item) { return item == 1 || item == 4 || item == 8 || item == 45 || item == 46; }
// Items 0 and 5 have no slot; 9 and 16 name the places of the stamp and version.
inline bool isMatrixItem(int64_t item) {
    return item >= 1 && item <= 46 && item != 5 && item != 9 && item != 16 && !isSectionItem(item);
}

inline bool isIntegerItem(int64_t item) { return item == 19 || item == 21 || item == 22; }

// The kind read when the caller names none.
inline ItemKind defaultItemKind(int64_t item) { return isIntegerItem(item) ? ItemKind::Integer : ItemKind::Double; }

// Whether the reader's answer fixes the item's kind, so that the other kind
// reads bytes of a different meaning (or nothing at all).
inline bool itemKindFixed(int64_t item, bool beamModel) {
    return (item >= 19 && item <= 22) || (beamModel && (item == 2 || item == 3 || item == 26));
}

inline const char* itemKindName(ItemKind kind) { return kind == ItemKind::Integer ? "int64" : "float64"; }

// Why the item cannot be read as `kind`, or null when it can. The text names
// the item's kind.
inline const char* itemKindConflict(int64_t item, bool beamModel, ItemKind kind) {
    if (!itemKindFixed(item, beamModel) || kind == defaultItemKind(item)) return nullptr;
    switch (item) {
        case 19: return "item 19 (CAD connectivity) is an integer item (int64)";
        case 21: return "item 21 (CAD element numbers) is an integer item (int64)";
        case 22: return "item 22 (CAD node numbers) is an integer item (int64)";
        case 20: return "item 20 (CAD node coordinates) is a double item (float64)";
        case 26: return "item 26 (the pattern matrix of a beam model) is a double item (float64)";
        default: return "items 2 and 3 of a beam model are reduced double matrices (float64)";
    }
}

}  // namespace zelclassic

// A request's whole answer as bytes: the result code and every field of the
// records handed out, so that two answers compare bit for bit. Each request
// frees what it was given.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "RecordBytes.h"
#include "SectionFixtures.h"

struct Answer {
    int64_t code = 0;
    std::string content;  // empty unless the code is 0
    // An out pointer set although the request failed, or left null although
    // it succeeded.
    bool outsWrong = false;
    bool operator==(const Answer& other) const { return code == other.code && content == other.content; }
};

// Runs the request; around the call itself (not the copying of the answer)
// the optional Charge object measures what the read asked for.
template <class Charge = std::nullptr_t>
Answer answerOf(const Request& request, ClassicFile* file, Charge* charge = nullptr) {
    Answer answer;
    RecordBytes bytes;
    auto call = [&](auto&& read) {
        if constexpr (!std::is_same_v<Charge, std::nullptr_t>) {
            if (charge) charge->start();
        }
        answer.code = read();
        if constexpr (!std::is_same_v<Charge, std::nullptr_t>) {
            if (charge) charge->stop();
        }
    };
    switch (request.read) {
        case Read::FeGeometry: {
            Handed<FeGeometry> geometry;
            call([&] { return zelClassicReadFeGeometry(geometry.out(), file); });
            answer.outsWrong = (answer.code == 0) != (geometry.record != nullptr);
            if (answer.code == 0) bytes.geometry(geometry.record);
            break;
        }
        case Read::FeMetadata: {
            MetaData metaData{};
            call([&] { return zelClassicReadFeMetadata(&metaData, file); });
            if (answer.code == 0) bytes.raw(&metaData, sizeof metaData);
            break;
        }
        case Read::GeoStiff: {
            Handed<GeoStiff> geoStiff;
            call([&] { return zelClassicReadGeoStiff(geoStiff.out(), file); });
            answer.outsWrong = (answer.code == 0) != (geoStiff.record != nullptr);
            if (answer.code == 0) bytes.geoStiff(geoStiff.record);
            break;
        }
        case Read::MatrixDouble: {
            Handed<MatrixDouble> matrix;
            call([&] { return zelClassicReadMatrixDouble(matrix.out(), request.item, request.offset, file); });
            answer.outsWrong = (answer.code == 0) != (matrix.record != nullptr);
            if (answer.code == 0) bytes.matrix(matrix.record);
            break;
        }
        case Read::MatrixInt: {
            Handed<MatrixInt> matrix;
            call([&] { return zelClassicReadMatrixInt(matrix.out(), request.item, file); });
            answer.outsWrong = (answer.code == 0) != (matrix.record != nullptr);
            if (answer.code == 0) bytes.matrix(matrix.record);
            break;
        }
        case Read::NodeSet: {
            Handed<NodeSet> nodeSet;
            call([&] { return zelClassicReadNodeSet(nodeSet.out(), file); });
            answer.outsWrong = (answer.code == 0) != (nodeSet.record != nullptr);
            if (answer.code == 0) bytes.nodeSet(nodeSet.record);
            break;
        }
        case Read::RecoveryData: {
            Handed<FeGeometry> geometry;
            Handed<MatrixDouble> matrix;
            call([&] { return zelClassicReadRecoveryData(geometry.out(), matrix.out(), 0, 0, 0, 0, 0, file); });
            answer.outsWrong = (answer.code == 0) != (geometry.record != nullptr) ||
                              (answer.code == 0) != (matrix.record != nullptr);
            if (answer.code == 0) bytes.geometry(geometry.record).matrix(matrix.record);
            break;
        }
    }
    answer.content = bytes.take();
    return answer;
}

// The result code alone; outsWrong reports out pointers that disagree with it.
inline int64_t perform(const Request& request, ClassicFile* file, int* outsWrong = nullptr) {
    const Answer answer = answerOf(request, file);
    if (outsWrong) *outsWrong = answer.outsWrong;
    return answer.code;
}

// The timeline's curves against the piece: from the same track files, the
// value the timeline draws at a time is, to the bit, the one the piece's
// update evaluates at that music position.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "fxTestSupport.h"
#include "ofApp.h"
#include "syncSource.h"
#include "temporaryFolder.h"
#include "timeline.h"
#include "toolTracks.h"

namespace {

// Steep segments of every kind, values far from 0: where a time rounded to
// single precision and one that is not fall on rows apart by a millionth,
// the values they give are floats apart. Track i has keys every 5 + i rows.
SyncSource steepTracks() {
    SyncSource source;
    for (int i = 0; i < trackCount; ++i) {
        SyncSourceTrack& track = source.tracks.emplace_back();
        track.name = trackNames[i];
        const int32_t spacing = 5 + i;
        for (int32_t k = 0; k * spacing <= 1700; ++k) {
            const float value = float((k % 2 == 0 ? 1 : -1) * (250000 + 1000 * i) + 7 * k);
            track.keys.push_back({k * spacing, value, SyncInterpolation((k + i) % 4)});
        }
    }
    return source;
}

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

class TimelineValue : public GLTest {};

TEST_F(TimelineValue, TheCurveShowsThePiecesValueToTheBitAtAndBetweenRows) {
    const TemporaryFolder folder("timeline-value");
    std::string fault;
    ASSERT_TRUE(writeTrackFiles(steepTracks(), folder.string(), fault)) << fault;

    // The piece reads them with its own loader, at positions of our choosing.
    ofApp piece;
    piece.trackFolder = folder.string();
    piece.setup();
    piece.music.stop();
    int32_t milliseconds = 0;
    piece.music.setPositionSource([&] { return milliseconds; });

    // The timeline reads them as the preview's track files are read.
    std::vector<SyncSourceTrack> shown(trackCount);
    for (int i = 0; i < trackCount; ++i) {
        shown[size_t(i)].name = trackNames[i];
        ASSERT_TRUE(readAnyTrackFile(folder / trackFileName(trackSetName, trackNames[i]), shown[size_t(i)].keys, fault))
            << fault;
        ASSERT_FALSE(shown[size_t(i)].keys.empty());
    }

    // Every millisecond of the first 110 s: a row falls on every 125th, the
    // others between rows; the last keys are at row 1700, 106.25 s.
    int compared = 0, unlike = 0, apartInDouble = 0;
    for (milliseconds = 0; milliseconds <= 110'000; ++milliseconds) {
        float pieceValues[trackCount];
        piece.evaluateFrame(pieceValues);
        const double seconds = milliseconds / 1000.0;
        for (int i = 0; i < trackCount; ++i) {
            const SyncTrack view = trackView(shown[size_t(i)]);
            const float drawn = curveValue(view, seconds);
            ++compared;
            if (bits(drawn) != bits(pieceValues[i]) && unlike++ < 5)
                ADD_FAILURE() << trackNames[i] << " at " << milliseconds << " ms: the timeline draws " << drawn
                              << ", the piece takes " << pieceValues[i];
            // The same time in double precision all the way, for the check
            // below that these times tell the two apart.
            apartInDouble += bits(float(trackValue(&view, seconds * rowsPerSecond))) != bits(pieceValues[i]);
        }
    }
    EXPECT_EQ(unlike, 0) << "of " << compared << " values";
    EXPECT_GT(apartInDouble, 1000) << "the tracks are too gentle to tell a time in double precision from the piece's";
}

} // namespace

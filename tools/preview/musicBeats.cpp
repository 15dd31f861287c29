/*
 * Finds the onsets and beats of a piece of music with aubio, or reads them back from a text file
 * named by the music file's digest. loadMusicBeats() hashes the music and tries the cache; failing
 * that, it feeds the decoded samples hop by hop through both detectors and writes what they found
 * for the next time. As the name comes from the content, a changed music file gets a cache file of
 * its own. A cache that cannot be written only adds to the note, while music that cannot be read
 * ends the call.
 */
#include "musicBeats.h"

#include <aubio/aubio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "boundedRead.h"
#include "ofSoundFile.h"
#include "outputFile.h"
#include "toolHash.h"

namespace {
// Far more than the beats of any piece of music: a cache file larger than
// this is not one of ours.
constexpr size_t mostCacheBytes = size_t(16) << 20;
// readCache() wants exactly this start, so changing the line makes the files written before it
// count as no cache. The file's name tells only the music, not beatHop or beatWindow, so a change
// to the analysis needs a change here to reach music already cached.
const char cacheHeader[] = "# onsets and beats of a piece of music, in seconds\n";

// Owns the aubio objects, so each return from analyseBeats() frees them. The members start as null
// because making any of them may fail with others already made.
struct Analysers {
    aubio_onset_t* onset = nullptr;
    aubio_tempo_t* tempo = nullptr;
    fvec_t* input = nullptr;
    fvec_t* found = nullptr;
    ~Analysers() {
        if (onset) del_aubio_onset(onset);
        if (tempo) del_aubio_tempo(tempo);
        if (input) del_fvec(input);
        if (found) del_fvec(found);
    }
};

// One hop of the channels mixed to one, from frame first; silence past the end.
void fillHop(const ofSoundSamples& sound, std::int64_t first, fvec_t* input) {
    const std::int64_t frames = sound.frames();
    for (uint_t i = 0; i < beatHop; ++i) {
        const std::int64_t f = first + i;
        float sum = 0;
        if (f < frames)
            for (int c = 0; c < sound.channels; ++c) sum += sound.samples[size_t(f * sound.channels + c)];
        // The channels' mean, scaled from 16 bits to the range -1 to 1: stereo samples 16384 and 0
        // give 16384 / 2 / 32768 = 0.25.
        input->data[i] = sum / float(sound.channels) / 32768.0f;
    }
}

std::string fileDigest(const std::string& path, std::string& fault) {
    std::string bytes;
    // The music as the player takes it, at most what its buffer holds.
    if (!readBoundedFile(path, size_t(1) << 31, bytes, fault)) return "";
    // The caller takes an empty result as failure, with the reason in fault.
    return sha256Hex(bytes);
}

// beats is assigned only after the whole text was understood, so a false leaves it as it was and
// the caller goes on to analyse.
bool readCache(const std::string& path, MusicBeats& beats) {
    std::string text, fault;
    if (!readBoundedFile(path, mostCacheBytes, text, fault) || !text.starts_with(cacheHeader)) return false;
    // sizeof counts the closing null of the header, which the file does not hold, hence the - 1.
    std::istringstream in(text.substr(sizeof cacheHeader - 1));
    MusicBeats read;
    std::string kind;
    double seconds = 0;
    while (in >> kind >> seconds) {
        if (kind == "beat")
            read.beats.push_back(seconds);
        else if (kind == "onset")
            read.onsets.push_back(seconds);
        else
            return false;
    }
    // The loop also stops at a value that is no number, as in "beat x". Text is then left unread,
    // and the file is refused.
    if (!in.eof()) return false;
    beats = std::move(read);
    return true;
}

bool writeCache(const std::string& folder, const std::string& path, const MusicBeats& beats, std::string& fault) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        fault = cannotWrite(folder, error.message());
        return false;
    }
    std::string text = cacheHeader;
    char line[64];
    // The comma yields line once snprintf has filled it. Six decimals keep microseconds: 1.5 is
    // written as "onset 1.500000".
    for (double seconds : beats.onsets) text += (std::snprintf(line, sizeof line, "onset %.6f\n", seconds), line);
    for (double seconds : beats.beats) text += (std::snprintf(line, sizeof line, "beat %.6f\n", seconds), line);
    OutputFile out;
    // The first step that fails ends the chain, so commit() is reached only after the text was
    // written.
    return out.open(path, fault) && out.write(text, fault) && out.commit(fault);
}
} // namespace

bool analyseBeats(const ofSoundSamples& sound, MusicBeats& beats, std::string& fault, const std::atomic<bool>* stop) {
    beats = MusicBeats();
    // fillHop() divides by the channels, and the rate becomes unsigned for aubio, where a negative
    // one would turn into a huge number.
    if (sound.rate <= 0 || sound.channels <= 0) {
        fault = "no sound to analyse";
        return false;
    }
    Analysers a;
    const auto rate = uint_t(sound.rate);
    a.onset = new_aubio_onset("default", beatWindow, beatHop, rate);
    a.tempo = new_aubio_tempo("default", beatWindow, beatHop, rate);
    a.input = new_fvec(beatHop);
    a.found = new_fvec(1);
    if (!a.onset || !a.tempo || !a.input || !a.found) {
        fault = "aubio cannot analyse a sound of " + std::to_string(sound.rate) + " Hz";
        return false;
    }
    // The detectors carry state from hop to hop, so the hops must go in order with none left out.
    // A sound of 1000 frames takes two: 0 to 511, then 488 frames and 24 zeros.
    for (std::int64_t first = 0; first < sound.frames(); first += beatHop) {
        // Asked once a hop, so a stop takes effect soon. What was found so far stays in beats,
        // which therefore counts only when the result is true.
        if (stop && stop->load()) {
            fault = "stopped";
            return false;
        }
        fillHop(sound, first, a.input);
        aubio_onset_do(a.onset, a.input, a.found);
        // found is shared by both detectors, so it is read here before the tempo call overwrites
        // it.
        if (a.found->data[0] != 0) beats.onsets.push_back(double(aubio_onset_get_last_s(a.onset)));
        aubio_tempo_do(a.tempo, a.input, a.found);
        if (a.found->data[0] != 0) beats.beats.push_back(double(aubio_tempo_get_last_s(a.tempo)));
    }
    return true;
}

std::string beatCacheFolder() {
    // A relative XDG_CACHE_HOME is passed over and HOME tried instead, so the cache does not
    // depend on the current folder.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return std::string(cache) + "/piece";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/piece";
    return "";
}

// sound must be the decoding of the file at musicPath: the digest is taken from the file and the
// beats from sound, and they are stored together.
bool loadMusicBeats(const std::string& musicPath, const ofSoundSamples& sound, const std::string& cacheFolder,
                    MusicBeats& beats, std::string& note, const std::atomic<bool>* stop) {
    std::string fault;
    const std::string digest = fileDigest(musicPath, fault);
    if (digest.empty()) {
        note = fault;
        return false;
    }
    // An empty path stands for no cache and turns off both the reading and the writing below.
    const std::string cachePath = cacheFolder.empty() ? "" : cacheFolder + "/beats-" + digest + ".txt";
    if (!cachePath.empty() && readCache(cachePath, beats)) {
        note = "beats read from " + cachePath;
        return true;
    }
    const auto started = std::chrono::steady_clock::now();
    if (!analyseBeats(sound, beats, fault, stop)) {
        note = "the music's beats: " + fault;
        return false;
    }
    char took[96];
    std::snprintf(took, sizeof took, "beats found in %.2f s: %zu beats, %zu onsets",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), beats.beats.size(),
                  beats.onsets.size());
    note = took;
    if (cachePath.empty())
        note += "; no cache folder (neither XDG_CACHE_HOME nor HOME is set)";
    else if (!writeCache(cacheFolder, cachePath, beats, fault))
        note += "; not kept: " + fault;
    else
        note += ", kept in " + cachePath;
    return true;
}

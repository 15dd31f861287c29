#include "ofSoundPlayer.h"

#include "ofDataPath.h"
#include "ofFileCheck.h"
#include "ofLog.h"
#include "ofSoundClock.h"
#include "ofSoundFile.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>
#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

const char* logModule = "ofSoundPlayer";
using Clock = std::chrono::steady_clock;

// The whole sound goes to the device in one buffer, whose size is an int.
constexpr std::uint64_t maxSoundBytes = INT_MAX;

// OpenAL Soft mixes 1024 frames per update unless told otherwise.
constexpr double defaultUpdateFrames = 1024;

// ---- the shared sound device ----------------------------------------------

// Set once the device has been closed at exit, so that players that outlive
// it (globals) leave the library alone.
bool soundDeviceClosed = false;

// Set by ofSoundDisableDevice(): no device is opened, and nothing said.
bool soundDeviceDisabled = false;

// Without a sound card, opening the device prints the sound library's probe
// of its backends on stderr: OpenAL Soft's own errors and those of the ALSA
// library it loads, nine lines ahead of the one warning that says what they
// mean. While one lives both stay quiet: OpenAL Soft through its log level,
// read when the library starts, which is at the first device opened; ALSA
// through its error handler, reached through the loader so that a system
// without ALSA needs nothing. A user's own ALSOFT_LOGLEVEL stands: other than
// 0 it asks for the library's messages, ALSA's among them, so then nothing is
// touched.
class QuietSoundProbe {
public:
    QuietSoundProbe() {
        const char* level = std::getenv(logLevelVariable);
        if (level && std::strtol(level, nullptr, 0) != 0) return;
        if (!level) setLevel = ::setenv(logLevelVariable, "0", 0) == 0;
        alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (alsa) setAlsaHandler = reinterpret_cast<SetAlsaHandler>(::dlsym(alsa, "snd_lib_error_set_handler"));
        if (setAlsaHandler) setAlsaHandler(&ignoreAlsaError);
    }
    ~QuietSoundProbe() {
        // A null handler is ALSA's own again; the variable goes, so that
        // programs started from here see the environment as it was.
        if (setAlsaHandler) setAlsaHandler(nullptr);
        if (alsa) ::dlclose(alsa);
        if (setLevel) ::unsetenv(logLevelVariable);
    }
    QuietSoundProbe(const QuietSoundProbe&) = delete;
    QuietSoundProbe& operator=(const QuietSoundProbe&) = delete;

private:
    // As asoundlib.h declares them, here so that building needs no ALSA headers.
    using AlsaHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
    using SetAlsaHandler = int (*)(AlsaHandler);
    static void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

    static constexpr const char* logLevelVariable = "ALSOFT_LOGLEVEL";
    bool setLevel = false;
    void* alsa = nullptr;
    SetAlsaHandler setAlsaHandler = nullptr;
};

// One device and context for the whole process, opened on first use and
// closed at exit.
class SoundDevice {
public:
    static SoundDevice& get() {
        static SoundDevice device;
        return device;
    }
    bool isOpen() const { return context != nullptr; }
    // The time between the mixer's updates, in milliseconds.
    double periodMs() const { return period; }

private:
    SoundDevice() {
        if (soundDeviceDisabled) return;
        if (const char* reason = open()) {
            warnSilent(reason);
            return;
        }
        period = readPeriodMs();
    }

    // Null once the device and its context are open, else why not.
    const char* open() {
        const QuietSoundProbe quiet;
        device = alcOpenDevice(nullptr);
        if (!device) return "no sound device could be opened";
        context = alcCreateContext(device, nullptr);
        if (!context || !alcMakeContextCurrent(context)) {
            closeDevice();
            return "the sound device gave no usable context";
        }
        return nullptr;
    }
    ~SoundDevice() {
        closeDevice();
        soundDeviceClosed = true;
    }

    static void warnSilent(const std::string& reason) {
        ofLog(OF_LOG_WARNING, logModule, reason + "; sounds play silently, keeping time");
    }

    double readPeriodMs() const {
        ALCint frequency = 0;
        ALCint refresh = 0;
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
        alcGetIntegerv(device, ALC_REFRESH, 1, &refresh);
        if (refresh > 0) return 1000.0 / refresh;
        return 1000.0 * defaultUpdateFrames / (frequency > 0 ? frequency : 44100);
    }

    void closeDevice() {
        if (context) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
            context = nullptr;
        }
        if (device) {
            alcCloseDevice(device);
            device = nullptr;
        }
    }

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    double period = 0;
};

// ---- decoding -------------------------------------------------------------

using DecodedSound = ofSoundSamples;

using Mpg123Handle = std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)>;

Mpg123Handle newDecoder(std::string& error) {
    int code = MPG123_OK;
    Mpg123Handle handle(mpg123_new(nullptr, &code), &mpg123_delete);
    if (!handle) {
        error = std::string("the decoder could not start (") + mpg123_plain_strerror(code) + ")";
        return handle;
    }
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    // 16-bit signed samples at the file's own rate and channel count.
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return handle;
}

// Empty when the file is a regular file that can be read and is not
// empty, else why not. A pipe would block the load, a device feed it
// without end.
std::string checkReadable(const std::string& path) {
    std::string problem = ofCheckRegularFile(path);
    if (!problem.empty()) return problem;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::strerror(errno);
    int first = std::fgetc(file);
    if (first == EOF) problem = std::ferror(file) ? std::strerror(errno) : "the file is empty";
    std::fclose(file);
    return problem;
}

bool checkFormat(long rate, int channels, int encoding, std::string& error) {
    if (encoding != MPG123_ENC_SIGNED_16 || channels < 1 || channels > 2 || rate < 8000 || rate > 48000) {
        error = "unsupported audio format (" + std::to_string(rate) + " Hz, " + std::to_string(channels) +
                " channels, encoding " + std::to_string(encoding) + ")";
        return false;
    }
    return true;
}

// Samples per channel, counted by a scan of every frame. A length announced
// by the encoder's tag that the frames fall short of means the file was cut.
bool scanLength(mpg123_handle* decoder, off_t& frames, std::string& error) {
    long encoderDelay = -1;
    double unused = 0;
    mpg123_getstate(decoder, MPG123_ENC_DELAY, &encoderDelay, &unused);
    off_t announced = encoderDelay >= 0 ? mpg123_length(decoder) : -1;
    if (mpg123_scan(decoder) != MPG123_OK) {
        error = std::string("the file cannot be scanned (") + mpg123_strerror(decoder) + ")";
        return false;
    }
    frames = mpg123_length(decoder);
    if (announced > 0 && frames < announced) {
        error = "the file is cut short (" + std::to_string(frames) + " of " + std::to_string(announced) + " samples)";
        return false;
    }
    return true;
}

bool checkSize(std::uint64_t sampleCount, std::string& error) {
    if (sampleCount * sizeof(std::int16_t) > maxSoundBytes) {
        error = "the sound is too long to hold in memory (" + std::to_string(sampleCount) + " samples)";
        return false;
    }
    return true;
}

// A fault after some audio was decoded is bytes after the audio (padding,
// junk, a tag the decoder does not know): the audio plays, and warning
// says what was left.
bool readSamples(mpg123_handle* decoder, DecodedSound& sound, std::string& error, std::string& warning) {
    std::vector<unsigned char> chunk(1 << 16);
    for (;;) {
        size_t bytes = 0;
        int result = mpg123_read(decoder, chunk.data(), chunk.size(), &bytes);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(decoder, &rate, &channels, &encoding);
            if (rate != sound.rate || channels != sound.channels) {
                error = "the audio format changes within the file";
                return false;
            }
        } else if (result != MPG123_OK && result != MPG123_DONE) {
            if (!sound.samples.empty()) {
                warning = std::string("the bytes after ") + std::to_string(mpg123_tell(decoder) / sound.rate) +
                          " s of audio are not audio (" + mpg123_strerror(decoder) + "); they are left out";
                return true;
            }
            error = std::string("decoding failed (") + mpg123_strerror(decoder) + ")";
            return false;
        }
        size_t count = bytes / sizeof(std::int16_t);
        if (!checkSize(sound.samples.size() + count, error)) return false;
        const auto* first = reinterpret_cast<const std::int16_t*>(chunk.data());
        sound.samples.insert(sound.samples.end(), first, first + count);
        if (result == MPG123_DONE) return true;
    }
}

bool decodeFile(const std::string& path, DecodedSound& sound, std::string& error, std::string& warning) {
    error = checkReadable(path);
    if (!error.empty()) return false;
    Mpg123Handle decoder = newDecoder(error);
    if (!decoder) return false;
    int encoding = 0;
    if (mpg123_open(decoder.get(), path.c_str()) != MPG123_OK ||
        mpg123_getformat(decoder.get(), &sound.rate, &sound.channels, &encoding) != MPG123_OK) {
        error = "no MP3 audio found in the file";
        return false;
    }
    off_t frames = 0;
    if (!checkFormat(sound.rate, sound.channels, encoding, error) || !scanLength(decoder.get(), frames, error))
        return false;
    std::uint64_t expected = frames > 0 ? std::uint64_t(frames) * sound.channels : 0;
    if (!checkSize(expected, error)) return false;
    sound.samples.reserve(expected);
    if (!readSamples(decoder.get(), sound, error, warning)) return false;
    if (sound.samples.empty()) {
        error = "the file gives no samples";
        return false;
    }
    return true;
}

} // namespace

bool ofDecodeSoundFile(const std::string& path, ofSoundSamples& sound, std::string& error, std::string& warning) {
    sound = ofSoundSamples();
    try {
        return decodeFile(path, sound, error, warning);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the decoded sound";
        return false;
    }
}

// ---- the player -----------------------------------------------------------

struct ofSoundPlayer::Impl final : ofSoundPlayerState::Sound {
    long rate = 0;
    std::int64_t frames = 0; // 0 when none is loaded
    // Both 0 when the sound plays on the silent clock.
    ALuint buffer = 0;
    ALuint source = 0;
    Clock::time_point started{};
    ofSoundClock clock;

    int durationMS() const { return rate > 0 ? int(frames * 1000 / rate) : 0; }
    bool onDevice() const { return source && !soundDeviceClosed; }

    // Without a device, or when the device refuses the sound, the sound is
    // kept as its length only and plays on the silent clock.
    void upload(const DecodedSound& sound, const std::string& path) {
        if (!SoundDevice::get().isOpen()) return;
        alGetError();
        alGenBuffers(1, &buffer);
        ALenum format = sound.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        alBufferData(buffer, format, sound.samples.data(), ALsizei(sound.samples.size() * sizeof(std::int16_t)),
                     ALsizei(sound.rate));
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcei(source, AL_LOOPING, AL_FALSE);
        // Music, not a sound in space: channels go straight to the speakers.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        if (alIsExtensionPresent("AL_SOFT_direct_channels")) alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        ALenum error = alGetError();
        if (error == AL_NO_ERROR) return;
        ofLog(OF_LOG_ERROR, logModule,
              "cannot put \"" + path + "\" on the sound device (" + alGetString(error) +
                  "); it plays silently, keeping time");
        release();
    }

    void release() {
        if (soundDeviceClosed) return;
        if (source) {
            alSourceStop(source);
            alDeleteSources(1, &source);
        }
        if (buffer) alDeleteBuffers(1, &buffer);
        source = 0;
        buffer = 0;
    }

    // The silent clock counts from ms, the device plays from that sample,
    // and the smoothing starts again, since the position may go backwards.
    // A play restarts a playing source from its start, so the move comes
    // after it.
    void playFrom(double ms) override {
        if (onDevice()) alSourcePlay(source);
        moveTo(ms, Clock::now());
    }

    void holdAt(double ms) override {
        if (onDevice()) alSourcePause(source);
        moveTo(ms, Clock::now());
    }

    void stop() override {
        if (onDevice()) alSourceStop(source);
    }

    void moveTo(double ms, Clock::time_point now) {
        started = now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
        if (onDevice()) alSourcei(source, AL_SAMPLE_OFFSET, ALint(std::int64_t(ms) * rate / 1000));
        clock.start(now, source ? SoundDevice::get().periodMs() : 0);
    }

    bool sounding() override {
        if (soundDeviceClosed) return false;
        if (!source) return elapsedMs(Clock::now()) < durationMS();
        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    double soundingMS() override {
        const Clock::time_point now = Clock::now();
        return clock.update(deviceMs(now), now);
    }

    int lengthMS() const override { return durationMS(); }

    double elapsedMs(Clock::time_point now) const {
        return std::chrono::duration<double, std::milli>(now - started).count();
    }

    // The device's own position, which moves in steps; the silent clock's
    // is the time since play().
    double deviceMs(Clock::time_point now) const {
        if (!source) return elapsedMs(now);
        ALint offset = 0;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        return offset * 1000.0 / rate;
    }
};

ofSoundPlayer::ofSoundPlayer() : impl(std::make_unique<Impl>()), state(*impl) {}

ofSoundPlayer::~ofSoundPlayer() { impl->release(); }

bool ofSoundPlayer::loadSound(const std::string& fileName, bool /*stream*/) {
    unloadSound();
    std::string path = ofToDataPath(fileName);
    DecodedSound sound;
    std::string error;
    std::string warning;
    if (!ofDecodeSoundFile(path, sound, error, warning)) {
        ofLog(OF_LOG_ERROR, logModule, "cannot load \"" + path + "\": " + error);
        return false;
    }
    if (!warning.empty()) ofLog(OF_LOG_WARNING, logModule, "\"" + path + "\": " + warning);
    impl->rate = sound.rate;
    impl->frames = std::int64_t(sound.samples.size()) / sound.channels;
    impl->upload(sound, path);
    state.setLoaded(true);
    return true;
}

void ofSoundPlayer::unloadSound() {
    stop();
    impl->release();
    impl->rate = 0;
    impl->frames = 0;
    state.setLoaded(false);
}

void ofSoundPlayer::play() { state.play(0); }

int ofSoundPlayer::getPositionMS() const { return state.positionMS(); }

int ofSoundPlayer::getDurationMS() const { return impl->durationMS(); }

void ofSoundDisableDevice() { soundDeviceDisabled = true; }

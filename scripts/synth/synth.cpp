// synth: renders the piece's music from nothing into a 16-bit stereo WAV file.
//   synth OUT.wav
// The score, the instruments and the effects all live in this file. Noise and
// oscillator phases come from one generator with a fixed seed and every sample
// is computed in a fixed order, so two runs write the same bytes.
//
// Form (126 beats a minute, 4/4, bars counted from 0, chords Am F C G a bar each):
//   bars  0-7   intro      drone and pad fade in, sparse bells
//   bars  8-15  build      arpeggio enters and opens, hats, riser, snare roll
//   bars 16-27  main       kick, hats, bass, lead
//   bars 28-35  breakdown  drums and bass out, bells carry the tune, riser
//   bars 36-47  climax     everything, clap, lead doubled an octave down
//   bars 48-51  outro      pad, bells and a closing arpeggio fade to silence
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "random.h"

namespace {

constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;
// 0.476 s, which is exactly 21,000 samples at 44,100 Hz; a bar is 1.905 s.
constexpr double beat = 60.0 / 126.0;
constexpr double barLength = 4 * beat;
constexpr int bars = 52;
constexpr double tail = 4.0; // room for the last chord and the reverb to die away
// 52 bars are 99.05 s, so with the tail the piece lasts 103.05 s, about 4.54 million frames.
constexpr double length = bars * barLength + tail;
constexpr size_t frames = size_t(length * rate);

// Rounds to the nearest frame. A negative time becomes 0 before the conversion, which an unsigned
// type could not represent.
size_t frameAt(double seconds) { return size_t(std::max(0.0, std::round(seconds * rate))); }
// Both arguments may be fractions, and beats may run past the bar: barTime(16, 2) and
// barTime(16.5) are both beat 66, at 31.43 s.
double barTime(double bar, double beats = 0) { return bar * barLength + beats * beat; }
// Note 69 is 440 Hz and 12 steps double the frequency, so 57 gives 220 Hz.
double midiHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }
// The end is excluded, so sections that meet at a bar line do not both claim it.
bool inBars(double t, double from, double to) { return t >= barTime(from) && t < barTime(to); }

// Shared by oscillator phases, noise, bell panning and the dither. Adding, removing or reordering
// a draw changes the values all later draws get, and with them the output's bytes.
Random randomness{0x7069656365ull};

// A value that moves in straight lines between points given in bars.
struct Ramp {
    // Needs at least one point, in rising order of bars. Before the first and after the last, the
    // end values hold.
    std::vector<std::pair<double, double>> points;
    double at(double seconds) const {
        const double b = seconds / barLength;
        if (b <= points.front().first) return points.front().second;
        for (size_t i = 1; i < points.size(); ++i) {
            const auto [b1, v1] = points[i];
            // Stops at the first point beyond b, so b0 <= b < b1 and the divisor is positive. With
            // padGain at bar 3, between {0, 0} and {6, 0.9}, the result is 0.9 * 3 / 6 = 0.45.
            if (b < b1) {
                const auto [b0, v0] = points[i - 1];
                return v0 + (v1 - v0) * (b - b0) / (b1 - b0);
            }
        }
        return points.back().second;
    }
};

// State-variable filter (trapezoidal), stable under fast cutoff changes.
struct Filter {
    // ic1 and ic2 carry the filter's memory from sample to sample; low, band and high are the
    // outputs of the latest run. Every voice uses its own Filter, which starts at rest.
    double ic1 = 0, ic2 = 0, low = 0, band = 0, high = 0;
    void run(double x, double cutoff, double q) {
        // The clamp tops out at 19,845 Hz, because the tangent grows without bound as the cutoff
        // nears half the sample rate.
        const double g = std::tan(pi * std::clamp(cutoff, 20.0, rate * 0.45) / rate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const double v3 = x - ic2;
        band = a1 * ic1 + a2 * v3;
        low = ic2 + a2 * ic1 + a3 * v3;
        // The high output is what remains of the input after the other two, so all three come from
        // one pass.
        high = x - k * band - low;
        ic1 = 2 * band - ic1;
        ic2 = 2 * low - ic2;
    }
};

// Band-limited saw and square: naive shapes with their steps smoothed.
double blep(double phase, double step) {
    // Corrects the one sample on either side of the wrap. At phase 0 the naive saw is -1 and this
    // returns -1, so saw gives 0, halfway up the jump. With step 0 neither branch is taken and
    // nothing is divided by zero.
    if (phase < step) {
        const double x = phase / step;
        return x + x - x * x - 1.0;
    }
    if (phase > 1.0 - step) {
        const double x = (phase - 1.0) / step;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}
// One running phase in [0, 1), read as any of three shapes. Call advance before reading a shape,
// since saw and square need the current step for their smoothing.
struct Oscillator {
    // Each oscillator takes one draw when it is constructed, so voices do not start in phase and
    // the order of their declarations matters to the output.
    double phase = randomness.unit();
    double step = 0;
    void advance(double hz) {
        step = hz / rate;
        phase += step;
        phase -= std::floor(phase);
    }
    double saw() const { return 2.0 * phase - 1.0 - blep(phase, step); }
    double square() const {
        // Moves the falling edge at phase 0.5 to the wrap so blep can smooth it too; it is
        // subtracted there because that edge goes down, not up.
        const double half = std::fmod(phase + 0.5, 1.0);
        return (phase < 0.5 ? 1.0 : -1.0) + blep(phase, step) - blep(half, step);
    }
    double sine() const { return std::sin(2 * pi * phase); }
};

// Attack, decay to sustain, linear release after the note's length.
struct Envelope {
    // Times are in seconds, sustain is a level. Attack, decay and release are divisors and must be
    // above zero.
    double attack, decay, sustain, release;
    // Rises in a line to 1, then nears sustain with decay as the time constant: with sustain 0.75,
    // one decay after the attack leaves 0.75 + 0.25 * 0.37 = 0.84.
    double held(double t) const {
        if (t < attack) return t / attack;
        return sustain + (1.0 - sustain) * std::exp(-(t - attack) / decay);
    }
    double at(double t, double noteLength) const {
        if (t < noteLength) return held(t);
        // The release starts from the level reached at the note's end, so even a note shorter than
        // its attack lets go without a jump. It reaches zero at noteLength + release, which is how
        // far the instruments render.
        return held(noteLength) * std::max(0.0, 1.0 - (t - noteLength) / release);
    }
};

// Decays that reach zero at the end of their length instead of being cut.
double fading(double t, double decay, double end) { return std::exp(-t / decay) * std::max(0.0, 1.0 - t / end); }

// A stereo mix as long as the whole piece, about 36 MB of floats, silent at first. Voices are
// summed into it, so overlapping notes need no mixing step.
struct Bus {
    std::vector<float> left = std::vector<float>(frames), right = std::vector<float>(frames);
    void add(size_t i, double l, double r) {
        // Samples past the end are dropped here, so instruments may let their tails run without
        // checking.
        if (i >= frames) return;
        left[i] += float(l);
        right[i] += float(r);
    }
};
struct Sends {
    double reverb = 0, echo = 0;
};
Bus dry, reverbSend, echoSend;

// The dry signal goes in at full level and the sends are scaled copies. The effects run over the
// finished send buses later, in master.
void play(size_t i, double l, double r, Sends sends) {
    dry.add(i, l, r);
    reverbSend.add(i, l * sends.reverb, r * sends.reverb);
    echoSend.add(i, l * sends.echo, r * sends.echo);
}
void playPanned(size_t i, double v, double pan, Sends sends) {
    // Pan from -1 to 1 becomes an angle from 0 to a quarter turn, so the two squared gains add up
    // to 1 and loudness holds across the field: 0 gives 0.71 on both sides, 0.45 gives 0.42 and
    // 0.91.
    const double angle = (pan + 1.0) * pi / 4;
    play(i, v * std::cos(angle), v * std::sin(angle), sends);
}

// ---- the score ---------------------------------------------------------------

struct Chord {
    int bass;
    // MIDI notes in rising order; arpPart builds its own scale of tones from them.
    int pad[4];
};
const Chord chords[4] = {
    {33, {57, 60, 64, 67}}, // Am7
    {29, {53, 57, 60, 64}}, // Fmaj7
    {36, {55, 59, 64, 67}}, // Cmaj7
    {31, {55, 59, 62, 64}}, // G6
};
const Chord& chordOf(int bar) {
    // The last four bars run Am7, Fmaj7, G6, Am7, so the piece ends on its first chord, where the
    // usual cycle would end on G6.
    static const int outro[4] = {0, 1, 3, 0};
    return chords[bar >= 48 ? outro[(bar - 48) % 4] : bar % 4];
}

struct Note {
    // Both are in beats, and the first counts from the start of the phrase, not of the bar: 5.5 is
    // the middle of the second beat in the second bar.
    double beat, beats;
    int midi;
};
using Phrase = std::vector<Note>;
// Four bars each, over Am F C G.
const Phrase tuneA = {{0, 1.5, 69}, {1.5, 0.5, 72}, {2, 1.5, 76},   {3.5, 0.5, 74},  {4, 1, 72},
                      {5, 1, 69},   {6, 1.5, 72},   {7.5, 0.5, 74}, {8, 1.5, 76},    {9.5, 0.5, 79},
                      {10, 1, 76},  {11, 1, 72},    {12, 2.5, 74},  {14.5, 0.5, 71}, {15, 1, 74}};
const Phrase tuneB = {{0, 1, 76},     {1, 1, 81},      {2, 1, 79},  {3, 1, 76},   {4, 1.5, 77},
                      {5.5, 0.5, 76}, {6, 2, 72},      {8, 1, 79},  {9, 0.5, 76}, {9.5, 0.5, 79},
                      {10, 1.5, 84},  {11.5, 0.5, 83}, {12, 1, 83}, {13, 1, 79},  {14, 2, 74}};
// The phrase is taken by value, so the tune it came from stays whole. Notes starting in the fourth
// bar, from beat 12, give way to lastBar, whose beats also count from the phrase's start.
Phrase endingOf(Phrase phrase, const Phrase& lastBar) {
    std::erase_if(phrase, [](const Note& n) { return n.beat >= 12; });
    phrase.insert(phrase.end(), lastBar.begin(), lastBar.end());
    return phrase;
}
const Phrase tuneAEnd = endingOf(tuneA, {{12, 1, 71}, {13, 1, 74}, {14, 1.5, 79}, {15.5, 0.5, 76}});
const Phrase tuneBEnd = endingOf(tuneB, {{12, 1, 86}, {13, 1, 83}, {14, 1, 79}, {15, 1, 83}});

// These ranges repeat those of the drumPart calls in arrange. Move both together, or duck will dip
// where no kick sounds.
bool drumsAt(double t) { return inBars(t, 16, 28) || inBars(t, 36, 48); }

// Sustained parts dip under each kick so the beat breathes.
double duck(double t, double depth) {
    // The dip opens over 5 ms, so it does not click, then recovers with a time constant of 0.13 s.
    // At depth 0.5 the gain is about 0.52 after 5 ms and 0.82 after 130 ms. Taking the remainder
    // by beat works because a kick falls on every beat counted from zero.
    if (!drumsAt(t)) return 1.0;
    const double sinceBeat = std::fmod(t, beat);
    return 1.0 - depth * std::min(1.0, sinceBeat / 0.005) * std::exp(-sinceBeat / 0.13);
}

const Ramp padGain{{{0, 0}, {6, 0.9}, {15.9, 1.15}, {16, 0.6}, {28, 0.95}, {36, 0.85}, {48, 1}}};
const Ramp padCutoff{
    {{0, 250}, {8, 1100}, {16, 2000}, {28, 2000}, {29, 600}, {35, 1600}, {36, 3000}, {48, 3000}, {52, 500}}};
const Ramp droneGain{
    {{0, 0}, {3, 1}, {12, 1}, {16, 0}, {28, 0}, {30, 0.8}, {35, 0.8}, {36, 0}, {48, 0}, {49, 0.8}, {52, 0.8}}};
const Ramp arpGain{{{8, 0.35}, {16, 0.8}, {28, 0.8}, {29, 0.6}, {36, 0.8}, {48, 0.8}, {51, 0.0}}};
// The points at 28 and 28.01 make a near jump, 19 ms long, from 3200 to 500 Hz; a true step would
// need two points at the same bar.
const Ramp arpCutoff{{{8, 350}, {16, 3200}, {28, 3200}, {28.01, 500}, {35, 2200}, {36, 4200}, {48, 4200}, {51, 400}}};
const Ramp hatGain{{{12, 0.15}, {16, 0.6}, {16.01, 1}}};
// The last point lies at bar 54, or 102.86 s, so the gain is zero for the final 0.19 s and the
// file ends in silence.
const Ramp masterGain{{{0, 1}, {51.5, 1}, {bars + tail / barLength - 0.1, 0}}};

// ---- instruments ---------------------------------------------------------------

void padNote(double start, double noteLength, int midi) {
    // The 1.8 s release runs on under the next bar's chord while that one takes 0.9 s to rise, so
    // the chords cross over without a gap.
    const Envelope envelope{0.9, 1.0, 1.0, 1.8};
    const double hz = midiHz(midi);
    // Nine hundredths of a semitone, a factor of 1.0052: around 440 Hz the outer voices stand at
    // 437.7 and 442.3 Hz.
    const double detune = std::pow(2.0, 9.0 / 1200.0);
    Oscillator low, mid, high;
    Filter left, right;
    const size_t first = frameAt(start), count = frameAt(noteLength + envelope.release);
    for (size_t n = 0; n < count; ++n) {
        const double t = double(n) / rate, now = start + t;
        low.advance(hz / detune);
        mid.advance(hz);
        high.advance(hz * detune);
        // Sways the cutoff by a fifth either way about every 14 s. The note number serves as a
        // phase offset, so the notes of a chord do not sway together.
        const double drift = 1.0 + 0.2 * std::sin(2 * pi * 0.07 * now + midi);
        const double cutoff = padCutoff.at(now) * drift;
        // The low voice goes only to the left and the high one only to the right, with the middle
        // one shared; the slight mistuning between the sides gives the width.
        left.run(low.saw() + 0.6 * mid.saw(), cutoff, 0.8);
        right.run(high.saw() + 0.6 * mid.saw(), cutoff, 0.8);
        const double g = 0.05 * envelope.at(t, noteLength) * padGain.at(now) * duck(now, 0.5);
        play(first + n, g * left.low, g * right.low, {0.6, 0.0});
    }
}

void drone() {
    Oscillator root, octave, fifthLeft, fifthRight;
    for (size_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate, gain = droneGain.at(t);
        root.advance(55.0);
        octave.advance(110.0);
        // The two fifths are 0.33 Hz apart, so the sides drift against each other over about three
        // seconds.
        fifthLeft.advance(164.81 * 0.999);
        fifthRight.advance(164.81 * 1.001);
        // Skipped only after the oscillators have advanced, so their phases run on through the
        // silent bars.
        if (gain <= 0) continue;
        const double swell = 0.8 + 0.2 * std::sin(2 * pi * 0.11 * t);
        const double centre = 0.12 * root.sine() + 0.07 * octave.sine();
        const double g = gain * swell;
        play(n, g * (centre + 0.05 * fifthLeft.sine()), g * (centre + 0.05 * fifthRight.sine()), {0.3, 0});
    }
}

void pluck(double start, int midi, double pan) {
    const double hz = midiHz(midi), end = 0.4;
    Oscillator osc;
    Filter filter;
    const size_t first = frameAt(start);
    for (size_t n = 0; n < frameAt(end); ++n) {
        const double t = double(n) / rate, now = start + t;
        osc.advance(hz);
        // Each note opens bright and closes quickly: the cutoff starts at 2.15 times the ramp's
        // value and falls towards 0.35 times it, so at bar 8 from about 750 to 120 Hz.
        const double cutoff = arpCutoff.at(now) * (0.35 + 1.8 * std::exp(-t / 0.05));
        filter.run(osc.saw() + 0.5 * osc.square(), cutoff, 1.3);
        const double g = 0.4 * arpGain.at(now) * std::min(1.0, t / 0.002) * fading(t, 0.11, end) * duck(now, 0.3);
        playPanned(first + n, g * filter.low, pan, {0.25, 0.4});
    }
}

void bassNote(double start, double noteLength, int midi) {
    const Envelope envelope{0.003, 0.15, 0.7, 0.03};
    const double hz = midiHz(midi);
    Oscillator saw, sub;
    Filter filter;
    const size_t first = frameAt(start);
    for (size_t n = 0; n < frameAt(noteLength + envelope.release); ++n) {
        const double t = double(n) / rate, now = start + t;
        saw.advance(hz);
        sub.advance(hz);
        // The cutoff drops from 1260 towards 160 Hz in each note. The sine at the same pitch
        // bypasses the filter and keeps the fundamental steady beneath it.
        filter.run(saw.saw(), 160 + 1100 * std::exp(-t / 0.08), 1.2);
        const double g = 0.2 * envelope.at(t, noteLength) * duck(now, 0.6);
        const double v = g * (0.7 * filter.low + 0.8 * sub.sine());
        play(first + n, v, v, {0.02, 0});
    }
}

void leadNote(double start, double noteLength, int midi, double gain) {
    const Envelope envelope{0.015, 0.3, 0.75, 0.18};
    const double hz = midiHz(midi);
    const double detune = std::pow(2.0, 6.0 / 1200.0);
    Oscillator a, b, low;
    Filter filter;
    const size_t first = frameAt(start);
    for (size_t n = 0; n < frameAt(noteLength + envelope.release); ++n) {
        const double t = double(n) / rate;
        // Vibrato waits 0.25 s, then grows over 0.3 s to a quarter of a semitone either way, about
        // 1.5%. A one-beat note is held for 0.45 s and so gets only part of it.
        const double vibrato =
            std::pow(2.0, 0.25 / 12 * std::min(1.0, std::max(0.0, t - 0.25) / 0.3) * std::sin(2 * pi * 5.3 * t));
        a.advance(hz * vibrato * detune);
        b.advance(hz * vibrato / detune);
        low.advance(hz * vibrato / 2);
        filter.run(0.5 * (a.saw() + b.saw()) + 0.3 * low.square(), 1600 + 2600 * std::exp(-t / 0.15), 0.9);
        const double g = gain * envelope.at(t, noteLength);
        playPanned(first + n, g * filter.low, 0.1, {0.3, 0.3});
    }
}

void bell(double start, int midi, double gain) {
    const double hz = midiHz(midi), end = 3.5;
    const size_t first = frameAt(start);
    // One draw for each bell, made before its samples, places it within 0.6 of the centre.
    const double pan = 0.6 * randomness.signedUnit();
    for (size_t n = 0; n < frameAt(end); ++n) {
        const double t = double(n) / rate;
        const double index = 1.8 * std::exp(-t / 0.4);
        // Frequency modulation at 3.5 times the pitch, whose partials are not all multiples of it
        // and so sound metallic. The index decays faster than the level, leaving nearly a plain
        // sine at the end.
        const double v = std::sin(2 * pi * hz * t + index * std::sin(2 * pi * hz * 3.5 * t));
        const double g = gain * std::min(1.0, t / 0.003) * fading(t, 0.9, end);
        playPanned(first + n, g * v, pan, {0.5, 0.3});
    }
}

void kick(double start) {
    const double end = 0.45;
    double phase = 0;
    const size_t first = frameAt(start);
    for (size_t n = 0; n < frameAt(end); ++n) {
        const double t = double(n) / rate;
        // The pitch falls from 176 towards 46 Hz. The phase is summed sample by sample because
        // multiplying a changing frequency by t would give the wrong pitch.
        phase += (46.0 + 130.0 * std::exp(-t / 0.03)) / rate;
        const double body = std::sin(2 * pi * phase) * fading(t, 0.16, end);
        const double click = 0.3 * randomness.signedUnit() * std::exp(-t / 0.0015);
        // tanh rounds off the peaks and holds a kick below 0.55 however body and click add up.
        const double v = 0.55 * std::tanh(1.6 * (body + click));
        play(first + n, v, v, {0.02, 0});
    }
}

void hat(double start, double decay, double gain, double pan) {
    // After six decays the exponential is down to 0.25%, so the line to zero in fading hardly
    // shortens the sound: 0.11 s closed, 0.54 s open.
    const double end = decay * 6;
    Filter filter;
    const size_t first = frameAt(start);
    for (size_t n = 0; n < frameAt(end); ++n) {
        const double t = double(n) / rate;
        filter.run(randomness.signedUnit(), 8000, 0.9);
        playPanned(first + n, gain * filter.high * fading(t, decay, end), pan, {0.1, 0});
    }
}

// A clap is three quick bursts and a tail; a roll hit is one burst.
void snare(double start, int bursts, double gain) {
    const double end = 0.4, spacing = 0.011;
    Filter filter;
    const size_t first = frameAt(start);
    for (size_t n = 0; n < frameAt(end); ++n) {
        const double t = double(n) / rate;
        filter.run(randomness.signedUnit(), 1500, 1.4);
        // With three bursts they start at 0, 11 and 22 ms, and min keeps all later time in the
        // last one, which has the long tail ending at 0.4 s. With one burst the whole sound is
        // that tail.
        const int burst = std::min(bursts - 1, int(t / spacing));
        const double since = t - burst * spacing;
        const double shape = burst < bursts - 1 ? std::exp(-since / 0.004) : fading(since, 0.09, end - burst * spacing);
        const double body = 0.3 * std::sin(2 * pi * 185 * t) * std::exp(-t / 0.04);
        playPanned(first + n, gain * (filter.band * 2.5 + body) * shape, 0.0, {0.35, 0});
    }
}

void crash(double start) {
    const double end = 3.0;
    Filter left, right;
    const size_t first = frameAt(start);
    for (size_t n = 0; n < frameAt(end); ++n) {
        const double t = double(n) / rate;
        // Each side draws its own noise, so the two are unrelated and the crash sounds wide.
        left.run(randomness.signedUnit(), 4500, 0.7);
        right.run(randomness.signedUnit(), 4500, 0.7);
        const double g = 0.12 * std::min(1.0, t / 0.002) * fading(t, 0.8, end);
        play(first + n, g * left.high, g * right.high, {0.3, 0});
    }
}

// Filtered noise sweeping upwards into the downbeat at `bar`.
void riser(double bar, double barsLong) {
    // Here end is a length, not a time: riser(16, 2) starts at bar 14 and lasts 3.81 s.
    const double start = barTime(bar - barsLong), end = barTime(bar) - start;
    Filter filter;
    const size_t first = frameAt(start);
    for (size_t n = 0; n < frameAt(end); ++n) {
        const double t = double(n) / rate, x = t / end;
        // Climbs five octaves evenly by ear, from 250 Hz through 1414 Hz halfway to 8000 Hz.
        filter.run(randomness.signedUnit(), 250 * std::pow(32.0, x), 2.0);
        // The level grows with the square of the progress; the last 10 ms fall to zero so the cut
        // at the downbeat does not click.
        const double g = 0.22 * x * x * std::min(1.0, (end - t) / 0.01);
        playPanned(first + n, g * filter.band, 0.7 * std::sin(2 * pi * 0.5 * t), {0.4, 0});
    }
}

// ---- arrangement ---------------------------------------------------------------

void padPart() {
    for (int b = 0; b < bars; ++b) {
        // The final chord is held a second longer and rings into the tail.
        const double held = b == bars - 1 ? barLength + 1.0 : barLength;
        for (int midi : chordOf(b).pad) padNote(barTime(b), held, midi);
    }
}

void arpPart() {
    static const int pattern[16] = {0, 2, 1, 3, 2, 4, 3, 1, 0, 2, 1, 3, 2, 4, 3, 2};
    // Stops before bar 51, where arpGain reaches zero.
    for (int b = 8; b < 51; ++b) {
        const Chord& chord = chordOf(b);
        // The chord an octave up, with its lowest note again on top: Am7 gives 69, 72, 76, 79, 81.
        // The pattern's entries index this table and must stay between 0 and 4.
        const int tones[5] = {chord.pad[0] + 12, chord.pad[1] + 12, chord.pad[2] + 12, chord.pad[3] + 12,
                              chord.pad[0] + 24};
        for (int step = 0; step < 16; ++step)
            pluck(barTime(b, step / 4.0), tones[pattern[step]], step % 2 ? 0.45 : -0.45);
    }
}

void bassPart(int from, int to) {
    // Semitones above the chord's bass note, one for each half beat: root, octave and, last, the
    // fifth. A note is held 0.2 s and released in 0.03 s, just inside the 0.238 s to the next.
    static const int line[8] = {0, 0, 12, 0, 0, 12, 0, 7};
    for (int b = from; b < to; ++b)
        for (int step = 0; step < 8; ++step)
            bassNote(barTime(b, step / 2.0), 0.42 * beat, chordOf(b).bass + line[step]);
}

void drumPart(int from, int to, bool clap) {
    for (int b = from; b < to; ++b)
        for (int q = 0; q < 4; ++q) {
            kick(barTime(b, q));
            // Beats count from 0, so odd ones are the second and fourth of the bar.
            if (clap && q % 2) snare(barTime(b, q), 3, 0.35);
        }
}

void hatPart(int from, int to, bool open) {
    static const double accent[4] = {0.35, 0.2, 0.7, 0.2};
    for (int b = from; b < to; ++b)
        for (int step = 0; step < 16; ++step) {
            const double t = barTime(b, step / 4.0);
            // The third of a beat's four steps, halfway between kicks; it is the loudest accent
            // and the one that opens.
            const bool offbeat = step % 4 == 2;
            const double decay = open && offbeat ? 0.09 : 0.018;
            hat(t, decay, 0.45 * hatGain.at(t) * accent[step % 4], step % 2 ? 0.3 : -0.2);
        }
}

void snareRoll(int bar) {
    for (int step = 0; step < 16; ++step) {
        // Odd steps are left out in the first half, so four hits on half beats lead into eight
        // twice as fast, while the gain climbs from 0.1 to 0.4.
        if (step < 8 && step % 2) continue;
        snare(barTime(bar, step / 4.0), 1, 0.1 + 0.3 * step / 15.0);
    }
}

// Shift is in semitones. Notes are held for 95% of their length, and the lead's release then
// covers the join.
void tunePart(int bar, const Phrase& phrase, double gain, int shift = 0) {
    for (const Note& note : phrase)
        leadNote(barTime(bar, note.beat), note.beats * beat * 0.95, note.midi + shift, gain);
}

// A bell rings for its own fixed time, so only the beat and pitch of each note are used; the
// lengths in the two phrases here are left at 0.
void bellPart() {
    const Phrase intro = {{0, 0, 76}, {1.5, 0, 81}, {3, 0, 79},  {4, 0, 77},  {6, 0, 72},
                          {8, 0, 76}, {9.5, 0, 79}, {11, 0, 84}, {12, 0, 83}, {14, 0, 79}};
    const Phrase outro = {{0, 0, 81}, {2, 0, 76},  {4, 0, 77},  {6, 0, 72},
                          {8, 0, 74}, {10, 0, 71}, {12, 0, 76}, {14, 0, 69}};
    for (const Note& n : intro) bell(barTime(4, n.beat), n.midi, 0.1);
    for (const Note& n : tuneA) bell(barTime(28, n.beat), n.midi + 12, 0.08);
    for (const Note& n : tuneB) bell(barTime(32, n.beat), n.midi, 0.1);
    for (const Note& n : outro) bell(barTime(48, n.beat), n.midi, 0.1);
}

// Fills the three buses. Since the parts share one generator, even swapping two calls changes the
// sound of the later ones. The bar ranges have to agree with drumsAt and with the gain and cutoff
// ramps.
void arrange() {
    drone();
    padPart();
    arpPart();
    bellPart();
    hatPart(12, 16, false);
    riser(16, 2);
    snareRoll(15);
    crash(barTime(16));
    drumPart(16, 28, false);
    hatPart(16, 28, false);
    bassPart(16, 28);
    tunePart(16, tuneA, 0.2);
    tunePart(20, tuneB, 0.2);
    tunePart(24, tuneAEnd, 0.2);
    riser(36, 2);
    snareRoll(35);
    crash(barTime(36));
    drumPart(36, 48, true);
    hatPart(36, 48, true);
    bassPart(36, 48);
    tunePart(36, tuneB, 0.2);
    tunePart(40, tuneA, 0.2);
    tunePart(44, tuneBEnd, 0.2);
    tunePart(36, tuneB, 0.1, -12);
    tunePart(40, tuneA, 0.1, -12);
    tunePart(44, tuneBEnd, 0.1, -12);
    crash(barTime(48));
}

// ---- effects and output ----------------------------------------------------------

// Ping-pong echo a dotted eighth apart, darker with every repeat.
void echo(Bus& out) {
    // 15,750 samples, or 0.357 s.
    const size_t delay = frameAt(0.75 * beat);
    std::vector<float> left(frames), right(frames);
    double darkLeft = 0, darkRight = 0;
    for (size_t i = 0; i < frames; ++i) {
        // Reads only samples written one delay earlier, so the loop has to run forwards; before
        // the first delay has passed there is nothing to repeat.
        const double fromLeft = i >= delay ? left[i - delay] : 0.0, fromRight = i >= delay ? right[i - delay] : 0.0;
        // Each side is fed from the other, and the sends enter on the left alone, so one hit
        // returns left, right, left. A pass keeps 0.42 of the level at most, so the repeats die
        // out, and the smoothing takes off more treble each time.
        darkLeft += 0.35 * (fromRight - darkLeft);
        darkRight += 0.35 * (fromLeft - darkRight);
        left[i] = float(0.5 * (echoSend.left[i] + echoSend.right[i]) + 0.42 * darkLeft);
        right[i] = float(0.42 * darkRight);
        out.add(i, fromLeft, fromRight);
    }
}

// Eight damped combs into four allpasses per side.
struct Comb {
    // The buffer's length is the delay, 1116 samples being 25 ms, and must not be zero. The
    // samples leaving it are smoothed in store and fed back at 0.86; a factor of 1 or more would
    // keep the sound from dying away.
    std::vector<float> buffer;
    size_t index = 0;
    double store = 0;
    double run(double x) {
        const double y = buffer[index];
        store = y * 0.75 + store * 0.25;
        buffer[index] = float(x + store * 0.86);
        index = (index + 1) % buffer.size();
        return y;
    }
};
struct Allpass {
    std::vector<float> buffer;
    size_t index = 0;
    double run(double x) {
        const double b = buffer[index];
        buffer[index] = float(x + b * 0.5);
        index = (index + 1) % buffer.size();
        return b - x;
    }
};
struct Room {
    std::vector<Comb> combs;
    std::vector<Allpass> allpasses;
    // Spread lengthens every delay by the same number of samples, so the right side, at 23, echoes
    // differently from the left at 0.
    explicit Room(size_t spread) {
        for (size_t n : {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617})
            combs.push_back({std::vector<float>(n + spread)});
        for (size_t n : {556, 441, 341, 225}) allpasses.push_back({std::vector<float>(n + spread)});
    }
    double run(double x) {
        double sum = 0;
        // The combs all hear the same input and are summed; the allpasses then run one after
        // another, each on the last one's output.
        for (Comb& c : combs) sum += c.run(x);
        for (Allpass& a : allpasses) sum = a.run(sum);
        return sum;
    }
};
void reverb(Bus& out) {
    Room left(0), right(23);
    for (size_t i = 0; i < frames; ++i) {
        // Both sides feed each room, with a little more of its own. The input is small because one
        // comb can raise a steady signal about sevenfold, 1 / (1 - 0.86), and eight are added.
        const double x = 0.5 * (reverbSend.left[i] + reverbSend.right[i]) * 0.03;
        out.add(i, left.run(x + 0.01 * reverbSend.left[i]), right.run(x + 0.01 * reverbSend.right[i]));
    }
}

void putLittleEndian(std::string& bytes, uint32_t value, int size) {
    // Lowest byte first whatever the machine's own order: 44100 in four bytes is 44 AC 00 00 in
    // hexadecimal.
    for (int i = 0; i < size; ++i) bytes.push_back(char((value >> (8 * i)) & 0xff));
}

bool writeWav(const char* path, const Bus& mix) {
    std::string bytes = "RIFF";
    const uint32_t dataSize = uint32_t(frames * 4);
    // RIFF counts the bytes after this field: 36 of header and then the data, at four bytes a
    // frame.
    putLittleEndian(bytes, 36 + dataSize, 4);
    bytes += "WAVEfmt ";
    // The format fields in their fixed order: 16 bytes of them, plain PCM, two channels, the rate,
    // bytes a second, bytes a frame and bits a sample.
    putLittleEndian(bytes, 16, 4);
    putLittleEndian(bytes, 1, 2);
    putLittleEndian(bytes, 2, 2);
    putLittleEndian(bytes, rate, 4);
    putLittleEndian(bytes, rate * 4, 4);
    putLittleEndian(bytes, 4, 2);
    putLittleEndian(bytes, 16, 2);
    bytes += "data";
    putLittleEndian(bytes, dataSize, 4);
    for (size_t i = 0; i < frames; ++i)
        for (float v : {mix.left[i], mix.right[i]}) {
            // The difference of two draws is triangular noise within one 16-bit step either way,
            // which hides the rounding of quiet passages.
            const double dither = (randomness.unit() - randomness.unit()) / 32768.0;
            // Clamped before scaling, so nothing wraps beyond 32767. A negative value passes
            // through int32_t, and its low two bytes are the 16-bit form: -1 gives FF FF.
            putLittleEndian(bytes, uint32_t(int32_t(std::lround(std::clamp(v + dither, -1.0, 1.0) * 32767.0))), 2);
        }
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and because
    // buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// Sums the buses, removes any offset, fades the end and scales the loudest
// sample to -1.5 dBFS so the encoded file keeps clear of clipping.
Bus master() {
    // A copy, since the untouched dry bus is needed below to tell the echoes apart.
    Bus mix = dry;
    echo(mix);
    for (size_t i = 0; i < frames; ++i) {
        // The difference is the echoes alone, and 30% of them go on into the reverb. This has to
        // come after echo and before reverb reads the sends.
        reverbSend.left[i] += 0.3f * (mix.left[i] - dry.left[i]);
        reverbSend.right[i] += 0.3f * (mix.right[i] - dry.right[i]);
    }
    reverb(mix);
    // The peak starts just above zero so that a silent mix does not divide by zero below.
    double offsetLeft = 0, offsetRight = 0, peak = 1e-9;
    for (size_t i = 0; i < frames; ++i) {
        const double g = masterGain.at(double(i) / rate);
        // A running mean over about 8 ms; subtracting it removes a constant offset and weakens
        // what lies below roughly 20 Hz.
        offsetLeft += (mix.left[i] - offsetLeft) * 0.003;
        offsetRight += (mix.right[i] - offsetRight) * 0.003;
        mix.left[i] = float((mix.left[i] - offsetLeft) * g);
        mix.right[i] = float((mix.right[i] - offsetRight) * g);
        peak = std::max({peak, double(std::fabs(mix.left[i])), double(std::fabs(mix.right[i]))});
    }
    // -1.5 dB is a factor of 0.841, so a peak of 2.0 gives a scale of 0.42. The peak is known only
    // after the whole first pass, hence the second loop.
    const double scale = std::pow(10.0, -1.5 / 20.0) / peak;
    for (size_t i = 0; i < frames; ++i) {
        mix.left[i] = float(mix.left[i] * scale);
        mix.right[i] = float(mix.right[i] * scale);
    }
    return mix;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: synth OUT.wav\nRenders the piece's music (%.1f s, 44.1 kHz, 16-bit stereo) to OUT.wav.\n",
                    length);
        return 0;
    }
    // A leading dash is refused so that a mistyped option does not become the name of a file.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "synth: expected one argument, the WAV file to write (see --help)\n");
        return 2;
    }
    // Has to come before master, which reads the buses this fills.
    arrange();
    if (!writeWav(argv[1], master())) {
        std::fprintf(stderr, "synth: could not write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}

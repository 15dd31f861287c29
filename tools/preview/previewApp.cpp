#include "previewApp.h"

#include <algorithm>
#include <cstdio>

#include "ofAppRunner.h"

PreviewApp::PreviewApp(PreviewOptions previewOptions, std::function<Clock::time_point()> clock,
                       const std::atomic<bool>* interruptFlag)
    : options(std::move(previewOptions)), now(std::move(clock)), interrupt(interruptFlag) {
    trackFolder = options.trackFolder;
}

void PreviewApp::setup() {
    ofApp::setup();
    // A program from elsewhere may discard fragments, which the runs that
    // the piece's own programs let go unrendered would show, and which keep
    // what the buffer held: with one, every frame renders all twelve runs
    // and a seek starts on a fresh chain (frameDriver.h).
    driver.setProgramsMayDiscard(!options.programs.empty());
    tracks = std::make_unique<LiveTracks>();

    std::vector<std::string> paths = {options.tracks};
    for (const auto& [pass, file] : options.programs) {
        programs.push_back({pass, file, passNamed(*this, pass)});
        paths.push_back(file);
    }
    std::vector<std::string> messages;
    for (const std::string& path : paths) {
        std::string error;
        if (!watch.add(path, error)) messages.push_back(path + ": " + error + "; press r to reload it");
    }
    status.print(messages);
    loadSources(paths);

    const Clock::time_point t = now();
    // The last frame that the music still plays.
    if (music.isLoaded()) line.setLastFrame((int64_t(music.getDurationMS()) * fps + 999) / 1000 - 1);
    if (options.loopSeconds)
        line.setLoop(firstFrameAt(options.loopSeconds->first, fps), firstFrameAt(options.loopSeconds->second, fps));
    const Seconds start = options.fromGiven || !options.loopSeconds ? options.fromSeconds : options.loopSeconds->first;
    line.seek(firstFrameAt(start, fps), t);
    if (!options.paused) line.play(t);
    afterChange();
}

void PreviewApp::update() {
    if (interrupt && interrupt->load()) {
        ofEndMainLoop();
        return;
    }
    std::vector<std::string> news;
    const std::vector<std::string> saved = watch.changed(news);
    if (!news.empty()) {
        status.print(news);
        statusNow = true;
    }
    if (!saved.empty()) loadSources(saved);
    const Clock::time_point t = now();
    line.update(t);
    afterChange();
    render();
    frameTimes.push_back(t);
    frameTimes.erase(frameTimes.begin(),
                     std::lower_bound(frameTimes.begin(), frameTimes.end(), t - std::chrono::seconds(1)));
    status.show(statusText(), t, statusNow);
    statusNow = false;
}

void PreviewApp::keyPressed(int key) { handleKey(key, ofGetKeyPressed(OF_KEY_SHIFT)); }

void PreviewApp::exit() { status.finish(); }

void PreviewApp::handleKey(int key, bool shift) {
    const Clock::time_point t = now();
    switch (key) {
    case ' ': line.togglePause(t); break;
    case OF_KEY_RIGHT: line.seekBy(shift ? 1 : fps, t); break;
    case OF_KEY_LEFT: line.seekBy(shift ? -1 : -fps, t); break;
    case OF_KEY_UP: line.seekBy(int64_t(10) * fps, t); break;
    case OF_KEY_DOWN: line.seekBy(int64_t(-10) * fps, t); break;
    case OF_KEY_HOME: line.seek(0, t); break;
    case 'L': line.toggleLoopAroundSecond(); break;
    case 'R': reloadAll(); break;
    default: return;
    }
    afterChange();
    statusNow = true;
}

void PreviewApp::seekFrame(int64_t frame) {
    line.seek(frame, now());
    afterChange();
    statusNow = true;
}

void PreviewApp::reloadAll() {
    std::vector<std::string> paths = {options.tracks};
    for (const LiveProgram& program : programs) paths.push_back(program.path);
    loadSources(paths);
}

void PreviewApp::loadSources(const std::vector<std::string>& paths) {
    // The compiler's text goes straight to stderr, under the status line.
    status.clear();
    std::vector<std::string> messages;
    bool tracksChanged = false, programChanged = false;
    for (const std::string& path : paths) {
        if (path == options.tracks) {
            if (tracks->load(path, messages)) {
                tracksChanged = true;
                messages.push_back(path + ": tracks loaded");
            } else {
                messages.push_back(path + ": not loaded; the tracks stay as they were");
            }
        }
        for (LiveProgram& program : programs) {
            if (program.path != path) continue;
            const LoadResult result = program.load(messages);
            if (result == LoadResult::applied) messages.push_back(path + ": " + program.pass + " loaded");
            programChanged = programChanged || result == LoadResult::applied;
        }
    }
    status.print(messages);
    statusNow = true;
    // The tracks reach only the last pass, whose picture is made from the
    // values of its own frame: playing on, the next frame shows them as it
    // should. A paused frame is rendered again. A new program starts from
    // zero uniforms and its output takes frames to come through the chain.
    if (programChanged || (tracksChanged && !line.playing())) {
        driver.forget();
        renderExactNext = true;
    }
}

void PreviewApp::afterChange() {
    if (line.jumps() != seenJumps) {
        seenJumps = line.jumps();
        renderExactNext = true;
        followWithSound();
        statusNow = true;
    } else if (line.playing() != soundPlaying) {
        followWithSound();
        statusNow = true;
    }
}

void PreviewApp::render() {
    const int64_t target = line.frame();
    // A frame held still is the one playing frame by frame shows, even when
    // playing in time skipped frames on the way.
    if (renderExactNext || (!line.playing() && !driver.chain().holdsExactly())) {
        driver.renderTo(target);
        renderExactNext = false;
    } else if (target != driver.chain().held()) {
        driver.renderInTime(target);
    } else {
        return;
    }
    evaluateFrame(shownTracks);
}

void PreviewApp::followWithSound() {
    soundPlaying = line.playing();
    if (!music.isLoaded()) return;
    if (!music.isPlaying()) music.play(); // after its end
    music.setPaused(!soundPlaying);
    music.setPositionMS(frameMilliseconds(line.frame(), fps));
}

double PreviewApp::measuredFps() const { return double(frameTimes.size()); }

std::string PreviewApp::statusText() const {
    std::string text;
    const auto add = [&text](const char* format, auto... values) {
        char part[64];
        std::snprintf(part, sizeof part, format, values...);
        text += part;
    };
    add("%.3f s  row %.2f ", double(musicSeconds), double(musicSeconds) * rowRate);
    for (int i = 0; i < trackCount; ++i) add(" s%d %.6g", i + 1, double(shownTracks[i]));
    add("  %.0f fps  %s", measuredFps(), line.playing() ? "playing" : "paused");
    const auto seconds = [](int64_t frame) { return double(frameMilliseconds(frame, fps)) / 1000; };
    if (line.loop()) add("  loop %.3f-%.3f s", seconds(line.loop()->begin), seconds(line.loop()->end));
    if (watch.lost()) text += "  not watching";
    return text;
}

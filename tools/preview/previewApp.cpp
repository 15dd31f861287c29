#include "previewApp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "boundedRead.h"
#include "ofAppRunner.h"
#include "ofDataPath.h"
#include "ofGui.h"
#include "pieceTime.h"
#include "syncWords.h"
#include "toolPieceFolder.h"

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
        programs.push_back({pass, file, passNamed(*this, pass), {}});
        paths.push_back(file);
    }
    std::vector<std::string> messages;
    for (const std::string& path : paths) {
        std::string error;
        if (!watch.add(path, error)) messages.push_back(path + ": " + error + "; press r to reload it");
    }
    status.print(messages);
    loadSources(paths);
    std::vector<std::string> sectionFaults;
    sections = readSections(ofToDataPath("sections.txt"), sectionFaults);
    for (std::string& fault : sectionFaults) fault += "; the timeline shows no sections from it";
    status.print(sectionFaults);
    controls = ofGuiSetup();
    if (controls) musicReader.start(ofToDataPath("music.mp3"), beatCacheFolder());
    // Escape closes a key's fields first (keyPressed).
    if (controls) ofSetEscapeQuitsApp(false);

    const Clock::time_point t = now();
    started = t;
    // The last frame that the music still plays.
    if (music.isLoaded()) line.setLastFrame((int64_t(music.getDurationMS()) * fps + 999) / 1000 - 1);
    // As capture refuses them: a start at or past the end, a loop past it.
    if (music.isLoaded() && options.startFault) {
        const Seconds length{int64_t(music.getDurationMS()) * 1000};
        const Seconds from =
            options.fromGiven || !options.loopSeconds ? options.fromSeconds : options.loopSeconds->first;
        std::string& fault = *options.startFault;
        fault = musicRangeFault(length, options.fromGiven ? "--from" : "--loop", from, "--loop",
                                options.loopSeconds ? std::optional(options.loopSeconds->second) : std::nullopt);
        if (!fault.empty()) {
            ofEndMainLoop();
            return;
        }
    }
    if (options.loopSeconds)
        line.setLoop(firstFrameAt(options.loopSeconds->first, fps), firstFrameAt(options.loopSeconds->second, fps));
    const Seconds start = options.fromGiven || !options.loopSeconds ? options.fromSeconds : options.loopSeconds->first;
    line.seek(firstFrameAt(start, fps), t);
    if (!options.paused) line.play(t);
    afterChange();
}

void PreviewApp::update() {
    updatedWhen = now();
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
    std::vector<std::string> outside;
    for (const std::string& path : saved) {
        if (path == options.tracks) {
            // Our own edit, written a moment ago, is loaded already.
            std::string text, fault;
            if (readBoundedFile(path, mostTrackSourceBytes, text, fault) && editor.isOwnSave(text)) continue;
            editor.outsideChange();
            if (timeline.dragging()) {
                timeline.dropDrag();
                note(path + " changed outside the preview: the drag is dropped and the file's keys are shown");
            }
        }
        outside.push_back(path);
    }
    if (!outside.empty()) loadSources(outside);
    for (const std::string& n : musicReader.takeNotes()) note(n);
    followRender();
    const Clock::time_point t = now();
    line.update(t);
    afterChange();
    if (render()) frameTimes.push_back(t);
    frameTimes.erase(frameTimes.begin(),
                     std::lower_bound(frameTimes.begin(), frameTimes.end(), t - std::chrono::seconds(1)));
    notes.erase(std::remove_if(notes.begin(), notes.end(), [t](const Note& n) { return n.until < t; }), notes.end());
    status.show(statusText(), t, statusNow);
    statusNow = false;
}

void PreviewApp::keyPressed(int key) {
    // The keys typed into a key's fields are theirs, Escape too, which
    // closes them: held on, it does not go on to quit.
    if (controls && timeline.typing()) {
        escapeTaken = escapeTaken || key == escapeKey;
        return;
    }
    if (key == escapeKey) {
        if (!escapeTaken) ofEndMainLoop();
        return;
    }
    if (controls && key == OF_KEY_RETURN && timeline.keyUnderCursor()) {
        timeline.typeKeyUnderCursor();
        return;
    }
    if (controls && editKey(key, ofGetKeyPressed(OF_KEY_CONTROL), ofGetKeyPressed(OF_KEY_SHIFT))) return;
    handleKey(key, ofGetKeyPressed(OF_KEY_SHIFT));
}

void PreviewApp::keyReleased(int key) {
    if (key == escapeKey) escapeTaken = false;
}

void PreviewApp::mousePressed(int x, int y, int button) {
    if (button != 0) return;
    // A double click: the second press soon after the first, where it was.
    // Presses are seen when a frame takes the window's events, which may be
    // long after they came on a busy machine: the second one came after
    // the frame before the one that takes it began, and that is what is
    // measured.
    if (pressedAt && updatedWhen - pressedWhen < std::chrono::milliseconds(500) &&
        std::hypot(pressedAt->first - float(x), pressedAt->second - float(y)) < 4)
        timeline.typeKeyUnderCursor();
    pressedAt = {float(x), float(y)};
    pressedWhen = now();
}

bool PreviewApp::editKey(int key, bool control, bool shift) {
    TimelineAction action;
    if (control && key == 'Z') {
        action.edit = shift ? TimelineEdit::redo : TimelineEdit::undo;
    } else if (control && key == 'Y') {
        action.edit = TimelineEdit::redo;
    } else if (control && key == 'C') {
        copyKeys();
        return true;
    } else if (control && key == 'A') {
        selectKeysInLoop();
        return true;
    } else if (control && key == 'V' && !copied.empty()) {
        action.edit = TimelineEdit::paste;
        action.track = "s" + std::to_string(timeline.chosen() + 1);
        const int32_t at = int32_t(std::lround(rowOfSeconds(double(frameMilliseconds(line.frame(), fps)) / 1000)));
        for (SyncKey k : copied) {
            k.row += at;
            action.keys.push_back({0, k});
        }
    } else if ((key == OF_KEY_DELETE || key == OF_KEY_BACKSPACE) && !timeline.selection().empty()) {
        action.edit = TimelineEdit::removeSelected;
        action.track = timeline.selectionTrack();
        for (size_t k : timeline.selection()) action.keys.push_back({k, SyncKey{}});
        timeline.clearSelection();
    } else if ((key == OF_KEY_DELETE || key == OF_KEY_BACKSPACE) && timeline.keyUnderCursor()) {
        action.edit = TimelineEdit::remove;
        action.track = timeline.keyUnderCursor()->first;
        action.index = timeline.keyUnderCursor()->second;
    } else {
        return false;
    }
    applyEdit(action);
    statusNow = true;
    return true;
}

void PreviewApp::copyKeys() {
    const SyncSourceTrack* t = editor.ready() ? editor.track(timeline.selectionTrack()) : nullptr;
    std::vector<size_t> keys = timeline.selection();
    if (keys.empty() && timeline.keyUnderCursor()) {
        t = editor.track(timeline.keyUnderCursor()->first);
        keys = {timeline.keyUnderCursor()->second};
    }
    if (!t || keys.empty()) return;
    copied.clear();
    for (size_t k : keys)
        if (k < t->keys.size()) copied.push_back(t->keys[k]);
    if (copied.empty()) return;
    const int32_t first = copied.front().row;
    for (SyncKey& key : copied) key.row -= first;
    note(std::to_string(copied.size()) + " keys of " + t->name + " copied; Ctrl+V pastes them at the time shown");
}

void PreviewApp::selectKeysInLoop() {
    const std::string name = "s" + std::to_string(timeline.chosen() + 1);
    const SyncSourceTrack* t = editor.ready() ? editor.track(name) : nullptr;
    if (!t) return;
    // The rows whose times the loop's frames span: from the first at or
    // after its first frame to the first at or after its end.
    const auto firstRow = [](int64_t frame) { return firstFrameAt(frameStart(frame, fps), rowsPerSecond); };
    const std::optional<Transport::Loop>& loop = line.loop();
    const size_t count = loop ? timeline.selectRows(*t, firstRow(loop->begin), firstRow(loop->end))
                              : timeline.selectRows(*t, INT64_MIN, INT64_MAX);
    note(std::to_string(count) + " keys of " + name + " selected, " + (loop ? "those in the loop" : "all of them"));
}

void PreviewApp::exit() {
    // As capture's own Ctrl-C: what it rendered is kept aside.
    if (videoRender.running()) status.print({"stopping the render of " + videoRender.state()});
    videoRender.stop();
    followRender();
    status.finish();
    // While the window is still there: the controls give its callbacks back.
    if (controls) ofGuiShutdown();
    controls = false;
}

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
    case 'F': ofToggleFullscreen(); break;
    case 'O': oneToOne = !oneToOne; break;
    case 'T': showTimeline = !showTimeline; break;
    case 'W': showMusic = !showMusic; break;
    case 'B': timeline.toggleBeatSnap(); break;
    case 'V': videoRender.running() ? videoRender.requestStop() : renderLoop(); break;
    default:
        if (key < '1' || key > '9') return;
        timeline.choose(key - '1');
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
            std::vector<std::string> faultsNow;
            if (editor.read(faultsNow) && tracks->loadText(editor.text(), path, messages)) {
                tracksChanged = true;
                messages.push_back(path + ": tracks loaded");
                if (!trackFaults.empty()) note(path + ": mended; its tracks are loaded");
                trackFaults.clear();
            } else {
                messages.insert(messages.end(), faultsNow.begin(), faultsNow.end());
                messages.push_back(path + ": not loaded; the tracks stay as they were");
                trackFaults = faultsNow;
            }
        }
        for (LiveProgram& program : programs) {
            if (program.path != path) continue;
            const bool faulty = !program.faults.empty();
            const LoadResult result = program.load(messages);
            if (result == LoadResult::applied) messages.push_back(path + ": " + program.pass + " loaded");
            if (faulty && program.faults.empty()) note(path + ": mended; " + program.pass + " runs it");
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

bool PreviewApp::render() {
    const int64_t target = line.frame();
    // A key held in a drag, paused: the frame is rendered once more with
    // the new values, which the overlay takes at once; the chain's earlier
    // passes run a step further than the frame's own. An exact frame takes
    // six renders, too slow to follow the mouse on a software renderer: it
    // comes when the key is let go.
    if (quickNext) {
        quickNext = false;
        driver.renderInTime(target);
        evaluateFrame(shownTracks);
        return true;
    }
    // A frame held still is the one playing frame by frame shows, even when
    // playing in time skipped frames on the way.
    if (renderExactNext || (!line.playing() && !driver.chain().holdsExactly() && !timeline.dragging())) {
        driver.renderTo(target);
        renderExactNext = false;
    } else if (target != driver.chain().held()) {
        driver.renderInTime(target);
    } else {
        return false;
    }
    evaluateFrame(shownTracks);
    return true;
}

PreviewApp::Placement PreviewApp::picturePlacement(int windowWidth, int windowHeight) const {
    const float areaWidth = float(windowWidth);
    const float areaHeight = std::max(1.0f, float(windowHeight) - (timelineShown() ? Timeline::height : 0));
    if (oneToOne) return {0, 0, float(renderWidth), float(renderHeight)};
    const float scale = std::min(areaWidth / float(renderWidth), areaHeight / float(renderHeight));
    const float width = std::round(float(renderWidth) * scale), height = std::round(float(renderHeight) * scale);
    // Whole pixels, so that at a scale of 1 each pixel of the picture is
    // one of the window's.
    return {std::round((areaWidth - width) / 2), std::round((areaHeight - height) / 2), width, height};
}

void PreviewApp::draw() {
    const int windowWidth = controls ? ofGetWindowWidth() : renderWidth;
    const int windowHeight = controls ? ofGetWindowHeight() : renderHeight;
    const Placement at = picturePlacement(windowWidth, windowHeight);
    overlay.draw(int32_t(at.x), int32_t(at.y), at.width, at.height);
    ofSetColor(255, 255, 255, 255);
    if (timelineShown()) drawTimeline(windowWidth, windowHeight);
}

std::vector<std::string> PreviewApp::faults() const {
    std::vector<std::string> all = trackFaults;
    for (const LiveProgram& program : programs) all.insert(all.end(), program.faults.begin(), program.faults.end());
    return all;
}

void PreviewApp::note(const std::string& text) {
    notes.push_back({text, now() + std::chrono::seconds(5)});
    status.print({text});
    statusNow = true;
}

void PreviewApp::drawTimeline(int windowWidth, int windowHeight) {
    TimelineInput in;
    in.lengthSeconds = music.isLoaded() ? music.getDurationMS() / 1000.0 : 0;
    if (in.lengthSeconds <= 0 && line.lastFrame()) in.lengthSeconds = double(*line.lastFrame() + 1) / fps;
    in.nowSeconds = double(frameMilliseconds(line.frame(), fps)) / 1000;
    in.source = editor.ready() ? &editor.source() : nullptr;
    in.sections = &sections;
    if (const TimelineMusic* music = showMusic ? musicReader.ready() : nullptr) {
        in.waveform = music->waveform.get();
        in.beats = music->beats ? &*music->beats : nullptr;
    }
    in.faults = faults();
    for (const Note& n : notes) in.notes.push_back(n.text);
    in.pressedAt = pressedAt;
    ofGuiBeginFrame();
    const TimelineAction action =
        timeline.draw(0, float(windowHeight) - Timeline::height, float(windowWidth), Timeline::height, in);
    ofGuiEndFrame();
    if (action.seekSeconds) {
        const int64_t frame = firstFrameAt(Seconds{int64_t(std::llround(*action.seekSeconds * 1e6))}, fps);
        if (frame != line.frame()) seekFrame(frame);
    }
    if (action.edit != TimelineEdit::none) applyEdit(action);
}

void PreviewApp::applyEdit(const TimelineAction& action) {
    std::vector<std::string> messages;
    bool done = false;
    switch (action.edit) {
    case TimelineEdit::moving: {
        // Shown as it goes, written when the key is let go.
        const SyncSourceTrack* t = editor.track(action.track);
        if (!t || action.index >= t->keys.size()) return;
        SyncKey key = action.key;
        key.row = editor.heldRow(*t, action.index, key.row);
        if (tracks->showKey(action.track, action.index, key)) quickNext = !line.playing();
        return;
    }
    case TimelineEdit::moveDone:
    case TimelineEdit::kind: done = editor.moveKey(action.track, action.index, action.key, messages); break;
    case TimelineEdit::add: done = editor.addKey(action.track, action.key, messages); break;
    case TimelineEdit::remove: done = editor.removeKey(action.track, action.index, messages); break;
    case TimelineEdit::moveSelected: done = editor.moveKeys(action.track, action.keys, messages); break;
    case TimelineEdit::paste: {
        std::vector<SyncKey> keys;
        for (const auto& [k, key] : action.keys) keys.push_back(key);
        done = editor.addKeys(action.track, keys, messages);
        break;
    }
    case TimelineEdit::removeSelected: {
        std::vector<size_t> indices;
        for (const auto& [k, key] : action.keys) indices.push_back(k);
        done = editor.removeKeys(action.track, indices, messages);
        break;
    }
    case TimelineEdit::undo: done = editor.undo(messages); break;
    case TimelineEdit::redo: done = editor.redo(messages); break;
    case TimelineEdit::none: return;
    }
    for (const std::string& m : messages) note(m);
    std::vector<std::string> quiet;
    // A move let go where it started writes nothing; the keys shown while
    // it was held go back to the file's.
    if (tracks->loadText(editor.text(), options.tracks, quiet)) tracksEdited();
    if (done) {
        status.print({options.tracks + ": written"});
        statusNow = true;
    }
}

void PreviewApp::renderLoop() {
    std::optional<FrameSpan> frames;
    if (line.loop()) frames = FrameSpan{line.loop()->begin, line.loop()->end};
    std::string fault;
    if (!editor.ready()) {
        note("no render: the track source has faults");
        return;
    }
    const auto seconds = [](int64_t frame) { return formatSeconds(frameStart(frame, fps)); };
    const std::string name =
        frames ? "loop-" + seconds(frames->first) + "-" + seconds(frames->end) + ".mp4" : "whole.mp4";
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute("out", error);
    if (!error) std::filesystem::create_directories(folder, error);
    if (error) {
        note("no render: cannot make out/: " + error.message());
        return;
    }
    const LoopRenderJob job{buildCapture("preview"), editor.source(),
                            std::filesystem::absolute(ofToDataPath("music.mp3")).parent_path().string(), frames,
                            (folder / name).string()};
    if (!videoRender.start(job, fault)) {
        note("no render: " + fault);
        return;
    }
    note("rendering " + job.out + " in the background; v again stops it");
}

void PreviewApp::followRender() {
    if (std::optional<std::string> said = videoRender.ended()) note("render: " + *said);
}

void PreviewApp::tracksEdited() {
    if (!line.playing()) {
        driver.forget();
        renderExactNext = true;
    }
}

void PreviewApp::followWithSound() {
    soundPlaying = line.playing();
    if (!music.isLoaded()) return;
    if (!music.isPlaying()) music.play(); // after its end
    music.setPaused(!soundPlaying);
    music.setPositionMS(frameMilliseconds(line.frame(), fps));
}

// Frames rendered over the last second; none before a second has passed,
// when the count would say little.
std::optional<double> PreviewApp::measuredFps() const {
    if (now() - started < std::chrono::seconds(1)) return std::nullopt;
    return double(frameTimes.size());
}

std::string PreviewApp::statusText() const {
    std::string text;
    const auto add = [&text](const char* format, auto... values) {
        char part[64];
        std::snprintf(part, sizeof part, format, values...);
        text += part;
    };
    add("%.3f s  row %.2f ", double(musicSeconds), rowOfSeconds(musicSeconds));
    for (int i = 0; i < trackCount; ++i) add(" s%d %.6g", i + 1, double(shownTracks[i]));
    if (const std::optional<double> rate = measuredFps())
        add("  %.0f fps", *rate);
    else
        text += "  - fps";
    add("  %s", line.playing() ? "playing" : "paused");
    const auto seconds = [](int64_t frame) { return double(frameMilliseconds(frame, fps)) / 1000; };
    if (line.loop()) add("  loop %.3f-%.3f s", seconds(line.loop()->begin), seconds(line.loop()->end));
    if (watch.lost()) text += "  not watching";
    if (videoRender.running()) text += "  " + videoRender.state();
    if (timeline.typing()) text += "  typing a key's time and value";
    if (!timeline.selection().empty())
        text +=
            "  " + std::to_string(timeline.selection().size()) + " keys of " + timeline.selectionTrack() + " selected";
    const SyncSourceTrack* hovered =
        timeline.keyUnderCursor() && editor.ready() ? editor.track(timeline.keyUnderCursor()->first) : nullptr;
    if (hovered && timeline.keyUnderCursor()->second < hovered->keys.size()) {
        const SyncKey& key = hovered->keys[timeline.keyUnderCursor()->second];
        text +=
            "  under the cursor: " + hovered->name + " " + rowInSeconds(key.row) + " " + formatSourceValue(key.value);
    }
    return text;
}

#!/usr/bin/env node
// Usage: tests/web/webTest.mjs CASE --site DIR [OPTIONS]
//
// The piece's page (scripts/build-web.sh builds DIR, out/web/) in Debian's
// chromium, headless, driven over the DevTools protocol, or in Debian's
// firefox-esr on the X display of the test (tests/xsession.sh), driven over
// WebDriver BiDi. The page is served from DIR by a static server of this
// driver's own on 127.0.0.1, at the server's root and in a sub-folder
// (/pages/piece/, as static hosts serve a project's pages); nothing else is
// reached and no browser is downloaded.
//
// Cases:
//   load       from the sub-folder: the page loads with no error in the
//              console, holds the still picture of time 0 until a click, and
//              after a click the music position advances, also over 2 s of
//              the tab hidden; from ?t=101 the music ends, the page says so,
//              and a click plays it again from the start; ?t=Ss&paused titles
//              the page "frame K" and pieceFramePNG() gives a 1280x720 PNG
//   frames     frames at --times through pieceFramePNG(), each against the
//              PNG of the same frame from the native capture (--capture),
//              within the tolerance of the renderer (below), on 32-bit float
//              buffers as the console says; --screenshot FILE.png keeps the
//              page of the first one, as a browser window of 1280x800 shows it
//   half       the same on half-float buffers, as ?buffers=half asks and as
//              the page chooses where OES_texture_float_linear or
//              EXT_color_buffer_float is hidden (a stub context): within one
//              level of capture's (mean <= 0.5, no channel off by more than 2)
//   nofloat    a browser without float rendering, or without WebGL 2, shows
//              the message that names what is missing (a stub context); one
//              whose compiler or linker refuses the stand-in for
//              fixed-function drawing says that it cannot build it
//   faults     one table of loading and start-up faults (a file of the page
//              missing or cut in half, a bad ?t= or ?buffers=): each ends the
//              loading line and shows its one sentence, ?t= in the words of
//              capture's --at (--capture); a damaged noise.png in piece.data
//              is told on the page as the piece logs it, and the piece runs on
//   phone      a phone-sized page with touch (390x844, then turned to
//              844x390): a tap starts it with its sound, the canvas fits with
//              its aspect kept, nothing scrolls, taps neither zoom nor select;
//              the fullscreen button only where the page can go fullscreen
//   firefox    load and frames (at --times) in firefox-esr, which needs the
//              X display of tests/xsession.sh
//   playthrough
//              the whole music once, in real time (close to two minutes), on
//              a display that asks for a frame every two seconds: no error on
//              the console, the memory flat, the end as the page tells it
//   bench      frames a second of the page playing, the page's bytes and the
//              time from load to the first frame, printed (no verdict)
//
// Options:
//   --site DIR         the built page (required)
//   --capture FILE     the native capture tool (frames, half, faults, firefox)
//   --piece DIR        the piece's folder for capture (default: its own)
//   --times S,S,...    the times in seconds (frames, half, firefox)
//   --renderer NAME    chromium's: gl-egl (default; ANGLE over the system's
//                      OpenGL ES, Mesa's llvmpipe here, as capture renders)
//                      or swiftshader (its own software renderer)
//   --buffers half     bench: the page on half-float buffers
//   --screenshot FILE  keep the page of the first frame as FILE.png (frames)
//   -h, --help         this text
//
// The tolerance of frames against capture: on the renderer capture uses
// (gl-egl in chromium, and firefox, both on llvmpipe) a mean difference of a
// channel of at most 0.5 (of 255) and at most 0.5 % of pixels off by more
// than 8 in any channel, at times spread over the whole piece (default
// 0.05,12.3,30,45.6,70,88.8). SwiftShader's sines and cosines differ, which
// the pattern field's iteration and the overlay's hit test magnify into
// edges moved by a pixel: its bounds, per time, are at most half as much
// again as measured (0.05 s: 1.12 and 0 %; 11 s: 3.24 and 11.0 %; 40 s:
// 4.34 and 5.5 %; default times 0.05,11,40), another time held to the
// widest of these. Two frames 1/60 s apart differ by 7.7 (40 s) and 9.2
// (11 s), well outside every bound.
//
// Environment: PIECE_CHROMIUM, PIECE_FIREFOX, the browsers (default:
// chromium and firefox-esr on PATH).
//
// Exit codes: 0 the case passed; 1 it failed; 2 a wrong command line.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const usage = 'tests/web/webTest.mjs';
const cases = ['load', 'frames', 'half', 'nofloat', 'faults', 'phone', 'firefox', 'playthrough', 'bench'];
const renderers = ['gl-egl', 'swiftshader'];
// On the renderer capture uses, at every time.
const tight = { meanDifference: 0.5, shareOffBy8: 0.005 };
const swiftShader = {
  0.05: { meanDifference: 1.7, shareOffBy8: 0.005 },
  11: { meanDifference: 4.9, shareOffBy8: 0.165 },
  40: { meanDifference: 6.5, shareOffBy8: 0.083 },
};
const swiftShaderWidest = { meanDifference: 6.5, shareOffBy8: 0.165 };
// Half floats against capture's 32-bit ones: within one level of 255.
const oneLevel = { meanDifference: 0.5, largest: 2 };
const defaultTimes = {
  'gl-egl': [0.05, 12.3, 30, 45.6, 70, 88.8],
  swiftshader: [0.05, 11, 40],
  half: [0.3, 45.6, 88.8],
  firefox: [0.05, 30, 88.8],
};
const subFolder = '/pages/piece';
const pageTimeoutMs = 180_000;

function help() {
  const text = fs.readFileSync(new URL(import.meta.url), 'utf8').split('\n');
  const lines = [];
  for (const line of text.slice(1)) {
    if (!line.startsWith('//')) break;
    lines.push(line.replace(/^\/\/ ?/, ''));
  }
  process.stdout.write(lines.join('\n') + '\n');
}

function usageError(message) {
  process.stderr.write(`webTest: ${message}\nTry '${usage} --help'.\n`);
  process.exit(2);
}

function parseArguments(argv) {
  const options = { renderer: 'gl-egl' };
  const valued = new Set(['--site', '--capture', '--piece', '--times', '--screenshot', '--renderer', '--buffers']);
  for (let i = 0; i < argv.length; ++i) {
    const word = argv[i];
    if (word === '-h' || word === '--help') {
      help();
      process.exit(0);
    }
    if (valued.has(word)) {
      if (i + 1 >= argv.length) usageError(`${word} needs a value`);
      options[word.slice(2)] = argv[++i];
    } else if (word.startsWith('-')) {
      usageError(`unknown option '${word}'`);
    } else if (!options.case) {
      options.case = word;
    } else {
      usageError(`one case only, not also '${word}'`);
    }
  }
  if (!cases.includes(options.case ?? ''))
    usageError(options.case ? `unknown case '${options.case}'` : 'no case given');
  if (!options.site) usageError('--site DIR is required');
  if (!fs.existsSync(path.join(options.site, 'index.html')))
    usageError(`${options.site} holds no index.html: build it with scripts/build-web.sh`);
  if (!renderers.includes(options.renderer)) usageError(`--renderer takes ${renderers.join(' or ')}, not '${options.renderer}'`);
  if (options.buffers !== undefined && options.buffers !== 'half') usageError(`--buffers takes half, not '${options.buffers}'`);
  if (typeof options.times === 'string') {
    options.times = options.times.split(',').map(Number);
    if (options.times.some(t => !Number.isFinite(t) || t < 0)) usageError('--times takes seconds, as 2,31.5');
  }
  const defaults = options.case === 'half' || options.case === 'firefox' ? options.case : options.renderer;
  options.times ??= defaultTimes[defaults];
  if (['frames', 'half', 'faults', 'firefox'].includes(options.case) && !options.capture)
    usageError(`${options.case} needs --capture FILE`);
  return options;
}

// A program named by the environment, or found on PATH.
function findProgram(variable, name, installs) {
  if (process.env[variable]) return process.env[variable];
  for (const folder of (process.env.PATH ?? '').split(':')) {
    const candidate = path.join(folder || '.', name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error(`${name} is not on PATH (${installs}, or set ${variable})`);
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// The bytes of piece.data with one preloaded file's bytes zeroed, at the
// place piece.js says it has.
function damagedData(root, name) {
  const script = fs.readFileSync(path.join(root, 'piece.js'), 'utf8');
  const m = script.match(new RegExp(`"filename":\\s*"${name}",\\s*"start":\\s*(\\d+),\\s*"end":\\s*(\\d+)`));
  if (!m) throw new Error(`piece.js names no ${name} in its data`);
  const bytes = fs.readFileSync(path.join(root, 'piece.data'));
  bytes.fill(0, Number(m[1]), Number(m[2]));
  return bytes;
}

// The folder as any static host serves it, at the root and in a
// sub-folder; under /fault/missing/NAME/ without NAME, under
// /fault/truncated/NAME/ with NAME cut in half, under /fault/noise/ with
// piece.data's noise.png all zeros.
function serve(folder) {
  const root = fs.realpathSync(folder);
  const server = createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let change = null;
    const faulty = name.match(/^\/fault\/(missing|truncated)\/([^/]+)(\/.*)$/) ?? name.match(/^\/fault\/(noise)()(\/.*)$/);
    if (faulty) {
      change = { kind: faulty[1], file: faulty[2] };
      name = faulty[3];
    } else if (name.startsWith(subFolder + '/')) {
      name = name.slice(subFolder.length);
    }
    const file = path.join(root, name === '/' ? 'index.html' : name);
    const base = path.basename(file);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile() ||
        (change?.kind === 'missing' && change.file === base)) {
      response.writeHead(404, 'Not Found').end();
      return;
    }
    let bytes = fs.readFileSync(file);
    if (change?.kind === 'truncated' && change.file === base) bytes = bytes.subarray(0, bytes.length >> 1);
    if (change?.kind === 'noise' && base === 'piece.data') bytes = damagedData(root, '/data/noise.png');
    response.writeHead(200, {
      'Content-Type': types[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': bytes.length,
    });
    response.end(bytes);
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// chromium, headless, on the renderer asked for.
async function launchChromium(folder, renderer) {
  const args = [
    '--headless=new', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', '--autoplay-policy=user-gesture-required',
  ];
  if (renderer === 'swiftshader') args.push('--use-angle=swiftshader', '--enable-unsafe-swiftshader');
  // ANGLE over the system's OpenGL ES through EGL: Mesa's llvmpipe, which
  // chromium would otherwise refuse as a software renderer.
  else args.push('--use-gl=angle', '--use-angle=gl-egl', '--ignore-gpu-blocklist', '--enable-gpu');
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: findProgram('PIECE_CHROMIUM', 'chromium', 'install it with scripts/deps.sh --web'),
    headless: true, args, userDataDir: path.join(folder, 'profile'), protocolTimeout: pageTimeoutMs,
  });
}

// firefox-esr in a window of the display the test runs on.
async function launchFirefox(folder) {
  if (!process.env.DISPLAY) throw new Error('firefox needs an X display: run it through tests/xsession.sh');
  return puppeteer.launch({
    browser: 'firefox', protocol: 'webDriverBiDi',
    executablePath: findProgram('PIECE_FIREFOX', 'firefox-esr', 'install it with scripts/deps.sh --web'),
    headless: false, userDataDir: path.join(folder, 'firefox-profile'), protocolTimeout: pageTimeoutMs,
    extraPrefsFirefox: { 'media.autoplay.default': 5, 'datareporting.policy.dataSubmissionEnabled': false },
  });
}

// A page that records what its console says.
async function openPage(browser, url, { prepare, argument, viewport } = {}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(pageTimeoutMs);
  const said = [];
  page.on('console', m => said.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', e => said.push({ type: 'error', text: e.message }));
  if (prepare) await page.evaluateOnNewDocument(prepare, argument);
  await page.setViewport(viewport ?? { width: 1280, height: 720 });
  await page.goto(url);
  return { page, said };
}

function errorsIn(said) {
  return said.filter(m => m.type === 'error').map(m => m.text);
}

// A PNG's pixels, decoded here (8-bit RGB or RGBA, not interlaced, as the
// browsers' canvases and capture write them): { width, height, channels, data }.
function decodePNG(bytes) {
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let width = 0, height = 0, channels = 0;
  const compressed = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const chunk = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = chunk.readUInt32BE(0);
      height = chunk.readUInt32BE(4);
      const [depth, colour, , , interlace] = chunk.subarray(8);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace) throw new Error(`a PNG of depth ${depth}, colour type ${colour}`);
    }
    if (type === 'IDAT') compressed.push(chunk);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const data = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? data[y * stride + x - channels] : 0;
      const b = y > 0 ? data[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      data[y * stride + x] = (line[x] + predicted) & 255;
    }
  }
  return { width, height, channels, data };
}

function pixelsOfDataUrl(url) {
  return decodePNG(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// Of the red, green and blue of two pictures of the same size.
function difference(a, b) {
  if (a.width !== b.width || a.height !== b.height) throw new Error(`pictures of ${a.width}x${a.height} and ${b.width}x${b.height}`);
  let sum = 0;
  let off = 0;
  let largest = 0;
  const pixels = a.width * a.height;
  for (let p = 0; p < pixels; ++p) {
    let worst = 0;
    for (let c = 0; c < 3; ++c) {
      const d = Math.abs(a.data[p * a.channels + c] - b.data[p * b.channels + c]);
      sum += d;
      worst = Math.max(worst, d);
    }
    if (worst > 8) ++off;
    largest = Math.max(largest, worst);
  }
  return { meanDifference: sum / (pixels * 3), shareOffBy8: off / pixels, largest };
}

const framePattern = /^frame \d+$/;

// The frame of seconds, held; the page's fault instead, if it shows one.
// word: ?t='s text, the seconds or another way to write them ("2s").
async function heldFrame(browser, base, seconds, { query = '', prepare, argument, word = seconds } = {}) {
  const { page, said } = await openPage(browser, `${base}/index.html?t=${word}&paused${query}`, { prepare, argument });
  const frame = Math.ceil(Math.round(seconds * 60 * 1e6) / 1e6);
  await page.waitForFunction(f => document.title === `frame ${f}` || document.getElementById('fault').textContent,
                             {}, frame);
  const fault = await page.$eval('#fault', e => e.textContent);
  if (fault) throw new Error(`t=${seconds}${query}: the page says '${fault}'`);
  const png = await page.evaluate(() => window.pieceFramePNG());
  return { page, said, frame, png };
}

function check(condition, message, failures) {
  console.log(`${condition ? 'ok' : 'FAIL'}: ${message}`);
  if (!condition) failures.push(message);
}

// The line of the console that names the buffers' format.
function bufferLine(said) {
  return said.map(m => m.text).find(t => t.startsWith('piece: pass buffers')) ?? '(none)';
}

// soundful: the browser has a sound device and must play through it
// (chromium's is a stand-in without one); firefox's audio does not run
// without one, and the page then plays in silence, keeping time.
async function caseLoad(browser, origin, failures, { soundful = true } = {}) {
  const base = origin + subFolder;
  const { page, said } = await openPage(browser, `${base}/index.html`);
  await page.waitForFunction(() => document.getElementById('line').textContent.startsWith('Click'));
  await page.waitForFunction(() => window.Module.pieceMusicMS !== undefined);
  await new Promise(r => setTimeout(r, 1000));
  const before = await page.evaluate(() => window.Module.pieceMusicMS);
  check(before === 0, `before a click the music holds at 0 ms (it is at ${before})`, failures);
  await page.mouse.click(640, 360);
  const started = await page
    .waitForFunction(() => window.Module.pieceMusicMS > 300, { timeout: 120_000 })
    .then(() => true, () => false);
  // The position is read once a frame, and a frame on the software
  // renderer of a busy machine may take seconds: the next one, however late.
  const first = await page.evaluate(() => window.Module.pieceMusicMS);
  await page.waitForFunction(f => window.Module.pieceMusicMS > f, { timeout: 120_000 }, first).catch(() => {});
  const later = await page.evaluate(() => window.Module.pieceMusicMS);
  check(started && later > first, `after a click the music position advances (${first} ms, then ${later} ms)`,
        failures);
  await hiddenAndShown(browser, page, failures);
  const audio = await page.evaluate(() => window.Module.pieceAudio?.state);
  const quiet = said.some(m => m.text.includes('the piece plays in silence, keeping time'));
  check(soundful ? audio === 'running' && !quiet : audio === 'running' || quiet,
        `the music plays through the browser's audio (its state: ${audio})${quiet ? ', or in silence, as the page says' : ''}`,
        failures);
  const line = await page.$eval('#line', e => e.textContent);
  check(line === '', `the click takes the line away (it says '${line}')`, failures);
  const errors = errorsIn(said);
  check(errors.length === 0, `no error in the console${errors.length ? ': ' + errors.join(' | ') : ''}`, failures);
  await page.close();

  await caseEnding(browser, base, failures);

  // Seconds with an 's', as the tools take them too.
  const held = await heldFrame(browser, base, 2, { word: '2s' });
  check(true, `?t=2s&paused titles the page "frame ${held.frame}", served from ${subFolder}/`, failures);
  check(held.png.startsWith('data:image/png;base64,'), 'pieceFramePNG() gives a data:image/png URL', failures);
  const picture = pixelsOfDataUrl(held.png);
  check(picture.width === 1280 && picture.height === 720,
        `the frame is 1280x720 (it is ${picture.width}x${picture.height})`, failures);
  const heldErrors = errorsIn(held.said);
  check(heldErrors.length === 0, `no error in the console of the held frame${heldErrors.length ? ': ' + heldErrors.join(' | ') : ''}`,
        failures);
  const silent = await held.page.evaluate(() => !window.Module.pieceAudio);
  check(silent, 'a held frame makes no sound (no audio context)', failures);
  await held.page.close();
}

// The tab hidden behind another for two seconds and shown again: the music
// played on, and the frames come back at its position.
async function hiddenAndShown(browser, page, failures) {
  const before = await page.evaluate(() => window.Module.pieceMusicMS);
  const other = await browser.newPage();
  await other.bringToFront();
  const hidden = await page.evaluate(() => document.visibilityState);
  await new Promise(r => setTimeout(r, 2000));
  await page.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'visible');
  await page.waitForFunction(b => window.Module.pieceMusicMS > b + 2000, { timeout: 120_000 }, before)
    .catch(() => {});
  const after = await page.evaluate(() => window.Module.pieceMusicMS);
  check(after >= before + 2000,
        `a tab ${hidden} for 2 s comes back in time with the music (${before} ms, then ${after} ms)`, failures);
  await other.close();
}

// The last seconds of the music (?t=101, of 103): the page says that it
// has ended, and a click plays it again from the start.
async function caseEnding(browser, base, failures) {
  const { page, said } = await openPage(browser, `${base}/index.html?t=101`);
  await page.waitForFunction(() => document.getElementById('line').textContent.startsWith('Click'));
  await page.mouse.click(640, 360);
  const ended = await page
    .waitForFunction(() => document.getElementById('line').textContent.startsWith('The music has ended'),
                     { timeout: 120_000 })
    .then(() => true, () => false);
  const line = await page.$eval('#line', e => e.textContent);
  check(ended, `at the end of the music the page says '${line}'`, failures);
  const errors = errorsIn(said);
  check(errors.length === 0, `no error in the console to the end${errors.length ? ': ' + errors.join(' | ') : ''}`,
        failures);
  if (ended) {
    await Promise.all([page.waitForNavigation(), page.mouse.click(640, 360)]);
    const again = await page
      .waitForFunction(() => document.getElementById('line').textContent.startsWith('Click'), { timeout: 120_000 })
      .then(() => true, () => false);
    const address = new URL(page.url());
    check(again && !address.searchParams.has('t'),
          `a click after the end loads the piece again, to its start (${address.pathname}${address.search})`, failures);
  }
  await page.close();
}

// What a run of capture says and writes.
function runCapture(options, args) {
  if (options.piece) args = [...args, '--piece', options.piece];
  return new Promise((resolve, reject) => {
    const child = spawn(options.capture, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let said = '';
    child.stderr.on('data', d => { said += d; });
    child.on('error', reject);
    child.on('exit', status => resolve({ status, said }));
  });
}

// capture's PNG of frame ceil(S * 60), from the native build.
async function capturedFrame(options, seconds, folder) {
  const file = path.join(folder, `capture-${seconds}.png`);
  if (!fs.existsSync(file)) {
    const { status, said } = await runCapture(options, ['--headless', '--at', String(seconds), '--out', file]);
    if (status !== 0) throw new Error(`capture --at ${seconds} ended with ${status}: ${said}`);
  }
  return decodePNG(fs.readFileSync(file));
}

// Each frame of times against capture's, within the bound of each.
const RGBA32F = 0x8814;
const RGBA16F = 0x881a;

async function compareFrames(browser, base, options, folder, failures, { times, bound, query, hide, buffers }) {
  for (const seconds of times) {
    const reference = await capturedFrame(options, seconds, folder);
    const held = await heldFrame(browser, base, seconds, { query, prepare: stubContext, argument: hide ?? '' });
    // What the textures are, which the console line only tells.
    const formats = await held.page.evaluate(() => window.pieceTextureFormats());
    const half = buffers.includes('GL_RGBA16F');
    check(formats.includes(half ? RGBA16F : RGBA32F) && !formats.includes(half ? RGBA32F : RGBA16F),
          `t=${seconds}${query ?? ''}: the pass buffers are ${half ? 'GL_RGBA16F' : 'GL_RGBA32F'} ` +
          `(textures of internal formats ${formats.map(f => '0x' + f.toString(16)).join(', ')})`, failures);
    const d = difference(pixelsOfDataUrl(held.png), reference);
    const tolerance = bound(seconds);
    const within = d.meanDifference <= tolerance.meanDifference &&
      (tolerance.shareOffBy8 === undefined || d.shareOffBy8 <= tolerance.shareOffBy8) &&
      (tolerance.largest === undefined || d.largest <= tolerance.largest);
    const bounds = [`mean at most ${tolerance.meanDifference}`];
    if (tolerance.shareOffBy8 !== undefined) bounds.push(`at most ${100 * tolerance.shareOffBy8} % off by more than 8`);
    if (tolerance.largest !== undefined) bounds.push(`none off by more than ${tolerance.largest}`);
    check(within,
          `t=${seconds}${query ?? ''}: frame ${held.frame} against capture's: mean difference ${d.meanDifference.toFixed(3)}, ` +
          `${(100 * d.shareOffBy8).toFixed(3)} % of pixels off by more than 8, largest ${d.largest} (${bounds.join(', ')})`,
          failures);
    const said = bufferLine(held.said);
    check(said.includes(buffers), `t=${seconds}${query ?? ''}: the console says '${said}' (${buffers})`, failures);
    if (options.screenshot && seconds === times[0]) {
      // The page as a viewer sees it in a window of another shape: the
      // canvas scaled to fit, black beside it.
      await held.page.setViewport({ width: 1280, height: 800 });
      await held.page.screenshot({ path: options.screenshot });
    }
    await held.page.close();
  }
}

function tolerance(renderer) {
  return renderer === 'swiftshader' ? seconds => swiftShader[seconds] ?? swiftShaderWidest : () => tight;
}

async function caseFrames(browser, base, options, folder, failures) {
  await compareFrames(browser, base, options, folder, failures,
                      { times: options.times, bound: tolerance(options.renderer), buffers: 'GL_RGBA32F' });
}

// Takes away the extensions named (none for ''), or WebGL 2, or the
// compiler's or the linker's success, before the page's code runs; notes
// the internal format of every texture made, as window.pieceTextureFormats.
function stubContext(stub) {
  const texImage2D = WebGL2RenderingContext.prototype.texImage2D;
  const formats = new Set();
  window.pieceTextureFormats = () => Array.from(formats);
  WebGL2RenderingContext.prototype.texImage2D = function (...a) {
    if (a.length === 9) formats.add(a[2]);
    return texImage2D.apply(this, a);
  };
  if (!stub) return;
  // A compiler that refuses every vertex stage, a linker every program.
  if (stub === 'vertexCompile' || stub === 'link') {
    const prototype = WebGL2RenderingContext.prototype;
    const get = stub === 'link' ? 'getProgramParameter' : 'getShaderParameter';
    const status = prototype[get];
    prototype[get] = function (object, parameter) {
      const refused = stub === 'link' ? parameter === this.LINK_STATUS
        : parameter === this.COMPILE_STATUS && status.call(this, object, this.SHADER_TYPE) === this.VERTEX_SHADER;
      return refused ? false : status.call(this, object, parameter);
    };
    return;
  }
  if (stub === 'webgl2') {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return type === 'webgl2' ? null : getContext.call(this, type, ...rest);
    };
    return;
  }
  const hidden = stub.split(',');
  const getExtension = WebGL2RenderingContext.prototype.getExtension;
  WebGL2RenderingContext.prototype.getExtension = function (extension) {
    return hidden.includes(extension) ? null : getExtension.call(this, extension);
  };
  const supported = WebGL2RenderingContext.prototype.getSupportedExtensions;
  WebGL2RenderingContext.prototype.getSupportedExtensions = function () {
    return supported.call(this).filter(e => !hidden.includes(e));
  };
}

async function caseHalf(browser, base, options, folder, failures) {
  const bound = () => oneLevel;
  await compareFrames(browser, base, options, folder, failures,
                      { times: options.times, bound, query: '&buffers=half', buffers: 'GL_RGBA16F (half floats: as ?buffers=half asks)' });
  await compareFrames(browser, base, options, folder, failures, {
    times: options.times, bound, hide: 'OES_texture_float_linear',
    buffers: 'GL_RGBA16F (half floats: this browser does not offer OES_texture_float_linear)',
  });
  // Rendered through EXT_color_buffer_half_float alone.
  await compareFrames(browser, base, options, folder, failures, {
    times: options.times.slice(-1), bound, hide: 'EXT_color_buffer_float',
    buffers: 'GL_RGBA16F (half floats: this browser does not offer EXT_color_buffer_float)',
  });
}

// Stubs that take away what the page needs, one at a time.
const missing = [
  { name: 'EXT_color_buffer_float,EXT_color_buffer_half_float',
    says: 'rendering into floating-point buffers (EXT_color_buffer_float or EXT_color_buffer_half_float)' },
  { name: 'webgl2', says: 'needs WebGL 2' },
  { name: 'vertexCompile', says: 'cannot build what stands in for fixed-function drawing: its vertex stage does not compile' },
  { name: 'link', says: 'cannot build what stands in for fixed-function drawing: its program does not link' },
];

async function caseNoFloat(browser, base, failures) {
  for (const { name, says } of missing) {
    const { page } = await openPage(browser, `${base}/index.html`, { prepare: stubContext, argument: name });
    const shown = await page
      .waitForFunction(() => document.getElementById('fault').textContent !== '', { timeout: 60_000 })
      .then(() => page.$eval('#fault', e => e.textContent), () => '');
    check(shown.includes(says), `without ${name} the page says so: '${shown}'`, failures);
    await page.close();
  }
}

// capture's own words for --at WORD, with the page's parameter in place of
// the option.
async function captureSays(options, word, folder) {
  const { said } = await runCapture(options, ['--at', word, '--out', path.join(folder, 'refused.png')]);
  const first = said.split('\n')[0].replace(/^capture: /, '');
  return first.replace('--at ', '?t=').replace('--at', '?t=');
}

const reloadAdvice = 'Reload the page';
const faults = [
  { name: 'piece.data missing', at: '/fault/missing/piece.data', says: 'piece.data did not load: the server answers 404' },
  { name: 'piece.wasm missing', at: '/fault/missing/piece.wasm', says: 'piece.wasm did not load: the server answers 404' },
  { name: 'piece.js missing', at: '/fault/missing/piece.js', says: 'piece.js did not load: the server answers 404' },
  { name: 'piece.data cut in half', at: '/fault/truncated/piece.data', says: /^piece\.data came incomplete \(\d+ of \d+ bytes\)/ },
  { name: 'piece.wasm cut in half', at: '/fault/truncated/piece.wasm', says: /^piece\.wasm came damaged/ },
  { name: 'piece.js cut in half', at: '/fault/truncated/piece.js', says: /^piece\.js came damaged \(SyntaxError/ },
  { name: '?t=-1', query: '?t=-1', capture: '-1' },
  { name: '?t=abc', query: '?t=abc&paused', capture: 'abc' },
  { name: '?t=1e309', query: '?t=1e309', capture: '1e309' },
  { name: '?t= with a NUL', query: '?t=1%00&paused',
    says: "bad time '1\\0' for ?t=: give seconds, a decimal number of at least 0 with at most six decimals" },
  { name: '?t=99999&paused', query: '?t=99999&paused', capture: '99999' },
  { name: '?buffers=full', query: '?buffers=full', says: '?buffers= takes only half, for half-float buffers' },
];

async function caseFaults(browser, origin, options, folder, failures) {
  for (const c of faults) {
    const expected = c.capture !== undefined ? await captureSays(options, c.capture, folder) : c.says;
    const { page } = await openPage(browser, `${origin}${c.at ?? ''}/index.html${c.query ?? ''}`);
    const shown = await page
      .waitForFunction(() => document.getElementById('fault').textContent !== '', { timeout: 120_000 })
      .then(() => page.$eval('#fault', e => e.textContent), () => '');
    const line = await page.$eval('#line', e => e.textContent);
    const matches = expected instanceof RegExp ? expected.test(shown) : shown.startsWith(expected);
    const advised = c.at === undefined || shown.includes(reloadAdvice);
    check(matches && advised && line === '',
          `${c.name}: the page says '${shown}' (expected ${expected}${c.at ? ', with what to do' : ''}), ` +
          `its line '${line}'`, failures);
    await page.close();
  }
  // A data file that does not load is logged, on the page too, and the
  // piece runs on without it.
  const { page, said } = await openPage(browser, `${origin}/fault/noise/index.html`);
  await page.waitForFunction(() => document.getElementById('line').textContent.startsWith('Click') ||
                             document.getElementById('fault').textContent);
  const notes = await page.$eval('#notes', e => e.textContent);
  const logged = errorsIn(said).find(t => t.includes('noise.png')) ?? '(nothing)';
  check(notes.includes(logged) && logged.startsWith('[error]'),
        `a damaged noise.png: the page shows '${notes}', as the console logs '${logged}'`, failures);
  await page.mouse.click(640, 360);
  const runs = await page.waitForFunction(() => window.Module.pieceMusicMS > 300, { timeout: 120_000 })
    .then(() => true, () => false);
  check(runs, 'a damaged noise.png: the piece runs on after a click', failures);
  await page.close();
}

// The canvas's place on the page, and whether anything scrolls.
function layout(page) {
  return page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    const body = getComputedStyle(document.body);
    return {
      left: r.left, top: r.top, width: r.width, height: r.height, innerWidth, innerHeight,
      scrolls: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
      touchAction: body.touchAction, userSelect: body.userSelect || body.webkitUserSelect,
    };
  });
}

function fitted(l) {
  const width = Math.min(l.innerWidth, l.innerHeight * 16 / 9);
  const height = width * 9 / 16;
  const near = (a, b) => Math.abs(a - b) <= 1;
  return near(l.width, width) && near(l.height, height) && near(l.left, (l.innerWidth - width) / 2) &&
    near(l.top, (l.innerHeight - height) / 2);
}

async function casePhone(browser, base, failures) {
  const portrait = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
  const { page, said } = await openPage(browser, `${base}/index.html`, { viewport: portrait });
  await page.waitForFunction(() => document.getElementById('line').textContent.startsWith('Click or tap'));
  let l = await layout(page);
  check(fitted(l) && !l.scrolls,
        `portrait ${l.innerWidth}x${l.innerHeight}: the canvas is ${l.width}x${l.height} at ${l.left},${l.top}, ` +
        `nothing scrolls (${!l.scrolls})`, failures);
  check(l.touchAction === 'none' && l.userSelect === 'none',
        `taps neither scroll, zoom nor select (touch-action ${l.touchAction}, user-select ${l.userSelect})`, failures);
  await page.touchscreen.tap(195, 422);
  const started = await page
    .waitForFunction(() => window.Module.pieceMusicMS > 300 && window.Module.pieceAudio?.state === 'running',
                     { timeout: 120_000 })
    .then(() => true, () => false);
  check(started, 'a tap starts the piece with its sound (the audio context runs, the music advances)', failures);
  const scrolled = await page.evaluate(() => scrollX + scrollY);
  check(scrolled === 0, `the tap scrolls nothing (${scrolled})`, failures);
  await page.setViewport({ ...portrait, width: 844, height: 390, isLandscape: true });
  await page.waitForFunction(() => innerWidth === 844);
  l = await layout(page);
  check(fitted(l) && !l.scrolls,
        `landscape ${l.innerWidth}x${l.innerHeight}: the canvas is ${l.width}x${l.height} at ${l.left},${l.top}, ` +
        `nothing scrolls (${!l.scrolls})`, failures);
  const button = await page.evaluate(() => ({
    can: Boolean(document.fullscreenEnabled), shown: !document.getElementById('fullscreen').hidden,
  }));
  check(button.can === button.shown, `the fullscreen button is shown (${button.shown}) where the page can go fullscreen (${button.can})`,
        failures);
  const errors = errorsIn(said);
  check(errors.length === 0, `no error in the console${errors.length ? ': ' + errors.join(' | ') : ''}`, failures);
  await page.close();
  // A browser that cannot go fullscreen, as some phones': no button.
  const { page: phone } = await openPage(browser, `${base}/index.html`, {
    viewport: portrait,
    prepare: () => Object.defineProperty(Document.prototype, 'fullscreenEnabled', { get: () => false }),
  });
  await phone.waitForFunction(() => document.getElementById('line').textContent.startsWith('Click or tap'));
  const hidden = await phone.evaluate(() => document.getElementById('fullscreen').hidden);
  check(hidden, 'where the page cannot go fullscreen the button is not shown', failures);
  await phone.close();
}

// The browser's display asks for at most HZ frames a second, as a slow
// device's would; window.pieceShownFrames counts the frames it asked for.
function slowDisplay(hz) {
  const native = window.requestAnimationFrame.bind(window);
  window.pieceShownFrames = 0;
  window.requestAnimationFrame = callback =>
    native(() => setTimeout(() => native(now => { ++window.pieceShownFrames; callback(now); }), 1000 / hz));
}

// The whole music from its start, in real time: no error on the console,
// the page's memory (the program's heap and chromium's JavaScript heap,
// every 10 s) as it was after the first seconds, and the end as the page
// tells it.
async function casePlaythrough(browser, base, failures) {
  // A frame every two seconds: the page is played through as it is, over
  // the music's own clock, for a fraction of the processor time (the memory
  // and the end are what this case judges; the frames, the other cases).
  const { page, said } = await openPage(browser, `${base}/index.html`, { prepare: slowDisplay, argument: 0.5 });
  await page.waitForFunction(() => document.getElementById('line').textContent.startsWith('Click'));
  await page.mouse.click(640, 360);
  const memory = () => page.evaluate(() => ({
    ms: window.Module.pieceMusicMS, heap: window.Module.HEAP8?.length ?? 0,
    js: performance.memory?.usedJSHeapSize ?? 0, frames: window.pieceShownFrames,
    inUse: window.Module._ofWebHeapInUse(),
  }));
  const samples = [];
  for (;;) {
    await new Promise(r => setTimeout(r, 10_000));
    const line = await page.$eval('#line', e => e.textContent);
    samples.push(await memory());
    if (line.startsWith('The music has ended') || samples.length > 30) break;
  }
  const line = await page.$eval('#line', e => e.textContent);
  check(line.startsWith('The music has ended'), `after ${samples.length * 10} s the page says '${line}'`, failures);
  // Until the end, which takes the position back to 0.
  const positions = samples.slice(0, -1).map(m => m.ms);
  // Some 50 frames, fewer on a busy machine.
  check(positions.every((ms, i) => i === 0 || ms > positions[i - 1]) && samples.at(-1).frames >= 20,
        `the music's position goes forward over at least 20 frames (${positions.join(', ')} ms; ` +
        `${samples.at(-1).frames} frames)`, failures);
  // The JavaScript heap against its lowest, which a collection has cleared.
  const first = samples[1] ?? samples[0];
  const last = samples[samples.length - 1];
  const lowest = Math.min(...samples.map(m => m.js));
  const mb = n => (n / 1e6).toFixed(1);
  console.log(samples.map(m => `${m.ms} ms: heap ${mb(m.heap)} MB, ${m.inUse} bytes in use, JavaScript ${mb(m.js)} MB, ${m.frames} frames`).join('\n'));
  // What the program holds is the same from frame to frame: a frame that
  // kept 1 kB more would show as 50 kB by the end.
  check(last.heap === first.heap && last.inUse <= first.inUse + 32_768 && last.js <= lowest * 1.25 + 2e6,
        `the memory stays flat (heap ${mb(first.heap)} then ${mb(last.heap)} MB, of which ` +
        `${first.inUse} then ${last.inUse} bytes in use; JavaScript at least ${mb(lowest)}, ` +
        `at the end ${mb(last.js)} MB)`, failures);
  const errors = errorsIn(said);
  check(errors.length === 0, `no error in the console${errors.length ? ': ' + errors.join(' | ') : ''}`, failures);
  await page.close();
}

async function caseBench(browser, base, options) {
  const started = Date.now();
  const query = options.buffers ? '?buffers=half' : '';
  const { page, said } = await openPage(browser, `${base}/index.html${query}`);
  await page.waitForFunction(() => window.Module.pieceMusicMS !== undefined);
  const firstFrame = (Date.now() - started) / 1000;
  await page.mouse.click(640, 360);
  const fps = await page.evaluate(() => new Promise(resolve => {
    let frames = 0;
    const start = performance.now();
    const tick = () => {
      ++frames;
      if (performance.now() - start < 10_000) requestAnimationFrame(tick);
      else resolve(frames / ((performance.now() - start) / 1000));
    };
    requestAnimationFrame(tick);
  }));
  let bytes = 0;
  for (const f of fs.readdirSync(options.site)) bytes += fs.statSync(path.join(options.site, f)).size;
  console.log(`page: ${fps.toFixed(2)} frames a second; ${bytes} bytes; first frame ${firstFrame.toFixed(2)} s after load; ` +
              `${options.renderer}; ${bufferLine(said)}`);
}

const options = parseArguments(process.argv.slice(2));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'piece-web-'));
let browser;
let server;
const failures = [];
try {
  server = await serve(options.site);
  const origin = `http://127.0.0.1:${server.address().port}`;
  browser = options.case === 'firefox' ? await launchFirefox(folder) : await launchChromium(folder, options.renderer);
  if (options.case === 'load') await caseLoad(browser, origin, failures);
  if (options.case === 'frames') await caseFrames(browser, origin, options, folder, failures);
  if (options.case === 'half') await caseHalf(browser, origin, options, folder, failures);
  if (options.case === 'nofloat') await caseNoFloat(browser, origin, failures);
  if (options.case === 'faults') await caseFaults(browser, origin, options, folder, failures);
  if (options.case === 'phone') await casePhone(browser, origin + subFolder, failures);
  if (options.case === 'firefox') {
    await caseLoad(browser, origin, failures, { soundful: false });
    await compareFrames(browser, origin, options, folder, failures, { times: options.times, bound: () => tight, buffers: 'GL_RGBA32F' });
  }
  if (options.case === 'playthrough') await casePlaythrough(browser, origin, failures);
  if (options.case === 'bench') await caseBench(browser, origin, options);
} catch (error) {
  failures.push(String(error?.stack ?? error));
  console.log(`FAIL: ${error?.stack ?? error}`);
} finally {
  await browser?.close().catch(() => {});
  server?.close();
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failures.length ? 1 : 0);

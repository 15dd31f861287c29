#!/usr/bin/env node
// Usage: tests/web/webTest.mjs CASE --site DIR [OPTIONS]
//
// The piece's page (scripts/build-web.sh builds DIR, out/web/) in Debian's
// chromium, headless on its software renderer, driven over the DevTools
// protocol. The page is served from DIR by a static server of this
// driver's own on 127.0.0.1; nothing else is reached and no browser is
// downloaded.
//
// Cases:
//   load       the page loads with no error in the console, holds the still
//              picture of time 0 until a click, and after a click the music
//              position advances; ?t=S&paused titles the page "frame K" and
//              pieceFramePNG() gives a 1280x720 PNG
//   frames     frames at --times through pieceFramePNG(), each against the
//              PNG of the same frame from the native capture (--capture),
//              within the tolerance stated below; --screenshot FILE.png
//              keeps the page of the first one, as a browser window of
//              1280x800 shows it
//   nofloat    a browser without float rendering, or without WebGL 2, shows
//              the message that names what is missing (a stub context); one
//              whose compiler or linker refuses the stand-in for
//              fixed-function drawing says that it cannot build it
//   bench      frames a second of the page playing, the page's bytes and the
//              time from load to the first frame, printed (no verdict)
//
// Options:
//   --site DIR         the built page (required)
//   --capture FILE     the native capture tool (frames)
//   --piece DIR        the piece's folder for capture (frames; default: its own)
//   --times S,S,...    the times in seconds (frames; default 0.05,11,40)
//   --screenshot FILE  keep the page of the first frame as FILE.png (frames)
//   -h, --help         this text
//
// The tolerance of frames, per time, from measuring the two renderers of
// these float programs (Mesa's llvmpipe natively, SwiftShader in the
// browser): the mean difference of a channel (of 255) and the share of
// pixels off by more than 8 in any channel, at most half as much again as
// measured (0.05 s: 1.12 and 0 %; 11 s: 3.24 and 11.0 %; 40 s: 4.34 and
// 5.5 %). The pattern field's iteration and the overlay's hit test magnify
// the renderers' differing sines and cosines into edges that move by a
// pixel; two frames 1/60 s apart differ by 7.7 (40 s) and 9.2 (11 s), well
// outside. Another time is held to the widest of these.
//
// Environment: PIECE_CHROMIUM, the browser (default: chromium on PATH).
//
// Exit codes: 0 the case passed; 1 it failed; 2 a wrong command line.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const usage = 'tests/web/webTest.mjs';
const tolerances = {
  0.05: { meanDifference: 1.7, shareOffBy8: 0.005 },
  11: { meanDifference: 4.9, shareOffBy8: 0.165 },
  40: { meanDifference: 6.5, shareOffBy8: 0.083 },
};
const widest = { meanDifference: 6.5, shareOffBy8: 0.165 };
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
  const options = { times: [0.05, 11, 40] };
  const valued = new Set(['--site', '--capture', '--piece', '--times', '--screenshot']);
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
  if (!['load', 'frames', 'nofloat', 'bench'].includes(options.case ?? ''))
    usageError(options.case ? `unknown case '${options.case}'` : 'no case given');
  if (!options.site) usageError('--site DIR is required');
  if (!fs.existsSync(path.join(options.site, 'index.html')))
    usageError(`${options.site} holds no index.html: build it with scripts/build-web.sh`);
  if (typeof options.times === 'string') {
    options.times = options.times.split(',').map(Number);
    if (options.times.some(t => !Number.isFinite(t) || t < 0)) usageError('--times takes seconds, as 2,31.5');
  }
  if (options.case === 'frames' && !options.capture) usageError('frames needs --capture FILE');
  return options;
}

// The browser: PIECE_CHROMIUM, or chromium on PATH.
function findChromium() {
  if (process.env.PIECE_CHROMIUM) return process.env.PIECE_CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(':')) {
    const candidate = path.join(folder || '.', 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error('chromium is not on PATH (install it with scripts/deps.sh --web, or set PIECE_CHROMIUM)');
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// The folder, as any static host serves it.
function serve(folder) {
  const root = fs.realpathSync(folder);
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function launch(folder) {
  const args = [
    '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-quic', '--autoplay-policy=user-gesture-required',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: findChromium(), headless: true, args, userDataDir: path.join(folder, 'profile'),
    protocolTimeout: pageTimeoutMs,
  });
}

// A page that records what its console says.
async function openPage(browser, url, prepare, argument) {
  const page = await browser.newPage();
  page.setDefaultTimeout(pageTimeoutMs);
  const said = [];
  page.on('console', m => said.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', e => said.push({ type: 'error', text: e.message }));
  if (prepare) await page.evaluateOnNewDocument(prepare, argument);
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(url);
  return { page, said };
}

function errorsIn(said) {
  return said.filter(m => m.type === 'error').map(m => m.text);
}

// Pixels of a PNG data URL, decoded by the browser without colour
// conversion: { width, height, data } with 4 bytes a pixel.
async function decode(page, dataUrl) {
  return page.evaluate(async url => {
    const blob = await (await fetch(url)).blob();
    const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return { width: bitmap.width, height: bitmap.height, data: Array.from(pixels) };
  }, dataUrl);
}

function difference(a, b) {
  let sum = 0;
  let off = 0;
  const pixels = a.width * a.height;
  for (let p = 0; p < pixels; ++p) {
    let worst = 0;
    for (let c = 0; c < 3; ++c) {
      const d = Math.abs(a.data[p * 4 + c] - b.data[p * 4 + c]);
      sum += d;
      worst = Math.max(worst, d);
    }
    if (worst > 8) ++off;
  }
  return { meanDifference: sum / (pixels * 3), shareOffBy8: off / pixels };
}

async function heldFrame(browser, base, seconds) {
  const { page, said } = await openPage(browser, `${base}/index.html?t=${seconds}&paused`);
  const frame = Math.ceil(Math.round(seconds * 60 * 1e6) / 1e6);
  await page.waitForFunction(f => document.title === `frame ${f}`, {}, frame);
  const png = await page.evaluate(() => window.pieceFramePNG());
  return { page, said, frame, png };
}

function check(condition, message, failures) {
  console.log(`${condition ? 'ok' : 'FAIL'}: ${message}`);
  if (!condition) failures.push(message);
}

async function caseLoad(browser, base, failures) {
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
  const line = await page.$eval('#line', e => e.textContent);
  check(line === '', `the click takes the line away (it says '${line}')`, failures);
  const errors = errorsIn(said);
  check(errors.length === 0, `no error in the console${errors.length ? ': ' + errors.join(' | ') : ''}`, failures);
  await page.close();

  const held = await heldFrame(browser, base, 2);
  check(true, `?t=2&paused titles the page "frame ${held.frame}"`, failures);
  check(held.png.startsWith('data:image/png;base64,'), 'pieceFramePNG() gives a data:image/png URL', failures);
  const picture = await decode(held.page, held.png);
  check(picture.width === 1280 && picture.height === 720,
        `the frame is 1280x720 (it is ${picture.width}x${picture.height})`, failures);
  const heldErrors = errorsIn(held.said);
  check(heldErrors.length === 0, `no error in the console of the held frame${heldErrors.length ? ': ' + heldErrors.join(' | ') : ''}`,
        failures);
  const silent = await held.page.evaluate(() => !window.Module.pieceAudio);
  check(silent, 'a held frame makes no sound (no audio context)', failures);
}

// capture's PNG of frame ceil(S * 60), from the native build.
function capturedFrame(options, seconds, folder) {
  const out = path.join(folder, `capture-${seconds}`) + '/';
  const args = ['--headless', '--from', String(seconds), '--to', (seconds + 0.01).toFixed(4), '--out', out];
  if (options.piece) args.push('--piece', options.piece);
  return new Promise((resolve, reject) => {
    const child = spawn(options.capture, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', status => {
      if (status !== 0) return reject(new Error(`capture ended with ${status}`));
      const files = fs.readdirSync(out).filter(f => f.endsWith('.png'));
      if (files.length !== 1) return reject(new Error(`capture wrote ${files.length} frames, not one`));
      resolve({ frame: Number(path.basename(files[0], '.png')), png: fs.readFileSync(path.join(out, files[0])) });
    });
  });
}

async function caseFrames(browser, base, options, folder, failures) {
  for (const seconds of options.times) {
    const reference = await capturedFrame(options, seconds, folder);
    const held = await heldFrame(browser, base, seconds);
    check(held.frame === reference.frame, `t=${seconds}: the page and capture show frame ${held.frame}`, failures);
    const mine = await decode(held.page, held.png);
    const theirs = await decode(held.page, 'data:image/png;base64,' + reference.png.toString('base64'));
    const d = difference(mine, theirs);
    const tolerance = tolerances[seconds] ?? widest;
    const within = d.meanDifference <= tolerance.meanDifference && d.shareOffBy8 <= tolerance.shareOffBy8;
    check(within,
          `t=${seconds}: mean difference ${d.meanDifference.toFixed(3)} (at most ${tolerance.meanDifference}), ` +
          `${(100 * d.shareOffBy8).toFixed(3)} % of pixels off by more than 8 (at most ${100 * tolerance.shareOffBy8} %)`,
          failures);
    if (options.screenshot && seconds === options.times[0]) {
      // The page as a viewer sees it in a window of another shape: the
      // canvas scaled to fit, black beside it.
      await held.page.setViewport({ width: 1280, height: 800 });
      await held.page.screenshot({ path: options.screenshot });
    }
    await held.page.close();
  }
}

// Stubs that take away what the page needs, one at a time.
const missing = [
  { name: 'EXT_color_buffer_float', says: 'EXT_color_buffer_float' },
  { name: 'OES_texture_float_linear', says: 'OES_texture_float_linear' },
  { name: 'webgl2', says: 'needs WebGL 2' },
  { name: 'vertexCompile', says: 'cannot build what stands in for fixed-function drawing: its vertex stage does not compile' },
  { name: 'link', says: 'cannot build what stands in for fixed-function drawing: its program does not link' },
];

async function caseNoFloat(browser, base, failures) {
  for (const { name, says } of missing) {
    const { page } = await openPage(browser, `${base}/index.html`, stub => {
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
      const getExtension = WebGL2RenderingContext.prototype.getExtension;
      WebGL2RenderingContext.prototype.getExtension = function (extension) {
        return extension === stub ? null : getExtension.call(this, extension);
      };
      const supported = WebGL2RenderingContext.prototype.getSupportedExtensions;
      WebGL2RenderingContext.prototype.getSupportedExtensions = function () {
        return supported.call(this).filter(e => e !== stub);
      };
    }, name);
    const shown = await page
      .waitForFunction(() => document.getElementById('fault').textContent !== '', { timeout: 60_000 })
      .then(() => page.$eval('#fault', e => e.textContent), () => '');
    check(shown.includes(says), `without ${name} the page says so: '${shown}'`, failures);
    await page.close();
  }
}

async function caseBench(browser, base) {
  const started = Date.now();
  const { page } = await openPage(browser, `${base}/index.html`);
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
  console.log(`page: ${fps.toFixed(2)} frames a second; ${bytes} bytes; first frame ${firstFrame.toFixed(2)} s after load`);
}

const options = parseArguments(process.argv.slice(2));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'piece-web-'));
let browser;
let server;
const failures = [];
try {
  server = await serve(options.site);
  const base = `http://127.0.0.1:${server.address().port}`;
  browser = await launch(folder);
  if (options.case === 'load') await caseLoad(browser, base, failures);
  if (options.case === 'frames') await caseFrames(browser, base, options, folder, failures);
  if (options.case === 'nofloat') await caseNoFloat(browser, base, failures);
  if (options.case === 'bench') await caseBench(browser, base);
} catch (error) {
  failures.push(String(error?.stack ?? error));
  console.log(`FAIL: ${error?.stack ?? error}`);
} finally {
  await browser?.close().catch(() => {});
  server?.close();
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failures.length ? 1 : 0);

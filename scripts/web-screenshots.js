#!/usr/bin/env node
// Screenshots of the page playing in headless Chromium, for the review
// pictures: drives the browser over its DevTools pipe (no packages needed).
//   node scripts/web-screenshots.js URL MS:FILE[:KEY] ...
// waits MS milliseconds after the previous shot (or the start), presses KEY
// (a KeyboardEvent.key such as Tab) when given, and writes FILE.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [url, ...shots] = process.argv.slice(2);
if (!url || shots.length === 0) {
  console.error('usage: web-screenshots.js URL MS:FILE[:KEY] ...');
  process.exit(2);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orvelle-shots-'));
const args = ['--headless', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--disable-quic', '--autoplay-policy=no-user-gesture-required',
  '--window-size=960,720', '--hide-scrollbars', '--remote-debugging-pipe',
  '--user-data-dir=' + profile];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = spawn(process.env.CHROMIUM || 'chromium', args,
  {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe']});

let nextId = 0;
let pending = '';
const waiting = new Map();
browser.stdio[4].on('data', (chunk) => {
  pending += chunk.toString();
  for (let end; (end = pending.indexOf('\0')) >= 0;) {
    const message = JSON.parse(pending.slice(0, end));
    pending = pending.slice(end + 1);
    const done = waiting.get(message.id);
    if (!done) continue;
    waiting.delete(message.id);
    if (message.error) done.reject(new Error(JSON.stringify(message.error)));
    else done.resolve(message.result);
  }
});

function send(method, params = {}, sessionId = undefined) {
  return new Promise((resolve, reject) => {
    const message = {id: ++nextId, method, params};
    if (sessionId) message.sessionId = sessionId;
    waiting.set(message.id, {resolve, reject});
    browser.stdio[3].write(JSON.stringify(message) + '\0');
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

(async () => {
  const {targetId} = await send('Target.createTarget', {url: 'about:blank'});
  const {sessionId} = await send('Target.attachToTarget', {targetId, flatten: true});
  await send('Page.navigate', {url}, sessionId);
  for (const shot of shots) {
    const [ms, file, key] = shot.split(':');
    await sleep(Number(ms));
    if (key) {
      for (const type of ['keyDown', 'keyUp'])
        await send('Input.dispatchKeyEvent', {type, key, code: key}, sessionId);
    }
    const {data} = await send('Page.captureScreenshot', {format: 'png'}, sessionId);
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
    console.log('wrote ' + file);
  }
  // The browser may still write its profile while it ends.
  browser.on('exit', () => {
    try {
      fs.rmSync(profile, {recursive: true, force: true});
    } catch (error) {
      console.error('web-screenshots.js: ' + profile + ' stays: ' + error.message);
    }
  });
  browser.kill();
})().catch((error) => {
  console.error('web-screenshots.js: ' + error.message);
  browser.kill();
  process.exit(1);
});

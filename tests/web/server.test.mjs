// scripts/serve-web.mjs as its own process, under real clients: what it answers, and that it
// stays up and closes every file whatever the clients and the folder do.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { kContentSecurityPolicy } from '../../scripts/serve-web.mjs';
import { scratch, sourceDir } from './support.mjs';

const script = path.join(sourceDir, 'scripts', 'serve-web.mjs');
const kBig = 48 << 20; // larger than any socket buffer, so a download that is not read stays open
const asRoot = process.getuid?.() === 0;
// Root reads any file: the server runs as nobody there, so that a file without read permission
// is one it may not read.
const kNobody = 65534;

// The server on any free port over dir, dying with this process: { pid, port, child, stderr() }.
async function startServer(dir, { openFiles } = {}) {
  const command = ['setpriv', '--pdeathsig', 'KILL'];
  if (asRoot) command.push('--reuid', String(kNobody), '--regid', String(kNobody), '--clear-groups');
  if (openFiles) command.unshift('prlimit', `--nofile=${openFiles}:${openFiles}`);
  const child = spawn(command[0], [...command.slice(1), process.execPath, script, '--port', '0', dir], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (match) resolve(Number(match[1]));
    });
    child.once('exit', (code) => reject(new Error(`the server exited with ${code}: ${stderr}`)));
  });
  return { pid: child.pid, port, child, alive: () => child.exitCode === null && child.signalCode === null, stderr: () => stderr };
}

function stopServer(server) {
  if (server?.alive()) server.child.kill('SIGKILL');
}

// One request with a real client; the whole answer, or the error that ended it. A host of null
// sends no Host header at all.
function request(port, target, { method = 'GET', headers = {} } = {}) {
  return new Promise((resolve) => {
    const all = Object.fromEntries(Object.entries({ host: `127.0.0.1:${port}`, ...headers }).filter(([, v]) => v !== null));
    const req = http.request({ host: '127.0.0.1', port, path: target, method, headers: all, setHost: false, agent: false });
    req.on('response', (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
      response.on('error', (error) => resolve({ status: response.statusCode, error }));
      response.on('aborted', () => resolve({ status: response.statusCode, error: new Error('aborted') }));
    });
    req.on('error', (error) => resolve({ error }));
    req.end();
  });
}

// A download begun and then dropped once its first bytes came.
function abortedDownload(port, target) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: target, agent: false });
    req.on('response', (response) => {
      response.once('data', () => {
        req.destroy();
        resolve(response.statusCode);
      });
    });
    req.on('error', () => resolve(null));
  });
}

// A download begun and held: its first bytes read, the rest left waiting. Ends when told.
function heldDownload(port, target, agent = false) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: target, agent });
    req.on('response', (response) => {
      response.once('data', (chunk) => {
        response.pause();
        resolve({ status: response.statusCode, response, first: chunk.length, drop: () => req.destroy() });
      });
    });
    req.on('error', (error) => resolve({ error, drop: () => {} }));
  });
}

const openDescriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

async function until(check, what, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

let dir;
let removeDir;
let server;
const small = Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 7) & 0xff));

before(async () => {
  [dir, removeDir] = scratch();
  chmodSync(dir, 0o755);
  writeFileSync(path.join(dir, 'small.bin'), small);
  writeFileSync(path.join(dir, 'index.html'), '<!doctype html>\n');
  writeFileSync(path.join(dir, 'big.bin'), '');
  truncateSync(path.join(dir, 'big.bin'), kBig);
  mkdirSync(path.join(dir, 'sub'));
  writeFileSync(path.join(dir, 'sub', 'index.html'), 'sub\n');
  writeFileSync(path.join(dir, 'locked.bin'), small);
  chmodSync(path.join(dir, 'locked.bin'), 0);
  const [outside, removeOutside] = scratch();
  chmodSync(outside, 0o755);
  writeFileSync(path.join(outside, 'secret'), 'secret\n');
  symlinkSync(path.join(outside, 'secret'), path.join(dir, 'link-out'));
  after(removeOutside);
  server = await startServer(dir);
});

after(() => {
  stopServer(server);
  removeDir?.();
});

describe('the web server answers', () => {
  const cases = [
    { what: 'a file', target: '/small.bin', status: 200, body: small },
    { what: 'a folder\'s index', target: '/sub/', status: 200, body: Buffer.from('sub\n') },
    { what: 'a folder without its slash, with the way to it', target: '/sub?x=1', status: 301, location: '/sub/?x=1' },
    { what: 'HEAD with the length and no body', method: 'HEAD', target: '/small.bin', status: 200, body: Buffer.alloc(0), length: '1000' },
    { what: 'another method with Allow', method: 'POST', target: '/small.bin', status: 405, allow: 'GET, HEAD' },
    { what: 'a name that leads out of the folder', target: '/../../etc/passwd', status: 404 },
    { what: 'an escaped name that leads out', target: '/%2e%2e/%2e%2e/etc/passwd', status: 404 },
    { what: 'a link out of the folder', target: '/link-out', status: 404 },
    { what: 'a missing file', target: '/none', status: 404 },
    { what: 'a file it may not read', target: '/locked.bin', status: 403 },
    { what: 'another name for 127.0.0.1 (DNS rebinding)', target: '/small.bin', headers: { host: 'evil.example:PORT' }, status: 403 },
    { what: 'the right name at another port', target: '/small.bin', headers: { host: '127.0.0.1:1' }, status: 403 },
    { what: 'localhost', target: '/small.bin', headers: { host: 'LocalHost:PORT' }, status: 200, body: small },
    // node's own answer, before the server sees the request
    { what: 'no name at all', target: '/small.bin', headers: { host: null }, status: 400, nodes: true },
    { what: 'a range', target: '/small.bin', headers: { range: 'bytes=10-19' }, status: 206, body: small.subarray(10, 20), contentRange: 'bytes 10-19/1000' },
    { what: 'a range from a place to the end', target: '/small.bin', headers: { range: 'bytes=990-' }, status: 206, body: small.subarray(990), contentRange: 'bytes 990-999/1000' },
    { what: 'the last bytes', target: '/small.bin', headers: { range: 'bytes=-5' }, status: 206, body: small.subarray(995), contentRange: 'bytes 995-999/1000' },
    { what: 'a range past the end, cut at the end', target: '/small.bin', headers: { range: 'bytes=998-5000' }, status: 206, body: small.subarray(998), contentRange: 'bytes 998-999/1000' },
    { what: 'a range wholly past the end', target: '/small.bin', headers: { range: 'bytes=1000-' }, status: 416, contentRange: 'bytes */1000' },
    { what: 'several ranges, as the whole file', target: '/small.bin', headers: { range: 'bytes=0-1,5-6' }, status: 200, body: small },
    { what: 'a range of another version, as the whole file', target: '/small.bin', headers: { range: 'bytes=0-9', 'if-range': '"other"' }, status: 200, body: small },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const headers = Object.fromEntries(Object.entries(c.headers || {}).map(([k, v]) => [k, v?.replace('PORT', server.port) ?? v]));
      const got = await request(server.port, c.target, { method: c.method, headers });
      assert.equal(got.error, undefined);
      assert.equal(got.status, c.status);
      if (c.body) assert.deepEqual(got.body, c.body);
      if (c.length) assert.equal(got.headers['content-length'], c.length);
      if (c.allow) assert.equal(got.headers.allow, c.allow);
      if (c.location) assert.equal(got.headers.location, c.location);
      if (c.contentRange) assert.equal(got.headers['content-range'], c.contentRange);
      if (!c.nodes) assert.equal(got.headers['content-security-policy'], kContentSecurityPolicy);
    });
  }

  test('with the page\'s own policy, and frames allowed on any site', async () => {
    const page = readFileSync(path.join(sourceDir, 'src', 'platform', 'web', 'page', 'index.html'), 'utf8');
    const meta = /http-equiv="Content-Security-Policy"\s+content="([^"]+)"/.exec(page)[1];
    const got = await request(server.port, '/');
    assert.equal(got.headers['content-security-policy'], `${meta}; frame-ancestors *`);
    assert.equal(got.headers['x-frame-options'], undefined);
  });

  test('unchanged to a client that has the file, and with the file once it changed', async () => {
    const first = await request(server.port, '/small.bin');
    const again = await request(server.port, '/small.bin', { headers: { 'if-none-match': first.headers.etag } });
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
    const other = await request(server.port, '/small.bin', { headers: { 'if-none-match': '"0-0"' } });
    assert.deepEqual(other.body, small);
  });
});

describe('the web server stays up and closes its files', () => {
  test('after 200 aborted downloads, with as many descriptors as before', async () => {
    await request(server.port, '/small.bin');
    const before = openDescriptors(server.pid);
    const statuses = await Promise.all(Array.from({ length: 200 }, () => abortedDownload(server.port, '/big.bin')));
    assert.deepEqual(new Set(statuses), new Set([200]));
    await until(() => openDescriptors(server.pid) <= before, `${openDescriptors(server.pid)} descriptors to fall to ${before}`);
    assert.equal((await request(server.port, '/small.bin')).status, 200);
  });

  test('with the whole file as it was opened when it is removed mid-download, and 404 after', async () => {
    const file = path.join(dir, 'going.bin');
    writeFileSync(file, Buffer.alloc(kBig, 7));
    const held = await heldDownload(server.port, '/going.bin');
    rmSync(file);
    let received = 0;
    const done = new Promise((resolve) => {
      held.response.on('data', (chunk) => (received += chunk.length));
      held.response.on('end', resolve);
    });
    held.response.resume();
    await done;
    assert.equal(held.first + received, kBig);
    assert.equal((await request(server.port, '/going.bin')).status, 404);
  });

  test('and ends the connection when a file is cut short mid-download, rather than leave it waiting', async () => {
    const file = path.join(dir, 'cut.bin');
    writeFileSync(file, Buffer.alloc(kBig, 9));
    // On a connection kept open for more requests, as browsers keep theirs: one that closes
    // after each answer would end anyway.
    const agent = new http.Agent({ keepAlive: true });
    const held = await heldDownload(server.port, '/cut.bin', agent);
    truncateSync(file, 4096);
    let timer;
    const ended = new Promise((resolve) => {
      held.response.on('end', () => resolve('complete'));
      held.response.on('aborted', () => resolve('aborted'));
      held.response.on('error', () => resolve('aborted'));
      // Well short of the 5 s after which node closes an idle connection by itself.
      timer = setTimeout(() => resolve('left waiting'), 3000);
    });
    held.response.resume();
    assert.equal(await ended, 'aborted');
    clearTimeout(timer);
    agent.destroy();
    rmSync(file);
  });

  test('while the site is replaced again and again under 20 clients, as scripts/build-web.sh does', async () => {
    const site = path.join(dir, 'site');
    const versions = [Buffer.alloc(300000, 1), Buffer.alloc(200000, 2)];
    const make = (at, version) => {
      mkdirSync(at);
      writeFileSync(path.join(at, 'intro.wasm'), versions[version]);
    };
    make(site, 0);
    let replacing = true;
    const replacer = (async () => {
      for (let i = 0; replacing; ++i) {
        make(`${site}.new`, i % 2);
        rmSync(site, { recursive: true, force: true });
        renameSync(`${site}.new`, site);
        await new Promise((r) => setImmediate(r));
      }
    })();
    const answers = { 200: 0, 404: 0 };
    const client = async () => {
      for (let i = 0; i < 25; ++i) {
        const got = await request(server.port, '/site/intro.wasm');
        assert.equal(got.error, undefined);
        answers[got.status] = (answers[got.status] ?? 0) + 1;
        if (got.status === 200) assert.ok(got.body.equals(versions[0]) || got.body.equals(versions[1]), 'a whole version');
      }
    };
    await Promise.all(Array.from({ length: 20 }, client));
    replacing = false;
    await replacer;
    // Each request found a whole version, or none between the removal and the renaming.
    assert.deepEqual(Object.keys(answers).filter((code) => code !== '200' && code !== '404'), []);
    assert.equal(answers[200] + answers[404], 500);
    assert.ok(server.alive());
    rmSync(site, { recursive: true, force: true });
  });

  test('when it runs out of descriptors, and serves again once they are back', async () => {
    const limited = await startServer(dir, { openFiles: 40 });
    try {
      await request(limited.port, '/small.bin');
      // Each held download keeps a socket and a file open, so that the limit is reached.
      const held = await Promise.all(Array.from({ length: 30 }, () => heldDownload(limited.port, '/big.bin')));
      const refused = await request(limited.port, '/small.bin');
      const turnedAway = [...held, refused].filter((h) => h.error || h.status === 503);
      assert.ok(turnedAway.length > 0, 'the limit was reached');
      assert.ok(limited.alive(), limited.stderr());
      held.forEach((h) => h.drop());
      await until(() => openDescriptors(limited.pid) < 30, 'the descriptors to come back');
      const got = await request(limited.port, '/small.bin');
      assert.deepEqual(got.body, small);
      assert.ok(limited.alive(), limited.stderr());
    } finally {
      stopServer(limited);
    }
  });
});

describe('the web server refuses', () => {
  const cases = [
    { args: ['--port', ''], message: /--port takes a number from 0 to 65535 .*not ''/ },
    { args: ['--port', 'abc'], message: /not 'abc'/ },
    { args: ['--port', '65536'], message: /not '65536'/ },
    { args: ['--port=-1'], message: /not '-1'/ },
    { args: ['--port'], message: /--port needs a number/ },
    { args: ['--port', '0', '/nonexistent-site'], message: /no site at '\/nonexistent-site'/ },
    { args: ['--what'], message: /unexpected argument '--what'/ },
  ];
  for (const c of cases) {
    test(`${JSON.stringify(c.args)} with one line on stderr`, () => {
      const run = spawnSync(process.execPath, [script, ...c.args], { encoding: 'utf8', timeout: 10000 });
      assert.equal(run.status, 1);
      assert.match(run.stderr, c.message);
      assert.equal(run.stderr.trim().split('\n').length, 1, run.stderr);
      assert.equal(run.stdout, '');
    });
  }

  test('a port in use, saying so', () => {
    const run = spawnSync(process.execPath, [script, '--port', String(server.port), dir], { encoding: 'utf8', timeout: 10000 });
    assert.equal(run.status, 1);
    assert.equal(run.stderr, `serve-web: port ${server.port} is in use (--port N picks another)\n`);
  });
});

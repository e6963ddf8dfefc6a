// The web server under load: requests a second at 500 clients (wrk), its resident memory before
// and after 50,000 requests, and its descriptors after 1,000 aborted downloads; beside the same
// figures of a peer server script, run in turn with it in the same call.
//
//   node bench/serve_bench.mjs [--peer OTHER.mjs] [--rounds N]   (after scripts/build-web.sh)
//
// For a peer, the server as it was:  git show REV:scripts/serve-web.mjs > /tmp/old-serve.mjs
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(here, '..');
const site = path.join(process.env.INTRO_WEB_BUILD || path.join(sourceDir, 'build-web'), 'site');
const ours = path.join(sourceDir, 'scripts', 'serve-web.mjs');

const args = process.argv.slice(2);
const peer = args.includes('--peer') ? path.resolve(args[args.indexOf('--peer') + 1]) : null;
const rounds = args.includes('--rounds') ? Number(args[args.indexOf('--rounds') + 1]) : 3;
const kClients = 500;
const kRequests = 50000;
const kAborts = 1000;

if (spawnSync('wrk', ['--version']).error) {
  console.error('serve_bench: wrk is not installed (scripts/setup.sh installs it)');
  process.exit(1);
}

// A server process over the site on a free port, with room for 500 clients and more.
async function start(script) {
  const child = spawn('prlimit', ['--nofile=8192:8192', process.execPath, script, '--port', '0', site], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /127\.0\.0\.1:(\d+)/.exec(out);
      if (match) resolve(Number(match[1]));
    });
    child.once('exit', (code) => reject(new Error(`${script} exited with ${code}`)));
  });
  return { child, port, pid: child.pid };
}

const stop = (server) => server.child.kill('SIGKILL');
const residentMB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// wrk's requests a second for one file; with a count, it stops once that many have been made.
function wrk(port, file, { seconds = 10, count = 0 } = {}) {
  const argv = ['-t2', `-c${kClients}`, `-d${seconds}s`];
  if (count) {
    const script = path.join(os.tmpdir(), `serve-bench-${process.pid}.lua`);
    // Each of the two threads makes half the count, then stops.
    writeFileSync(script, `local n = 0
response = function() n = n + 1; if n >= ${count / 2} then wrk.thread:stop() end end\n`);
    argv.push('-s', script);
  }
  const run = spawnSync('wrk', [...argv, `http://127.0.0.1:${port}/${file}`], { encoding: 'utf8' });
  const rate = /Requests\/sec:\s+([\d.]+)/.exec(run.stdout);
  const errors = /Socket errors: (.*)/.exec(run.stdout);
  const non2xx = /Non-2xx or 3xx responses: (\d+)/.exec(run.stdout);
  const total = /(\d+) requests in/.exec(run.stdout);
  if (!rate) throw new Error(`wrk said: ${run.stdout}${run.stderr}`);
  return { rate: Number(rate[1]), total: Number(total[1]), errors: errors?.[1] ?? 'none', non2xx: Number(non2xx?.[1] ?? 0) };
}

function abortedDownload(port, file) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: `/${file}`, agent: false });
    req.on('response', (response) => response.once('data', () => { req.destroy(); resolve(); }));
    req.on('error', resolve);
  });
}

async function measure(script) {
  const figures = {};
  const server = await start(script);
  try {
    await sleep(200);
    figures.rssStart = residentMB(server.pid);
    figures.fdStart = descriptors(server.pid);
    figures.indexRate = wrk(server.port, 'index.html');
    figures.wasmRate = wrk(server.port, 'intro.wasm');
    stop(server);

    // Memory, on a fresh server: before and after 50,000 requests of intro.wasm.
    const fresh = await start(script);
    try {
      await sleep(200);
      figures.rssBefore = residentMB(fresh.pid);
      figures.load = wrk(fresh.port, 'intro.wasm', { seconds: 120, count: kRequests });
      await sleep(1000);
      figures.rssAfter = residentMB(fresh.pid);
      // Descriptors: 1,000 aborted downloads, 100 at a time, then a second to settle.
      await sleep(1000);
      figures.fdBefore = descriptors(fresh.pid);
      for (let i = 0; i < kAborts; i += 100) {
        await Promise.all(Array.from({ length: 100 }, () => abortedDownload(fresh.port, 'intro.wasm')));
      }
      await sleep(1000);
      figures.fdAfter = descriptors(fresh.pid);
      figures.alive = fresh.child.exitCode === null;
    } finally {
      stop(fresh);
    }
  } finally {
    if (server.child.exitCode === null) stop(server);
  }
  return figures;
}

function report(name, f) {
  console.log(`${name}:`);
  console.log(`  index.html at ${kClients} clients: ${f.indexRate.rate.toFixed(0)} requests/s (socket errors ${f.indexRate.errors}, non-2xx ${f.indexRate.non2xx})`);
  console.log(`  intro.wasm at ${kClients} clients: ${f.wasmRate.rate.toFixed(0)} requests/s (socket errors ${f.wasmRate.errors}, non-2xx ${f.wasmRate.non2xx})`);
  console.log(`  resident memory: ${f.rssBefore.toFixed(1)} MB before, ${f.rssAfter.toFixed(1)} MB after ${f.load.total} requests of intro.wasm`);
  console.log(`  descriptors: ${f.fdBefore} before, ${f.fdAfter} after ${kAborts} aborted downloads${f.alive ? '' : ' (the server died)'}`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const runs = { ours: [], peer: [] };
for (let round = 0; round < rounds; ++round) {
  runs.ours.push(await measure(ours));
  if (peer) runs.peer.push(await measure(peer));
}
runs.ours.forEach((f, i) => report(`serve-web.mjs, round ${i + 1}`, f));
runs.peer.forEach((f, i) => report(`${path.basename(peer)}, round ${i + 1}`, f));
if (peer) {
  // Pair by pair, so that a machine whose speed drifts between rounds moves both alike.
  const ratio = (key) => median(runs.ours.map((f, i) => f[key].rate / runs.peer[i][key].rate));
  console.log(`requests/s, ours over the peer's (median of ${rounds} pairs): index.html ${ratio('indexRate').toFixed(2)}, intro.wasm ${ratio('wasmRate').toFixed(2)}`);
}
console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}, ${os.cpus().length} cores`);

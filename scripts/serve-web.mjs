// A static file server on 127.0.0.1 for the web page's site, for people and for the page's tests.
//
//   node scripts/serve-web.mjs [--port N] [DIR]      (default: build-web/site, port 8000)
//
// It serves GET and HEAD of regular files under DIR only: no listing, nothing outside DIR
// (a name that would lead out of it, or through a symbolic link out of it, is not found).
import { createServer } from 'node:http';
import { createReadStream, promises as fs } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
};

// Serves the files under each root at its prefix ('/' for the site; tests add more); resolves
// with the server once it listens on 127.0.0.1:port (0 for any free port).
export async function serve(roots, port = 0) {
  const mounts = await Promise.all(
    Object.entries(roots).map(async ([prefix, dir]) => [prefix, await fs.realpath(dir)]),
  );
  // The longest prefix first, so that /fixtures/ wins over /.
  mounts.sort((a, b) => b[0].length - a[0].length);
  const server = createServer(async (request, response) => {
    const fail = (code, text) => {
      response.writeHead(code, { 'content-type': 'text/plain; charset=utf-8' });
      response.end(`${text}\n`);
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') return fail(405, 'only GET and HEAD');
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      return fail(400, 'bad address');
    }
    const mount = mounts.find(([prefix]) => pathname.startsWith(prefix));
    if (!mount || pathname.includes('\0')) return fail(404, 'not found');
    const [prefix, root] = mount;
    let file = path.join(root, pathname.slice(prefix.length));
    if (pathname.endsWith('/')) file = path.join(file, 'index.html');
    try {
      const real = await fs.realpath(file);
      if (real !== root && !real.startsWith(root + path.sep)) return fail(404, 'not found');
      const stat = await fs.stat(real);
      if (!stat.isFile()) return fail(404, 'not found');
      response.writeHead(200, {
        'content-type': kTypes[path.extname(real).toLowerCase()] || 'application/octet-stream',
        'content-length': stat.size,
        'cache-control': 'no-cache',
        'x-content-type-options': 'nosniff',
      });
      if (request.method === 'HEAD') return response.end();
      createReadStream(real).pipe(response);
    } catch {
      fail(404, 'not found');
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return server;
}

async function main() {
  const args = process.argv.slice(2);
  let port = 8000;
  let dir = null;
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--port' && i + 1 < args.length) {
      port = Number(args[++i]);
    } else if (args[i].startsWith('--port=')) {
      port = Number(args[i].slice('--port='.length));
    } else if (args[i].startsWith('-') || dir !== null) {
      throw new Error(`unexpected argument '${args[i]}' (usage: serve-web.mjs [--port N] [DIR])`);
    } else {
      dir = args[i];
    }
  }
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error('--port takes 0 to 65535');
  const here = path.dirname(fileURLToPath(import.meta.url));
  dir ??= path.join(here, '..', 'build-web', 'site');
  const stat = await fs.stat(dir).catch(() => null);
  if (!stat?.isDirectory()) throw new Error(`no site at '${dir}' (scripts/build-web.sh makes it)`);
  const server = await serve({ '/': dir }, port);
  console.log(`Serving the intro at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    console.error(`serve-web: ${error.message}`);
    process.exit(1);
  });
}
